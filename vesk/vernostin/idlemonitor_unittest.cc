/*
 * Runs the monitor on a fake clock and a fake activity source, so that long waits pass at once. A
 * test sets the source's fields, Advance moves the clock and runs the messages that became due,
 * and the outcome shows in reports_ and in the count of nudges. Nothing is checked between calls
 * of Advance, because the monitor works by messages on this thread's queue.
 */
#include "vesk/vernostin/idlemonitor.h"

#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "vesk/base/thread.h"

namespace ostin {
namespace {

using Desktop = platform::UserActivitySource::Desktop;

class FakeActivity : public platform::UserActivitySource {
 public:
  bool IsScreensaverRunning() override { return screensaver; }
  Desktop OpenInputDesktop(std::string* name) override {
    if (desktop == Desktop::kNamed) *name = desktop_name;
    return desktop;
  }
  bool GetLastInputTime(uint32_t* stamp_ms) override {
    if (!known) return false;
    *stamp_ms = last_input;
    return true;
  }
  // Counts the call and also moves the input stamp, as input from a user would.
  void Nudge() override {
    ++nudges;
    last_input = platform::TickCountMs();
  }

  bool screensaver = false;
  Desktop desktop = Desktop::kNamed;
  std::string desktop_name = "Default";
  bool known = true;
  uint32_t last_input = 0;
  int nudges = 0;
};

class IdleMonitorTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  void SetUp() override {
    // The fake clock has to be set before the stamp is taken, or the idle time would be measured
    // between two different clocks.
    platform::SetFakeClockMs(100000);
    activity_.last_input = platform::TickCountMs();
    monitor_.SignalIdleChanged.connect(this, &IdleMonitorTest::OnIdle);
  }
  void TearDown() override {
    // A check or nudge posts its successor, so one is usually still queued here; it is removed
    // before real time returns.
    vesk_base::Thread::Current()->Clear(&monitor_);
    platform::ClearFakeClock();
  }
  void OnIdle(bool idle) { reports_.push_back(idle); }
  // Moves the fake clock and runs what became due.
  void Advance(int ms) {
    platform::AdvanceFakeClockMs(ms);
    vesk_base::Thread::Current()->ProcessMessages(0);
  }
  // Input happened just now.
  void Input() { activity_.last_input = platform::TickCountMs(); }

  FakeActivity activity_;
  // Declared after activity_, so the source outlives the monitor that points to it.
  IdleMonitor monitor_{&activity_};
  std::vector<bool> reports_;
};

TEST_F(IdleMonitorTest, StartIgnoresBadThresholdsAndASecondStart) {
  monitor_.Start(0);
  monitor_.Start(-5);
  EXPECT_EQ(0, monitor_.threshold());
  monitor_.Start(5000);
  monitor_.Start(60000);
  EXPECT_EQ(5000, monitor_.threshold());
  Advance(0);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(IdleMonitorTest, ReportsIdleAfterTheThresholdAndActiveAgain) {
  monitor_.Start(5000);
  Advance(0);  // the first check runs at once: active
  Advance(4999);
  EXPECT_TRUE(reports_.empty());
  // The delay was min(5000, 10000) = 5000 ms. The idle time now equals the threshold, and 5000 -
  // 5000 <= 0 already counts as idle.
  Advance(1);  // the next check, 5000 ms after the first (the threshold)
  EXPECT_EQ(std::vector<bool>{true}, reports_);
  EXPECT_TRUE(monitor_.idle());
  Advance(3000);  // checked every second while idle, no repeat
  EXPECT_EQ(1u, reports_.size());
  Input();
  Advance(1000);
  EXPECT_EQ((std::vector<bool>{true, false}), reports_);
  // Stop resets to active without a report.
  activity_.screensaver = true;
  // The check that reported active set the next one 5000 ms ahead, so the third report cannot come
  // sooner.
  Advance(5000);
  EXPECT_EQ(3u, reports_.size());
  monitor_.Stop();
  EXPECT_FALSE(monitor_.idle());
  EXPECT_EQ(0, monitor_.threshold());
  Advance(60000);
  EXPECT_EQ(3u, reports_.size());
}

TEST_F(IdleMonitorTest, ScreensaverAndDesktopCountAsIdle) {
  const struct {
    bool screensaver;
    Desktop desktop;
    const char* name;
    bool idle;
  } kCases[] = {
      {true, Desktop::kNamed, "Default", true},
      {false, Desktop::kNotOpenable, "", true},  // locked workstation
      {false, Desktop::kNamed, "Winlogon", true},
      {false, Desktop::kNamed, "DEFAULT", false},
      {false, Desktop::kNoName, "", false},
      {false, Desktop::kNamed, "Default", false},
  };
  for (const auto& c : kCases) {
    activity_.screensaver = c.screensaver;
    activity_.desktop = c.desktop;
    activity_.desktop_name = c.name;
    EXPECT_EQ(c.idle, monitor_.IsScreensaverRunning()) << c.name;
  }
  // Reported idle at once, however recent the input.
  activity_.screensaver = true;
  // Five minutes without input cannot have passed, so just the screen saver can cause the report.
  monitor_.Start(300000);
  Advance(0);
  EXPECT_EQ(std::vector<bool>{true}, reports_);
}

TEST_F(IdleMonitorTest, IdleTime) {
  Input();
  platform::AdvanceFakeClockMs(1234);
  EXPECT_EQ(1234, monitor_.GetIdleTimeMs());
  // The unsigned difference wraps to 2^32 - 10, which is -10 as a signed number and so yields the
  // largest int.
  activity_.last_input = platform::TickCountMs() + 10;  // ahead of the clock
  EXPECT_EQ(2147483647, monitor_.GetIdleTimeMs());
  activity_.known = false;
  EXPECT_EQ(0, monitor_.GetIdleTimeMs());
}

TEST_F(IdleMonitorTest, KeepAwakeNudgesAndPausesTheChecks) {
  monitor_.Start(5000);
  Advance(0);
  monitor_.StartKeepAwake();
  // The first nudge happens inside the call, without running the queue.
  EXPECT_EQ(1, activity_.nudges);
  monitor_.StartKeepAwake();  // a second start keeps one chain of nudges
  EXPECT_EQ(2, activity_.nudges);
  activity_.screensaver = true;  // idle, but nobody checks
  Advance(29999);
  EXPECT_EQ(2, activity_.nudges);
  // Both starts fell on the same instant, so a second chain would raise the count to 4 here.
  Advance(1);
  EXPECT_EQ(3, activity_.nudges);
  Advance(30000);
  EXPECT_EQ(4, activity_.nudges);
  EXPECT_TRUE(reports_.empty());

  monitor_.StopKeepAwake();
  Advance(0);  // checks resume at once
  EXPECT_EQ(std::vector<bool>{true}, reports_);
  // The desktop stays idle, so the repeated checks add no report, and the nudges have ended.
  Advance(60000);
  EXPECT_EQ(4, activity_.nudges);
  EXPECT_EQ(1u, reports_.size());
}

}  // namespace
}  // namespace ostin
