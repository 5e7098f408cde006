// The dialog that lets the user pick a window or a desktop to share. This is
// the part every form of the dialog shares: what is offered, the titles of
// the desktops, the preselection and filtering by a title hint, the result
// signal and the reference count.
#ifndef VESK_VERNOSTIN_WIN32_WINDOWPICKERDIALOG_H_
#define VESK_VERNOSTIN_WIN32_WINDOWPICKERDIALOG_H_

#include <cstdint>
#include <string>
#include <vector>

#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"
#include "vesk/base/windowpicker.h"
#include "vesk/session/phone/screencastid.h"

namespace ostin {

using phone::ScreencastId;

// The screencast ids of the window system's handles.
ScreencastId ScreencastIdForWindow(vesk_base::WindowId window);
ScreencastId ScreencastIdForDesktop(const vesk_base::DesktopId& desktop);
vesk_base::WindowId WindowOfScreencastId(const ScreencastId& id);

struct WindowDescription {
  WindowDescription() = default;
  WindowDescription(const ScreencastId& screencast_id,
                    const std::string& window_title)
      : id(screencast_id), title(window_title) {}

  ScreencastId id;
  std::string title;  // UTF-8
};

using WindowDescriptionList = std::vector<WindowDescription>;

// Where a source of |width| x |height| goes in a thumbnail of
// |box_width| x |box_height|: scaled by the smaller of the two ratios
// (truncated) and centred.
struct ThumbnailFit {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
// False (nothing set) for an empty source or box.
bool FitThumbnail(int width, int height, int box_width, int box_height,
                  ThumbnailFit* fit);

// A thumbnail of an ARGB source of |width| x |height| (|stride| bytes a row):
// |box_width| x |box_height| ARGB pixels of |background| with the source
// fitted in the middle (FitThumbnail), filtered. False (|thumbnail| left
// empty) for a source that cannot be scaled.
bool MakeThumbnail(const uint8_t* argb, int stride, int width, int height,
                   int box_width, int box_height, uint32_t background,
                   std::vector<uint8_t>* thumbnail);

class WindowPickerDialog {
 public:
  // Results of the result signal.
  enum Result { kShare = 0, kCancelled = 1 };
  static constexpr int kThumbnailWidth = 180;
  static constexpr int kThumbnailHeight = 150;

  WindowPickerDialog();
  WindowPickerDialog(const WindowPickerDialog&) = delete;
  WindowPickerDialog& operator=(const WindowPickerDialog&) = delete;

  // (dialog, result)
  sig::signal2<WindowPickerDialog*, int> SignalResult;

  void set_ssrc(uint32_t ssrc) { ssrc_ = ssrc; }
  uint32_t ssrc() const { return ssrc_; }
  void set_title_hint(const std::string& hint) { title_hint_ = hint; }
  const std::string& title_hint() const { return title_hint_; }
  void set_only_show_hinted_titles(bool only) {
    only_show_hinted_titles_ = only;
  }
  bool only_show_hinted_titles() const { return only_show_hinted_titles_; }
  void set_only_show_desktops(bool only) { only_show_desktops_ = only; }
  bool only_show_desktops() const { return only_show_desktops_; }

  // False when it is shown already or cannot be shown.
  virtual bool Show() = 0;
  // A copy of the selection; the invalid description when there is none.
  virtual WindowDescription GetSelection() = 0;
  // False for an invalid selection; true for a desktop; for a window, whether
  // it could be brought to the front.
  virtual bool ActivateSelection() = 0;
  // Closes without a result and releases the caller's reference.
  virtual void Close() = 0;
  // Drops one reference. The last one hands the dialog to the current
  // thread's queue for deletion (at once when there is no thread), so a
  // release from inside the result signal never deletes the emitter.
  virtual void Release();
  virtual vesk_base::WindowPicker* GetWindowPicker() = 0;
  // The word that names a desktop ("Desktop").
  virtual std::string GetDesktopName() = 0;

  // The desktops, then the windows (less |leave_out|); |*preselected| is the
  // index to select at first or -1. False when neither list could be had.
  bool GetWindowList(vesk_base::WindowId leave_out,
                     WindowDescriptionList* descriptions, int* preselected);

  int ref_count() const { return ref_count_; }

 protected:
  friend class vesk_base::DisposeData<WindowPickerDialog>;
  virtual ~WindowPickerDialog();
  void AddRef() { ++ref_count_; }
  // Whether desktops other than the first are offered.
  virtual bool OffersAllDesktops();

 private:
  uint32_t ssrc_ = 0;
  std::string title_hint_;
  bool only_show_hinted_titles_ = false;
  bool only_show_desktops_ = false;
  int ref_count_ = 1;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_WIN32_WINDOWPICKERDIALOG_H_
