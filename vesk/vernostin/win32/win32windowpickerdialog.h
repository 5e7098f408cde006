// The window picker dialog of the helper. On the desktop of an X server it
// is a real window (platform/desktop/xpickerwindow.h) with the list of
// desktops and windows and their thumbnails, refreshed every second, which
// the user answers with keyboard and mouse. Without one the dialog is
// headless: it builds and refreshes the same list, keeps the same selection
// and time-out, and the user's answer comes from a choice text (the
// settings store's "window_picker_choice"):
//   "preselected:N"  share the preselected entry after N ms (0 to 300000)
//   "entry:I"        share entry I of the list at once (no entry I: cancel)
//   "cancel"         cancel at once
//   "never"          no answer: the five-minute time-out cancels
// Anything else is logged and taken as "never".
#ifndef VESK_VERNOSTIN_WIN32_WIN32WINDOWPICKERDIALOG_H_
#define VESK_VERNOSTIN_WIN32_WIN32WINDOWPICKERDIALOG_H_

#include <memory>
#include <string>

#include "platform/desktop/xpickerwindow.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/win32windowpicker.h"
#include "vesk/vernostin/win32/windowpickerdialog.h"

namespace ostin {

// The settings store's value that answers the dialog.
inline constexpr char kWindowPickerChoiceSetting[] = "window_picker_choice";

class Win32WindowPickerDialog : public WindowPickerDialog,
                                public vesk_base::MessageHandler {
 public:
  // Messages on the dialog's thread.
  enum {
    MSG_REFRESH = 0,
    MSG_UPDATE_OK = 1,
    MSG_TIMEOUT = 2,
    MSG_ANSWER = 3,  // the choice, standing for the user
    MSG_PUMP = 4,    // the real window's events
  };
  static constexpr int kRefreshMs = 1000;
  static constexpr int kPumpMs = 20;
  static constexpr int kTimeoutMs = 300000;

  explicit Win32WindowPickerDialog(const std::string& choice);

  bool Show() override;
  WindowDescription GetSelection() override;
  bool ActivateSelection() override;
  void Close() override;
  vesk_base::WindowPicker* GetWindowPicker() override;
  std::string GetDesktopName() override;

  void OnMessage(vesk_base::Message* msg) override;

  bool shown() const { return shown_; }
  bool closed() const { return closed_; }
  bool ok_enabled() const { return ok_enabled_; }
  // The real window, null for the headless dialog.
  platform::desktop::XPickerWindow* window() const { return window_.get(); }
  const WindowDescriptionList& descriptions() const { return descriptions_; }

 protected:
  ~Win32WindowPickerDialog() override;

 private:
  enum class Answer { kNever, kPreselected, kEntry, kCancel };

  void ParseChoice(const std::string& choice);
  // Rebuilds the list (leaving the real window out) and, with a real
  // window, its items and thumbnails.
  void BuildList(int* preselected);
  void Refresh();
  void Pump();
  void Select(int index);
  // Ends the dialog with |result| (only the first close counts).
  void CloseWithResult(int result);
  // What the real window's destruction does: drops the window's reference.
  void DestroyWindow();

  vesk_base::Win32WindowPicker picker_;
  std::unique_ptr<platform::desktop::XPickerWindow> window_;
  const std::string choice_;
  WindowDescriptionList descriptions_;
  WindowDescription selection_;
  Answer answer_ = Answer::kNever;
  int answer_value_ = 0;
  bool shown_ = false;
  bool window_alive_ = false;
  bool closed_ = false;
  bool ok_enabled_ = false;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_WIN32_WIN32WINDOWPICKERDIALOG_H_
