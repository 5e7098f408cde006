/*
 * Checks the window listing, titles, monitor bounds and picture grabbing against a running Xvfb
 * server, with an XClient playing the part of other programs. The tests change windows and
 * properties through the client's connection, then ask through the Win32-style calls and
 * DesktopGrabber and compare the answers. UseXServerForTesting switches those calls to the test's
 * server for the whole process, so it has to come before them, and Reset has to follow before
 * other tests run.
 */
#include "platform/desktop/xdesktop.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/desktop/desktopgrabber.h"
#include "platform/desktop/windowlist.h"
#include "platform/desktop/xvfb_testutil.h"
#include "platform/testing/missing.h"

namespace platform {
namespace desktop {
namespace {

using testing_util::XClient;
using testing_util::Xvfb;

// The id is widened to pointer size first, so the cast to a handle is between types of equal
// width.
HWND H(xcb_window_t w) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(w)); }

// Handles in the order the enumeration delivers them. The lambda captures nothing, as it must to
// become a plain callback, so the vector travels through the LPARAM; returning true keeps the
// enumeration going.
std::vector<HWND> Listed() {
  std::vector<HWND> order;
  EXPECT_TRUE(EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
        return true;
      },
      reinterpret_cast<LPARAM>(&order)));
  return order;
}

// A negative count is raised to 0, since it would turn into a huge length in the cast to size_t.
std::u16string TitleOf(HWND hwnd) {
  char16_t buffer[64];
  const int n = GetWindowTextW(hwnd, buffer, 64);
  return std::u16string(buffer, static_cast<size_t>(std::max(n, 0)));
}

// The server is declared before the client and so outlives it when the fixture is destroyed.
class XDesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!server_.ok()) VESK_TEST_MISSING() << server_.error();
    ASSERT_TRUE(UseXServerForTesting(server_.display().c_str()));
    client_ = std::make_unique<XClient>(server_.display());
  }
  // The client's connection is closed while its server still runs, and before the process leaves
  // that server.
  void TearDown() override {
    client_.reset();
    Reset();  // back to the virtual desktop
  }

  Xvfb server_;
  std::unique_ptr<XClient> client_;
};

TEST_F(XDesktopTest, WindowsAreListedWithTitlesAndCapturedAsTheyShow) {
  // The last argument is the number the window's picture is made from; FillVirtualPicture makes
  // the same picture from it below. The two windows do not overlap (x 10 to 330 and 400 to 880),
  // so the screen grab shows the editor uncovered.
  const xcb_window_t notes = client_->Open("Probe Notes", 10, 20, 320, 240, 4660);
  // The literal is split because "d" is a hexadecimal digit and would be read as part of the \x89
  // escape.
  const xcb_window_t editor = client_->Open("Probe \xC3\x89" "diteur", 400, 100, 480, 360, 4661);
  ASSERT_TRUE(UsesXServer());
  // Without a window manager: the root's children, the top of the stack first.
  EXPECT_EQ((std::vector<HWND>{H(editor), H(notes)}), Listed());
  EXPECT_EQ(u"Probe Notes", TitleOf(H(notes)));
  EXPECT_EQ(u"Probe \u00C9diteur", TitleOf(H(editor)));
  EXPECT_TRUE(IsWindowVisible(H(notes)));
  EXPECT_FALSE(IsIconic(H(notes)));
  EXPECT_EQ(nullptr, desktop::GetWindow(H(notes), GW_OWNER));

  // One monitor, the screen, from RandR.
  RECT bounds;
  ASSERT_TRUE(GetMonitorBounds(0, &bounds));
  EXPECT_EQ(1280, bounds.right - bounds.left);
  EXPECT_EQ(720, bounds.bottom - bounds.top);
  EXPECT_FALSE(GetMonitorBounds(1, &bounds));

  // A window's capture is its picture as drawn; the screen's holds it at
  // its place.
  std::string why;
  std::unique_ptr<DesktopGrabber> window = DesktopGrabber::ForWindow(editor, &why);
  ASSERT_TRUE(window) << why;
  std::vector<uint8_t> got, want(480 * 360 * 4);
  int width = 0, height = 0;
  ASSERT_TRUE(window->Grab(0, &got, &width, &height, &why)) << why;
  ASSERT_EQ(480, width);
  ASSERT_EQ(360, height);
  FillVirtualPicture(4661, 480, 360, 0, want.data());
  EXPECT_EQ(want, got);
  std::unique_ptr<DesktopGrabber> screen = DesktopGrabber::ForScreen(0, &why);
  ASSERT_TRUE(screen) << why;
  ASSERT_TRUE(screen->Grab(0, &got, &width, &height, &why)) << why;
  ASSERT_EQ(1280, width);
  // Compares the editor's first row only: at (400, 100) on a screen 1280 wide it starts at pixel
  // 100 * 1280 + 400 = 128400, byte 513600, and runs for 480 * 4 = 1920 bytes.
  EXPECT_EQ(0, memcmp(&got[(100 * 1280 + 400) * 4], &want[0], 480 * 4));
  EXPECT_FALSE(DesktopGrabber::ForWindow(0x7FFFFFF0, &why));
}

