#include "morva/system/cpuwrapper.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "morva/system/cpulinux.h"
#include "morva/system/cpuloadtracker.h"

namespace morva {
namespace {

namespace fs = std::filesystem;

// A counters file in the format of /proc/stat: "cpu" then user nice system
// idle iowait irq softirq steal guest guest_nice.
class CpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    path_ = (fs::temp_directory_path() /
             ("cpu_test_" + std::to_string(random()) + std::to_string(random())))
                .string();
  }
  void TearDown() override { fs::remove(path_); }

  void Write(const std::string& contents) {
    std::ofstream out(path_, std::ios::trunc);
    out << contents;
  }

  std::string path_;
};

constexpr char kFirstSample[] =
    "cpu  400 0 200 1000 200 0 0 0 0 0\n"
    "cpu0 100 0 50 250 100 0 0 0 0 0\n"
    "cpu1 100 0 50 350 0 0 0 0 0 0\n"
    "cpu2 100 0 50 200 100 0 0 0 0 0\n"
    "cpu3 100 0 50 200 0 0 0 0 0 0\n"
    "intr 12345 0 0\n"
    "ctxt 99\n";

// One second later: per processor 100 ticks pass with these idle shares
// (idle + iowait): 25, 100, 0 and 50 ticks; all together 175 of 400.
constexpr char kSecondSample[] =
    "cpu  550 0 275 1150 225 0 0 0 50 0\n"
    "cpu0 150 0 75 265 110 0 0 0 50 0\n"
    "cpu1 100 0 50 450 0 0 0 0 0 0\n"
    "cpu2 175 0 75 200 100 0 0 0 0 0\n"
    "cpu3 125 0 75 235 15 0 0 0 0 0\n"
    "intr 12400 0 0\n";

TEST_F(CpuTest, LoadsFromTwoSamples) {
  CpuLoadTracker tracker(path_);
  Write(kFirstSample);
  ASSERT_TRUE(tracker.Init());
  EXPECT_EQ(tracker.NumCores(), 4u);
  // The first reading only stores the counters.
  ASSERT_TRUE(tracker.Update());
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(tracker.Loads()[i], 0u) << i;

  Write(kSecondSample);
  ASSERT_TRUE(tracker.Update());
  const uint32_t expected[] = {75, 0, 100, 50, 57};  // 100 - int(43.75)
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(tracker.Loads()[i], expected[i]) << i;
  EXPECT_EQ(tracker.TotalLoad(), 57u);

  // Counters that went backwards (a reset) only store the new values: the
  // loads stay; the next sample measures from the new values.
  Write(kFirstSample);
  ASSERT_TRUE(tracker.Update());
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(tracker.Loads()[i], expected[i]) << i;
  Write(kSecondSample);
  ASSERT_TRUE(tracker.Update());
  EXPECT_EQ(tracker.TotalLoad(), 57u);

  // No time passed: idle difference equals the total difference, load 0.
  ASSERT_TRUE(tracker.Update());
  EXPECT_EQ(tracker.TotalLoad(), 0u);
}

TEST_F(CpuTest, UnusableCountersFileIsRefused) {
  struct Case {
    const char* name;
    const char* contents;  // null: no file
  };
  const Case cases[] = {
      {"missing file", nullptr},
      {"empty", ""},
      {"no processor lines", "intr 1 2 3\nctxt 5\n"},
      {"total only", "cpu 1 2 3 4 5 6 7 8 0 0\n"},
      {"processors without total", "cpu0 1 2 3 4 5 6 7 8 0 0\n"},
      {"too few counters", "cpu 1 2 3\ncpu0 1 2 3\n"},
      {"junk counter", "cpu 1 2 x 4 5\ncpu0 1 2 3 4 5\n"},
      {"bad label", "cpu 1 2 3 4\ncpuX 1 2 3 4\n"},
      {"two totals", "cpu 1 2 3 4\ncpu 1 2 3 4\ncpu0 1 2 3 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    if (c.contents) Write(c.contents);
    CpuLoadTracker tracker(path_);
    EXPECT_FALSE(tracker.Init());
  }
}

TEST_F(CpuTest, UpdateFailsWhenTheCountersChangeShape) {
  Write(kFirstSample);
  CpuLoadTracker tracker(path_);
  ASSERT_TRUE(tracker.Init());
  Write("cpu  1 2 3 4\ncpu0 1 2 3 4\n");  // a processor went away
  EXPECT_FALSE(tracker.Update());
  fs::remove(path_);
  EXPECT_FALSE(tracker.Update());
  EXPECT_EQ(tracker.NumCores(), 4u);
}

TEST_F(CpuTest, SamplerReportsEveryProcessorAndTheTotal) {
  Write(kFirstSample);
  CpuLinux cpu(path_);
  ASSERT_TRUE(cpu.WaitForInitializationForTesting());
  uint32_t num_cores = 0;
  uint32_t* loads = nullptr;
  const int32_t total = cpu.LoadPerCore(num_cores, loads);
  EXPECT_EQ(num_cores, 4u);
  ASSERT_NE(loads, nullptr);
  // Before the first second has passed nothing has been measured.
  EXPECT_EQ(total, 0);
  EXPECT_EQ(static_cast<int32_t>(loads[4]), total);
  EXPECT_EQ(cpu.TotalLoad(), 0);
  EXPECT_EQ(cpu.CpuUsage(), 0);
  EXPECT_EQ(cpu.ProcessLoad(1), -1);
  EXPECT_EQ(cpu.ProcessLoadByName("x", 1), -1);
}

TEST_F(CpuTest, UnreadableCountersEndTheSampler) {
  CpuLinux cpu(path_);  // no file at the path
  EXPECT_FALSE(cpu.WaitForInitializationForTesting());
  uint32_t num_cores = 7;
  uint32_t* loads = reinterpret_cast<uint32_t*>(&num_cores);
  EXPECT_EQ(cpu.LoadPerCore(num_cores, loads), -1);
  EXPECT_EQ(num_cores, 0u);
  EXPECT_EQ(loads, nullptr);
  EXPECT_EQ(cpu.TotalLoad(), -1);
  // Destruction finds the thread ended or ending and does not hang.
}

TEST_F(CpuTest, DestroyingRightAfterCreationWaitsForTheThread) {
  Write(kFirstSample);
  for (int i = 0; i < 5; ++i) {
    std::unique_ptr<CpuWrapper> cpu(new CpuLinux(path_));
  }
  std::unique_ptr<CpuWrapper> real(CpuWrapper::CreateCpu());
  ASSERT_NE(real, nullptr);
}

TEST(CpuWrapperTest, ProcessorCountIsPositiveAndKept) {
  const int count = CpuWrapper::ProcessorCount();
  EXPECT_GE(count, 1);
  EXPECT_EQ(CpuWrapper::ProcessorCount(), count);
}

}  // namespace
}  // namespace morva
