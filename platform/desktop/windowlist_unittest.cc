/*
 * Checks the desktop window list through its public calls: the table is filled from the fixture
 * side, then read back through the window-system side. The tests cover z-order, text copying,
 * owners, monitors, device contexts and a fixture file that changes between queries. They share
 * one process-wide table, so the test class resets it around each test and reads the order of the
 * windows through one helper. The fixture file test also sets an environment variable, which it
 * has to clear again before it ends.
 */
#include "platform/desktop/windowlist.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace desktop {
namespace {

// The reset before a test drops what other code in the process may have added; the one after it
// leaves nothing behind for the next user of the table.
class WindowListTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  // Returns the handles top window first. The callback is a plain function pointer and cannot
  // capture, so the vector's address travels through the LPARAM.
  static std::vector<HWND> ZOrder() {
    std::vector<HWND> order;
    EXPECT_TRUE(EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
          return true;
        },
        reinterpret_cast<LPARAM>(&order)));
    return order;
  }
};

TEST_F(WindowListTest, ZOrderFollowsCreationForegroundAndRemoval) {
  HWND a = AddWindow({u"a", u"C", true, false, nullptr, 0});
  HWND b = AddWindow({u"b", u"C", true, false, nullptr, 0});
  HWND c = AddWindow({u"c", u"C", true, false, nullptr, 0});
  // A new window goes on top, so creating a, b, c reads back as c, b, a. Raising a then gives a,
  // c, b, and removing c leaves a, b.
  EXPECT_EQ((std::vector<HWND>{c, b, a}), ZOrder());
  EXPECT_TRUE(SetForegroundWindow(a));
  EXPECT_EQ((std::vector<HWND>{a, c, b}), ZOrder());
  EXPECT_TRUE(RemoveWindow(c));
  EXPECT_FALSE(RemoveWindow(c));
  EXPECT_FALSE(desktop::IsWindow(c));
  EXPECT_FALSE(SetForegroundWindow(c));
  EXPECT_EQ((std::vector<HWND>{a, b}), ZOrder());

  // Removing windows from inside the enumeration does not disturb it.
  int calls = 0;
  EXPECT_TRUE(EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        ++*reinterpret_cast<int*>(param);
        RemoveWindow(hwnd);
        return true;
      },
      reinterpret_cast<LPARAM>(&calls)));
  // Both windows are visited although the first callback has already taken one of them out of the
  // table.
  EXPECT_EQ(2, calls);
  EXPECT_TRUE(ZOrder().empty());
}

TEST_F(WindowListTest, TextIsCutToTheBufferWithATerminator) {
  HWND w = AddWindow({u"Hello", u"Cls", true, false, nullptr, 0});
  char16_t buffer[8];
  // The count includes the terminator: 5 leaves room for the 4 units of "Hell", and 1 for the
  // terminator alone.
  struct Case {
    int max_count;
    int copied;
    std::u16string text;
  } cases[] = {{8, 5, u"Hello"}, {5, 4, u"Hell"}, {1, 0, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_count);
    // Filled with a visible character, so that a zero left by an earlier round cannot pass for the
    // terminator.
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    ASSERT_EQ(c.copied, GetWindowTextW(w, buffer, c.max_count));
    EXPECT_EQ(c.text, std::u16string(buffer));
  }
  EXPECT_EQ(0, GetWindowTextW(w, buffer, 0));
  EXPECT_EQ(3, GetClassNameW(w, buffer, 8));

  HWND gone = AddWindow({u"x", u"y", true, false, nullptr, 0});
  RemoveWindow(gone);
  EXPECT_EQ(0, GetWindowTextW(gone, buffer, 8));
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, LastWindowError());
  // The buffer still held the class name from the call above, so this shows that a failed call
  // empties it.
  EXPECT_EQ(u"", std::u16string(buffer));
}

TEST_F(WindowListTest, OwnerGoesWithTheOwnerWindow) {
  HWND owner = AddWindow({u"main", u"C", true, false, nullptr, 0});
  HWND tool = AddWindow({u"tool", u"C", true, false, owner, WS_EX_APPWINDOW});
  EXPECT_EQ(owner, desktop::GetWindow(tool, GW_OWNER));
  EXPECT_EQ(static_cast<LONG>(WS_EX_APPWINDOW),
            GetWindowLong(tool, GWL_EXSTYLE));
  RemoveWindow(owner);
  // The owned window survives its owner and merely stops having one.
  EXPECT_EQ(nullptr, desktop::GetWindow(tool, GW_OWNER));
}

