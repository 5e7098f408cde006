/*
 * Drives single events and a pair of them through waits with a zero or short time-out, so that an
 * absent signal shows up as kWaitTimeout instead of a hang. The one unlimited wait depends on a
 * second thread to set the event.
 */
#include "platform/waitableevent.h"

#include <chrono>
#include <thread>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(WaitableEventTest, AutoAndManualReset) {
  WaitableEvent autoEvent;
  WaitableEvent manual(WaitableEvent::Reset::kManual);
  ASSERT_TRUE(autoEvent.valid());
  EXPECT_EQ(kWaitTimeout, WaitForEvent(&autoEvent, 0));
  autoEvent.Set();
  // A second Set adds nothing: one wait takes the signal and the next times out.
  autoEvent.Set();
  EXPECT_EQ(0, WaitForEvent(&autoEvent, 0));
  EXPECT_EQ(kWaitTimeout, WaitForEvent(&autoEvent, 0));

  manual.Set();
  EXPECT_EQ(0, WaitForEvent(&manual, 0));
  EXPECT_EQ(0, WaitForEvent(&manual, 0));
  manual.ResetEvent();
  EXPECT_EQ(kWaitTimeout, WaitForEvent(&manual, 0));
}

TEST(WaitableEventTest, WaitForAnyReportsTheLowestSignalledAndTimesOut) {
  WaitableEvent a;
  WaitableEvent b;
  WaitableEvent* both[2] = {&a, &b};
  b.Set();
  EXPECT_EQ(1, WaitForAnyEvent(both, 2, 100));
  a.Set();
  b.Set();
  EXPECT_EQ(0, WaitForAnyEvent(both, 2, 100));
  // The wait before reported a and reset only a, so b's signal is still there to be found.
  EXPECT_EQ(1, WaitForAnyEvent(both, 2, 100));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kWaitTimeout, WaitForAnyEvent(both, 2, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(50));

  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b.Set();
  });
  EXPECT_EQ(1, WaitForAnyEvent(both, 2, kWaitInfinite));
  setter.join();
  EXPECT_EQ(kWaitFailed, WaitForAnyEvent(both, 0, 10));
}

}  // namespace
}  // namespace platform
