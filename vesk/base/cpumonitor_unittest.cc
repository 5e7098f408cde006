/*
 * Checks the sampler against counter files with known contents and against the real process, and
 * the monitor against a fake clock. The sampler fixture rewrites a fake stat file between queries,
 * so the expected system load follows from the ticks added, while advancing the fake clock decides
 * whether a query measures again or repeats. The monitor tests pump the thread's queue by hand,
 * which makes the number of samples exact. Process load is compared with what the standard clocks
 * report for the same stretch of real time.
 */
#include "vesk/base/cpumonitor.h"
#include "vesk/base/socketadapters_testutil.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/systeminfo.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

using testing_util::LogCapture;

namespace fs = std::filesystem;

// Keeps one processor busy until destroyed, and measures with the standard
// clocks what the process used meanwhile: the oracle the sampler's reading
// is checked against.
class BusyThread {
 public:
  BusyThread()
      : wall_start_(std::chrono::steady_clock::now()),
        cpu_start_(std::clock()),
        thread_([this] {
          // Volatile keeps the compiler from dropping the otherwise pointless loop.
          volatile uint64_t sink = 0;
          while (!stop_.load(std::memory_order_relaxed)) sink = sink + 1;
        }) {}
  ~BusyThread() { Stop(); }

  // Processors' worth of time the process used since construction.
  double Stop() {
    // Only the first call joins and measures; later ones, including the destructor's, return the
    // stored figure.
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      // On POSIX systems std::clock counts the processor time of the whole process, which is also
      // what the sampler's process load covers.
      const double cpu =
          static_cast<double>(std::clock() - cpu_start_) / CLOCKS_PER_SEC;
      const double wall = std::chrono::duration<double>(
                              std::chrono::steady_clock::now() - wall_start_)
                              .count();
      load_ = cpu / wall;
    }
    return load_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point wall_start_;
  std::clock_t cpu_start_;
  double load_ = 0;
  // Declared last so that the stop flag and the starting clock values are initialized before the
  // thread runs.
  std::thread thread_;
};

// Per-processor counters of a fake /proc/stat, in clock ticks.
struct Ticks {
  // The counters start well above zero so that a test can also lower them without wrapping.
  uint64_t user = 1000;
  uint64_t system = 500;
  uint64_t idle = 10000;
};

class CpuSamplerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's files.
    dir_ = fs::path(testing::TempDir()) /
           ("vesk_cpumonitor_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    sources_.system_stat = (dir_ / "stat").string();
    // The sampler takes its processor count from the real machine even when the counters are fake,
    // so the file needs as many processor lines.
    cpus_ = SystemInfo().GetMaxCpus();
    ASSERT_GT(cpus_, 0);
    ticks_.assign(static_cast<size_t>(cpus_), Ticks());
    WriteStat();
    // The clock starts away from 0, because the sampler reads a measurement time of 0 as no
    // measurement.
    platform::SetFakeClockMs(100000);
  }
  void TearDown() override {
    platform::ClearFakeClock();
    fs::remove_all(dir_);
  }

  // Writes the sum line and |lines| per-processor lines (all by default).
  void WriteStat(int lines = -1) {
    // Starts from explicit zeros, since the default values would add an extra processor's worth of
    // ticks to the sum.
    Ticks sum{0, 0, 0};
    for (const Ticks& t : ticks_) {
      sum.user += t.user;
      sum.system += t.system;
      sum.idle += t.idle;
    }
    std::ofstream out(sources_.system_stat, std::ios::trunc);
    // The columns are user, nice, system and idle time, followed by counters these tests leave at
    // 0.
    out << "cpu  " << sum.user << " 0 " << sum.system << " " << sum.idle
        << " 0 0 0 0 0 0\n";
    if (lines < 0) lines = cpus_;
    for (int i = 0; i < lines; ++i) {
      const Ticks& t = ticks_[static_cast<size_t>(i)];
      out << "cpu" << i << " " << t.user << " 0 " << t.system << " " << t.idle
          << " 0 0 0 0 0 0\n";
    }
    out << "intr 12345\nctxt 678\n";
  }

  // |busy_cpus| processors busy (user time) for |ticks| ticks, the others
  // idle; the expected system load is |busy_cpus|.
  void Run(int busy_cpus, uint64_t ticks) {
    // With 4 processors, Run(1, 100) adds 400 ticks in total, of which 100 are busy. The sampler
    // scales the busy part by 4 and gets 400 / 400, which is 1.
    for (int i = 0; i < cpus_; ++i) {
      if (i < busy_cpus) {
        ticks_[static_cast<size_t>(i)].user += ticks;
      } else {
        ticks_[static_cast<size_t>(i)].idle += ticks;
      }
    }
    WriteStat();
  }

  fs::path dir_;
  CpuSamplerSources sources_;
  int cpus_ = 0;
  std::vector<Ticks> ticks_;
};

