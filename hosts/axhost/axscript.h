// Script access to a control the way a page's script engine does it: the
// member is found by name, called through Invoke, and a failure with
// DISP_E_EXCEPTION becomes the exception text.
#ifndef HOSTS_AXHOST_AXSCRIPT_H_
#define HOSTS_AXHOST_AXSCRIPT_H_

#include <string>

#include "platform/com/comauto.h"

namespace platform {

struct ScriptResult {
  HRESULT hr = S_OK;
  std::string error;   // the exception's description (UTF-8)
  std::string source;  // the exception's source
  std::string value;   // a string result (UTF-8)
};

class AxScript {
 public:
  AxScript() = delete;

  // object.name = value
  static ScriptResult Put(IDispatch* object, const char16_t* name,
                          const VARIANT& value);
  // object.name(text)
  static ScriptResult Call(IDispatch* object, const char16_t* name,
                           const std::string& text);
  // object.name, expected to be a string
  static ScriptResult Get(IDispatch* object, const char16_t* name);
};

}  // namespace platform

#endif  // HOSTS_AXHOST_AXSCRIPT_H_
