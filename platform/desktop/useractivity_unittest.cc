/*
 * Checks the state-file source against files written to a temporary folder, with the millisecond
 * clock faked to start at 50000. The file's age still comes from the real clock, so idle times
 * taken from the file are compared with "at least", while those that follow a nudge are exact.
 * Each Write() replaces the whole file, and the same source object sees the new text at its next
 * call.
 */
#include "platform/desktop/useractivity.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "gtest/gtest.h"
#include "platform/clock.h"

namespace platform {
namespace {

class FileUserActivitySourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk-activity-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    SetFakeClockMs(50000);
  }
  void TearDown() override {
    ClearFakeClock();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // The temporary stream is closed at the end of the statement, so the text is on file before the
  // next read.
  void Write(const std::string& text) { std::ofstream(path()) << text; }
  std::string path() const { return folder_ + "/useractivity"; }
  int IdleMs(FileUserActivitySource* source) {
    uint32_t last = 0;
    EXPECT_TRUE(source->GetLastInputTime(&last));
    // Unsigned subtraction gives the right distance even when the stamp has wrapped below 0.
    return static_cast<int>(TickCountMs() - last);
  }

  std::string folder_;
};

TEST_F(FileUserActivitySourceTest, MissingFileMeansActiveAndUnlocked) {
  FileUserActivitySource source(path());
  EXPECT_FALSE(source.IsScreensaverRunning());
  std::string name;
  EXPECT_EQ(UserActivitySource::Desktop::kNamed, source.OpenInputDesktop(&name));
  EXPECT_EQ("Default", name);
  EXPECT_EQ(0, IdleMs(&source));
}

TEST_F(FileUserActivitySourceTest, ReadsTheStateAndIgnoresWhatItDoesNotKnow) {
  // A line without '=', a number that does not parse and an unknown key must not disturb the valid
  // line beside them. Without a valid idle time the file's age is not added either, hence exactly
  // 0.
  Write("screensaver=1\nnonsense\nidle_ms=abc\nlocked=0\ncolour=blue\n");
  FileUserActivitySource source(path());
  EXPECT_TRUE(source.IsScreensaverRunning());
  EXPECT_EQ(0, IdleMs(&source));

  Write("locked=1\r\nidle_ms=7000\r\n");
  EXPECT_FALSE(source.IsScreensaverRunning());
  std::string name = "kept";
  EXPECT_EQ(UserActivitySource::Desktop::kNotOpenable,
            source.OpenInputDesktop(&name));
  EXPECT_EQ("kept", name);
  EXPECT_GE(IdleMs(&source), 7000);  // plus however old the file is

  Write("desktop=Winlogon\n");
  EXPECT_EQ(UserActivitySource::Desktop::kNamed, source.OpenInputDesktop(&name));
  EXPECT_EQ("Winlogon", name);
  Write("desktop=\n");
  EXPECT_EQ(UserActivitySource::Desktop::kNoName, source.OpenInputDesktop(&name));
  // An oversized file is not read.
  Write("screensaver=1\n" + std::string(5000, '#'));
  // The text has 14 + 5000 = 5014 bytes, above the limit of 4096, so even its valid first line has
  // no effect.
  EXPECT_FALSE(source.IsScreensaverRunning());
}

TEST_F(FileUserActivitySourceTest, NudgesCountAndResetTheIdleTime) {
  Write("idle_ms=600000\n");
  FileUserActivitySource source(path());
  // More idle time than the fake clock has run, so the stamp wraps and the signed comparison with
  // the nudge is exercised too.
  EXPECT_GE(IdleMs(&source), 600000);
  source.Nudge();
  source.Nudge();
  EXPECT_EQ(2, source.nudge_count());
  EXPECT_EQ(0, IdleMs(&source));
  AdvanceFakeClockMs(250);
  EXPECT_EQ(250, IdleMs(&source));
}

TEST_F(FileUserActivitySourceTest, DefaultFileLiesUnderTheUserRoot) {
  const char* old = getenv("VESK_HOME");
  // Copied, because setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("VESK_HOME", folder_.c_str(), 1);
  FileUserActivitySource source;
  EXPECT_EQ(folder_ + "/vesk/useractivity", source.StatePath());
  if (old) {
    setenv("VESK_HOME", saved.c_str(), 1);
  } else {
    unsetenv("VESK_HOME");
  }
}

}  // namespace
}  // namespace platform