TEST_F(XDesktopTest, MinimisingRestoringAndClosingAreSeen) {
  const xcb_window_t w = client_->Open("Probe Notes", 0, 0, 320, 240, 1);
  std::string why;
  std::unique_ptr<DesktopGrabber> grabber = DesktopGrabber::ForWindow(w, &why);
  ASSERT_TRUE(grabber) << why;
  EXPECT_EQ(DesktopGrabber::kShown, grabber->Poll());
  // One grabber is polled through all the changes, so its state has to follow the window both
  // ways.
  client_->Minimise(w);
  EXPECT_EQ(DesktopGrabber::kMinimized, grabber->Poll());
  EXPECT_TRUE(IsIconic(H(w)));
  EXPECT_FALSE(IsWindowVisible(H(w)));
  client_->Restore(w);
  EXPECT_EQ(DesktopGrabber::kShown, grabber->Poll());
  client_->Close(w);
  // Destruction shows up in the grabber, the handle check and the list alike; the list is empty
  // because this was the only window.
  EXPECT_EQ(DesktopGrabber::kGone, grabber->Poll());
  std::vector<uint8_t> argb;
  int width = 0, height = 0;
  EXPECT_FALSE(grabber->Grab(0, &argb, &width, &height, &why));
  EXPECT_FALSE(desktop::IsWindow(H(w)));
  EXPECT_TRUE(Listed().empty());
}

TEST_F(XDesktopTest, AWindowManagersClientListAndHiddenState) {
  const xcb_window_t a = client_->Open("A", 0, 0, 100, 100, 1);
  const xcb_window_t b = client_->Open("B", 0, 0, 100, 100, 2);
  // Serves twice: as the manager's check window, and as a root child that must stay out of the
  // list while the client list counts.
  const xcb_window_t menu = client_->Open("", 0, 0, 10, 10, 3);  // not a client
  // What a window manager publishes: its check window and the clients,
  // bottom of the stack first.
  xcb_connection_t* c = client_->c();
  const xcb_atom_t check = client_->Atom("_NET_SUPPORTING_WM_CHECK");
  // The manager counts as running only when the root names the check window and that window names
  // itself, so both properties are set.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, client_->root(), check, XCB_ATOM_WINDOW, 32, 1,
                      &menu);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, menu, check, XCB_ATOM_WINDOW, 32, 1, &menu);
  // Chosen to differ from the creation order: the root's children would give menu, b, a from the
  // top, while this list read backwards gives a, b.
  const xcb_window_t stacking[2] = {b, a};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, client_->root(),
                      client_->Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32, 2,
                      stacking);
  const xcb_atom_t hidden = client_->Atom("_NET_WM_STATE_HIDDEN");
  // Only the hidden state is set here, with no WM_STATE change, so IsIconic must accept it alone.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, b, client_->Atom("_NET_WM_STATE"),
                      XCB_ATOM_ATOM, 32, 1, &hidden);
  // The queries run over a different connection, so the server has to have these changes before
  // they ask.
  client_->Sync();
  EXPECT_EQ((std::vector<HWND>{H(a), H(b)}), Listed());
  EXPECT_TRUE(IsIconic(H(b)));
  EXPECT_FALSE(IsIconic(H(a)));
  // The manager gone (its check window no longer names itself): the root's
  // children again.
  xcb_delete_property(c, menu, check);
  client_->Sync();
  // The count rises from two to three because the menu window is a root child too.
  EXPECT_EQ(3u, Listed().size());
}

