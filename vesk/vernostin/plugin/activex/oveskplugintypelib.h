// The type library "OVeskPluginLib" 1.0 that the module carries: the class
// "OVeskPlugin" and its dual interface "OVeskPluginInterface" with the
// members send, onmessage, onerror and version.
#ifndef VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGINTYPELIB_H_
#define VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGINTYPELIB_H_

#include "platform/com/comtypelib.h"

namespace ostin {

// A new reference to the library.
platform::HRESULT GetOVeskPluginTypeLib(platform::ITypeLib** lib);

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_ACTIVEX_OVESKPLUGINTYPELIB_H_
