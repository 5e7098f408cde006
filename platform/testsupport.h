#ifndef PLATFORM_TESTSUPPORT_H_
#define PLATFORM_TESTSUPPORT_H_

// Helpers for tests only.

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace platform {

// |relative| (a path in the source tree, e.g. "vesk/base/testdata/x") under
// the source folder that CTest names in VESK_SOURCE_DIR; objects carry no
// absolute path of the checkout. Without the variable, the path as given
// (relative to the working folder).
inline std::string SourcePath(const std::string& relative) {
  const char* root = getenv("VESK_SOURCE_DIR");
  if (root == nullptr || *root == '\0')
    return relative;
  return std::string(root) + "/" + relative;
}

// Sets (or with std::nullopt, removes) an environment variable for the
// lifetime of the object and then restores what was there, so that a test
// leaves no state behind for the tests run after it in the same process.
// Set and Unset change the variable again while the object holds it.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::string& name) : name_(name) {
    if (const char* old = getenv(name.c_str()))
      old_ = old;
  }
  ScopedEnv(const std::string& name, const std::optional<std::string>& value)
      : ScopedEnv(name) {
    if (value)
      Set(*value);
    else
      Unset();
  }
  void Set(const std::string& value) { setenv(name_.c_str(), value.c_str(), 1); }
  void Unset() { unsetenv(name_.c_str()); }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// What |body| returns, computed in a child process that ends without the
// exit handlers: for code whose system libraries keep memory or state for
// the life of a process. Empty when no child could be made.
inline std::string OutputOfChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return "";
  }
  if (child == 0) {
    close(fds[0]);
    const std::string text = body();
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

// Polls |pred| every 5 ms until it holds or |timeout_ms| has passed, and
// returns its last answer: waits that end as soon as what they wait for
// happens, and fail instead of hanging when it never does.
template <typename Pred>
bool WaitUntil(Pred pred, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace platform

#endif  // PLATFORM_TESTSUPPORT_H_