// A property of another type than the one it is read as is no value of it:
// a stacking list of another type leaves the client list to be read.
TEST_F(XDesktopTest, AClientListOfAnotherTypeIsPassedOver) {
  const xcb_window_t a = client_->Open("A", 0, 0, 100, 100, 1);
  const xcb_window_t b = client_->Open("B", 0, 0, 100, 100, 2);
  const xcb_window_t check_window = client_->Open("", 0, 0, 10, 10, 3);
  xcb_connection_t* c = client_->c();
  const xcb_atom_t check = client_->Atom("_NET_SUPPORTING_WM_CHECK");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, client_->root(), check, XCB_ATOM_WINDOW, 32, 1,
                      &check_window);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, check_window, check, XCB_ATOM_WINDOW, 32, 1,
                      &check_window);
  const xcb_window_t oldest_first[2] = {a, b};
  // The type is CARDINAL where WINDOW is expected, although the contents would be usable.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, client_->root(),
                      client_->Atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_CARDINAL, 32, 2,
                      oldest_first);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, client_->root(),
                      client_->Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32, 2, oldest_first);
  client_->Sync();
  // Two windows, newest first, show that the plain client list was read from its end; falling back
  // to the root's children would have added the check window.
  EXPECT_EQ((std::vector<HWND>{H(b), H(a)}), Listed());
}

TEST_F(XDesktopTest, ADisplayThatGoesAwayFailsEveryCallWithoutEndingTheProcess) {
  const xcb_window_t w = client_->Open("Probe Notes", 0, 0, 320, 240, 1);
  std::string why;
  // Both grabbers must exist before the server stops, since making one afterwards fails, as the
  // last check shows.
  std::unique_ptr<DesktopGrabber> window = DesktopGrabber::ForWindow(w, &why);
  std::unique_ptr<DesktopGrabber> screen = DesktopGrabber::ForScreen(0, &why);
  ASSERT_TRUE(window && screen) << why;
  server_.Stop();
  EXPECT_EQ(DesktopGrabber::kGone, window->Poll());
  EXPECT_EQ(DesktopGrabber::kGone, screen->Poll());
  std::vector<uint8_t> argb;
  int width = 0, height = 0;
  EXPECT_FALSE(screen->Grab(0, &argb, &width, &height, &why));
  EXPECT_EQ("the X server went away", why);
  EXPECT_FALSE(EnumWindows([](HWND, LPARAM) -> BOOL { return true; }, 0));
  EXPECT_FALSE(desktop::IsWindow(H(w)));
  RECT bounds;
  EXPECT_FALSE(GetMonitorBounds(0, &bounds));
  EXPECT_FALSE(DesktopGrabber::ForScreen(0, &why));
}

// No fixture here, because each case needs a server of its own size. The buffer must hold four
// bytes a pixel: 4 for the 1 x 1 screen and 256,000,000 for the 8000 x 8000 one.
TEST(XDesktopSizesTest, TheSmallestAndALargeScreenAreCapturedWhole) {
  struct Case {
    int width;
    int height;
  } cases[] = {{1, 1}, {8000, 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Xvfb server(c.width, c.height);
    if (!server.ok()) VESK_TEST_MISSING() << server.error();
    ASSERT_TRUE(UseXServerForTesting(server.display().c_str()));
    std::string why;
    std::unique_ptr<DesktopGrabber> screen = DesktopGrabber::ForScreen(0, &why);
    ASSERT_TRUE(screen) << why;
    std::vector<uint8_t> argb;
    int width = 0, height = 0;
    ASSERT_TRUE(screen->Grab(0, &argb, &width, &height, &why)) << why;
    EXPECT_EQ(c.width, width);
    EXPECT_EQ(c.height, height);
    EXPECT_EQ(static_cast<size_t>(c.width) * c.height * 4, argb.size());
  }
  Reset();
}

}  // namespace
}  // namespace desktop
}  // namespace platform
