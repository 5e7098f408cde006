// Named settings of the helper and the plugins, kept in the registry under
// the current user. No cache: every call is one registry access, so the
// store may be used from any thread and by several processes at once.
#ifndef VESK_VERNOSTIN_SETTINGSSTORE_H_
#define VESK_VERNOSTIN_SETTINGSSTORE_H_

#include <string>

namespace ostin {

// The product's key below a hive root, and its full path in the user's hive.
extern const char16_t kProductRegistryKey[];      // Software\Orvane\...
extern const char16_t kSettingsRegistryPath[];    // HKCU\Software\Orvane\...

class SettingsStore {
 public:
  SettingsStore();
  virtual ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // True when a string value |name| was read; |*value| is then its UTF-8
  // text, otherwise left as it was (also when |name| holds another type).
  virtual bool GetString(const std::string& name, std::string* value);
  // True when written (the key is created when missing).
  virtual bool SetString(const std::string& name, const std::string& value);
  // True when a DWORD value |name| was read; |*value| untouched otherwise.
  virtual bool GetInt(const std::string& name, int* value);
  virtual bool SetInt(const std::string& name, int value);
  // True when the value was deleted or did not exist; false when the key
  // cannot be opened or the deletion fails.
  virtual bool Delete(const std::string& name);
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_SETTINGSSTORE_H_