TEST_F(CpuSamplerTest, SystemLoadFromEitherSourceInProcessors) {
  // The second pass carries on from the counters the first one left; its own Init takes them as
  // the new baseline.
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "per-processor figures" : "system times");
    CpuSampler sampler(sources_);
    sampler.set_force_fallback(fallback);
    ASSERT_TRUE(sampler.Init());
    EXPECT_EQ(cpus_, sampler.GetMaxCpus());
    EXPECT_GE(sampler.GetCurrentCpus(), 1);

    // The clock need not move here, because Init leaves the first query free to measure.
    Run(1, 100);  // one processor busy, the rest idle
    EXPECT_FLOAT_EQ(1.0f, sampler.GetSystemLoad());

    // Half of every processor busy: half the machine.
    for (Ticks& t : ticks_) {
      // Each processor gains 100 ticks, 50 of them busy. With 4 processors that is 200 * 4 / 400,
      // a load of 2.
      t.system += 50;
      t.idle += 50;
    }
    WriteStat();
    platform::AdvanceFakeClockMs(1000);
    EXPECT_FLOAT_EQ(cpus_ / 2.0f, sampler.GetSystemLoad());

    Run(cpus_, 100);  // all busy
    platform::AdvanceFakeClockMs(1000);
    EXPECT_FLOAT_EQ(static_cast<float>(cpus_), sampler.GetSystemLoad());

    // Nothing elapsed at all.
    platform::AdvanceFakeClockMs(1000);
    // The file is unchanged, so the total difference is 0 and the load is defined as 0 rather than
    // divided.
    EXPECT_FLOAT_EQ(0.0f, sampler.GetSystemLoad());
  }
}

TEST_F(CpuSamplerTest, QueriesWithinTheIntervalRepeatThePreviousLoad) {
  CpuSampler sampler(sources_);
  ASSERT_TRUE(sampler.Init());
  Run(1, 100);
  ASSERT_FLOAT_EQ(1.0f, sampler.GetSystemLoad());

  // These ticks stay unseen while the cached load is returned, and count in full once the sampler
  // measures again.
  Run(cpus_, 100);
  platform::AdvanceFakeClockMs(500);
  EXPECT_FLOAT_EQ(1.0f, sampler.GetSystemLoad());
  // 500 + 449 makes 949 ms, the last millisecond at which the load of 1 is still reused.
  platform::AdvanceFakeClockMs(449);
  EXPECT_FLOAT_EQ(1.0f, sampler.GetSystemLoad());
  platform::AdvanceFakeClockMs(51);  // 1000 ms after the measurement
  EXPECT_FLOAT_EQ(static_cast<float>(cpus_), sampler.GetSystemLoad());
}

TEST_F(CpuSamplerTest, TimesGoingBackwardsAreIgnored) {
  CpuSampler sampler(sources_);
  ASSERT_TRUE(sampler.Init());
  const std::vector<Ticks> start = ticks_;

  // The counters restart lower (the busy time too).
  for (Ticks& t : ticks_) {
    // Lowering user and idle time makes both the busy and the total counter fall below the
    // baseline.
    t.user -= 10;
    t.idle -= 10;
  }
  WriteStat();
  {
    LogCapture log(LS_WARNING);
    EXPECT_FLOAT_EQ(0.0f, sampler.GetSystemLoad());
    EXPECT_TRUE(log.Has("Inconsistent time values are passed. ignored"));
  }

  // The next measurement counts from the pair taken at Init.
  ticks_ = start;
  Run(1, 100);
  // The 0 returned for the refused pair is cached like any other load, so the interval has to pass
  // first.
  platform::AdvanceFakeClockMs(1000);
  // Had the lowered pair been stored, 4 processors would give 140 * 4 / 480, about 1.17, instead
  // of exactly 1.
  EXPECT_FLOAT_EQ(1.0f, sampler.GetSystemLoad());
}

