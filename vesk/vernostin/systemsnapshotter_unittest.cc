/*
 * Drives the snapshotter with files written into a temporary directory and a clock the test moves
 * by hand, so the expected times and loads are exact. Tests that need processor times write the
 * stat file before Init, because Init decides whether they are available; rewriting it later plays
 * the passing of processor time.
 */
#include "vesk/vernostin/systemsnapshotter.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/clock.h"

namespace ostin {
namespace {

namespace fs = std::filesystem;

// A /proc tree of the test's own, and the fake clock.
class SystemSnapshotterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vesk-snapshot-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root_ = pattern;
    // A start other than 0 shows that the reported times count from Init and not from the clock's
    // zero.
    platform::SetFakeClockMs(5000);
    // 1500 of 2000 kB are in use, hence the 75 expected for mem.
    Write("meminfo", "MemTotal: 2000 kB\nMemAvailable: 500 kB\n");
  }
  void TearDown() override {
    platform::ClearFakeClock();
    // With an error code given, remove_all reports a failure there and does not throw out of the
    // teardown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream truncates the old file and closes at the end of the statement, so the
    // text is complete before the snapshotter reads it.
    std::ofstream(root_ + "/" + name) << text;
  }
  // user nice system idle iowait irq softirq steal, in clock ticks.
  void Stat(const std::string& counters) {
    // Two zeros fill the guest columns, making ten counters as in Linux's own stat file.
    Write("stat", "cpu  " + counters + " 0 0\ncpu0 " + counters + " 0 0\n");
  }
  std::string root_;
};

TEST_F(SystemSnapshotterTest, TimesSinceStart) {
  SystemSnapshotter snapshotter(root_);
  Stat("0 0 0 0 0 0 0 0");
  ASSERT_TRUE(snapshotter.Init());
  platform::AdvanceFakeClockMs(1500);
  std::map<std::string, std::string> snapshot;
  ASSERT_TRUE(snapshotter.TakeSnapshot(&snapshot));
  EXPECT_EQ("1500", snapshot["timeout_at"]);
  EXPECT_EQ("0", snapshot["last_sleep"]);
  EXPECT_EQ("0", snapshot["last_wake"]);
  EXPECT_EQ("75", snapshot["mem"]);

  snapshotter.OnSleep();
  platform::AdvanceFakeClockMs(700);
  snapshotter.OnWake();
  ASSERT_TRUE(snapshotter.Init());  // again: the start stays
  snapshot.clear();
  snapshotter.TakeSnapshot(&snapshot);
  EXPECT_EQ("1500", snapshot["last_sleep"]);
  EXPECT_EQ("2200", snapshot["last_wake"]);
  EXPECT_EQ("2200", snapshot["timeout_at"]);
}

TEST_F(SystemSnapshotterTest, ProcessorLoadSinceTheLastSample) {
  struct Case {
    const char* before;
    const char* after;
    const char* cpu;
  } cases[] = {
      // An idle machine reads 0, not the half that counting idle time as
      // kernel time would give.
      {"100 0 100 1000 0 0 0 0", "100 0 100 2000 0 0 0 0", "0"},
      {"100 0 100 1000 0 0 0 0", "400 100 200 1100 100 50 50 0", "75"},
      {"100 0 100 1000 0 0 0 0", "200 0 200 1100 0 0 0 0", "66"},
      // No time passed at all.
      {"100 0 100 1000 0 0 0 0", "100 0 100 1000 0 0 0 0", "0"},
      // A counter that went backwards does not count.
      {"100 0 100 1000 0 0 0 0", "50 0 200 1100 0 0 0 0", "50"},
  };
  for (const Case& c : cases) {
    // A new object for each case, so no counters carry over from the case before.
    SystemSnapshotter snapshotter(root_);
    Stat(c.before);
    snapshotter.Init();
    platform::AdvanceFakeClockMs(100);
    // The baseline is taken here, 100 ms after Init, so the delta below must be 1250 and not 1350.
    snapshotter.Sample();
    Stat(c.after);
    platform::AdvanceFakeClockMs(1250);
    std::map<std::string, std::string> snapshot;
    snapshotter.TakeSnapshot(&snapshot);
    // In the second case user and nice step by 400, system and the interrupts by 200, idle and
    // iowait by 200: 600 of 800 is 75. The third gives 200 of 300, cut down to 66.
    EXPECT_EQ(c.cpu, snapshot["cpu"]) << c.after;
    EXPECT_EQ("1250", snapshot["cpu_sample_delta"]) << c.after;
  }
}

TEST_F(SystemSnapshotterTest, WithoutSystemTimesOrMemory) {
  fs::remove(root_ + "/meminfo");
  SystemSnapshotter snapshotter(root_);  // no stat file either
  snapshotter.Init();
  snapshotter.Sample();
  std::map<std::string, std::string> snapshot;
  ASSERT_TRUE(snapshotter.TakeSnapshot(&snapshot));
  EXPECT_EQ("-1", snapshot["mem"]);
  // count() looks without adding; operator[] would insert the missing key and spoil the size check
  // below.
  EXPECT_EQ(0u, snapshot.count("cpu"));
  EXPECT_EQ(0u, snapshot.count("cpu_sample_delta"));
  EXPECT_EQ("", snapshot["suspect_processes"]);
  EXPECT_EQ(5u, snapshot.size());
}

TEST_F(SystemSnapshotterTest, SuspectsAreListedWithCommas) {
  for (const char* pid : {"41", "42"}) {
    // The fd directory stays empty, so only the mapped library can make these processes suspects.
    fs::create_directories(root_ + "/" + pid + "/fd");
    Write(std::string(pid) + "/maps",
          "7f0000000000-7f0000001000 r-xp 00000000 08:01 4 /lib/libsnd.so\n");
  }
  // The link targets need not exist: the expected names are the last parts of the link texts.
  fs::create_symlink("/usr/bin/phone", root_ + "/41/exe");
  fs::create_symlink("/usr/bin/radio", root_ + "/42/exe");
  SystemSnapshotter snapshotter(root_);
  std::map<std::string, std::string> snapshot;
  snapshotter.Init();
  snapshotter.TakeSnapshot(&snapshot);
  EXPECT_EQ("", snapshot["suspect_processes"]);  // not the default module
  // The new list applies from the next snapshot on, without another Init.
  snapshotter.set_audio_modules({"libsnd.so"});
  snapshotter.TakeSnapshot(&snapshot);
  EXPECT_EQ("phone,radio,", snapshot["suspect_processes"]);
}

}  // namespace
}  // namespace ostin
