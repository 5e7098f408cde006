// Runs the 3D plugin's stand-in (the texturesink program beside the test
// binary) and reads its report lines.

#ifndef VESK_VERNOSTIN_TEXTURESINK_TESTUTIL_H_
#define VESK_VERNOSTIN_TEXTURESINK_TESTUTIL_H_

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace ostin {

class TextureSinkProcess {
 public:
  ~TextureSinkProcess() { Stop(); }

  // Starts the sink with |args| and waits for its "listening" line.
  bool Start(const std::vector<std::string>& args) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return false;
    self[n] = 0;
    std::string path(self);
    path = path.substr(0, path.rfind('/')) + "/texturesink";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The sink draws into windows wherever DISPLAY is set: only for tests
    // that ask for them with --x11.
    const bool windows = std::find(args.begin(), args.end(), "--x11") != args.end();
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
      if (windows || strncmp(*e, "DISPLAY=", 8) != 0) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    return ReadLine(5000).rfind("listening", 0) == 0;
  }

  // The next line, or "" after |timeout_ms|.
  std::string ReadLine(int timeout_ms = 3000) {
    int64_t deadline = platform::RealMonotonicMillis() + timeout_ms;
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      int64_t left = deadline - platform::RealMonotonicMillis();
      if (left <= 0 || out_ < 0) return "";
      pollfd pfd = {out_, POLLIN, 0};
      if (poll(&pfd, 1, int(left)) <= 0) return "";
      char chunk[4096];
      ssize_t got = read(out_, chunk, sizeof(chunk));
      if (got <= 0) return "";
      buffer_.append(chunk, size_t(got));
    }
  }

  // Skips lines until one starts with |prefix|; "" when none comes in time.
  std::string WaitFor(const std::string& prefix, int timeout_ms = 3000) {
    int64_t deadline = platform::RealMonotonicMillis() + timeout_ms;
    for (;;) {
      int64_t left = deadline - platform::RealMonotonicMillis();
      if (left <= 0) return "";
      std::string line = ReadLine(int(left));
      if (line.empty()) return "";
      if (line.rfind(prefix, 0) == 0) return line;
    }
  }

  pid_t pid() const { return pid_; }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_TEXTURESINK_TESTUTIL_H_
