/*
 * Drives a picker dialog on a private X server: a second X client sends it synthetic clicks and
 * key presses, and the actions Pump hands back are compared one by one. The fixture points the
 * desktop queries at the server before it creates the dialog, which finds the server that way.
 * Click and Key only send; Events has to follow to learn what the dialog made of them. Selection,
 * focus and the OK state carry over within a test, so its steps cannot be reordered.
 */
#include "platform/desktop/xpickerwindow.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/desktop/windowlist.h"
#include "platform/desktop/xvfb_testutil.h"
#include "platform/testing/missing.h"

namespace platform {
namespace desktop {
namespace {

using Action = XPickerWindow::Action;
using testing_util::XClient;
using testing_util::Xvfb;

class XPickerWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!server_.ok()) VESK_TEST_MISSING() << server_.error();
    ASSERT_TRUE(UseXServerForTesting(server_.display().c_str()));
    client_ = std::make_unique<XClient>(server_.display());
    std::string why;
    picker_ = XPickerWindow::Create({"Orvane Vesk Screen Sharing Request", "Share your screen",
                                     "Pick one.", "Share selected window", "Cancel"},
                                    &why);
    ASSERT_TRUE(picker_) << why;
    // Six items fill the first row of four and half of the second, so cells 6 and 7 stay empty for
    // the deselecting click.
    std::vector<XPickerWindow::Item> items(6);
    for (size_t i = 0; i < items.size(); ++i) items[i].title = "Item " + std::to_string(i);
    items[1].thumbnail.assign(180 * 150 * 4, 0x80);
    picker_->SetItems(items);
  }
  void TearDown() override {
    picker_.reset();
    client_.reset();
    Reset();
  }

