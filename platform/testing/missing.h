// What a unit test does when a tool, a server or anything else it needs is
// missing: it is skipped and says what is missing, so that the run counts
// and names it, and never passes for a check it did not make. Where every
// check must run (CI=true, or VESK_REQUIRE_ALL=1; .ci/run sets the latter)
// the same test fails, naming the same.
//
//   if (tshark.empty()) VESK_TEST_MISSING() << "tshark is not installed";
//
// ends the test (or the helper function it is in, as GTEST_SKIP does);
//
//   if (!HaveJq()) VESK_TEST_LEFT_OUT() << "jq is not installed: ...";
//
// marks a part of the test as left out and lets the rest run: the test ends
// skipped unless it fails (not in SetUp, where a skip keeps the body from
// running). A server that is installed but does not start is missing too;
// the message gives the server's own reason.

#ifndef PLATFORM_TESTING_MISSING_H_
#define PLATFORM_TESTING_MISSING_H_

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace vesk_testing {

// True where a test that cannot run must fail: CI is "true" or "1", or
// VESK_REQUIRE_ALL is set to anything but "" or "0".
inline bool EveryCheckRequired() {
  const char* ci = std::getenv("CI");
  const char* all = std::getenv("VESK_REQUIRE_ALL");
  if (all != nullptr && *all != '\0' && std::strcmp(all, "0") != 0) return true;
  return ci != nullptr && (strcasecmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

inline ::testing::TestPartResult::Type MissingResult(bool fatal) {
  if (!EveryCheckRequired()) return ::testing::TestPartResult::kSkip;
  return fatal ? ::testing::TestPartResult::kFatalFailure
               : ::testing::TestPartResult::kNonFatalFailure;
}

// The framework prints this line, then the test's message on the next.
inline const char* MissingPrefix(bool part) {
  if (EveryCheckRequired()) {
    return part ? "part left out, and every check must run here (CI=true or "
                  "VESK_REQUIRE_ALL=1):"
                : "missing, and every check must run here (CI=true or "
                  "VESK_REQUIRE_ALL=1):";
  }
  return part ? "part left out:" : "missing:";
}

}  // namespace vesk_testing

#define VESK_TEST_MISSING()                                              \
  return GTEST_MESSAGE_AT_(__FILE__, __LINE__,                          \
                           ::vesk_testing::MissingPrefix(false),        \
                           ::vesk_testing::MissingResult(true))

#define VESK_TEST_LEFT_OUT()                                             \
  GTEST_MESSAGE_AT_(__FILE__, __LINE__, ::vesk_testing::MissingPrefix(true), \
                    ::vesk_testing::MissingResult(false))

#endif  // PLATFORM_TESTING_MISSING_H_
