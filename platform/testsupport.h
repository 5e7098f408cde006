#ifndef PLATFORM_TESTSUPPORT_H_
#define PLATFORM_TESTSUPPORT_H_

// Helpers for tests only.

#include <stdlib.h>

#include <optional>
#include <string>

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
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::optional<std::string>& value)
      : name_(name) {
    if (const char* old = getenv(name.c_str()))
      old_ = old;
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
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

}  // namespace platform

#endif  // PLATFORM_TESTSUPPORT_H_
