#include "hosts/axhost/hostbrowser.h"

#include "vesk/base/stringencode.h"

namespace platform {

HostBrowser* HostBrowser::Create(const std::string& url, bool fail_location) {
  return new HostBrowser(url, fail_location);
}

HostBrowser::HostBrowser(const std::string& url, bool fail_location)
    : url_(vesk_base::ToUtf16(url)), fail_location_(fail_location) {}

HRESULT HostBrowser::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch ||
      riid == IID_IWebBrowser2 || riid == IID_IWebBrowserApp) {
    *object = static_cast<IWebBrowser2*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t HostBrowser::AddRef() { return ++refs_; }

uint32_t HostBrowser::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT HostBrowser::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT HostBrowser::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT HostBrowser::GetIDsOfNames(REFIID, const char16_t* const*, uint32_t,
                                   LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}

HRESULT HostBrowser::Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*,
                            VARIANT*, EXCEPINFO*, uint32_t*) {
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT HostBrowser::get_LocationURL(BSTR* url) {
  if (!url) return E_POINTER;
  *url = nullptr;
  if (fail_location_) return E_FAIL;
  *url = SysAllocStringLen(url_.data(), static_cast<uint32_t>(url_.size()));
  return *url ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform
