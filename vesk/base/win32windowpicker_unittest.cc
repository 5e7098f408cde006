/*
 * Tests the window picker against a simulated desktop, whose windows, monitors and failures are
 * set through platform::desktop, and in one test against an X server. The simulated desktop is
 * shared state, so the fixture resets it before and after each test to keep windows and forced
 * failures from leaking into the next. A new window goes on top and the picker lists from the top,
 * so expected titles run in reverse order of creation.
 */
#include "vesk/base/win32windowpicker.h"
#include "vesk/base/socketadapters_testutil.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/desktop/xvfb_testutil.h"
#include "platform/testing/missing.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"

namespace vesk_base {
namespace {

using testing_util::LogCapture;

namespace desk = platform::desktop;

class Win32WindowPickerTest : public testing::Test {
 protected:
  void SetUp() override { desk::Reset(); }
  void TearDown() override { desk::Reset(); }

  // A window that the picker lists unless a test changes it: the default class name is not among
  // the ignored ones.
  static desk::WindowSpec App(const std::u16string& title,
                              const std::u16string& class_name = u"AppFrame") {
    desk::WindowSpec spec;
    spec.title = title;
    spec.class_name = class_name;
    return spec;
  }

  // Uses a fresh list on each call, since GetWindowList appends and would otherwise repeat earlier
  // titles.
  std::vector<std::string> Titles() {
    WindowList list;
    EXPECT_TRUE(picker_.GetWindowList(&list));
    std::vector<std::string> titles;
    for (const WindowEntry& entry : list) titles.push_back(entry.title);
    return titles;
  }

