/*
 * Finds the product's install directory in the registry and derives the data directory from it.
 * The current user's value takes precedence over the local machine's. The data path is built on
 * the install path, so it cannot be found when that lookup fails.
 */
#include "vesk/vernostin/ostinpathhelper.h"

#include "vesk/base/logging.h"
#include "vesk/base/pathname.h"
#include "vesk/base/regkey.h"
#include "vesk/base/stringencode.h"
#include "vesk/vernostin/settingsstore.h"

namespace ostin {

namespace {

constexpr char kInstallDirValue[] = "install_dir";

}  // namespace

// A key that cannot be opened, a value that cannot be read and an empty value all give an empty
// string, which the caller treats as absent.
std::string ReadProductRegistryString(platform::HKEY root,
                                      const std::string& name) {
  vesk_base::RegKey key;
  if (!vesk_base::HResultSucceeded(
          key.Open(root, kProductRegistryKey, vesk_base::KEY_READ))) {
    return std::string();
  }
  std::u16string value;
  if (!vesk_base::HResultSucceeded(
          key.GetValue(vesk_base::ToUtf16(name).c_str(), &value))) {
    return std::string();
  }
  return vesk_base::ToUtf8(value.data(), value.size());
}

bool OstinPathHelper::GetInstallPath(std::string* path) {
  std::string value =
      ReadProductRegistryString(vesk_base::HKEY_CURRENT_USER, kInstallDirValue);
  if (value.empty()) {
    value = ReadProductRegistryString(vesk_base::HKEY_LOCAL_MACHINE,
                                      kInstallDirValue);
  }
  if (value.empty()) {
    LOG(LS_ERROR) << "Failed to get ostin install path";
    return false;
  }
  // The value is not empty here, so back() is valid. Callers get exactly one added slash if none
  // was there.
  if (value.back() != '/') value.push_back('/');
  if (path) *path = value;
  return true;
}

bool OstinPathHelper::GetDataPath(std::string* path) {
  std::string install;
  if (!GetInstallPath(&install)) {
    LOG(LS_WARNING) << "Failed to get ostin install path";
    return false;
  }
  vesk_base::Pathname data(install, std::string());
  data.AppendFolder("data");
  if (path) *path = data.pathname();
  return true;
}

}  // namespace ostin
