/*
 * Runs a window picker through messages on the current thread. Show() builds the list, makes the
 * first selection and posts what drives the rest: refresh, time-out and either the real window's
 * event pump or the answer parsed from the choice text. Both kinds of answer work on selection_
 * and end in CloseWithResult(), which signals share or cancel, while Close() ends the dialog with
 * no signal. Show() takes a reference for the window and DestroyWindow() drops it, separately from
 * the caller's own. State is kept without locks, so calls belong on the thread that ran Show().
 */
#include "vesk/vernostin/win32/win32windowpickerdialog.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/desktop/desktopgrabber.h"

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/base/win32.h"

namespace ostin {

namespace {

// A decimal number in [0, limit]; false for anything else.
bool ParsePickerNumber(const std::string& text, int limit, int* out) {
  // Nine digits at most keep the value at or below 999999999, which fits an int, so strtol cannot
  // overflow. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    // strtol would accept a sign or leading spaces; this check refuses them, so "entry:-1" ends up
    // as an unknown choice.
    if (c < '0' || c > '9') return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > limit) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

Win32WindowPickerDialog::Win32WindowPickerDialog(const std::string& choice)
    : choice_(choice) {
  picker_.Init();
}

Win32WindowPickerDialog::~Win32WindowPickerDialog() = default;

// A known prefix with a bad number falls through to the last branch: "preselected:300001" exceeds
// kTimeoutMs and is treated like "never", as is "entry:" with nothing after it.
void Win32WindowPickerDialog::ParseChoice(const std::string& choice) {
  static const std::string kPreselected = "preselected:";
  static const std::string kEntry = "entry:";
  int value = 0;
  if (choice == "never") {
    answer_ = Answer::kNever;
  } else if (choice == "cancel") {
    answer_ = Answer::kCancel;
  } else if (choice.compare(0, kPreselected.size(), kPreselected) == 0 &&
             ParsePickerNumber(choice.substr(kPreselected.size()), kTimeoutMs,
                               &value)) {
    answer_ = Answer::kPreselected;
    answer_value_ = value;
  } else if (choice.compare(0, kEntry.size(), kEntry) == 0 &&
             ParsePickerNumber(choice.substr(kEntry.size()), 0x7fffffff,
                               &value)) {
    answer_ = Answer::kEntry;
    answer_value_ = value;
  } else {
    LOG(LS_WARNING) << "Unknown window picker choice: \"" << choice
                    << "\"; waiting for the time-out.";
    answer_ = Answer::kNever;
  }
}

bool Win32WindowPickerDialog::Show() {
  // shown_ is set only once nothing can fail any more, so a failed Show() leaves no reference or
  // message behind and may be tried again, while a second call after success returns false.
  if (shown_) return false;
  vesk_base::Thread* thread = vesk_base::Thread::Current();
  if (!thread) {
    LOG(LS_ERROR) << "Failed to create dialog: no thread to run it on.";
    return false;
  }
  if (platform::desktop::UsesXServer()) {
    platform::desktop::XPickerWindow::Texts texts;
    texts.title = "Orvane Vesk Screen Sharing Request";
    texts.heading = "Share your screen";
    texts.text =
        "Select a window from this list that you want to start presenting in this meeting.";
    texts.ok = "Share selected window";
    texts.cancel = "Cancel";
    std::string why;
    window_ = platform::desktop::XPickerWindow::Create(texts, &why);
    if (!window_) {
      LOG(LS_ERROR) << "Failed to create dialog with id 11336: " << why;
      return false;
    }
    // The user answers the real window.
    answer_ = Answer::kNever;
  } else {
    ParseChoice(choice_);
  }
  shown_ = true;
  window_alive_ = true;
  // Taken for the headless dialog too. window_alive_ records that it is owed, and DestroyWindow()
  // gives it back.
  AddRef();  // the window's own reference

  // Stays -1 if the list names no preselected entry, and Select(-1) then clears the selection.
  int preselected = -1;
  BuildList(&preselected);
  Select(preselected);
  if (vesk_base::IsWindowsVistaOrLater()) {
    thread->PostDelayed(kRefreshMs, this, MSG_REFRESH);
  }
  thread->PostDelayed(kTimeoutMs, this, MSG_TIMEOUT);
  if (window_) thread->PostDelayed(kPumpMs, this, MSG_PUMP);

  // Answers go through the queue even when immediate, so SignalResult never fires inside Show()
  // and the caller sees its return value first.
  switch (answer_) {
    case Answer::kPreselected:
      thread->PostDelayed(answer_value_, this, MSG_ANSWER);
      break;
    case Answer::kEntry:
    case Answer::kCancel:
      thread->Post(this, MSG_ANSWER);
      break;
    case Answer::kNever:
      break;
  }
  return true;
}

void Win32WindowPickerDialog::BuildList(int* preselected) {
  // The picker's own window id goes to GetWindowList() so that the dialog does not offer itself;
  // headless there is none to leave out.
  const vesk_base::WindowId own =
      window_ ? reinterpret_cast<vesk_base::WindowId>(static_cast<uintptr_t>(window_->id()))
              : nullptr;
  if (!GetWindowList(own, &descriptions_, preselected)) {
    LOG(LS_ERROR) << "Failed to get window list.";
  }
  if (!window_) return;
  using platform::desktop::DesktopGrabber;
  std::vector<platform::desktop::XPickerWindow::Item> items;
  for (const WindowDescription& d : descriptions_) {
    platform::desktop::XPickerWindow::Item item;
    item.title = d.title;
    std::string why;
    std::unique_ptr<DesktopGrabber> grabber =
        d.id.IsDesktop() ? DesktopGrabber::ForScreen(d.id.desktop_index(), &why)
                         : DesktopGrabber::ForWindow(d.id.window_id(), &why);
    std::vector<uint8_t> argb;
    int width = 0, height = 0;
    if (!grabber) {
      if (d.id.IsDesktop()) {
        LOG(LS_WARNING) << "CreateWindowThumbnail cannot find desktop index: "
                        << d.id.desktop_index();
      } else {
        LOG(LS_WARNING) << "CreateWindowThumbnail cannot find window: " << d.id.window_id();
      }
    } else if (!grabber->Grab(0, &argb, &width, &height, &why) ||
               !MakeThumbnail(argb.data(), width * 4, width, height, kThumbnailWidth,
                              kThumbnailHeight, 0xFFFFFFFFu, &item.thumbnail)) {
      LOG(LS_ERROR) << "Failed creating thumbnail for window: " << d.title << " (" << why
                    << ")";
      item.thumbnail.clear();
    }
    // An item without a thumbnail stays in the list. Left out, it would
    // shift every later item against the descriptions, and a click on an
    // item would share another window than the one it shows.
    items.push_back(std::move(item));
  }
  window_->SetItems(items);
}

// Follows the selected entry by id, because its index can move: with Desktop, Editor the editor is
// at 1, and after Mail opens on top it is found at 2. If the id is gone, index stays -1 and the
// selection is cleared. The new preselected index is ignored, so a refresh does not override the
// user's pick.
void Win32WindowPickerDialog::Refresh() {
  if (closed_) return;
  const ScreencastId remembered = selection_.id;
  int preselected = -1;
  BuildList(&preselected);
  int index = -1;
  if (remembered.IsValid()) {
    for (size_t i = 0; i < descriptions_.size(); ++i) {
      if (descriptions_[i].id == remembered) {
        index = static_cast<int>(i);
        break;
      }
    }
  }
  Select(index);
  if (vesk_base::IsWindowsVistaOrLater()) {
    // Each refresh posts the next one after its own work is done, so slow thumbnails delay
    // refreshes instead of piling them up.
    vesk_base::Thread::Current()->PostDelayed(kRefreshMs, this, MSG_REFRESH);
  }
}

void Win32WindowPickerDialog::Select(int index) {
  if (index >= 0 && static_cast<size_t>(index) < descriptions_.size()) {
    selection_ = descriptions_[index];
  } else {
    selection_ = WindowDescription();
  }
  if (window_) window_->Select(selection_.id.IsValid() ? index : -1);
  // The OK state is worked out when the message is handled, from the selection at that time, so
  // ok_enabled() lags until the queue runs.
  vesk_base::Thread::Current()->Post(this, MSG_UPDATE_OK);
}

void Win32WindowPickerDialog::Pump() {
  if (closed_ || !window_) return;
  using Action = platform::desktop::XPickerWindow::Action;
  for (const Action& action : window_->Pump()) {
    // An earlier action may have closed the dialog and reset window_, so the remaining ones are
    // dropped. Reading closed_ still works then, as the last release leaves deletion to the queue.
    if (closed_) return;
    switch (action.kind) {
      case Action::kSelect:
        if (action.index >= 0 && static_cast<size_t>(action.index) < descriptions_.size()) {
          selection_ = descriptions_[static_cast<size_t>(action.index)];
        } else {
          selection_ = WindowDescription();
        }
        vesk_base::Thread::Current()->Post(this, MSG_UPDATE_OK);
        break;
      case Action::kShare:
        // An index out of range keeps the current selection, which is shared if valid; kSelect
        // clears it instead.
        if (action.index >= 0 && static_cast<size_t>(action.index) < descriptions_.size()) {
          selection_ = descriptions_[static_cast<size_t>(action.index)];
        }
        if (selection_.id.IsValid()) CloseWithResult(kShare);
        break;
      case Action::kCancel:
        CloseWithResult(kCancelled);
        break;
      case Action::kLost:
        LOG(LS_ERROR) << "The window picker's display went away; cancelled.";
        CloseWithResult(kCancelled);
        break;
    }
  }
  if (!closed_) vesk_base::Thread::Current()->PostDelayed(kPumpMs, this, MSG_PUMP);
}

WindowDescription Win32WindowPickerDialog::GetSelection() {
  return selection_;
}

bool Win32WindowPickerDialog::ActivateSelection() {
  if (!selection_.id.IsValid()) return false;
  // A desktop has no window to bring to the front, so it counts as activated.
  if (selection_.id.IsDesktop()) return true;
  return picker_.MoveToFront(WindowOfScreencastId(selection_.id));
}

vesk_base::WindowPicker* Win32WindowPickerDialog::GetWindowPicker() {
  return &picker_;
}

std::string Win32WindowPickerDialog::GetDesktopName() { return "Desktop"; }

void Win32WindowPickerDialog::OnMessage(vesk_base::Message* msg) {
  switch (msg->id) {
    case MSG_REFRESH:
      Refresh();
      break;
    case MSG_UPDATE_OK:
      ok_enabled_ = selection_.id.IsValid();
      if (window_) window_->SetOkEnabled(ok_enabled_);
      break;
    case MSG_PUMP:
      Pump();
      break;
    case MSG_TIMEOUT:
      CloseWithResult(kCancelled);
      break;
    case MSG_ANSWER:
      if (answer_ == Answer::kCancel) {
        CloseWithResult(kCancelled);
        break;
      }
      if (answer_ == Answer::kEntry) {
        // With two entries listed, "entry:2" is out of range, so Select() clears the selection and
        // the dialog cancels.
        Select(answer_value_);
        if (!selection_.id.IsValid()) {
          // Nothing to share: the page hears at once, as from a cancel.
          LOG(LS_WARNING) << "Window picker choice names no entry: "
                          << answer_value_ << " (" << descriptions_.size()
                          << " offered); cancelled.";
          CloseWithResult(kCancelled);
          break;
        }
      }
      // Sharing needs a valid selection, as the OK button does.
      if (selection_.id.IsValid()) CloseWithResult(kShare);
      break;
    default:
      LOG(LS_ERROR) << "Unhandled message id: " << msg->id;
      break;
  }
}

void Win32WindowPickerDialog::CloseWithResult(int result) {
  if (closed_) return;
  // Set before the signal, so a receiver that calls back into the dialog cannot cause a second
  // result. Clearing the queue also stops the pending refresh, pump and time-out.
  closed_ = true;
  vesk_base::Thread::Current()->Clear(this);
  // The window's reference keeps the dialog alive through the emission,
  // even when a receiver releases its own reference there.
  SignalResult(this, result);
  DestroyWindow();
}

// Gives up the caller's reference, so a receiver that has already called Release() must not call
// this as well. On a dialog never shown, DestroyWindow() does nothing and just that reference is
// dropped.
void Win32WindowPickerDialog::Close() {
  if (!closed_) {
    closed_ = true;
    if (vesk_base::Thread* thread = vesk_base::Thread::Current()) {
      thread->Clear(this);
    }
  }
  DestroyWindow();
  Release();  // the caller's reference
}

void Win32WindowPickerDialog::DestroyWindow() {
  // CloseWithResult() and Close() can both get here, for instance when a receiver calls Close()
  // during the signal; the flag lets the window's reference be released once.
  if (!window_alive_) return;
  window_alive_ = false;
  window_.reset();
  Release();
}

}  // namespace ostin