  // What the picker makes of the events sent so far.
  std::vector<Action> Events() {
    client_->Sync();
    std::vector<Action> all;
    // Polls for the full 100 ms (20 times 5 ms) even when actions have already come, so that a
    // surplus action is seen and fails the tests' exact counts.
    for (int i = 0; i < 20; ++i) {
      for (const Action& a : picker_->Pump()) all.push_back(a);
      usleep(5000);
    }
    return all;
  }
  // The event's time is the caller's, not the server's, so a test decides by the gap between two
  // clicks whether they make a double click.
  void Click(int x, int y, uint32_t time) {
    xcb_button_press_event_t e = {};
    e.response_type = XCB_BUTTON_PRESS;
    e.detail = 1;
    e.time = time;
    e.event = picker_->id();
    e.event_x = static_cast<int16_t>(x);
    e.event_y = static_cast<int16_t>(y);
    xcb_send_event(client_->c(), 0, picker_->id(), XCB_EVENT_MASK_BUTTON_PRESS,
                   reinterpret_cast<const char*>(&e));
  }
  void Key(uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(client_->c());
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        client_->c(),
        xcb_get_keyboard_mapping(client_->c(), setup->min_keycode,
                                 static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    ASSERT_NE(nullptr, map);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int count = xcb_get_keyboard_mapping_keysyms_length(map);
    uint8_t code = 0;
    // Steps a whole keycode at a time and so compares only each key's first, unshifted keysym.
    // With a smallest keycode of 8 and 7 keysyms per keycode, a match at index 14 gives 8 + 14 / 7
    // = 10.
    for (int i = 0; i < count && code == 0; i += map->keysyms_per_keycode) {
      if (syms[i] == keysym) code = static_cast<uint8_t>(setup->min_keycode + i / map->keysyms_per_keycode);
    }
    free(map);
    ASSERT_NE(0, code);
    xcb_key_press_event_t e = {};
    e.response_type = XCB_KEY_PRESS;
    e.detail = code;
    e.event = picker_->id();
    xcb_send_event(client_->c(), 0, picker_->id(), XCB_EVENT_MASK_KEY_PRESS,
                   reinterpret_cast<const char*>(&e));
  }
  // A point well inside the item's cell: item 5 is in column 1, row 1, so x is 14 + 208 + 100 =
  // 322 and ItemY gives 66 + 174 + 80 = 320.
  static int ItemX(int i) { return XPickerWindow::kListLeft + (i % 4) * XPickerWindow::kCellWidth + 100; }
  static int ItemY(int i) { return XPickerWindow::kListTop + (i / 4) * XPickerWindow::kCellHeight + 80; }

  Xvfb server_;
  std::unique_ptr<XClient> client_;
  std::unique_ptr<XPickerWindow> picker_;
};


TEST_F(XPickerWindowTest, ItsTitleIsWhatTheWindowListShows) {
  char16_t title[64];
  const int n = GetWindowTextW(reinterpret_cast<HWND>(uintptr_t{picker_->id()}), title, 64);
  EXPECT_EQ(u"Orvane Vesk Screen Sharing Request", std::u16string(title, n));
}

TEST_F(XPickerWindowTest, MouseSelectsSharesAndCancels) {
  const int ok_x = XPickerWindow::kOkLeft + 20;
  const int button_y = XPickerWindow::kButtonTop + 10;
  Click(ItemX(5), ItemY(5), 1000);
  std::vector<Action> got = Events();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Action::kSelect, got[0].kind);
  EXPECT_EQ(5, got[0].index);
  // OK shares only once it is enabled.
  Click(ok_x, button_y, 2000);
  EXPECT_TRUE(Events().empty());
  picker_->SetOkEnabled(true);
  Click(ok_x, button_y, 3000);
  got = Events();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Action::kShare, got[0].kind);
  EXPECT_EQ(5, got[0].index);
  // A double click selects and shares; two clicks far apart only select.
  Click(ItemX(1), ItemY(1), 4000);
  Click(ItemX(1), ItemY(1), 4200);
  got = Events();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(Action::kSelect, got[0].kind);
  EXPECT_EQ(Action::kShare, got[1].kind);
  EXPECT_EQ(1, got[1].index);
  // The second click, 1000 ms later, finds item 2 already selected and is too late for a double
  // click, so only the first yields an action.
  Click(ItemX(2), ItemY(2), 5000);
  Click(ItemX(2), ItemY(2), 6000);
  EXPECT_EQ(1u, Events().size());
  // The empty part of the list deselects; Cancel cancels.
  Click(ItemX(7), ItemY(7), 7000);
  got = Events();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(-1, got[0].index);
  Click(XPickerWindow::kCancelLeft + 10, button_y, 8000);
  got = Events();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Action::kCancel, got[0].kind);
}

TEST_F(XPickerWindowTest, KeyboardMovesSharesAndCancels) {
  picker_->Select(0);
  picker_->SetOkEnabled(true);
  // Each row starts from the selection the one before left: 0, Right to 1, Down by a row of four
  // to 5, Left to 4. Escape carries no item, hence -1.
  struct Case {
    uint32_t keysym;
    Action::Kind kind;
    int index;
  } cases[] = {
      {0xFF53, Action::kSelect, 1},  // Right
      {0xFF54, Action::kSelect, 5},  // Down
      {0xFF51, Action::kSelect, 4},  // Left
      {0xFF0D, Action::kShare, 4},   // Return
      {0xFF1B, Action::kCancel, -1}, // Escape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    Key(c.keysym);
    std::vector<Action> got = Events();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(c.kind, got[0].kind);
    EXPECT_EQ(c.index, got[0].index);
  }
  // Tab twice: the focus is on Cancel, which Return then presses.
  Key(0xFF09);
  Key(0xFF09);
  Key(0xFF0D);
  std::vector<Action> got = Events();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Action::kCancel, got[0].kind);
}

TEST_F(XPickerWindowTest, ADisplayThatGoesAwayIsReportedOnce) {
  server_.Stop();
  std::vector<Action> got = Events();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Action::kLost, got[0].kind);
  EXPECT_TRUE(picker_->Pump().empty());
}

}  // namespace
}  // namespace desktop
}  // namespace platform
