// The command lines of the voice tools: "--name value" for texts and whole
// numbers, "--name" alone for switches, in any order. Each tool lists its
// flags with where their values go, parses, then checks the values it got.
#ifndef DEMO_COMMON_DEMO_OPTIONS_H_
#define DEMO_COMMON_DEMO_OPTIONS_H_

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vesk_demo {

class DemoOptions {
 public:
  DemoOptions& Text(const char* flag, std::string* out) {
    flags_.push_back({flag, out, nullptr, nullptr});
    return *this;
  }
  DemoOptions& Number(const char* flag, int* out) {
    flags_.push_back({flag, nullptr, out, nullptr});
    return *this;
  }
  DemoOptions& Switch(const char* flag, bool* out) {
    flags_.push_back({flag, nullptr, nullptr, out});
    return *this;
  }

  // False for a flag not listed, a missing value or a number that is not
  // one.
  bool Parse(int argc, char** argv) const {
    for (int i = 1; i < argc; ++i) {
      const Flag* flag = Find(argv[i]);
      if (flag == nullptr) return false;
      if (flag->on != nullptr) {
        *flag->on = true;
        continue;
      }
      if (i + 1 >= argc) return false;
      const char* value = argv[++i];
      if (flag->text != nullptr) {
        *flag->text = value;
        continue;
      }
      char* end = nullptr;
      errno = 0;
      const long number = std::strtol(value, &end, 10);
      if (*value == '\0' || *end != '\0' || errno != 0 || number < INT_MIN || number > INT_MAX) {
        return false;
      }
      *flag->number = static_cast<int>(number);
    }
    return true;
  }

 private:
  struct Flag {
    const char* name;
    std::string* text;
    int* number;
    bool* on;
  };

  const Flag* Find(const char* name) const {
    for (const Flag& flag : flags_) {
      if (std::strcmp(flag.name, name) == 0) return &flag;
    }
    return nullptr;
  }

  std::vector<Flag> flags_;
};

}  // namespace vesk_demo

#endif  // DEMO_COMMON_DEMO_OPTIONS_H_
