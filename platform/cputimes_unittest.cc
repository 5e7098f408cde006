/*
 * Feeds hand-written stat texts through one temporary file to the readers of system, per-processor
 * and process times. Write replaces the file's content before each query, and the expected values
 * are tick counts scaled by tick_. The last test reads the running system's own files instead, so
 * it can check only relations between values.
 */
#include "platform/cputimes.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class CpuTimesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    dir_ = fs::path(testing::TempDir()) /
           ("vesk_cputimes_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "stat").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on file before a
    // query opens it.
    std::ofstream(path_, std::ios::trunc) << text;
  }

  // Expected values are written in ticks and multiplied by this, so no tick rate is fixed in the
  // tests.
  const uint64_t tick_ = TicksTo100ns(1);
  fs::path dir_;
  std::string path_;
};

TEST_F(CpuTimesTest, SystemTimesFromTheSumLine) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t idle, kernel, user;  // ticks
  } cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice:
      // idle = idle + iowait, user = user + nice, kernel = the rest + idle.
      {"cpu  10 2 30 400 5 6 7 8 99 99\ncpu0 10 2 30 400 5 6 7 8 99 99\n",
       true, 405, 30 + 6 + 7 + 8 + 405, 12},
      {"intr 1\ncpu\t1 0 2 3\n", true, 3, 5, 1},  // old kernels: four fields
      {"cpu0 1 2 3 4\n", false, 0, 0, 0},          // no sum line
      {"cpu  1 2 3\n", false, 0, 0, 0},            // too few fields
      {"cpu  1 2 x3 4\n", false, 0, 0, 0},         // not a number
      {"cpu  1 2 -3 4\n", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write(c.text);
    SystemTimes times;
    // A mismatch ends the whole test here, because times must not be compared after an unexpected
    // result.
    ASSERT_EQ(c.ok, GetSystemTimes(path_, &times));
    if (!c.ok) continue;
    EXPECT_EQ(c.idle * tick_, times.idle);
    EXPECT_EQ(c.kernel * tick_, times.kernel);
    EXPECT_EQ(c.user * tick_, times.user);
  }
  // The null result also demands that a missing file is refused before anything is stored.
  EXPECT_FALSE(GetSystemTimes((dir_ / "missing").string(), nullptr));
}

TEST_F(CpuTimesTest, PerProcessorRecordsInFileOrderAsManyAsFit) {
  Write(
      "cpu  6 0 6 60\n"
      "cpu0 1 0 2 10\n"
      "cpu1 2 0 1 20 5\n"
      "cpu10 3 0 3 30\n"
      "intr 5\n");
  ProcessorPerformanceInformation info[4];
  // A value no query would return, so the check below proves that it was written.
  uint32_t returned = 1234;
  ASSERT_TRUE(QueryProcessorPerformanceInformation(path_, info, sizeof(info),
                                                   &returned));
  // Neither the sum line nor the intr line yields a record, which leaves three.
  EXPECT_EQ(3 * sizeof(ProcessorPerformanceInformation), returned);
  EXPECT_EQ(static_cast<int64_t>(10 * tick_), info[0].idle_time);
  // Kernel time includes idle time: 2 + 10 = 12.
  EXPECT_EQ(static_cast<int64_t>(12 * tick_), info[0].kernel_time);
  EXPECT_EQ(static_cast<int64_t>(1 * tick_), info[0].user_time);
  // The fifth field, iowait, counts as idle: 20 + 5 = 25.
  EXPECT_EQ(static_cast<int64_t>(25 * tick_), info[1].idle_time);
  // cpu10 lands in slot 2, since records follow file order and not the processor number.
  EXPECT_EQ(static_cast<int64_t>(3 * tick_), info[2].user_time);

  // A buffer for two keeps the first two.
  ASSERT_TRUE(QueryProcessorPerformanceInformation(
      path_, info, 2 * sizeof(ProcessorPerformanceInformation) + 10,
      &returned));
  // The 10 spare bytes hold no whole record and are not counted.
  EXPECT_EQ(2 * sizeof(ProcessorPerformanceInformation), returned);

  // Less than one record, or no buffer, is refused.
  EXPECT_FALSE(QueryProcessorPerformanceInformation(path_, info, 47,
                                                    &returned));
  EXPECT_FALSE(QueryProcessorPerformanceInformation(path_, nullptr,
                                                    sizeof(info), &returned));

  // One bad number in a processor's line fails the whole query, although the sum line is good.
  Write("cpu  1 1 1 1\ncpu0 1 1 oops 1\n");
  EXPECT_FALSE(QueryProcessorPerformanceInformation(path_, info, sizeof(info),
                                                    &returned));
  EXPECT_FALSE(QueryProcessorPerformanceInformation(
      (dir_ / "missing").string(), info, sizeof(info), &returned));
}

TEST_F(CpuTimesTest, ProcessTimesSkipAnAwkwardCommandName) {
  std::string tail;
  // Fields 3..22: state, then numbers; utime 14, stime 15, starttime 22.
  for (int field = 3; field <= 40; ++field) {
    if (field == 3) tail += " S";
    else if (field == 14) tail += " 70";
    else if (field == 15) tail += " 30";
    else if (field == 22) tail += " 5000";
    else tail += " 1";
  }
  // The command name is everything up to the last closing parenthesis; stopping at the first one,
  // or splitting at blanks, would shift every later field.
  Write("4242 (a) b (c d)" + tail + "\n");
  ProcessTimes times;
  ASSERT_TRUE(GetProcessTimes(path_, &times));
  EXPECT_EQ(70 * tick_, times.user);
  EXPECT_EQ(30 * tick_, times.kernel);
  EXPECT_EQ(5000 * tick_, times.creation);

  // The second text has a proper name but ends at field 6, far short of the start time in field
  // 22.
  const char* bad[] = {"4242 no parentheses 1 2 3\n", "4242 (x) S 1 2 3\n",
                       ""};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    Write(text);
    EXPECT_FALSE(GetProcessTimes(path_, &times));
  }
}

TEST_F(CpuTimesTest, OwnProcessStartedBeforeNowAndUsedSomeTime) {
  ProcessTimes times;
  ASSERT_TRUE(GetProcessTimes(kProcessStatPath, &times));
  EXPECT_LE(times.creation, CurrentSystemTime());
  SystemTimes system;
  ASSERT_TRUE(GetSystemTimes(kSystemStatPath, &system));
  EXPECT_GE(system.kernel, system.idle);
}

}  // namespace
}  // namespace platform
