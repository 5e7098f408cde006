// For tests only: a sound server of the test's own (the system's pulseaudio
// daemon) in a private folder, reached through a socket there, with a null
// sink "speaker" described as "Test Speaker" and, as the microphone, that
// sink's monitor remapped as the source "microphone" ("Test Microphone"):
// what is played to the speaker comes back from the microphone. No sound
// card is needed; it runs as root. It ends with the object (or with the
// test process). One that is not installed or does not start says why
// (error()), with the daemon's own output.
#ifndef PLATFORM_AUDIO_SOUNDSERVERTESTSUPPORT_H_
#define PLATFORM_AUDIO_SOUNDSERVERTESTSUPPORT_H_

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/soundserver.h"
#include "platform/testing/missing.h"
#include "platform/testsupport.h"

namespace platform {

// Polls |done| every 5 ms for up to |ms|: false when it never held.
template <typename Fn>
bool WaitForSoundServer(Fn done, int ms = 5000) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class TestSoundServer {
 public:
  TestSoundServer() {
    char dir[] = "/tmp/vesk-sound-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      error_ = "no folder for the test sound server";
      return;
    }
    dir_ = dir;
    cookie_.emplace("PULSE_COOKIE", dir_ + "/cookie");
    std::ofstream(dir_ + "/server.pa")
        << "load-module module-native-protocol-unix socket=" << dir_
        << "/native auth-anonymous=1\n"
        << "load-module module-null-sink sink_name=speaker rate=48000 norewinds=1 "
           "sink_properties=device.description=\"Test\\ Speaker\"\n"
        << "load-module module-remap-source source_name=microphone "
           "master=speaker.monitor "
           "source_properties=device.description=\"Test\\ Microphone\"\n"
        << "set-default-sink speaker\n"
        << "set-default-source microphone\n";
    Start();
  }
  ~TestSoundServer() {
    Stop();
    if (!dir_.empty()) {
      std::string cmd = "rm -rf '" + dir_ + "'";
      int r = system(cmd.c_str());
      (void)r;
    }
  }
  TestSoundServer(const TestSoundServer&) = delete;
  TestSoundServer& operator=(const TestSoundServer&) = delete;

  bool running() const { return pid_ > 0; }
  // Why the last Start() failed.
  const std::string& error() const { return error_; }
  std::string address() const { return "unix:" + dir_ + "/native"; }
  const std::string& folder() const { return dir_; }

  // Starts the daemon (again) and waits for its socket.
  bool Start() {
    if (dir_.empty() || pid_ > 0)
      return pid_ > 0;
    error_.clear();
    for (const char* tool : {"pulseaudio", "pactl"}) {
      if (vesk_testing::ProgramOnPath(tool).empty()) {
        error_ = std::string(tool) + " is not installed (scripts/setup installs pulseaudio)";
        return false;
      }
    }
    unlink((dir_ + "/native").c_str());
    // All made before the fork: the child of a threaded process only execs.
    const std::string script = dir_ + "/server.pa";
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir_;
    const std::string home = "HOME=" + dir_;
    const char* path_env = getenv("PATH");
    const std::string path =
        std::string("PATH=") + (path_env ? path_env : "/usr/bin:/bin");
    const char* argv[] = {"pulseaudio",       "-n",
                          "-F",               script.c_str(),
                          "--daemonize=no",   "--exit-idle-time=-1",
                          "--use-pid-file=no", "--log-target=stderr",
                          "--log-level=error", nullptr};
    const char* envp[] = {runtime.c_str(), home.c_str(), path.c_str(),
                          nullptr};
    const std::string log = dir_ + "/server.log";
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(null, 0);
      dup2(null, 1);
      if (out >= 0)
        dup2(out, 2);
      execvpe("pulseaudio", const_cast<char* const*>(argv),
              const_cast<char* const*>(envp));
      _exit(127);
    }
    close(null);
    if (out >= 0)
      close(out);
    pid_ = pid;
    for (int i = 0; i < 1000; ++i) {
      struct stat st;
      if (stat((dir_ + "/native").c_str(), &st) == 0 && Pactl("info") == 0)
        return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = "pulseaudio did not start: it " +
                 vesk_testing::WaitStatusText(status) +
                 vesk_testing::ServerOutput(log);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    error_ = "pulseaudio did not answer pactl info" +
             vesk_testing::ServerOutput(log);
    return false;
  }

  void Stop() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // pactl against this server: its exit status; |output| its standard
  // output.
  int Pactl(const std::string& args, std::string* output = nullptr) const {
    const std::string cmd = "PULSE_SERVER='" + address() + "' PULSE_COOKIE='" +
                            dir_ + "/cookie' pactl " + args + " 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr)
      return -1;
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
      text.append(buffer, n);
    const int status = pclose(pipe);
    if (output)
      *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A null sink |name| described as |description|: its module's index, or
  // -1.
  int AddSink(const std::string& name, const std::string& description) {
    std::string out;
    std::string quoted;
    for (char c : description)
      quoted += c == ' ' ? std::string("\\ ") : std::string(1, c);
    if (Pactl("load-module module-null-sink norewinds=1 sink_name=" + name +
                  " 'sink_properties=device.description=\"" + quoted + "\"'",
              &out) != 0)
      return -1;
    return atoi(out.c_str());
  }
  bool RemoveModule(int index) {
    return Pactl("unload-module " + std::to_string(index)) == 0;
  }

 private:
  std::string dir_;
  std::string error_;
  pid_t pid_ = -1;
  std::optional<ScopedEnv> cookie_;
};

// A test with a sound server of its own and a connection to it; skipped,
// by name, where the server cannot start.
class SoundServerTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_server_.running())
      VESK_TEST_MISSING() << test_server_.error();
    std::string error;
    server_ = SoundServer::Connect(test_server_.address(), 5000, &error);
    ASSERT_TRUE(server_) << error;
  }
  // Whether SetUp above left the test to go on.
  bool Connected() const { return server_ != nullptr; }

  TestSoundServer test_server_;
  std::unique_ptr<SoundServer> server_;
};

}  // namespace platform

#endif  // PLATFORM_AUDIO_SOUNDSERVERTESTSUPPORT_H_
