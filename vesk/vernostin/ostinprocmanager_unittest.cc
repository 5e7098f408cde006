#include "vesk/vernostin/ostinprocmanager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gtest/gtest.h"
#include "platform/desktop/msgwin.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/vernostin/scratchhome_testutil.h"

namespace ostin {
namespace {

using testing_util::ScratchHome;
using vesk_base::testing_util::LogCapture;


// How the helper stand-in run by HelperWindowTest behaves: "answer" handles
// its window's messages, "hang" never looks at them.
constexpr char kChildModeVariable[] = "VESK_TEST_HELPER_WINDOW";

// Gone, or ended and waiting to be reaped by whoever adopted it.
bool Ended(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "State:") == 0) {
      return line.find('Z') != std::string::npos ||
             line.find('X') != std::string::npos;
    }
  }
  return true;
}

bool WaitEnded(pid_t pid) {
  for (int i = 0; i < 2000 && !Ended(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Ended(pid);
}

bool Listed(const OstinProcManager::ProcessList& list, pid_t pid) {
  for (const auto& entry : list) {
    if (entry.second == static_cast<platform::DWORD>(pid)) return !entry.first;
  }
  return false;
}

TEST(OstinProcManagerTest, WindowlessHelpersAreOnlyTheCallersOwn) {
  const uid_t me = 1000;
  const std::string root = "/home/me/.local/share";
  const std::vector<platform::ProcessEntry> processes = {
      {10, me, "veskhost", root},
      {11, 1001, "veskhost", root},          // another user's helper
      {12, me, "VeskHost", root},            // letter case differs
      {13, me, "veskhost.exe", root},
      {14, me, "bash", root},
      {15, me, "veskhost", root},            // the caller itself
      {16, me, "veskhost", root},            // already found through its window
      {17, 0, "veskhost", ""},               // root's helper, environment unread
      {18, me, "veskhost", "/tmp/other-home"},  // kept apart by its data root
      {19, me, "veskhost", root},
  };
  OstinProcManager::ProcessList list = {
      {reinterpret_cast<platform::HWND>(0x10), 16}};
  LogCapture log(vesk_base::LS_WARNING);
  OstinProcManager::AppendWindowlessProcesses(processes, me, root, 15, &list);
  OstinProcManager::ProcessList expected = {
      {reinterpret_cast<platform::HWND>(0x10), 16}, {nullptr, 10}, {nullptr, 19}};
  EXPECT_EQ(expected, list);
  EXPECT_EQ(2u, log.Count("Ostin process appears zombied. pid: "));
  EXPECT_TRUE(log.Contains("Ostin process appears zombied. pid: 19"));

  // Without an own id to skip, the caller's entry counts too.
  list.clear();
  OstinProcManager::AppendWindowlessProcesses(processes, me, root, 0, &list);
  EXPECT_EQ(4u, list.size());
}

TEST(OstinProcManagerTest, FindsAndKillsAHelperProcessWithoutAWindow) {
  ScratchHome home;
  ASSERT_TRUE(home.ok());
  // A program named like the helper that never makes a window.
  std::string folder = home.base() + "/bin";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  std::string program = folder + "/" + kHelperExecutableName;
  std::filesystem::copy_file("/bin/sleep", program);
  ASSERT_EQ(0, chmod(program.c_str(), 0700));
  pid_t pid = 0;
  ASSERT_EQ(0, platform::StartDetachedProcess(program, {"60"}, &pid));
  ASSERT_GT(pid, 0);

  // Found once its exec has replaced the copy's parent image.
  OstinProcManager::ProcessList list;
  for (int i = 0; i < 2000 && !Listed(list, pid); ++i) {
    list.clear();
    OstinProcManager::FindProcesses(true, &list);
    if (!Listed(list, pid)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(Listed(list, pid));
  for (const auto& entry : list) {
    EXPECT_NE(static_cast<platform::DWORD>(getpid()), entry.second);
  }

  // Only this test's process is ended: other helpers of this user may be
  // running on the machine.
  LogCapture log(vesk_base::LS_WARNING);
  EXPECT_TRUE(OstinProcManager::KillProcess(nullptr, pid, false));
  EXPECT_TRUE(log.Contains("Ostin process " + std::to_string(pid) +
                           " is hung. Killing."));
  EXPECT_TRUE(WaitEnded(pid));
}

platform::LRESULT StandInProc(platform::HWND hwnd, platform::UINT msg,
                              platform::WPARAM wparam, platform::LPARAM lparam) {
  if (msg == platform::WM_USER + 1 || msg == platform::WM_CLOSE) {
    platform::PostQuitMessage(0);
    return 0;
  }
  return platform::DefWindowProc(hwnd, msg, wparam, lparam);
}

// Not a test of its own: the body of the helper stand-in that
// HelperWindowTest starts as a separate process (disabled, so that no run
// of the tests counts it).
TEST(OstinProcManagerChildTest, DISABLED_HelperStandIn) {
  const char* mode = getenv(kChildModeVariable);
  if (!mode) GTEST_SKIP() << "run by HelperWindowTest only";
  platform::WNDCLASSEX wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &StandInProc;
  wc.lpszClassName = kHelperWindowClass;
  ASSERT_NE(0, platform::RegisterClassEx(&wc));
  ASSERT_NE(nullptr, platform::CreateWindowEx(0, kHelperWindowClass,
                                              kHelperWindowTitle, 0, 0, 0, 0, 0,
                                              nullptr, nullptr, nullptr, nullptr));
  if (std::string(mode) == "hang") {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    _exit(3);
  }
  platform::MSG msg;
  while (platform::GetMessage(&msg, nullptr, 0, 0) > 0) {
    platform::DispatchMessage(&msg);
  }
  _exit(0);
}

class HelperWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home_.ok()); }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Starts this test program as a helper stand-in and waits for its window.
  platform::HWND StartStandIn(const char* mode) {
    setenv(kChildModeVariable, mode, 1);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=OstinProcManagerChildTest.*";
    char disabled[] = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filter.data(), disabled, nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&pid_, exe.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    unsetenv(kChildModeVariable);
    if (rc != 0) return nullptr;
    for (int i = 0; i < 3000; ++i) {
      OstinProcManager::ProcessList list;
      OstinProcManager::FindProcesses(true, &list);
      for (const auto& entry : list) {
        if (entry.first && entry.second == static_cast<platform::DWORD>(pid_)) {
          return entry.first;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }
  // The stand-in's end: its exit status.
  int Reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  ScratchHome home_;
  pid_t pid_ = -1;
};

TEST_F(HelperWindowTest, AnsweringHelperIsAskedNotKilled) {
  platform::HWND window = StartStandIn("answer");
  ASSERT_NE(nullptr, window);
  LogCapture log(vesk_base::LS_WARNING);
  EXPECT_TRUE(OstinProcManager::KillProcess(
      window, static_cast<platform::DWORD>(pid_), false));
  int status = Reap();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(log.Contains("is hung"));
}

TEST_F(HelperWindowTest, HungHelperIsKilledAfterTheTimeOut) {
  platform::HWND window = StartStandIn("hang");
  ASSERT_NE(nullptr, window);
  LogCapture log(vesk_base::LS_WARNING);
  // Immediate: the window gets 5 s to answer before the process is ended.
  pid_t pid = pid_;
  EXPECT_TRUE(OstinProcManager::KillProcess(
      window, static_cast<platform::DWORD>(pid), true));
  int status = Reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(log.Contains("Ostin process " + std::to_string(pid) +
                           " is hung. Killing."))
      << log.text();
}

TEST(OstinProcManagerTest, OpenProcessForTerminateRefusesBadIds) {
  EXPECT_EQ(-1, OpenProcessForTerminate(0));
  EXPECT_EQ(-1, OpenProcessForTerminate(0x7FFFFFFE));  // no such process
  int self = OpenProcessForTerminate(static_cast<platform::DWORD>(getpid()));
  EXPECT_GE(self, 0);  // opened, never signalled here
  platform::CloseProcess(self);
}

}  // namespace
}  // namespace ostin
