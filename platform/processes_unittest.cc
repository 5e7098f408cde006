/*
 * Exercises process listing, detached start and forced termination against a real process, and the
 * environment and filter rules against fixed data. The fixture gives each test a temporary folder,
 * where a copy of /bin/sleep under a distinctive name can be found by its executable's name. The
 * state of that process is read directly from /proc, so the functions under test do not vouch for
 * themselves. The waitpid checks need a test process with no other children.
 */
#include "platform/processes.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gtest/gtest.h"
#include "platform/paths.h"

namespace platform {
namespace {

// A status field of /proc/<pid>/status ("" when the process is gone).
std::string StatusField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the comparison, so a field does not match a longer name that begins the
    // same way.
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      // For "State:\tZ" and the field "State" the search begins at index 6, past the colon, and
      // the value starts at index 7.
      size_t start = line.find_first_not_of(" \t", field.size() + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return "";
}

// An ended process that is not yet reaped still has a status file, in state Z, so the file's
// presence alone does not mean running.
bool Running(pid_t pid) {
  std::string state = StatusField(pid, "State");
  return !state.empty() && state[0] != 'Z' && state[0] != 'X';
}

class ProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/vesk-processes-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // /bin/sleep under another name.
  std::string CopyOfSleep(const std::string& name) {
    std::string path = folder_ + "/" + name;
    std::filesystem::copy_file("/bin/sleep", path);
    chmod(path.c_str(), 0700);
    return path;
  }
  std::string folder_;
};

TEST_F(ProcessesTest, DetachedStartLeavesNoChildAndCanBeKilled) {
  std::string program = CopyOfSleep("sleeper-proc");
  pid_t pid = 0;
  // The 60 seconds also bound how long the program lingers if an assertion ends the test before
  // the kill.
  ASSERT_EQ(0, StartDetachedProcess(program, {"60"}, &pid));
  ASSERT_GT(pid, 0);
  // Nothing is left for the caller to reap, and the program is not its
  // child: it lives in a session of its own.
  int status = 0;
  // ECHILD means no child at all, neither running nor zombie; a child still running would give 0
  // instead.
  EXPECT_EQ(-1, waitpid(-1, &status, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
  EXPECT_NE(std::to_string(getpid()), StatusField(pid, "PPid"));
  EXPECT_NE(getsid(0), getsid(pid));

  // Listed by its executable's name under its user.
  bool found = false;
  // Up to 2000 tries with 10 ms pauses, about 20 seconds of sleeping, before absence from the list
  // counts as a failure.
  for (int i = 0; i < 2000 && !found; ++i) {
    for (const ProcessEntry& p : FilterProcesses(ListProcesses(), geteuid(),
                                                 "sleeper-proc")) {
      found = found || p.pid == pid;
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(found);
  for (const ProcessEntry& p : ListProcesses()) {
    if (p.pid == pid) {
      EXPECT_EQ(UserDataRoot(), p.data_root);
    }
  }
  uid_t uid = 12345;
  EXPECT_TRUE(GetProcessUid(pid, &uid));
  EXPECT_EQ(geteuid(), uid);

  int fd = OpenProcessForTerminate(pid);
  ASSERT_GE(fd, 0);
  // Opening the descriptor must not end the process, and a zero wait must report it as still
  // running.
  EXPECT_FALSE(WaitProcessExit(fd, 0));
  EXPECT_EQ(0, TerminateProcess(fd));
  EXPECT_TRUE(WaitProcessExit(fd, 20000));
  CloseProcess(fd);
  EXPECT_FALSE(Running(pid));
}

TEST_F(ProcessesTest, FailedStartsReportTheExecError) {
  std::string not_executable = folder_ + "/plain";
  std::ofstream(not_executable) << "data";
  chmod(not_executable.c_str(), 0600);
  const struct {
    std::string path;
    int error;
  } kCases[] = {
      {folder_ + "/missing", ENOENT},
      {not_executable, EACCES},
      {"", EINVAL},
  };
  for (const auto& c : kCases) {
    // The marker value must survive, since a failed start may not write the id.
    pid_t pid = 777;
    EXPECT_EQ(c.error, StartDetachedProcess(c.path, {}, &pid)) << c.path;
    EXPECT_EQ(777, pid);
  }
  int status = 0;
  // A failed start must not leave a child to reap either.
  EXPECT_EQ(-1, waitpid(-1, &status, WNOHANG));
}

TEST_F(ProcessesTest, DataRootOfAnEnvironment) {
  // VESK_HOME wins over an absolute XDG_DATA_HOME, which wins over HOME. Empty or relative values
  // are passed over, and a name must match right up to its '='.
  const struct {
    std::vector<std::string> environment;
    const char* root;
  } kCases[] = {
      {{"HOME=/home/a", "VESK_HOME=/scratch/h", "XDG_DATA_HOME=/x"}, "/scratch/h"},
      {{"HOME=/home/a", "XDG_DATA_HOME=/x/data"}, "/x/data"},
      {{"HOME=/home/a/", "XDG_DATA_HOME=relative"}, "/home/a/.local/share"},
      {{"VESK_HOME=", "HOME=/home/a"}, "/home/a/.local/share"},
      {{"VESK_HOMEX=/no", "HOME=/h"}, "/h/.local/share"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.root, DataRootOfEnvironment(c.environment, 0)) << c.root;
  }
}

TEST_F(ProcessesTest, FilterMatchesUserAndExactName) {
  std::vector<ProcessEntry> all = {
      {1, 5, "veskhost", ""}, {2, 6, "veskhost", ""}, {3, 5, "VESKHOST", ""},
      {4, 5, "veskhost2", ""}, {5, 5, "veskhost", ""}};
  std::vector<ProcessEntry> mine = FilterProcesses(all, 5, "veskhost");
  // Entry 2 has another user, 3 differs in case and 4 has a longer name, so 1 and 5 remain.
  ASSERT_EQ(2u, mine.size());
  EXPECT_EQ(1, mine[0].pid);
  EXPECT_EQ(5, mine[1].pid);
  EXPECT_EQ(-1, OpenProcessForTerminate(0));
  EXPECT_EQ(EBADF, TerminateProcess(-1));
}

}  // namespace
}  // namespace platform
