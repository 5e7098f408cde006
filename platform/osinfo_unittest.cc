/*
 * Runs the release parser over a table of texts, then reads the signal setting back from the
 * system to see that it took effect.
 */
#include "platform/osinfo.h"

#include <signal.h>

#include <string>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(OsInfoTest, ParsesKernelReleases) {
  struct Case {
    const char* release;
    bool ok;
    int major, minor, patch;
  } cases[] = {
      {"6.1.0-18-amd64", true, 6, 1, 0},
      {"5.15.153.1-microsoft-standard-WSL2", true, 5, 15, 153},
      {"6.18.44-fc-v1782", true, 6, 18, 44},
      {"4.19", true, 4, 19, 0},
      {"3", true, 3, 0, 0},
      {"6.1-rc2", true, 6, 1, 0},
      {"6..1", true, 6, 0, 0},
      {"", false, 0, 0, 0},
      {"v6.1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    // Starting at -1 shows that a missing part is written as 0 and not left alone: "4.19" must
    // turn patch from -1 into 0.
    int major = -1, minor = -1, patch = -1;
    ASSERT_EQ(c.ok, ParseKernelRelease(c.release, &major, &minor, &patch));
    if (!c.ok) continue;
    EXPECT_EQ(c.major, major);
    EXPECT_EQ(c.minor, minor);
    EXPECT_EQ(c.patch, patch);
  }
  EXPECT_TRUE(ParseKernelRelease("6.1.0", nullptr, nullptr, nullptr));
}

TEST(OsInfoTest, IgnoresBrokenPipes) {
  ASSERT_EQ(0, IgnoreBrokenPipeSignal());
  struct sigaction current = {};
  // A null new action makes sigaction only report the current one.
  ASSERT_EQ(0, sigaction(SIGPIPE, nullptr, &current));
  EXPECT_EQ(SIG_IGN, current.sa_handler);
  EXPECT_EQ(0x2000, ProcessIntegrityLevel());
}

}  // namespace
}  // namespace platform
