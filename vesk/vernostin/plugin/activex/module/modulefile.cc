// Kept apart from the COM code: the window layer's header and the registry's
// declare error constants of the same names.
#include "vesk/vernostin/plugin/activex/module/modulefile.h"

#include "platform/desktop/msgwin.h"
#include "platform/versionrecord.h"

namespace ostin {

std::string ThisModuleFile() {
  platform::HMODULE module = nullptr;
  if (!platform::GetModuleHandleEx(
          platform::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
              platform::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<const void*>(&ThisModuleFile), &module) ||
      !module) {
    return std::string();
  }
  std::string path;
  if (!platform::GetModuleFileName(module, &path)) return std::string();
  return path;
}

}  // namespace ostin
