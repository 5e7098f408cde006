// The browser service of the test host's page: it names the page's URL.
#ifndef HOSTS_AXHOST_HOSTBROWSER_H_
#define HOSTS_AXHOST_HOSTBROWSER_H_

#include <atomic>
#include <string>

#include "platform/com/comcontrol.h"

namespace platform {

class HostBrowser : public IWebBrowser2 {
 public:
  // With one reference. |url| is UTF-8; a failing browser answers
  // get_LocationURL with E_FAIL.
  static HostBrowser* Create(const std::string& url, bool fail_location);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // IDispatch: no late-bound members.
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, const char16_t* const* names,
                        uint32_t count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, uint16_t flags,
                 DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 uint32_t* arg_error) override;

  HRESULT get_LocationURL(BSTR* url) override;

 private:
  HostBrowser(const std::string& url, bool fail_location);
  ~HostBrowser() override = default;

  std::atomic<uint32_t> refs_{1};
  std::u16string url_;
  bool fail_location_;
};

}  // namespace platform

#endif  // HOSTS_AXHOST_HOSTBROWSER_H_
