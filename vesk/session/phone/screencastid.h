// What a screencast shows: one window, or one desktop.

#ifndef VESK_SESSION_PHONE_SCREENCASTID_H_
#define VESK_SESSION_PHONE_SCREENCASTID_H_

#include <cstdint>

namespace phone {

// type_ decides which other fields count. The factories fill in the fields of their kind and leave
// the rest at the defaults, and there are no setters, so an id changes only by assignment as a
// whole.
class ScreencastId {
 public:
  enum Type { INVALID = 0, WINDOW = 1, DESKTOP = 2 };

  ScreencastId() = default;
  static ScreencastId ForWindow(uint64_t window_id) {
    ScreencastId id;
    id.type_ = WINDOW;
    id.window_id_ = window_id;
    return id;
  }
  static ScreencastId ForDesktop(uint64_t desktop_id, int desktop_index) {
    ScreencastId id;
    id.type_ = DESKTOP;
    id.desktop_id_ = desktop_id;
    id.desktop_index_ = desktop_index;
    return id;
  }

  Type type() const { return type_; }
  bool IsWindow() const { return type_ == WINDOW; }
  bool IsDesktop() const { return type_ == DESKTOP; }
  uint64_t window_id() const { return window_id_; }
  uint64_t desktop_id() const { return desktop_id_; }
  // -1 for none.
  int desktop_index() const { return desktop_index_; }

  // A window with a handle, or a desktop with an index.
  bool IsValid() const {
    // A desktop is judged by its index alone: ForDesktop(0, 0) is valid, while ForDesktop(5, -1)
    // and ForWindow(0) are not.
    return (type_ == WINDOW && window_id_ != 0) ||
           (type_ == DESKTOP && desktop_index_ != -1);
  }
  bool operator==(const ScreencastId& other) const {
    if (type_ != other.type_) return false;
    if (type_ == WINDOW) return window_id_ == other.window_id_;
    if (type_ == DESKTOP) {
      return desktop_id_ == other.desktop_id_ &&
             desktop_index_ == other.desktop_index_;
    }
    // Two INVALID ids are equal, as they carry nothing to compare.
    return true;
  }
  bool operator!=(const ScreencastId& other) const { return !(*this == other); }

 private:
  Type type_ = INVALID;
  uint64_t window_id_ = 0;
  uint64_t desktop_id_ = 0;
  // -1 marks a missing index because 0 counts as a real one.
  int desktop_index_ = -1;
};

}  // namespace phone

#endif  // VESK_SESSION_PHONE_SCREENCASTID_H_
