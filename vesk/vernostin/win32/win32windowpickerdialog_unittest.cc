#include "vesk/vernostin/win32/win32windowpickerdialog.h"

#include <string>
#include <vector>

#include <unistd.h>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/desktop/xvfb_testutil.h"
#include "platform/testing/missing.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"

namespace ostin {
namespace {

namespace desk = platform::desktop;

using PickerLogCapture = vesk_base::testing_util::LogCapture;

// Stands for the call session: holds its reference and, like the session,
// releases it from inside the result signal.
class PickerOwner : public sig::has_slots<> {
 public:
  explicit PickerOwner(Win32WindowPickerDialog* dialog) : dialog_(dialog) {
    dialog_->SignalResult.connect(this, &PickerOwner::OnResult);
  }
  ~PickerOwner() override {
    if (dialog_) dialog_->Close();
  }
  void OnResult(WindowPickerDialog* dialog, int result) {
    results.push_back(result);
    picked = dialog->GetSelection();
    activated = dialog->ActivateSelection();
    dialog->Release();
    dialog_ = nullptr;
  }

  std::vector<int> results;
  WindowDescription picked;
  bool activated = false;
  Win32WindowPickerDialog* dialog_;
};

class Win32WindowPickerDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    desk::Reset();
    platform::SetFakeClockMs(500000);
  }
  void TearDown() override {
    Run(0);  // deletes disposed dialogs
    platform::ClearFakeClock();
    desk::Reset();
  }

  static platform::HWND AddApp(const std::u16string& title) {
    desk::WindowSpec spec;
    spec.title = title;
    spec.class_name = u"AppFrame";
    return desk::AddWindow(spec);
  }
  static void Run(int ms) {
    platform::AdvanceFakeClockMs(ms);
    vesk_base::Thread::Current()->ProcessMessages(0);
  }
  static std::string TopTitle() {
    vesk_base::Win32WindowPicker picker;
    vesk_base::WindowList list;
    picker.GetWindowList(&list);
    return list.empty() ? std::string() : list.front().title;
  }
};

TEST_F(Win32WindowPickerDialogTest, PicksThePreselectedEntryAfterTheDelay) {
  AddApp(u"Slides");
  AddApp(u"Editor");  // on top
  auto* dialog = new Win32WindowPickerDialog("preselected:50");
  dialog->set_ssrc(1234);
  dialog->set_title_hint("Slides");
  PickerOwner owner(dialog);
  ASSERT_TRUE(dialog->Show());
  EXPECT_FALSE(dialog->Show());
  Run(0);
  EXPECT_TRUE(dialog->ok_enabled());
  EXPECT_EQ("Slides", dialog->GetSelection().title);
  EXPECT_EQ(2, dialog->ref_count());
  Run(49);
  EXPECT_TRUE(owner.results.empty());
  Run(1);
  ASSERT_EQ(std::vector<int>{WindowPickerDialog::kShare}, owner.results);
  EXPECT_EQ("Slides", owner.picked.title);
  EXPECT_TRUE(owner.activated);
  EXPECT_EQ("Slides", TopTitle());
  // No later time-out or refresh reaches it.
  Run(300000);
  EXPECT_EQ(1u, owner.results.size());
}

TEST_F(Win32WindowPickerDialogTest, AnswersOfTheChoice) {
  AddApp(u"Editor");
  struct Case {
    const char* choice;
    int result;
    std::string title;
  } cases[] = {
      {"cancel", WindowPickerDialog::kCancelled, ""},
      {"entry:0", WindowPickerDialog::kShare, "Desktop"},
      {"entry:1", WindowPickerDialog::kShare, "Editor"},
      // An entry that is not offered: cancelled at once, with a warning.
      {"entry:2", WindowPickerDialog::kCancelled, ""},
      {"entry:9", WindowPickerDialog::kCancelled, ""},
  };
  for (const Case& c : cases) {
    PickerLogCapture log(vesk_base::LS_WARNING);
    auto* dialog = new Win32WindowPickerDialog(c.choice);
    PickerOwner owner(dialog);
    ASSERT_TRUE(dialog->Show());
    Run(0);
    ASSERT_EQ(std::vector<int>{c.result}, owner.results) << c.choice;
    EXPECT_EQ(std::string(c.choice).rfind("entry:", 0) == 0 &&
                  c.result == WindowPickerDialog::kCancelled,
              log.text().find("names no entry") != std::string::npos)
        << c.choice;
    if (c.result == WindowPickerDialog::kShare) {
      EXPECT_EQ(c.title, owner.picked.title) << c.choice;
      EXPECT_TRUE(owner.activated) << c.choice;
    }
  }
}

