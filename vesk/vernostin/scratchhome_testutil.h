// A scratch per-user root and machine root for one test: $VESK_HOME and
// $VESK_MACHINE_ROOT point into a fresh temporary folder, restored and
// removed again at the end.
#ifndef VESK_VERNOSTIN_SCRATCHHOME_TESTUTIL_H_
#define VESK_VERNOSTIN_SCRATCHHOME_TESTUTIL_H_

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/testsupport.h"

namespace ostin {
namespace testing_util {

class ScratchHome {
 public:
  ScratchHome() {
    char pattern[] = "/tmp/vesk-ostin-XXXXXX";
    if (mkdtemp(pattern)) base_ = pattern;
    home_env_.emplace("VESK_HOME", home());
    machine_env_.emplace("VESK_MACHINE_ROOT", machine());
  }
  ~ScratchHome() {
    machine_env_.reset();
    home_env_.reset();
    std::error_code ignored;
    if (!base_.empty()) std::filesystem::remove_all(base_, ignored);
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  bool ok() const { return !base_.empty(); }
  const std::string& base() const { return base_; }
  std::string home() const { return base_ + "/home"; }
  std::string machine() const { return base_ + "/machine"; }

 private:
  std::optional<platform::ScopedEnv> home_env_;
  std::optional<platform::ScopedEnv> machine_env_;
  std::string base_;
};

}  // namespace testing_util
}  // namespace ostin

#endif  // VESK_VERNOSTIN_SCRATCHHOME_TESTUTIL_H_
