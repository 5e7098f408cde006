// Settings from a table: nothing reaches the registry.
#ifndef VESK_VERNOSTIN_TABLESETTINGS_TESTUTIL_H_
#define VESK_VERNOSTIN_TABLESETTINGS_TESTUTIL_H_

#include <map>
#include <string>

#include "vesk/vernostin/settingsstore.h"

namespace ostin {
namespace testing_util {

class TableSettings : public SettingsStore {
 public:
  bool GetString(const std::string& name, std::string* value) override {
    auto it = strings.find(name);
    if (it == strings.end()) return false;
    *value = it->second;
    return true;
  }
  // Writes go to the table too; a value keeps one type.
  bool SetString(const std::string& name, const std::string& value) override {
    ints.erase(name);
    strings[name] = value;
    return true;
  }
  bool SetInt(const std::string& name, int value) override {
    strings.erase(name);
    ints[name] = value;
    return true;
  }
  bool GetInt(const std::string& name, int* value) override {
    auto it = ints.find(name);
    if (it == ints.end()) return false;
    *value = it->second;
    return true;
  }

  std::map<std::string, std::string> strings;
  std::map<std::string, int> ints;
};

}  // namespace testing_util
}  // namespace ostin

#endif  // VESK_VERNOSTIN_TABLESETTINGS_TESTUTIL_H_
