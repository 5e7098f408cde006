/*
 * Keeps the state of the in-process server and answers the exports from it. Attach records the
 * module's path and starts the plugin utilities; class requests and registration are refused until
 * that has succeeded. Live objects and server locks share one atomic count, and unloading is
 * allowed once it is zero.
 */
#include "vesk/vernostin/plugin/activex/axmodule.h"

#include <atomic>

#include "vesk/base/logging.h"
#include "vesk/vernostin/plugin/activex/axregistration.h"
#include "vesk/vernostin/plugin/activex/oveskplugininterface.h"
#include "vesk/vernostin/plugin/activex/oveskpluginfactory.h"
#include "vesk/vernostin/plugin/common/pluginutils.h"

namespace ostin {

namespace {

std::atomic<int32_t> g_lock_count{0};
std::atomic<bool> g_attached{false};

// Allocated once and not freed, so the string remains usable while other static objects are
// destroyed.
std::string& ModulePath() {
  static std::string* path = new std::string;
  return *path;
}

}  // namespace

void AxModule::Lock() { ++g_lock_count; }

void AxModule::Unlock() {
  // A caller's unbalanced unlock must not let the module go while objects
  // are alive.
  int32_t count = g_lock_count.load();
  // A failed exchange reloads the count, so the test against 0 is repeated with the current value
  // and a concurrent unlock cannot take it below zero.
  while (count > 0 &&
         !g_lock_count.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) LOG(LS_ERROR) << "AxModule::Unlock: not locked";
}

int32_t AxModule::LockCount() { return g_lock_count.load(); }

bool AxModule::Attach(const std::string& module_path) {
  // A repeated attach succeeds without changing the recorded path or starting the utilities again.
  if (g_attached.load()) return true;
  // Without its own file the module can neither be registered nor be found
  // again: the load is refused.
  if (module_path.empty() || module_path[0] != '/') return false;
  ModulePath() = module_path;
  g_attached = PluginUtils::OnModuleAttach();
  return g_attached.load();
}

void AxModule::Detach() {
  // The exchange lets only one caller see true, so one attach is matched by one detach.
  if (!g_attached.exchange(false)) return;
  PluginUtils::OnModuleDetach();
}

bool AxModule::attached() { return g_attached.load(); }

const std::string& AxModule::module_path() { return ModulePath(); }

platform::HRESULT AxModule::CanUnloadNow() {
  return g_lock_count.load() == 0 ? platform::S_OK : platform::S_FALSE;
}

platform::HRESULT AxModule::GetClassObject(platform::REFCLSID clsid,
                                           platform::REFIID riid,
                                           void** object) {
  if (!object) return platform::E_POINTER;
  *object = nullptr;
  if (!g_attached.load() || clsid != CLSID_OVeskPlugin) {
    return platform::CLASS_E_CLASSNOTAVAILABLE;
  }
  // The factory decides whether it offers the requested interface; its result is passed on
  // unchanged.
  return OVeskPluginFactory::Instance()->QueryInterface(riid, object);
}

platform::HRESULT AxModule::RegisterServer() {
  if (!g_attached.load()) return platform::SELFREG_E_CLASS;
  return AxRegistration::Register(ModulePath());
}

platform::HRESULT AxModule::UnregisterServer() {
  if (!g_attached.load()) return platform::SELFREG_E_CLASS;
  return AxRegistration::Unregister();
}

}  // namespace ostin
