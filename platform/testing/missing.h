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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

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

// The program |name| as the shell finds it on PATH, else in the system
// folders of servers that not every PATH holds; "" when it is in neither.
// A tool taken off PATH is missing for the tests as for the shell.
inline std::string ProgramOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    const std::string p = dir + "/" + name;
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0)
      return p;
  }
  return std::string();
}

// How a child's wait status reads: "exited with status N" or "was killed by
// signal N".
inline std::string WaitStatusText(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "stopped with wait status " + std::to_string(status);
}

// ": " and the last 2000 bytes of a server's output file |path|, or
// " (no output)": what a server that did not start said.
inline std::string ServerOutput(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (text.empty()) return " (no output)";
  if (text.size() > 2000) text = "..." + text.substr(text.size() - 2000);
  return ": " + text;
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
