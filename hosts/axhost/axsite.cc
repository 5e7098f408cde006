#include "hosts/axhost/axsite.h"

#include "hosts/axhost/hostbrowser.h"

namespace platform {

AxSite* AxSite::Create(const std::string& url, Shape shape) {
  return new AxSite(url, shape);
}

AxSite::AxSite(const std::string& url, Shape shape) : url_(url), shape_(shape) {}

HRESULT AxSite::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (riid == IID_IUnknown ||
      (riid == IID_IServiceProvider && shape_ != Shape::kNoServiceProvider)) {
    *object = static_cast<IServiceProvider*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

uint32_t AxSite::AddRef() { return ++refs_; }

uint32_t AxSite::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT AxSite::QueryService(REFGUID service, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (service != IID_IWebBrowserApp || shape_ == Shape::kNoBrowser) {
    return E_NOINTERFACE;
  }
  HostBrowser* browser =
      HostBrowser::Create(url_, shape_ == Shape::kLocationFails);
  HRESULT hr = browser->QueryInterface(riid, object);
  browser->Release();
  return hr;
}

}  // namespace platform
