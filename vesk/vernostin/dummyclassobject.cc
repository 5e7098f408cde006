/*
 * Serves as a class factory that can be found and queried like a real one but refuses to create
 * anything.
 */
#include "vesk/vernostin/dummyclassobject.h"

#include "vesk/base/logging.h"

namespace ostin {

platform::HRESULT DummyClassObject::QueryInterface(platform::REFIID riid,
                                                   void** object) {
  if (!object) return platform::E_POINTER;
  if (riid == platform::IID_IUnknown || riid == platform::IID_IClassFactory) {
    *object = static_cast<platform::IClassFactory*>(this);
    return platform::S_OK;
  }
  *object = nullptr;
  return platform::E_NOINTERFACE;
}

// No count is kept, so references don't hold the object alive: its owner has to revoke the
// registrations before deleting it.
uint32_t DummyClassObject::AddRef() { return 1; }

uint32_t DummyClassObject::Release() { return 1; }

platform::HRESULT DummyClassObject::CreateInstance(platform::IUnknown* /*outer*/,
                                                   platform::REFIID /*riid*/,
                                                   void** object) {
  // Cleared so that a caller that ignores the result code isn't left with a stale pointer.
  if (object) *object = nullptr;
  LOG(LS_INFO) << "DummyClassObject::CreateInstance: Ignoring";
  return platform::E_FAIL;
}

platform::HRESULT DummyClassObject::LockServer(int32_t lock) {
  LOG(LS_INFO) << "DummyClassObject::LockServer: Ignoring (fLock = " << lock
               << ")";
  return platform::E_NOTIMPL;
}

}  // namespace ostin
