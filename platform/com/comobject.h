// A reference-counted object implementing one interface (and IUnknown).
#ifndef PLATFORM_COM_COMOBJECT_H_
#define PLATFORM_COM_COMOBJECT_H_

#include <atomic>
#include <cstdint>

#include "platform/com/com.h"

namespace platform {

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
    return left;
  }

 protected:
  ~ComObject() override = default;

 private:
  std::atomic<uint32_t> refs_{1};
};

// Releases *p (when set) and clears it.
template <class T>
void SafeRelease(T** p) {
  if (*p != nullptr) {
    (*p)->Release();
    *p = nullptr;
  }
}

// A class object that makes its instances with |make|: a new object with
// one reference, or null with the reason in |*hr|.
class FunctionClassFactory
    : public ComObject<IClassFactory, IID_IClassFactory> {
 public:
  using Make = IUnknown* (*)(HRESULT* hr);
  explicit FunctionClassFactory(Make make) : make_(make) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID riid,
                         void** object) override {
    if (object == nullptr)
      return E_POINTER;
    *object = nullptr;
    if (outer != nullptr)
      return CLASS_E_NOAGGREGATION;
    HRESULT hr = E_FAIL;
    IUnknown* made = make_(&hr);
    if (made == nullptr)
      return hr;
    hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
  }
  HRESULT LockServer(int32_t) override { return S_OK; }

 private:
  Make make_;
};

// Ends the registration in |*cookie| (when there is one) and, with |make|,
// registers a new class object of |clsid| made by it.
inline void ReplaceClassRegistration(REFCLSID clsid, uint32_t cls_context,
                                     FunctionClassFactory::Make make,
                                     uint32_t* cookie) {
  if (*cookie != 0) {
    CoRevokeClassObject(*cookie);
    *cookie = 0;
  }
  if (make != nullptr) {
    FunctionClassFactory* factory = new FunctionClassFactory(make);
    CoRegisterClassObject(clsid, factory, cls_context, REGCLS_MULTIPLEUSE,
                          cookie);
    factory->Release();
  }
}

}  // namespace platform

#endif  // PLATFORM_COM_COMOBJECT_H_
