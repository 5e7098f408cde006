// The class object of the control: one per module, never freed. While
// someone holds it, or a server lock is taken, the module stays loaded.
#ifndef VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGINFACTORY_H_
#define VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGINFACTORY_H_

#include <cstdint>

#include "platform/com/com.h"

namespace ostin {

class OVeskPluginFactory : public platform::IClassFactory {
 public:
  // The module's one instance.
  static OVeskPluginFactory* Instance();

  platform::HRESULT QueryInterface(platform::REFIID riid,
                                   void** object) override;
  // Each reference counts in the module's lock count.
  uint32_t AddRef() override;
  uint32_t Release() override;

  // A new control as |riid|; no aggregation.
  platform::HRESULT CreateInstance(platform::IUnknown* outer,
                                   platform::REFIID riid,
                                   void** object) override;
  platform::HRESULT LockServer(int32_t lock) override;

 private:
  OVeskPluginFactory() = default;
  ~OVeskPluginFactory() override = default;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGINFACTORY_H_
