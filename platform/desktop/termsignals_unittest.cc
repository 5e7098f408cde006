/*
 * Raises real signals in the test process and pumps the thread's messages until the target window
 * has counted a WM_CLOSE or the pending flag shows. The handler runs inside raise(), but the close
 * needs the message loop, so each expectation on a delivery goes through PumpUntil. The close
 * counter is global and starts from 0 in each test.
 */
#include "platform/desktop/termsignals.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

int g_closes = 0;

LRESULT TargetProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CLOSE) {
    ++g_closes;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

class TermSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A class name can be registered once per process, while SetUp runs for each test.
    static bool registered = false;
    if (!registered) {
      WNDCLASSEX wc = {};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = &TargetProc;
      wc.lpszClassName = "TermSignalsTestTarget";
      ASSERT_NE(0, RegisterClassEx(&wc));
      registered = true;
    }
    target_ = CreateWindowEx(0, "TermSignalsTestTarget", "", 0, 0, 0, 0, 0,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, target_);
    // Keeps the loop below waking up while it waits for a condition.
    ASSERT_NE(0u, SetTimer(target_, 1, 5, nullptr));
    g_closes = 0;
  }
  void TearDown() override {
    // Has no effect when the test has removed the handlers itself.
    RemoveTermSignalHandlers();
    if (target_) DestroyWindow(target_);
  }

  // Runs the calling thread's messages until |done| holds (generous bound).
  template <typename Done>
  bool PumpUntil(Done done) {
    // The 5 ms timer keeps GetMessage returning, so a condition that stays false ends the loop
    // instead of hanging it: 20000 timer messages take about 100 seconds.
    for (int i = 0; i < 20000 && !done(); ++i) {
      MSG msg;
      if (GetMessage(&msg, nullptr, 0, 0) <= 0) return false;
      DispatchMessage(&msg);
    }
    return done();
  }

  HWND target_ = nullptr;
};

TEST_F(TermSignalsTest, SignalsBecomeCloseMessagesForTheTarget) {
  ASSERT_TRUE(InstallTermSignalHandlers());
  EXPECT_FALSE(InstallTermSignalHandlers());
  SetTermSignalTarget(target_);
  for (int signo : {SIGTERM, SIGINT}) {
    const int before = g_closes;
    ASSERT_EQ(0, raise(signo));
    EXPECT_TRUE(PumpUntil([&] { return g_closes > before; })) << signo;
  }
  EXPECT_FALSE(TermSignalPending());
}

TEST_F(TermSignalsTest, RequestBeforeTargetIsKeptUntilOneIsSet) {
  ASSERT_TRUE(InstallTermSignalHandlers());
  ASSERT_EQ(0, raise(SIGTERM));
  // Without a target, pumping only moves the request from the socket pair into the pending flag.
  EXPECT_TRUE(PumpUntil([] { return TermSignalPending(); }));
  EXPECT_EQ(0, g_closes);
  SetTermSignalTarget(target_);
  EXPECT_TRUE(PumpUntil([] { return g_closes == 1; }));
  EXPECT_FALSE(TermSignalPending());
}

TEST_F(TermSignalsTest, RemoveRestoresThePreviousHandling) {
  // SIG_IGN differs from the default action, so finding it again shows that the earlier handling
  // was put back, and the raise() below does not end the test process.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old = {};
  ASSERT_EQ(0, sigaction(SIGTERM, &ignore, &old));
  ASSERT_TRUE(InstallTermSignalHandlers());
  RemoveTermSignalHandlers();
  struct sigaction now = {};
  ASSERT_EQ(0, sigaction(SIGTERM, nullptr, &now));
  EXPECT_EQ(SIG_IGN, now.sa_handler);
  // Ignored again: raising it does nothing, and installing works anew.
  ASSERT_EQ(0, raise(SIGTERM));
  ASSERT_TRUE(InstallTermSignalHandlers());
  RemoveTermSignalHandlers();
  sigaction(SIGTERM, &old, nullptr);
}

}  // namespace
}  // namespace platform
