/*
 * Checks the readers against a made-up process tree in a temporary folder, then once against the
 * real /proc. The fixture creates a fresh root for each test and removes it afterwards, and its
 * helpers write the few files and links the readers look at. The last test starts a child process
 * and polls until the search reports it.
 */
#include "platform/snapshotfacts.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "gtest/gtest.h"

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/vesk-proc-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root_ = pattern;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + name).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // reader opens the file. An existing file is replaced.
    std::ofstream(root_ + "/" + name) << text;
  }
  // A process folder with an executable link and a maps file.
  void AddProcess(int pid, const std::string& exe, const std::string& maps) {
    // The folder belongs to the user running the test, which is what lets it pass the owner check
    // of the search.
    const std::string folder = root_ + "/" + std::to_string(pid);
    fs::create_directories(folder + "/fd");
    // The target need not exist: the search reads only the text of the link.
    fs::create_symlink(exe, folder + "/exe");
    Write(std::to_string(pid) + "/maps", maps);
    // This differs from the executable's name, so a result shows which of the two sources was
    // used.
    Write(std::to_string(pid) + "/comm", "comm-" + std::to_string(pid) + "\n");
  }
  std::string root_;
};

TEST_F(FakeProc, MemoryLoad) {
  struct Case {
    const char* meminfo;
    int load;
  } cases[] = {
      {"MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 250 kB\n", 75},
      // Older kernels: free + buffers + cached.
      {"MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 350 kB\n",
       50},
      {"MemTotal: 1000 kB\nMemAvailable: 1000 kB\n", 0},
      {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", -1},
      {"nonsense\n", -1},
  };
  for (const Case& c : cases) {
    Write("meminfo", c.meminfo);
    EXPECT_EQ(c.load, MemoryLoadPercent(root_)) << c.meminfo;
  }
  fs::remove(root_ + "/meminfo");
  EXPECT_EQ(-1, MemoryLoadPercent(root_));
}

TEST_F(FakeProc, AudioProcessesByModuleOrSoundDevice) {
  const std::string lib =
      "7f0000000000-7f0000001000 r-xp 00000000 08:01 42   "
      "/usr/lib/x86_64-linux-gnu/libasound.so.2\n";
  const std::string other =
      "7f0000000000-7f0000001000 r-xp 00000000 08:01 43   /usr/lib/libc.so.6\n"
      "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0    [stack]\n";
  AddProcess(30, "/usr/bin/player", lib);
  AddProcess(31, "/usr/bin/quiet", other);
  AddProcess(32, "/opt/recorder (deleted)", other);
  fs::create_symlink("/dev/snd/pcmC0D0c", root_ + "/32/fd/5");
  AddProcess(33, "/usr/bin/self", lib);                 // excluded below
  // Cutting two characters removes "2" and the newline, so the mapped name becomes
  // "libasound.so.X" and must not match.
  AddProcess(34, "/usr/bin/Player", other + lib.substr(0, lib.size() - 2) +
                                        "X\n");        // another name
  fs::create_directories(root_ + "/35/fd");             // no exe link
  Write("35/maps", lib);
  Write("35/comm", "helper\n");
  Write("notapid/maps", lib);

  std::vector<AudioProcess> found =
      FindAudioProcesses(root_, {"libasound.so.2"}, 33);
  // 30 and 35 match by module, 32 by its sound device.
  ASSERT_EQ(3u, found.size());
  EXPECT_EQ(30, found[0].pid);
  EXPECT_EQ("player", found[0].name);
  EXPECT_EQ(32, found[1].pid);
  EXPECT_EQ("recorder", found[1].name);
  EXPECT_EQ(35, found[2].pid);
  EXPECT_EQ("helper", found[2].name);

  // Without a module to look for, only sound devices count.
  found = FindAudioProcesses(root_, {}, 0);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(32, found[0].pid);
  EXPECT_TRUE(FindAudioProcesses(root_ + "/missing", {"x"}, 0).empty());
}

// On the real tree: a child that maps the C library is found, this process
// (which maps it as well) never is.
TEST(AudioProcesses, RealProcessTree) {
  pid_t child = 0;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "60";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(0, posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ));
  // The child maps its libraries once it runs; wait for it (generously).
  bool seen = false;
  // At most 200 rounds with 50 ms pauses, about ten seconds of waiting.
  for (int i = 0; i < 200 && !seen; ++i) {
    for (const AudioProcess& p :
         FindAudioProcesses(kProcRoot, {"libc.so.6"}, getpid())) {
      EXPECT_NE(getpid(), p.pid);
      if (p.pid == child) {
        seen = true;
        EXPECT_EQ("sleep", p.name);
      }
    }
    if (!seen) usleep(50000);
  }
  // The child is ended and reaped before the final check, so a failed search leaves no process
  // behind.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace platform
