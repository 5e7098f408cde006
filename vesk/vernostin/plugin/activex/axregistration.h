// The control's entries in the classes hive of the registry: the
// application id, the two ProgIDs, the class with its in-process server, the
// type library and the interface.
#ifndef VESK_VERNOSTIN_PLUGIN_ACTIVEX_AXREGISTRATION_H_
#define VESK_VERNOSTIN_PLUGIN_ACTIVEX_AXREGISTRATION_H_

#include <string>

#include "platform/com/com.h"

namespace ostin {

class AxRegistration {
 public:
  AxRegistration() = delete;

  static constexpr char16_t kDescription[] = u"Orvane Vesk ActiveX Plugin";
  static constexpr char16_t kAppIdName[] = u"veskplugin";
  static constexpr char16_t kAppIdModule[] = u"veskplugin.dll";
  static constexpr char16_t kThreadingModel[] = u"Apartment";

  // Writes every entry for the server at |module_path| (an absolute path).
  // The class key is removed first, so nothing of an older registration
  // stays below it. SELFREG_E_CLASS (after undoing what was written) when a
  // write fails or the path is not absolute.
  static platform::HRESULT Register(const std::string& module_path);
  // Removes the entries; the AppID key itself stays. Entries already absent
  // are no failure.
  static platform::HRESULT Unregister();
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_ACTIVEX_AXREGISTRATION_H_
