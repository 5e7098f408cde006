// Linked into every test binary: fails a test that leaves process-wide state
// changed for the tests run after it in the same process (the environment,
// the working folder, the file mode mask, the fake monotonic clock). Tests
// restore such state with the scoped helpers of platform/testsupport.h.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace platform {
// Resolved only when the binary links the platform clock; otherwise null.
bool IsFakeClockSet() __attribute__((weak));
}  // namespace platform

namespace {

struct ProcessState {
  std::vector<std::string> environment;
  std::string cwd;
  mode_t mask = 0;
  bool fake_clock = false;
};

ProcessState CaptureProcessState() {
  ProcessState state;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    state.environment.push_back(*e);
  std::sort(state.environment.begin(), state.environment.end());
  char buffer[4096];
  if (getcwd(buffer, sizeof(buffer)) != nullptr)
    state.cwd = buffer;
  state.mask = umask(022);
  umask(state.mask);
  if (platform::IsFakeClockSet != nullptr)
    state.fake_clock = platform::IsFakeClockSet();
  return state;
}

std::string ListDifference(const std::vector<std::string>& a,
                           const std::vector<std::string>& b) {
  std::vector<std::string> only;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(),
                      std::back_inserter(only));
  std::string text;
  for (const std::string& entry : only)
    text += " " + entry.substr(0, entry.find('='));
  return text.empty() ? " (none)" : text;
}

class ProcessStateChecker : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    before_ = CaptureProcessState();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    const ProcessState after = CaptureProcessState();
    EXPECT_TRUE(before_.environment == after.environment)
        << "the test changed the environment; added or changed:"
        << ListDifference(after.environment, before_.environment)
        << "; removed or changed:"
        << ListDifference(before_.environment, after.environment);
    EXPECT_EQ(before_.cwd, after.cwd) << "the test left the working folder";
    EXPECT_EQ(before_.mask, after.mask) << "the test changed the umask";
    EXPECT_EQ(before_.fake_clock, after.fake_clock)
        << "the test left the fake clock set";
  }

 private:
  ProcessState before_;
};

[[maybe_unused]] const bool kStateCheckerInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(
      new ProcessStateChecker);
  return true;
}();

}  // namespace
