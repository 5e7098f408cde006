/*
 * Tests the event contract through EventWrapper::Create: a signal is held as one flag until a wait
 * consumes it, and timers raise it from outside the waiting thread. Waits of up to 20 ms expect
 * silence, while waits of kGenerousMs expect a signal and end as soon as it comes. The key press
 * flag is static, so its test drains it first.
 */
#include "morva/system/eventwrapper.h"
#include "morva/system/generouswait_testutil.h"

#include <memory>
#include <thread>

#include "gtest/gtest.h"

namespace morva {
namespace {

TEST(EventWrapperTest, WaitConsumesOneSignal) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  EXPECT_EQ(kEventTimeout, event->Wait(0));  // unsignalled: at once
  EXPECT_TRUE(event->Set());
  EXPECT_TRUE(event->Set());  // a second Set does not queue a second signal
  EXPECT_EQ(kEventSignaled, event->Wait(0));
  EXPECT_EQ(kEventTimeout, event->Wait(0));

  EXPECT_TRUE(event->Set());
  EXPECT_TRUE(event->Reset());
  // Reset has to drop the pending signal, or this wait would return kEventSignaled at once.
  EXPECT_EQ(kEventTimeout, event->Wait(5));
}

TEST(EventWrapperTest, SetFromAnotherThreadWakesAnUnlimitedWait) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  std::thread setter([&] { event->Set(); });
  // The setter may run before or after this wait begins. A signal set early stays pending, so
  // either order ends the wait.
  EXPECT_EQ(kEventSignaled, event->Wait(kEventInfinite));
  setter.join();
}

TEST(EventWrapperTest, OneShotTimerSignalsOnce) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  ASSERT_TRUE(event->StartTimer(false, 2));
  EXPECT_EQ(kEventSignaled, event->Wait(kGenerousMs));
  // 20 ms is ten times the timer's delay, which leaves a timer that went on repeating room to show
  // itself.
  EXPECT_EQ(kEventTimeout, event->Wait(20));
  EXPECT_TRUE(event->StopTimer());
}

TEST(EventWrapperTest, PeriodicTimerPulsesUntilStopped) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  ASSERT_TRUE(event->StartTimer(true, 1));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(kEventSignaled, event->Wait(kGenerousMs)) << "pulse " << i;
  // Restarting replaces the running timer.
  ASSERT_TRUE(event->StartTimer(true, 2));
  EXPECT_EQ(kEventSignaled, event->Wait(kGenerousMs));
  EXPECT_TRUE(event->StopTimer());
  // A pulse may have fired between the last wait and StopTimer; without this, the next wait would
  // consume that leftover signal.
  event->Reset();
  EXPECT_EQ(kEventTimeout, event->Wait(20));
}

TEST(EventWrapperTest, TimerNeedsADelay) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  EXPECT_FALSE(event->StartTimer(true, 0));
  EXPECT_TRUE(event->StopTimer());
}

TEST(EventWrapperTest, DestroyingARunningTimerIsSafe) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  ASSERT_TRUE(event->StartTimer(true, 1));
  event.reset();  // must stop the timer before the event goes away
}

TEST(EventWrapperTest, KeyPressedReportsEachPressOnce) {
  EventWrapper::KeyPressed();  // forget earlier state
  EXPECT_EQ(0, EventWrapper::KeyPressed());
  EventWrapper::SetKeyPressedForTesting();
  EXPECT_EQ(1, EventWrapper::KeyPressed());
  EXPECT_EQ(0, EventWrapper::KeyPressed());
}

}  // namespace
}  // namespace morva
