// The site the test host gives the control: it offers the page's browser
// as a service. Its shape can be broken on purpose, to test what the control
// does with a site that cannot name its page.
#ifndef HOSTS_AXHOST_AXSITE_H_
#define HOSTS_AXHOST_AXSITE_H_

#include <atomic>
#include <string>

#include "platform/com/comcontrol.h"

namespace platform {

class AxSite : public IServiceProvider {
 public:
  enum class Shape {
    kNormal,
    kNoServiceProvider,  // QueryInterface(IServiceProvider) fails
    kNoBrowser,          // QueryService for the browser fails
    kLocationFails,      // the browser's get_LocationURL fails
  };

  // With one reference.
  static AxSite* Create(const std::string& url, Shape shape);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT QueryService(REFGUID service, REFIID riid, void** object) override;

  uint32_t references() const { return refs_.load(); }

 private:
  AxSite(const std::string& url, Shape shape);
  ~AxSite() override = default;

  std::atomic<uint32_t> refs_{1};
  std::string url_;
  Shape shape_;
};

}  // namespace platform

#endif  // HOSTS_AXHOST_AXSITE_H_