TEST_F(Win32WindowPickerDialogTest, UnansweredDialogRefreshesAndTimesOut) {
  for (const char* choice : {"never", "bogus", "preselected:300001",
                             "entry:-1"}) {
    platform::HWND editor = AddApp(u"Editor");
    PickerLogCapture log(vesk_base::LS_WARNING);
    auto* dialog = new Win32WindowPickerDialog(choice);
    dialog->set_title_hint("Editor");
    PickerOwner owner(dialog);
    ASSERT_TRUE(dialog->Show());
    Run(0);
    if (std::string(choice) != "never") {
      EXPECT_NE(std::string::npos, log.text().find("choice")) << choice;
    }
    EXPECT_EQ(2u, dialog->descriptions().size());
    // A window that goes away takes the selection with it at the next
    // refresh; a new one shows up.
    ASSERT_TRUE(desk::RemoveWindow(editor));
    AddApp(u"Mail");
    Run(1000);
    Run(0);
    ASSERT_EQ(2u, dialog->descriptions().size());
    EXPECT_EQ("Mail", dialog->descriptions()[1].title);
    EXPECT_FALSE(dialog->GetSelection().id.IsValid());
    EXPECT_FALSE(dialog->ok_enabled());
    EXPECT_FALSE(dialog->ActivateSelection());
    Run(298000);
    EXPECT_TRUE(owner.results.empty()) << choice;
    Run(1000);
    EXPECT_EQ(std::vector<int>{WindowPickerDialog::kCancelled}, owner.results)
        << choice;
    desk::Reset();
  }
}

TEST_F(Win32WindowPickerDialogTest, RefreshKeepsTheSelectionById) {
  AddApp(u"Editor");
  auto* dialog = new Win32WindowPickerDialog("never");
  dialog->set_title_hint("Editor");
  PickerOwner owner(dialog);
  ASSERT_TRUE(dialog->Show());
  AddApp(u"Mail");  // moves the editor down the list
  Run(1000);
  EXPECT_EQ(3u, dialog->descriptions().size());
  EXPECT_EQ("Editor", dialog->GetSelection().title);
  EXPECT_TRUE(dialog->ok_enabled());
}

TEST_F(Win32WindowPickerDialogTest, CloseEndsWithoutResult) {
  auto* dialog = new Win32WindowPickerDialog("preselected:10");
  dialog->set_only_show_desktops(true);
  {
    PickerOwner owner(dialog);
    ASSERT_TRUE(dialog->Show());
    Run(0);
    EXPECT_EQ("Desktop", dialog->GetSelection().title);
  }  // the owner closes it
  Run(20);
  // A dialog never shown closes too.
  auto* unshown = new Win32WindowPickerDialog("cancel");
  unshown->Close();
}

// A dialog that tells when it is deleted.
class WatchedDialog : public Win32WindowPickerDialog {
 public:
  WatchedDialog(const std::string& choice, bool* deleted)
      : Win32WindowPickerDialog(choice), deleted_(deleted) {}

