/*
 * Runs the monitor with a scripted load sampler in place of the real one. Each test installs its
 * creator function through CpuWrapper::SetCreatorForTesting() before Init(), which creates the
 * sampler, and puts null back at the end so that later tests are not affected. The alarm arrives
 * on the monitor's thread, so the observer passes it to the test through a mutex and a condition
 * variable.
 */
#include "morva/video_engine/vieperformancemonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "morva/system/cpuwrapper.h"
#include "morva/system/generouswait_testutil.h"
#include "morva/video_engine/viebaseobserver.h"

namespace morva {
namespace {

// Loads of 75 % and then 76 %; each read counted.
std::atomic<int> g_vieMonitorTestReads{0};

class VieMonitorTestCpu : public CpuWrapper {
 public:
  int32_t ProcessLoad(int32_t) override { return -1; }
  int32_t ProcessLoadByName(const char*, uint32_t) override { return -1; }
  // The first read raises the counter to 1 and gives 75; the second and later ones give 76.
  int32_t TotalLoad() override {
    return ++g_vieMonitorTestReads == 1 ? 75 : 76;
  }
  int32_t LoadPerCore(uint32_t& cores, uint32_t*& array) override {
    cores = 0;
    array = nullptr;
    return TotalLoad();
  }
  void Reset() override {}
  void Stop() override {}
};

CpuWrapper* VieMonitorTestMakeCpu() { return new VieMonitorTestCpu; }
CpuWrapper* VieMonitorTestNoCpu() { return nullptr; }

class VieMonitorTestObserver : public ViEBaseObserver {
 public:
  // Runs on the monitor's thread. The read count is stored with the load to show which sample
  // caused the alarm.
  void PerformanceAlarm(const unsigned int cpuLoad) override {
    std::lock_guard<std::mutex> lock(mutex);
    alarms.push_back(cpuLoad);
    readsAtAlarm.push_back(g_vieMonitorTestReads.load());
    cond.notify_all();
  }
  // The predicate also catches an alarm that came before the wait began. The result is false if
  // none came in time.
  bool WaitForAlarm() {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::milliseconds(kGenerousMs),
                         [&] { return !alarms.empty(); });
  }
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<unsigned int> alarms;
  std::vector<int> readsAtAlarm;
};

TEST(ViEPerformanceMonitorTest, AlarmsAbove75PerCent) {
  // The counter is global, so a repeated run would otherwise start with 76.
  g_vieMonitorTestReads = 0;
  CpuWrapper::SetCreatorForTesting(VieMonitorTestMakeCpu);
  {
    ViEPerformanceMonitor monitor(0);
    VieMonitorTestObserver observer, other;
    EXPECT_EQ(-1, monitor.Init(nullptr));
    ASSERT_EQ(0, monitor.Init(&observer));
    EXPECT_TRUE(monitor.ViEBaseObserverRegistered());
    // One observer is already set, so the second is refused and must stay without alarms to the
    // end.
    EXPECT_EQ(-1, monitor.Init(&other));
    ASSERT_TRUE(observer.WaitForAlarm());
    // With the thread stopped, the vectors can be read below without the mutex.
    ASSERT_EQ(0, monitor.Terminate());
    EXPECT_FALSE(monitor.ViEBaseObserverRegistered());
    // The first round read 75 and stayed quiet; the alarm came with 76.
    EXPECT_EQ(76u, observer.alarms.front());
    EXPECT_EQ(2, observer.readsAtAlarm.front());
    EXPECT_TRUE(other.alarms.empty());
  }
  CpuWrapper::SetCreatorForTesting(nullptr);
}

TEST(ViEPerformanceMonitorTest, WithoutASamplerNothingIsWatched) {
  CpuWrapper::SetCreatorForTesting(VieMonitorTestNoCpu);
  ViEPerformanceMonitor monitor(0);
  VieMonitorTestObserver observer;
  // Success here does not mean that an observer was kept; ViEBaseObserverRegistered() tells the
  // difference.
  EXPECT_EQ(0, monitor.Init(&observer));
  EXPECT_FALSE(monitor.ViEBaseObserverRegistered());
  EXPECT_EQ(0, monitor.Terminate());
  CpuWrapper::SetCreatorForTesting(nullptr);
  EXPECT_TRUE(observer.alarms.empty());
}

}  // namespace
}  // namespace morva
