// The in-process server around the control: its lock count, its class
// object, what the four exports do, and the module's load and unload.
#ifndef VESK_VERNOSTIN_PLUGIN_ACTIVEX_AXMODULE_H_
#define VESK_VERNOSTIN_PLUGIN_ACTIVEX_AXMODULE_H_

#include <cstdint>
#include <string>

#include "platform/com/com.h"

namespace ostin {

class AxModule {
 public:
  AxModule() = delete;

  // The count of live objects and server locks; the module may be unloaded
  // when it is 0.
  static void Lock();
  static void Unlock();
  static int32_t LockCount();

  // Module load: finds the module's own file (needed for registration).
  // False refuses the load: nothing is attached and the exports fail. On
  // success the plugin utilities' attach runs.
  static bool Attach(const std::string& module_path);
  // Module unload: the plugin utilities' detach, when attached.
  static void Detach();
  static bool attached();
  static const std::string& module_path();

  // The exports.
  // S_OK when the lock count is 0, else S_FALSE.
  static platform::HRESULT CanUnloadNow();
  // The control's class object; CLASS_E_CLASSNOTAVAILABLE for any other
  // class or when the load was refused.
  static platform::HRESULT GetClassObject(platform::REFCLSID clsid,
                                          platform::REFIID riid,
                                          void** object);
  // Apply and undo the registration for the attached module's path.
  static platform::HRESULT RegisterServer();
  static platform::HRESULT UnregisterServer();
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_ACTIVEX_AXMODULE_H_