TEST_F(CpuSamplerTest, UnreadableSourcesReadZeroWithAnError) {
  enum Stat { kFull, kOneProcessorShort, kMissing };
  struct Case {
    const char* name;
    bool fallback;
    Stat stat;
    bool process;  // the process load rather than the system load
    const char* line;
  } cases[] = {
      {"no stat file", false, kMissing, false, "::GetSystemTimes() failed: "},
      {"a processor short", true, kOneProcessorShort, false,
       "NtQuerySystemInformation has unexpected size"},
      {"no stat file, per processor", true, kMissing, false,
       "NtQuerySystemInformation has unexpected size"},
      {"no process file", false, kFull, true, "::GetProcessTimes() failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CpuSamplerSources sources = sources_;
    if (c.stat == kMissing) sources.system_stat = (dir_ / "missing").string();
    if (c.process) sources.process_stat = (dir_ / "missing").string();
    CpuSampler sampler(sources);
    sampler.set_force_fallback(c.fallback);
    // Init succeeds even when a counter file is missing; the failure shows up in the individual
    // queries.
    ASSERT_TRUE(sampler.Init());
    Run(1, 100);
    // The file is shortened only after Init, so the baseline comes from a complete one and the
    // query alone meets the missing processor.
    if (c.stat == kOneProcessorShort) WriteStat(cpus_ - 1);
    // Capturing starts after Init, which may log the same errors itself; only lines from the query
    // below can satisfy the checks.
    LogCapture log(LS_WARNING);
    EXPECT_FLOAT_EQ(0.0f, c.process ? sampler.GetProcessLoad()
                                    : sampler.GetSystemLoad());
    EXPECT_TRUE(log.Has(c.line));
    EXPECT_TRUE(log.Has("Error("));
  }
}

TEST_F(CpuSamplerTest, ProcessLoadIsCappedAtTheProcessorCount) {
  // A process file whose busy time leaps far beyond the time that passed.
  const std::string path = (dir_ / "process").string();
  auto write = [&](uint64_t utime) {
    std::ofstream out(path, std::ios::trunc);
    out << "77 (fake) S";
    for (int field = 4; field <= 22; ++field) {
      // In the process stat format, field 14 is the user time and field 22 the start time. A start
      // of 0 places the process at boot, and the remaining fields are fillers.
      out << " " << (field == 14 ? utime : field == 22 ? 0 : 1);
    }
    out << "\n";
  };
  write(0);
  CpuSamplerSources sources = sources_;
  sources.process_stat = path;
  CpuSampler sampler(sources);
  ASSERT_TRUE(sampler.Init());
  // Some wall time has to pass, since a total difference of 0 would yield a load of 0 and never
  // reach the cap.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // At 10 ms a tick this is a million seconds of processor time within a few milliseconds, far
  // above any processor count.
  write(100000000);
  EXPECT_FLOAT_EQ(static_cast<float>(cpus_), sampler.GetProcessLoad());
}

TEST(CpuSamplerRealTest, OneBusyThreadIsAboutOneProcessorOfProcessLoad) {
  CpuSampler sampler;
  ASSERT_TRUE(sampler.Init());
  // The busy thread starts after the sampler's baseline and stops before its reading, so the
  // sampler's span encloses the oracle's.
  BusyThread busy;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const double expected = busy.Stop();
  const float load = sampler.GetProcessLoad();
  // The /proc counters tick every 10 ms; the oracle reads the same process
  // over nearly the same span. On an idle machine both are about 1; on a
  // crowded one the busy thread gets less, and both say so.
  EXPECT_NEAR(expected, load, 0.25);
  EXPECT_GT(load, 0.0f);
  EXPECT_LE(load, static_cast<float>(sampler.GetMaxCpus()));
}

class CpuLoadListener : public sig::has_slots<> {
 public:
  struct Sample {
    int current_cpus;
    int max_cpus;
    float process_load;
    float system_load;
  };
  void OnCpuLoad(int current, int max, float process, float system) {
    samples.push_back({current, max, process, system});
  }
  std::vector<Sample> samples;
};

class CpuMonitorTest : public testing::Test {
 protected:
  void SetUp() override { platform::SetFakeClockMs(200000); }
  void TearDown() override { platform::ClearFakeClock(); }

  // Delivers what is due on |thread|'s queue now, on this thread.
  static void Pump(Thread* thread) {
    // The thread is never started, so handlers and slots run on the test's own thread and the
    // listener needs no lock. The fake clock stands still meanwhile, so a sample posted again for
    // a period later is not yet due and the loop ends.
    Message msg;
    while (thread->Get(&msg, 0)) thread->Dispatch(&msg);
  }
};

TEST_F(CpuMonitorTest, SamplesEveryPeriodUntilStopped) {
  Thread thread;
  CpuMonitor monitor(&thread);
  CpuLoadListener listener;
  monitor.SignalCpuLoad.connect(&listener, &CpuLoadListener::OnCpuLoad);
  ASSERT_TRUE(monitor.Start(1000));

  double expected;
  {
    // This burns real time while the fake clock stands still, so the process load builds up
    // without the sample becoming due.
    BusyThread busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expected = busy.Stop();
  }
  // One millisecond short of the period nothing may be delivered; the next step reaches 1000 ms
  // exactly.
  platform::AdvanceFakeClockMs(999);
  Pump(&thread);
  EXPECT_TRUE(listener.samples.empty());
  platform::AdvanceFakeClockMs(1);
  Pump(&thread);
  ASSERT_EQ(1u, listener.samples.size());
  const CpuLoadListener::Sample& first = listener.samples[0];
  EXPECT_EQ(SystemInfo().GetMaxCpus(), first.max_cpus);
  EXPECT_GE(first.current_cpus, 1);
  EXPECT_LE(first.current_cpus, first.max_cpus);
  EXPECT_NEAR(expected, first.process_load, 0.25);
  EXPECT_GE(first.system_load, 0.0f);
  EXPECT_LE(first.system_load, static_cast<float>(first.max_cpus));

  // The second sample was posted while the first was handled, so it falls due one full period
  // after it.
  platform::AdvanceFakeClockMs(1000);
  Pump(&thread);
  EXPECT_EQ(2u, listener.samples.size());

  monitor.Stop();
  // Five periods go by, enough to expose a sample that was posted again despite the stop.
  platform::AdvanceFakeClockMs(5000);
  Pump(&thread);
  EXPECT_EQ(2u, listener.samples.size());
}

TEST_F(CpuMonitorTest, RestartDoesNotDoubleTheSampling) {
  Thread thread;
  CpuMonitor monitor(&thread);
  CpuLoadListener listener;
  monitor.SignalCpuLoad.connect(&listener, &CpuLoadListener::OnCpuLoad);
  ASSERT_TRUE(monitor.Start(1000));
  // Both calls post for the same fake time, so a message left over from the first would show up as
  // a second sample in this one pump.
  ASSERT_TRUE(monitor.Start(1000));
  platform::AdvanceFakeClockMs(1000);
  Pump(&thread);
  EXPECT_EQ(1u, listener.samples.size());
}

TEST_F(CpuMonitorTest, DefaultsToTheConstructingThread) {
  Thread* current = Thread::Current();
  ASSERT_NE(nullptr, current);
  // The listener lives outside the inner scope because it is still inspected after the monitor is
  // gone.
  CpuLoadListener listener;
  {
    CpuMonitor monitor(nullptr);
    monitor.SignalCpuLoad.connect(&listener, &CpuLoadListener::OnCpuLoad);
    ASSERT_TRUE(monitor.Start(100));
    platform::AdvanceFakeClockMs(100);
    // Handling this sample posts another one, so the monitor is destroyed with a message pending
    // that its destructor has to remove.
    Pump(current);
    EXPECT_EQ(1u, listener.samples.size());
  }
  // The destroyed monitor left nothing behind.
  platform::AdvanceFakeClockMs(1000);
  Pump(current);
  EXPECT_EQ(1u, listener.samples.size());
}

TEST_F(CpuMonitorTest, ForgetsAThreadThatIsDestroyed) {
  auto thread = std::make_unique<Thread>();
  CpuMonitor monitor(thread.get());
  ASSERT_TRUE(monitor.Start(1000));
  // Destroying the thread makes the monitor drop its pointer, so the Start below fails although
  // its sampler can still initialize.
  thread.reset();
  // Neither touches the destroyed thread.
  EXPECT_FALSE(monitor.Start(1000));
  monitor.Stop();
}

}  // namespace
}  // namespace vesk_base
