#include "vesk/vernostin/settingsstore.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "vesk/base/regkey.h"
#include "vesk/base/stringencode.h"

namespace ostin {

const char16_t kProductRegistryKey[] = u"Software\\Orvane\\Orvane Vesk Plugin";
const char16_t kSettingsRegistryPath[] =
    u"HKCU\\Software\\Orvane\\Orvane Vesk Plugin";

namespace {

using vesk_base::HResultSucceeded;
using vesk_base::RegKey;

// The stored bytes of |name| when it holds a value of |type|. The one-shot
// helpers of RegKey do not look at the stored type, so a DWORD would come
// back as two characters of text; the typed read here refuses it.
bool ReadTyped(const std::u16string& name, uint32_t type,
               std::unique_ptr<uint8_t[]>* bytes, uint32_t* count) {
  RegKey key;
  if (!HResultSucceeded(
          key.Open(vesk_base::HKEY_CURRENT_USER, kProductRegistryKey,
                   vesk_base::KEY_READ))) {
    return false;
  }
  uint32_t stored_type = 0;
  if (!HResultSucceeded(key.GetValue(name.c_str(), bytes, count, &stored_type))) {
    return false;
  }
  return stored_type == type;
}

}  // namespace

SettingsStore::SettingsStore() = default;

SettingsStore::~SettingsStore() = default;

bool SettingsStore::GetString(const std::string& name, std::string* value) {
  if (!value) return false;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t count = 0;
  if (!ReadTyped(vesk_base::ToUtf16(name), vesk_base::REG_SZ, &bytes, &count)) {
    return false;
  }
  // The text up to its first NUL; an odd last byte is no character.
  size_t units = count / sizeof(char16_t);
  std::u16string text(units, u'\0');
  if (units) memcpy(text.data(), bytes.get(), units * sizeof(char16_t));
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  *value = vesk_base::ToUtf8(text.data(), text.size());
  return true;
}

bool SettingsStore::SetString(const std::string& name,
                              const std::string& value) {
  return HResultSucceeded(RegKey::SetValueStatic(
      kSettingsRegistryPath, vesk_base::ToUtf16(name).c_str(),
      vesk_base::ToUtf16(value).c_str()));
}

bool SettingsStore::GetInt(const std::string& name, int* value) {
  if (!value) return false;
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t count = 0;
  if (!ReadTyped(vesk_base::ToUtf16(name), vesk_base::REG_DWORD, &bytes,
                 &count) ||
      count != sizeof(uint32_t)) {
    return false;
  }
  uint32_t number = 0;
  memcpy(&number, bytes.get(), sizeof(number));
  *value = static_cast<int>(number);
  return true;
}

bool SettingsStore::SetInt(const std::string& name, int value) {
  return HResultSucceeded(RegKey::SetValueStatic(
      kSettingsRegistryPath, vesk_base::ToUtf16(name).c_str(),
      static_cast<uint32_t>(value)));
}

bool SettingsStore::Delete(const std::string& name) {
  // S_FALSE (no such value) counts as deleted.
  return HResultSucceeded(RegKey::DeleteValueStatic(
      kSettingsRegistryPath, vesk_base::ToUtf16(name).c_str()));
}

}  // namespace ostin
