/*
 * Checks version formatting, the version check's two fatal messages, the run-once guard and the
 * format of a log line. The fatal cases run as death tests, because the call under test ends its
 * process.
 */
#include "pbwire/stubs/common.h"

#include "gtest/gtest.h"

namespace pbwire {
namespace {

TEST(PbwireCommonTest, VersionString) {
  EXPECT_EQ("2.4.2", VersionString(2004002));
  // A zero minor part is printed as a plain 0: 10000007 / 1000 is 10000, and 10000 % 1000 is 0.
  EXPECT_EQ("10.0.7", VersionString(10000007));
}

TEST(PbwireCommonDeathTest, VerifyVersion) {
  VerifyVersion(2004002, 2004000, "ok.cc");  // returns
  // The expected text is a regular expression matched against stderr, so literal parentheses and
  // the bracket are escaped, and the source line is left open as digits.
  EXPECT_DEATH(VerifyVersion(2003999, 2004000, "old.pb.cc"),
               "libpbwire FATAL pbwire/stubs/common.cc:[0-9]+\\] This program was compiled "
               "against version 2.3.999 of the Pbwire runtime library, which is not "
               "compatible with the installed version \\(2.4.2\\).  Contact the program "
               "author for an update.  If you compiled the program yourself, make sure "
               "that your headers are from the same version of Pbwire as your link-time "
               "library.  \\(Version verification failed in \"old.pb.cc\".\\)");
  EXPECT_DEATH(VerifyVersion(2004002, 2004003, "new.pb.cc"),
               "This program requires version 2.4.3 of the Pbwire runtime library, but the "
               "installed version is 2.4.2.  Please update your library.  If you compiled "
               "the program yourself, make sure that your headers are from the same version "
               "of Pbwire as your link-time library.  \\(Version verification failed in "
               "\"new.pb.cc\".\\)");
}

// Nothing resets this counter, so another use of CountOnce would change the 1 expected below.
int once_calls = 0;
void CountOnce() { ++once_calls; }

TEST(PbwireCommonTest, OnceRunsItsFunctionOnce) {
  PbwireOnce once;
  once.Init(&CountOnce);
  once.Init(&CountOnce);
  EXPECT_EQ(1, once_calls);
}

TEST(PbwireCommonTest, LogLineFormat) {
  testing::internal::CaptureStderr();
  // The expectation derives this statement's line as __LINE__ - 1, so nothing may be put between
  // the two.
  PBWIRE_LOG(WARNING, "unit/path.cc") << "value " << 42;
  EXPECT_EQ("libpbwire WARNING unit/path.cc:" + std::to_string(__LINE__ - 1) + "] value 42\n",
            testing::internal::GetCapturedStderr());
}

}  // namespace
}  // namespace pbwire
