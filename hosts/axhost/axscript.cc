#include "hosts/axhost/axscript.h"

#include "vesk/base/stringencode.h"

namespace platform {

namespace {

std::string Text(BSTR text) {
  return vesk_base::ToUtf8(text, SysStringLen(text));
}

ScriptResult Run(IDispatch* object, const char16_t* name, uint16_t flags,
                 DISPPARAMS* params, bool want_result) {
  ScriptResult out;
  DISPID id = DISPID_UNKNOWN;
  const char16_t* names[] = {name};
  out.hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (Failed(out.hr)) return out;
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception = {};
  uint32_t arg_error = 0;
  out.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, params,
                          want_result ? &result : nullptr, &exception,
                          &arg_error);
  if (out.hr == DISP_E_EXCEPTION) {
    out.error = Text(exception.bstrDescription);
    out.source = Text(exception.bstrSource);
  }
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
  if (Succeeded(out.hr) && result.vt == VT_BSTR) out.value = Text(result.bstrVal);
  VariantClear(&result);
  return out;
}

}  // namespace

ScriptResult AxScript::Put(IDispatch* object, const char16_t* name,
                           const VARIANT& value) {
  VARIANT arg;
  VariantInit(&arg);
  VariantCopy(&arg, &value);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&arg, &named, 1, 1};
  ScriptResult out = Run(object, name, DISPATCH_PROPERTYPUT, &params, false);
  VariantClear(&arg);
  return out;
}

ScriptResult AxScript::Call(IDispatch* object, const char16_t* name,
                            const std::string& text) {
  std::u16string wide = vesk_base::ToUtf16(text);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  ScriptResult out = Run(object, name, DISPATCH_METHOD, &params, true);
  VariantClear(&arg);
  return out;
}

ScriptResult AxScript::Get(IDispatch* object, const char16_t* name) {
  DISPPARAMS params = {nullptr, nullptr, 0, 0};
  return Run(object, name, DISPATCH_PROPERTYGET, &params, true);
}

}  // namespace platform
