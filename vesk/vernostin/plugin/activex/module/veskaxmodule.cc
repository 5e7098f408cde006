// What the host sees of the module: the four exports of an in-process
// server, the export of its type library, the version record, and the load
// and unload hooks.
#include "vesk/vernostin/plugin/activex/axmodule.h"
#include "vesk/vernostin/plugin/activex/oveskplugintypelib.h"
#include "vesk/vernostin/plugin/activex/module/modulefile.h"

namespace {

// Name=value pairs, NUL-separated, in a section of their own so that an
// installer can read them without loading the module
// ("readelf -p .vesk_registration libveskax.so").
__attribute__((section(".vesk_registration"), used))
const char kVersionRecord[] =
    "CompanyName=Orvane\0"
    "FileDescription=Orvane Vesk ActiveX Plugin\0"
    "FileVersion=3.3.3.8675\0"
    "ProductVersion=3.3.3.8675\0"
    "OriginalFilename=libveskax.so\0"
    "ProductName=Orvane Vesk Plugin";

// A module whose own file cannot be found refuses to attach; its exports
// then fail (see AxModule).
__attribute__((constructor)) void OnModuleLoad() {
  ostin::AxModule::Attach(ostin::ThisModuleFile());
}

__attribute__((destructor)) void OnModuleUnload() { ostin::AxModule::Detach(); }

}  // namespace

extern "C" {

platform::HRESULT DllCanUnloadNow() { return ostin::AxModule::CanUnloadNow(); }

platform::HRESULT DllGetClassObject(platform::REFCLSID clsid,
                                    platform::REFIID riid, void** object) {
  return ostin::AxModule::GetClassObject(clsid, riid, object);
}

platform::HRESULT DllGetTypeLib(platform::ITypeLib** lib) {
  return ostin::GetOVeskPluginTypeLib(lib);
}

platform::HRESULT DllRegisterServer() {
  return ostin::AxModule::RegisterServer();
}

platform::HRESULT DllUnregisterServer() {
  return ostin::AxModule::UnregisterServer();
}

}  // extern "C"
