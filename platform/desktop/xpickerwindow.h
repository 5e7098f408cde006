// The window picker's dialog as a window of the X server the desktop
// queries read (windowlist.h, xdesktop.h): its title, a heading, a line of
// text, a list of items (a 180 x 150 thumbnail over its title, four to a
// row) and two buttons. Keyboard and mouse:
// - a click on an item selects it, a double click on it shares it;
// - a click on the OK button shares the selection (when it is enabled),
//   on Cancel cancels;
// - Enter shares (or presses the button that has the focus), Escape
//   cancels, Tab moves the focus over the list, OK and Cancel, the arrow
//   keys move the selection;
// - the window manager's close box, and the dialog losing the focus it had
//   (the user clicking elsewhere), cancel.
// The dialog's owner pumps its events (Pump) on its own thread; nothing
// here waits. A server that goes away makes Pump answer kLost.
#ifndef PLATFORM_DESKTOP_XPICKERWINDOW_H_
#define PLATFORM_DESKTOP_XPICKERWINDOW_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace desktop {

class XPickerWindow {
 public:
  struct Texts {
    std::string title;
    std::string heading;
    std::string text;
    std::string ok;
    std::string cancel;
  };
  struct Item {
    std::string title;              // UTF-8
    std::vector<uint8_t> thumbnail;  // kThumbnailWidth x kThumbnailHeight ARGB, or empty
  };
  struct Action {
    enum Kind { kSelect, kShare, kCancel, kLost } kind;
    int index = -1;  // kSelect: the item now selected (-1 for none)
  };

  // The layout, in pixels (the tests click by it).
  static constexpr int kWidth = 862;
  static constexpr int kHeight = 540;
  static constexpr int kThumbnailWidth = 180;
  static constexpr int kThumbnailHeight = 150;
  static constexpr int kListLeft = 14;
  static constexpr int kListTop = 66;
  static constexpr int kCellWidth = 208;
  static constexpr int kCellHeight = 174;
  static constexpr int kColumns = 4;
  static constexpr int kRows = 2;
  static constexpr int kButtonTop = 500;
  static constexpr int kButtonHeight = 28;
  static constexpr int kOkLeft = 546;
  static constexpr int kOkWidth = 190;
  static constexpr int kCancelLeft = 748;
  static constexpr int kCancelWidth = 100;

  // Creates, centres and shows the dialog on the desktop's X server; null,
  // with |*why|, when there is none or it cannot be made.
  static std::unique_ptr<XPickerWindow> Create(const Texts& texts, std::string* why);
  ~XPickerWindow();

  // The window's X id (to leave it out of the list of windows).
  uint32_t id() const;
  // Replaces the items (kept in order; the selection stays as it is).
  void SetItems(const std::vector<Item>& items);
  // Selects item |index| (-1: none) and scrolls it into view.
  void Select(int index);
  void SetOkEnabled(bool enabled);
  // What the user did since the last call, in order.
  std::vector<Action> Pump();

 private:
  struct Impl;
  explicit XPickerWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace desktop
}  // namespace platform

#endif  // PLATFORM_DESKTOP_XPICKERWINDOW_H_
