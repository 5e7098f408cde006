// Where the helper is installed (registry value "install_dir", the user's
// hive before the machine's) and where its data files lie.
#ifndef VESK_VERNOSTIN_OSTINPATHHELPER_H_
#define VESK_VERNOSTIN_OSTINPATHHELPER_H_

#include <string>

namespace platform {
// As platform/com/registry.h declares them (kept out of this header so it can sit
// beside platform/desktop/msgwin.h).
struct RegistryKey;
using HKEY = RegistryKey*;
}  // namespace platform

namespace ostin {

// The string value |name| of the product's key below |root|, as UTF-8; ""
// when the key or the value is missing.
std::string ReadProductRegistryString(platform::HKEY root,
                                      const std::string& name);

class OstinPathHelper {
 public:
  // The install folder with a trailing "/". False (logged, |*path|
  // untouched) when neither hive names one.
  static bool GetInstallPath(std::string* path);
  // The install folder followed by "data/". False when there is no install
  // folder.
  static bool GetDataPath(std::string* path);
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_OSTINPATHHELPER_H_