TEST_F(WindowListTest, MonitorsAndDeviceContexts) {
  using Found = std::vector<std::pair<HMONITOR, long>>;
  auto monitors = [](HDC dc) {
    Found found;
    EXPECT_TRUE(EnumDisplayMonitors(
        dc, nullptr,
        [](HMONITOR monitor, HDC, RECT* bounds, LPARAM param) -> BOOL {
          // The right edge is enough to tell the monitors of this test apart: 1920, 1280 or 3200.
          reinterpret_cast<Found*>(param)->push_back({monitor, bounds->right});
          return true;
        },
        reinterpret_cast<LPARAM>(&found)));
    return found;
  };
  // One default monitor, replaced by the first one added.
  Found initial = monitors(nullptr);
  ASSERT_EQ(1u, initial.size());
  EXPECT_EQ(1920, initial[0].second);
  HMONITOR left = AddMonitor({0, 0, 1280, 1024});
  HMONITOR right = AddMonitor({1280, 0, 3200, 1080});
  HDC dc = GetDC(nullptr);
  ASSERT_NE(nullptr, dc);
  EXPECT_EQ((Found{{left, 1280}, {right, 3200}}), monitors(dc));
  EXPECT_EQ(1, OpenDeviceContextsForTesting());
  EXPECT_EQ(1, ReleaseDC(nullptr, dc));
  EXPECT_EQ(0, ReleaseDC(nullptr, dc));
  EXPECT_EQ(0, OpenDeviceContextsForTesting());
  // A released context is no longer accepted.
  EXPECT_FALSE(EnumDisplayMonitors(
      dc, nullptr, [](HMONITOR, HDC, RECT*, LPARAM) -> BOOL { return true; },
      0));
  Reset();
  ASSERT_EQ(1u, monitors(nullptr).size());
}


TEST_F(WindowListTest, TheFixtureFileIsFollowedAsItChanges) {
  char path[] = "/tmp/vesk-desktop-fixture-XXXXXX";
  // Only the unique name is wanted here; the contents come later by renaming over it.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  auto write = [&](const std::string& text) {
    // A rename, as a writer that never shows half a file does.
    const std::string next = std::string(path) + ".next";
    FILE* f = fopen(next.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(text.c_str(), f);
    fclose(f);
    ASSERT_EQ(0, rename(next.c_str(), path));
  };
  write(R"({"screens": [{"width": 1280, "height": 720}, {"width": 1, "height": 1}],
            "windows": [{"id": 4660, "title": "Probe Notes", "width": 320, "height": 240},
                        {"id": 4661, "title": "Probe Editor", "width": 480, "height": 360}]})");
  setenv("VESK_DESKTOP_FIXTURE", path, 1);
  const HWND notes = reinterpret_cast<HWND>(uintptr_t{4660});
  const HWND editor = reinterpret_cast<HWND>(uintptr_t{4661});
  // The first window is the top one; its id is its handle.
  EXPECT_EQ((std::vector<HWND>{notes, editor}), ZOrder());
  char16_t title[32];
  EXPECT_EQ(12, GetWindowTextW(editor, title, 32));
  EXPECT_EQ(u"Probe Editor", std::u16string(title));
  int width = 0, height = 0;
  ASSERT_TRUE(GetWindowSize(editor, &width, &height));
  EXPECT_EQ(480, width);
  RECT second;
  ASSERT_TRUE(GetMonitorBounds(1, &second));
  // Neither screen gives a position, and the second is expected to start where the first ends:
  // left is 1280, and a width of 1 puts right at 1281.
  EXPECT_EQ(1280, second.left);
  EXPECT_EQ(1281, second.right);

  // The new file replaces the whole desktop: with no screens listed there are no monitors, and the
  // editor window is gone.
  write(R"({"windows": [{"id": 4660, "title": "Probe Notes", "minimized": true}]})");
  EXPECT_EQ((std::vector<HWND>{notes}), ZOrder());
  EXPECT_TRUE(IsIconic(notes));
  EXPECT_FALSE(desktop::IsWindow(editor));
  EXPECT_FALSE(GetMonitorBounds(0, &second));  // no screen at all
  // A file that is no fixture leaves the desktop as it was.
  write(R"({"windows": [{"id": 0}]})");
  // A window id of 0 would be a null handle, so the file is refused as a whole.
  EXPECT_EQ((std::vector<HWND>{notes}), ZOrder());
  // Left set, the variable would point later tests of this process at a deleted file.
  unsetenv("VESK_DESKTOP_FIXTURE");
  unlink(path);
}

}  // namespace
}  // namespace desktop
}  // namespace platform
