// A scratch per-user root and machine root for one test: $VESK_HOME and
// $VESK_MACHINE_ROOT point into a fresh temporary folder, restored and
// removed again at the end.
#ifndef VESK_VERNOSTIN_SCRATCHHOME_TESTUTIL_H_
#define VESK_VERNOSTIN_SCRATCHHOME_TESTUTIL_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ostin {
namespace testing_util {

class ScratchHome {
 public:
  ScratchHome() {
    for (const char* name : {"VESK_HOME", "VESK_MACHINE_ROOT"}) {
      const char* value = getenv(name);
      saved_.push_back({name, value != nullptr, value ? value : ""});
    }
    char pattern[] = "/tmp/vesk-ostin-XXXXXX";
    if (mkdtemp(pattern)) base_ = pattern;
    setenv("VESK_HOME", home().c_str(), 1);
    setenv("VESK_MACHINE_ROOT", machine().c_str(), 1);
  }
  ~ScratchHome() {
    for (const Saved& s : saved_) {
      if (s.had) {
        setenv(s.name, s.value.c_str(), 1);
      } else {
        unsetenv(s.name);
      }
    }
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
  struct Saved {
    const char* name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
  std::string base_;
};

}  // namespace testing_util
}  // namespace ostin

#endif  // VESK_VERNOSTIN_SCRATCHHOME_TESTUTIL_H_
