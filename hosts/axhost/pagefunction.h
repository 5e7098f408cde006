// A function object of the test host's page, as a script hands it to the
// control: each call is recorded with the text of its one argument.
#ifndef HOSTS_AXHOST_PAGEFUNCTION_H_
#define HOSTS_AXHOST_PAGEFUNCTION_H_

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/comauto.h"

namespace platform {

class PageFunction : public IDispatch {
 public:
  // With one reference.
  static PageFunction* Create(const std::string& name);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, const char16_t* const* names,
                        uint32_t count, LCID lcid, DISPID* ids) override;
  // A call of the function itself (DISPID_VALUE, DISPATCH_METHOD, one
  // string argument) is recorded and answered S_OK; any other shape is
  // counted in bad_calls() and refused.
  HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, uint16_t flags,
                 DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 uint32_t* arg_error) override;

  // Runs after each recorded call, with its text (the page's script).
  void set_on_call(std::function<void(const std::string&)> on_call) {
    on_call_ = std::move(on_call);
  }

  const std::string& name() const { return name_; }
  const std::vector<std::string>& calls() const { return calls_; }
  int bad_calls() const { return bad_calls_; }
  uint32_t references() const { return refs_.load(); }

 private:
  explicit PageFunction(const std::string& name);
  ~PageFunction() override = default;

  std::atomic<uint32_t> refs_{1};
  std::string name_;
  std::vector<std::string> calls_;
  int bad_calls_ = 0;
  std::function<void(const std::string&)> on_call_;
};

}  // namespace platform

#endif  // HOSTS_AXHOST_PAGEFUNCTION_H_
