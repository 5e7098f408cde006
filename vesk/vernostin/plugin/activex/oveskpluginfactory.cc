/*
 * Creates controls on request and keeps no reference count of its own. AddRef, Release and
 * LockServer all move AxModule's lock count, to which each living control adds one.
 */
#include "vesk/vernostin/plugin/activex/oveskpluginfactory.h"

#include "vesk/vernostin/plugin/activex/axmodule.h"
#include "vesk/vernostin/plugin/activex/oveskplugin.h"

namespace ostin {

OVeskPluginFactory* OVeskPluginFactory::Instance() {
  static OVeskPluginFactory* factory = new OVeskPluginFactory();
  return factory;
}

platform::HRESULT OVeskPluginFactory::QueryInterface(platform::REFIID riid,
                                                     void** object) {
  if (!object) return platform::E_POINTER;
  if (riid == platform::IID_IUnknown || riid == platform::IID_IClassFactory) {
    *object = static_cast<platform::IClassFactory*>(this);
    AddRef();
    return platform::S_OK;
  }
  *object = nullptr;
  return platform::E_NOINTERFACE;
}

uint32_t OVeskPluginFactory::AddRef() {
  AxModule::Lock();
  // The count lives in AxModule, so this and the 1 from Release are constants that only say the
  // object is still alive.
  return 2;
}

uint32_t OVeskPluginFactory::Release() {
  AxModule::Unlock();
  return 1;
}

platform::HRESULT OVeskPluginFactory::CreateInstance(platform::IUnknown* outer,
                                                     platform::REFIID riid,
                                                     void** object) {
  if (!object) return platform::E_POINTER;
  *object = nullptr;
  if (outer) return platform::CLASS_E_NOAGGREGATION;
  // Create gives one reference and a successful query adds the caller's, so Release leaves 1. When
  // the query fails, Release reaches 0 and destroys the control.
  OVeskPlugin* control = OVeskPlugin::Create();
  platform::HRESULT hr = control->QueryInterface(riid, object);
  control->Release();
  return hr;
}

platform::HRESULT OVeskPluginFactory::LockServer(int32_t lock) {
  if (lock) {
    AxModule::Lock();
  } else {
    AxModule::Unlock();
  }
  return platform::S_OK;
}

}  // namespace ostin