  Win32WindowPicker picker_;
};

TEST_F(Win32WindowPickerTest, ListsOnlyShareableWindowsTopFirst) {
  ASSERT_TRUE(picker_.Init());
  // Has no owner itself, so it is listed along with the cases.
  platform::HWND owner = desk::AddWindow(App(u"Owner"));
  struct Case {
    const char* expect;  // the title listed, or null when left out
    desk::WindowSpec spec;
  };
  auto with = [](desk::WindowSpec spec, auto change) {
    change(spec);
    return spec;
  };
  // Each row left out breaks one rule and would otherwise be listed, so a lost check shows up as
  // one extra title. The "ButtonBar" row shows that class names are compared whole, not by prefix.
  const Case cases[] = {
      {nullptr, App(u"")},
      {nullptr, with(App(u"Minimised"), [](auto& s) { s.minimized = true; })},
      {nullptr, with(App(u"Hidden"), [](auto& s) { s.visible = false; })},
      {nullptr, with(App(u"Owned tool"), [&](auto& s) {
         s.owner = owner;
         s.ex_style = desk::WS_EX_TOOLWINDOW;
       })},
      {"Owned app", with(App(u"Owned app"), [&](auto& s) {
         s.owner = owner;
         // WS_EX_APPWINDOW alone decides for an owned window; the tool window bit beside it
         // changes nothing.
         s.ex_style = desk::WS_EX_APPWINDOW | desk::WS_EX_TOOLWINDOW;
       })},
      {nullptr, App(u"Program Manager", u"Progman")},
      {nullptr, App(u"Start", u"Button")},
      {"Buttons", App(u"Buttons", u"ButtonBar")},
      {"Caf\xc3\xa9 \xf0\x9f\x98\x80", App(u"Caf\u00e9 \U0001F600")},
  };
  for (const Case& c : cases) desk::AddWindow(c.spec);

  // Added last is on top; the owner was added first.
  std::vector<std::string> expected;
  // Walks the table from the end and skips the null rows, which gives the accented title,
  // "Buttons" and "Owned app".
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
    if (it->expect) expected.push_back(it->expect);
  }
  expected.push_back("Owner");
  EXPECT_EQ(expected, Titles());
}

TEST_F(Win32WindowPickerTest, AppendsWithIdsAndFollowsTheDesktop) {
  platform::HWND editor = desk::AddWindow(App(u"Editor"));
  platform::HWND viewer = desk::AddWindow(App(u"Viewer"));

  // One entry is there beforehand; the new ones must follow it, at 1 and 2.
  WindowList list(1);
  list[0].title = "kept";
  ASSERT_TRUE(picker_.GetWindowList(&list));
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ("kept", list[0].title);
  EXPECT_EQ(viewer, list[1].id);
  EXPECT_EQ(editor, list[2].id);

  // Minimised windows come back once restored.
  ASSERT_TRUE(desk::SetWindowMinimized(editor, true));
  EXPECT_EQ(std::vector<std::string>{"Viewer"}, Titles());
  ASSERT_TRUE(desk::SetWindowMinimized(editor, false));
  // Viewer, the newer window, was on top until this call, so the swapped titles show that the list
  // follows the z-order and not the age of the windows.
  EXPECT_TRUE(picker_.MoveToFront(editor));
  EXPECT_EQ((std::vector<std::string>{"Editor", "Viewer"}), Titles());

  // The handle value outlives its window, and raising it must then report failure.
  desk::RemoveWindow(viewer);
  EXPECT_FALSE(picker_.MoveToFront(viewer));

  // The flags make a call fail, in this order: window enumeration, getting the device context,
  // monitor enumeration.
  desk::SetFailuresForTesting(true, false, false);
  WindowList failed;
  EXPECT_FALSE(picker_.GetWindowList(&failed));
  EXPECT_TRUE(failed.empty());
}

TEST_F(Win32WindowPickerTest, LongTitlesAreCutTo499Units) {
  // Longer than the picker's buffer of 500 units, which holds 499 and the terminator.
  const std::u16string long_title(600, u'a');
  desk::AddWindow(App(long_title));
  // A pair of surrogates split by the cut leaves half a character, which
  // becomes U+FFFD rather than broken UTF-8.
  desk::AddWindow(App(std::u16string(498, u'b') + u"\U0001F600"));
  std::vector<std::string> titles = Titles();
  ASSERT_EQ(2u, titles.size());
  // 498 letters and the first surrogate fill the 499 units, so the second surrogate is lost and
  // the lone half becomes the three bytes of U+FFFD. This window was added last and therefore
  // comes first.
  EXPECT_EQ(std::string(498, 'b') + "\xef\xbf\xbd", titles[0]);
  EXPECT_EQ(std::string(499, 'a'), titles[1]);
}

TEST_F(Win32WindowPickerTest, IsVisible) {
  platform::HWND shown = desk::AddWindow(App(u"Shown"));
  desk::WindowSpec hidden_spec = App(u"Hidden");
  hidden_spec.visible = false;
  platform::HWND hidden = desk::AddWindow(hidden_spec);
  // Removed again at once, to leave a handle that was valid but no longer names a window.
  platform::HWND gone = desk::AddWindow(App(u"Gone"));
  desk::RemoveWindow(gone);

  EXPECT_TRUE(picker_.IsVisible(shown));
  EXPECT_FALSE(picker_.IsVisible(hidden));
  EXPECT_FALSE(picker_.IsVisible(gone));
  EXPECT_FALSE(picker_.IsVisible(nullptr));
}

TEST_F(Win32WindowPickerTest, DesktopPerMonitorInOrder) {
  DesktopList list(1);  // not cleared
  ASSERT_TRUE(picker_.GetDesktopList(&list));
  // The entry already present plus the one monitor a reset desktop has. Its index is 0 although it
  // lands at position 1, because the picker numbers monitors in a separate list before appending
  // them.
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(0, list[1].id.index);
  EXPECT_NE(nullptr, list[1].id.id);

  // Added monitors take the place of the default one, so the list below has two entries, not
  // three.
  desk::HMONITOR first = desk::AddMonitor({0, 0, 1920, 1080});
  desk::HMONITOR second = desk::AddMonitor({1920, 0, 3840, 1080});
  list.clear();
  ASSERT_TRUE(picker_.GetDesktopList(&list));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(first, list[0].id.id);
  EXPECT_EQ(0, list[0].id.index);
  EXPECT_EQ(second, list[1].id.id);
  EXPECT_EQ(1, list[1].id.index);
  EXPECT_TRUE(list[0].title.empty());
  EXPECT_EQ(0, desk::OpenDeviceContextsForTesting());
}

TEST_F(Win32WindowPickerTest, DesktopFailuresAppendNothingAndReleaseTheDc) {
  struct Case {
    bool get_dc;
    bool enum_monitors;
  } cases[] = {{true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.get_dc ? "no device context" : "enumeration fails");
    // When GetDC fails there is nothing to release; when the enumeration fails the context is
    // already held and must be released before the false return. The open count is 0 either way.
    desk::SetFailuresForTesting(false, c.get_dc, c.enum_monitors);
    DesktopList list;
    EXPECT_FALSE(picker_.GetDesktopList(&list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(0, desk::OpenDeviceContextsForTesting());
  }
}

TEST_F(Win32WindowPickerTest, DesktopDimensionsAreNotAvailable) {
  LogCapture log(LS_WARNING);
  int width = 7;
  int height = 9;
  EXPECT_FALSE(picker_.GetDesktopDimensions(DesktopId(), &width, &height));
  EXPECT_NE(std::string::npos, log.text().find("Not implemented."));
  EXPECT_NE(std::string::npos, log.text().find("Error("));
}

// On an X server a window's title is whichever property its toolkit wrote:
// each form that holds a title is offered with it, in UTF-8.
TEST_F(Win32WindowPickerTest, OffersXWindowsByEveryFormOfTheirTitle) {
  platform::desktop::testing_util::Xvfb server;
  if (!server.ok()) VESK_TEST_MISSING() << server.error();
  // From here on the picker lists the X server's windows, until the Reset at the end.
  ASSERT_TRUE(desk::UseXServerForTesting(server.display().c_str()));
  platform::desktop::testing_util::XClient client(server.display());
  struct Case {
    const char* expect;     // the title offered, or null when left out
    const char* net_type;   // of _NET_WM_NAME (null: none)
    const char* net_name;
    const char* wm_type;    // of WM_NAME (null: none)
    const char* wm_name;
  };
  // A _NET_WM_NAME of type UTF8_STRING wins over WM_NAME. STRING text is Latin-1, so the byte E9
  // is expected back as C3 A9. Some literals are split after a hex escape because the next letter
  // is itself a hex digit: \x89 followed directly by d would be read as one escape.
  const Case cases[] = {
      {"Probe \xC3\x89" "diteur", "UTF8_STRING", "Probe \xC3\x89" "diteur", "STRING", "Other"},
      // A _NET_WM_NAME of another type holds no title: WM_NAME is read.
      {"Probe Notes", "STRING", "Ignored", "STRING", "Probe Notes"},
      {"Caf\xC3\xA9 Latin", "COMPOUND_TEXT", "Ignored", "STRING", "Caf\xE9 Latin"},
      {"Probe \xC3\xA9" "crit", nullptr, nullptr, "COMPOUND_TEXT", "Probe \xE9" "crit"},
      {"Probe \xE2\x82\xAC", nullptr, nullptr, "UTF8_STRING", "Probe \xE2\x82\xAC"},
      // Compound text in other character sets is not read.
      {nullptr, nullptr, nullptr, "COMPOUND_TEXT", "\x1B$)A\xC4\xE3"},
      {nullptr, nullptr, nullptr, "CARDINAL", "Probe"},
  };
  for (const Case& c : cases) {
    // The windows stay open, so one listing at the end covers all the rows.
    const xcb_window_t w = client.Open("", 0, 0, 100, 100, 1);
    client.SetText(w, "_NET_WM_NAME", c.net_type, c.net_name ? c.net_name : "");
    client.SetText(w, "WM_NAME", c.wm_type, c.wm_name ? c.wm_name : "");
  }
  std::vector<std::string> expected;
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
    if (it->expect) expected.push_back(it->expect);
  }
  EXPECT_EQ(expected, Titles());
  // TearDown runs only after |client| and |server| are destroyed, so the desktop is reset here
  // while the server still exists.
  desk::Reset();
}

}  // namespace
}  // namespace vesk_base
