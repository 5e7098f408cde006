// A reference-counted object implementing one interface (and IUnknown).
#ifndef PLATFORM_COMOBJECT_H_
#define PLATFORM_COMOBJECT_H_

#include <atomic>
#include <cstdint>

#include "platform/com.h"

namespace platform {

// Creation hands the caller the first reference, a successful QueryInterface adds one, and the
// Release that brings the count to zero deletes the object, so instances must come from new.
template <class Interface, const IID& kInterfaceId>
class ComObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    if (riid == IID_IUnknown || riid == kInterfaceId) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0)
      delete this;
    // Returns the local copy, since refs_ is gone once the object has deleted itself.
    return left;
  }

 protected:
  // Protected, so outside code cannot delete through a ComObject pointer and bypass the count.
  ~ComObject() override = default;

 private:
  std::atomic<uint32_t> refs_{1};
};

// Releases *p (when set) and clears it.
template <class T>
void SafeRelease(T** p) {
  // A repeated call finds null and does nothing; p itself must not be null.
  if (*p != nullptr) {
    (*p)->Release();
    *p = nullptr;
  }
}

}  // namespace platform

#endif  // PLATFORM_COMOBJECT_H_
