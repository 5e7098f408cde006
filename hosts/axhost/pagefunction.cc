/*
 * Implements a reference-counted IDispatch object whose default member can be called. Create hands
 * out the object with a count of one, QueryInterface adds a reference for each pointer it gives,
 * and the Release that brings the count to zero deletes it. An accepted Invoke stores its text in
 * calls_ before on_call_ runs.
 */
#include "hosts/axhost/pagefunction.h"

#include "vesk/base/stringencode.h"

namespace platform {

PageFunction* PageFunction::Create(const std::string& name) {
  return new PageFunction(name);
}

PageFunction::PageFunction(const std::string& name) : name_(name) {}

HRESULT PageFunction::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t PageFunction::AddRef() { return ++refs_; }

uint32_t PageFunction::Release() {
  // The new count is kept in a local because refs_ no longer exists once the object has deleted
  // itself.
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT PageFunction::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT PageFunction::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT PageFunction::GetIDsOfNames(REFIID, const char16_t* const*, uint32_t,
                                    LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}

HRESULT PageFunction::Invoke(DISPID member, REFIID riid, LCID /*lcid*/,
                             uint16_t flags, DISPPARAMS* params,
                             VARIANT* /*result*/, EXCEPINFO* /*exception*/,
                             uint32_t* /*arg_error*/) {
  if (member != DISPID_VALUE || riid != IID_NULL ||
      !(flags & DISPATCH_METHOD) || !params || params->cArgs != 1 ||
      params->cNamedArgs != 0 || !params->rgvarg ||
      params->rgvarg[0].vt != VT_BSTR) {
    ++bad_calls_;
    return DISP_E_BADPARAMCOUNT;
  }
  BSTR text = params->rgvarg[0].bstrVal;
  // SysStringLen gives 0 for a null BSTR and counts past embedded nulls, so the length does not
  // depend on a terminator.
  std::string data = vesk_base::ToUtf8(text, SysStringLen(text));
  calls_.push_back(data);
  if (on_call_) on_call_(data);
  return S_OK;
}

}  // namespace platform
