#include "vesk/vernostin/updatermark.h"

#include <cstdint>
#include <string>

#include "vesk/base/regkey.h"

namespace ostin {

const char16_t kUpdaterClientStateKey[] =
    u"Software\\Orvane\\Update\\ClientState";
// The helper's id with the updater (the updater's configuration; the updater
// itself is not part of this system).
const char16_t kUpdaterAppId[] = u"{6F1D2B8A-3C47-4E95-B2A0-7D5C9E84F1A3}";
const char16_t kUpdaterDidRunValue[] = u"dr";

bool WriteUpdaterDidRunMark() {
  // The updater reads "1" as one UTF-16 character without a terminator.
  static const uint8_t kDidRun[] = {'1', 0};
  std::u16string key_name = kUpdaterClientStateKey;
  key_name += u"\\";
  key_name += kUpdaterAppId;
  vesk_base::RegKey key;
  if (!vesk_base::HResultSucceeded(key.Create(
          vesk_base::HKEY_CURRENT_USER, key_name.c_str(), nullptr,
          platform::REG_OPTION_NON_VOLATILE, platform::KEY_WRITE, nullptr,
          nullptr))) {
    return false;
  }
  return vesk_base::HResultSucceeded(key.SetValue(
      kUpdaterDidRunValue, kDidRun, sizeof(kDidRun), vesk_base::REG_SZ));
}

}  // namespace ostin
