/*
 * Tests the window wrapper: registering and removing the class, routing messages to the object,
 * both outcomes of WM_CLOSE, and the end of a parent that still has a child. TestWindow counts the
 * callbacks and answers one message of its own. Destroying the object does not destroy its window,
 * so the tests call Destroy unless a close or a parent has already done it; a leftover window
 * would make Shutdown fail to unregister the class.
 */
#include "vesk/base/win32window.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/desktop/msgwin.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"

namespace vesk_base {
namespace {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

class TestWindow : public Win32Window {
 public:
  bool keep_on_close = false;
  int nc_destroyed = 0;
  int close_asked = 0;

 protected:
  bool OnMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    // Answers wparam + 1, a value default handling would not give: 7 sent must come back as 8.
    if (msg == platform::WM_USER + 3) {
      result = static_cast<LRESULT>(wparam + 1);
      return true;
    }
    // The base class turns WM_CLOSE into OnClose; without this call close_asked would stay 0.
    return Win32Window::OnMessage(msg, wparam, lparam, result);
  }
  bool OnClose() override {
    ++close_asked;
    return !keep_on_close;
  }
  void OnNcDestroy() override { ++nc_destroyed; }
};

TEST(Win32WindowTest, ShutdownUnregistersTheClassOnceItsWindowsAreGone) {
  {
    TestWindow w;
    ASSERT_TRUE(w.Create(nullptr, "shut", 0, 0, 0, 0, 0, 0));
    // Refused while a window of the class exists: the class stays usable.
    Win32Window::Shutdown();
    // Had the refused Shutdown cleared the atom, this Create would try to register an existing
    // name and fail.
    TestWindow other;
    EXPECT_TRUE(other.Create(nullptr, "other", 0, 0, 0, 0, 0, 0));
    other.Destroy();
    w.Destroy();
  }
  Win32Window::Shutdown();
  // Gone: the name is free again, and the next window registers it anew.
  EXPECT_EQ(0, platform::UnregisterClass(Win32Window::kWindowBaseClassName, nullptr));
  EXPECT_EQ(platform::ERROR_CLASS_DOES_NOT_EXIST, platform::LastWindowError());
  TestWindow again;
  EXPECT_TRUE(again.Create(nullptr, "again", 0, 0, 0, 0, 0, 0));
  again.Destroy();
}

TEST(Win32WindowTest, CreateOncePerObjectAndClassOncePerProcess) {
  TestWindow a;
  ASSERT_TRUE(a.Create(nullptr, "a", 0, 0, 0, 0, 0, 0));
  // Kept for the IsWindow check at the end, when handle() is already null.
  HWND first = a.handle();
  EXPECT_FALSE(a.Create(nullptr, "again", 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(first, a.handle());

  // The class is in place: registering it again is refused, and a second
  // object makes its window of the same class.
  platform::WNDCLASSEX wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &platform::DefWindowProc;
  wc.lpszClassName = Win32Window::kWindowBaseClassName;
  EXPECT_EQ(0, platform::RegisterClassEx(&wc));
  EXPECT_EQ(platform::ERROR_CLASS_ALREADY_EXISTS, platform::LastWindowError());
  TestWindow b;
  ASSERT_TRUE(b.Create(nullptr, "b", 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(b.handle(), platform::FindWindow(Win32Window::kWindowBaseClassName, "b"));

  // Messages reach the object's handler; its results come back.
  EXPECT_EQ(8, platform::SendMessage(a.handle(), platform::WM_USER + 3, 7, 0));
  a.Destroy();
  b.Destroy();
  EXPECT_EQ(1, a.nc_destroyed);
  EXPECT_EQ(nullptr, a.handle());
  EXPECT_FALSE(platform::IsWindow(first));
}

TEST(Win32WindowTest, CloseKeepsOrDestroysTheWindow) {
  struct Case {
    bool keep;
    bool alive_after;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    TestWindow w;
    w.keep_on_close = c.keep;
    ASSERT_TRUE(w.Create(nullptr, "closing", 0, 0, 0, 0, 0, 0));
    HWND hwnd = w.handle();
    // The reply is 0 in both cases: from OnMessage when the close is refused, from DefWindowProc
    // when it goes ahead. Only the counters and IsWindow tell them apart.
    EXPECT_EQ(0, platform::SendMessage(hwnd, platform::WM_CLOSE, 0, 0));
    EXPECT_EQ(1, w.close_asked);
    EXPECT_EQ(c.alive_after, platform::IsWindow(hwnd) != 0);
    EXPECT_EQ(c.alive_after ? 0 : 1, w.nc_destroyed);
    if (c.alive_after) w.Destroy();
    EXPECT_EQ(nullptr, w.handle());
  }
}

TEST(Win32WindowTest, DestroyLogsRemainingChildren) {
  std::string log;
  StringStream stream(log);
  // Attached before Destroy, since the child is logged while the parent handles WM_DESTROY, and
  // removed while |stream| still exists.
  LogMessage::AddLogToStream(&stream, LS_INFO);
  TestWindow parent;
  TestWindow child;
  ASSERT_TRUE(parent.Create(nullptr, "parent", 0, 0, 0, 0, 0, 0));
  ASSERT_TRUE(child.Create(parent.handle(), "child", 0, 0, 0, 0, 0, 0));
  // Read now, because the parent's destruction also sets the child's handle() to null.
  HWND child_handle = child.handle();
  parent.Destroy();
  LogMessage::RemoveLogToStream(&stream);
  std::ostringstream expected;
  expected << "Child window: " << child_handle;
  EXPECT_NE(std::string::npos, log.find(expected.str())) << log;
  // The child went with its parent, and both objects were told.
  EXPECT_EQ(1, child.nc_destroyed);
  EXPECT_EQ(nullptr, child.handle());
}

}  // namespace
}  // namespace vesk_base
