// The file this module was loaded from.
#ifndef VESK_VERNOSTIN_PLUGIN_ACTIVEX_MODULE_MODULEFILE_H_
#define VESK_VERNOSTIN_PLUGIN_ACTIVEX_MODULE_MODULEFILE_H_

#include <string>

namespace ostin {

// The module's absolute path, or "" when the loader cannot tell.
std::string ThisModuleFile();

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_ACTIVEX_MODULE_MODULEFILE_H_