 protected:
  ~WatchedDialog() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

// The last reference only hands the dialog to the queue: a receiver after
// the one that released still sees it whole, and it goes once the queue
// runs.
TEST_F(Win32WindowPickerDialogTest, ReleasedDialogIsDeletedByTheQueue) {
  bool deleted = false;
  auto* dialog = new WatchedDialog("entry:0", &deleted);
  dialog->set_ssrc(77);
  PickerOwner owner(dialog);
  struct Later : sig::has_slots<> {
    void OnResult(WindowPickerDialog* d, int) {
      alive = !*deleted;
      ssrc = d->ssrc();
      refs = d->ref_count();
    }
    bool* deleted = nullptr;
    bool alive = false;
    uint32_t ssrc = 0;
    int refs = -1;
  } later;
  later.deleted = &deleted;
  dialog->SignalResult.connect(&later, &Later::OnResult);
  ASSERT_TRUE(dialog->Show());
  Run(0);
  ASSERT_EQ(1u, owner.results.size());
  EXPECT_TRUE(later.alive);
  EXPECT_EQ(77u, later.ssrc);
  EXPECT_EQ(1, later.refs);  // the window's own reference
  Run(0);
  EXPECT_TRUE(deleted);

  // Without a window, the caller's release is the last one.
  deleted = false;
  auto* unshown = new WatchedDialog("never", &deleted);
  unshown->Release();
  EXPECT_FALSE(deleted);
  Run(0);
  EXPECT_TRUE(deleted);
}

TEST_F(Win32WindowPickerDialogTest, UnknownMessageIsLogged) {
  auto* dialog = new Win32WindowPickerDialog("never");
  PickerLogCapture log(vesk_base::LS_WARNING);
  vesk_base::Message msg;
  msg.handler = dialog;
  msg.id = 7;
  dialog->OnMessage(&msg);
  EXPECT_NE(std::string::npos, log.text().find("Unhandled message id: 7"));
  dialog->Close();
}


// A left click at (x, y) of the real dialog, as its X server delivers it;
// then the dialog's pump runs until |owner| has a result or 100 ms passed.
void ClickDialog(platform::desktop::testing_util::XClient& client,
                 Win32WindowPickerDialog* dialog, const PickerOwner& owner, int x, int y,
                 uint32_t time) {
  xcb_button_press_event_t e = {};
  e.response_type = XCB_BUTTON_PRESS;
  e.detail = 1;
  e.time = time;
  e.event = dialog->window()->id();
  e.event_x = static_cast<int16_t>(x);
  e.event_y = static_cast<int16_t>(y);
  xcb_send_event(client.c(), 0, e.event, XCB_EVENT_MASK_BUTTON_PRESS,
                 reinterpret_cast<const char*>(&e));
  client.Sync();
  for (int round = 0; round < 50 && owner.results.empty(); ++round) {
    usleep(2000);
    platform::AdvanceFakeClockMs(Win32WindowPickerDialog::kPumpMs);
    vesk_base::Thread::Current()->ProcessMessages(0);
  }
}

using Picker = platform::desktop::XPickerWindow;

// With an X server the dialog is a real window, answered by the mouse; its
// own window is not offered.
TEST_F(Win32WindowPickerDialogTest, OnAnXServerTheUserAnswersTheRealWindow) {
  platform::desktop::testing_util::Xvfb server;
  if (!server.ok()) VESK_TEST_MISSING() << server.error();
  ASSERT_TRUE(desk::UseXServerForTesting(server.display().c_str()));
  platform::desktop::testing_util::XClient client(server.display());
  client.Open("Probe Notes", 0, 0, 320, 240, 4660);
  auto* dialog = new Win32WindowPickerDialog("entry:0");  // not asked
  PickerOwner owner(dialog);
  ASSERT_TRUE(dialog->Show());
  ASSERT_NE(nullptr, dialog->window());
  Run(0);
  ASSERT_EQ(2u, dialog->descriptions().size());
  EXPECT_EQ("Desktop", dialog->descriptions()[0].title);
  EXPECT_EQ("Probe Notes", dialog->descriptions()[1].title);
  EXPECT_TRUE(owner.results.empty());
  ClickDialog(client, dialog, owner, Picker::kListLeft + Picker::kCellWidth + 100,
              Picker::kListTop + 80, 1000);
  EXPECT_TRUE(dialog->ok_enabled());
  if (owner.results.empty()) {
    ClickDialog(client, dialog, owner, Picker::kOkLeft + 20, Picker::kButtonTop + 10, 2000);
  }
  ASSERT_EQ(std::vector<int>{WindowPickerDialog::kShare}, owner.results);
  EXPECT_EQ("Probe Notes", owner.picked.title);
  desk::Reset();
}

// A share-pick's title hint, with only the hinted titles shown, finds a
// window whose title is its WM_NAME of type STRING (its _NET_WM_NAME of
// another type): that one window is offered, selected, and shared by OK.
TEST_F(Win32WindowPickerDialogTest, OnAnXServerTheTitleHintFindsAWindowByItsWmName) {
  platform::desktop::testing_util::Xvfb server;
  if (!server.ok()) VESK_TEST_MISSING() << server.error();
  ASSERT_TRUE(desk::UseXServerForTesting(server.display().c_str()));
  platform::desktop::testing_util::XClient client(server.display());
  client.Open("Probe Editor", 400, 0, 320, 240, 4661);
  const xcb_window_t notes = client.Open("", 0, 0, 320, 240, 4660);
  client.SetText(notes, "_NET_WM_NAME", "COMPOUND_TEXT", "Other");
  client.SetText(notes, "WM_NAME", "STRING", "Probe Notes");
  auto* dialog = new Win32WindowPickerDialog("entry:0");  // not asked
  dialog->set_title_hint("Probe Notes");
  dialog->set_only_show_hinted_titles(true);
  PickerOwner owner(dialog);
  ASSERT_TRUE(dialog->Show());
  ASSERT_NE(nullptr, dialog->window());
  Run(0);
  ASSERT_EQ(1u, dialog->descriptions().size());
  EXPECT_EQ("Probe Notes", dialog->descriptions()[0].title);
  EXPECT_TRUE(dialog->ok_enabled());
  ClickDialog(client, dialog, owner, Picker::kOkLeft + 20, Picker::kButtonTop + 10, 1000);
  ASSERT_EQ(std::vector<int>{WindowPickerDialog::kShare}, owner.results);
  EXPECT_EQ("Probe Notes", owner.picked.title);
  desk::Reset();
}

}  // namespace
}  // namespace ostin
