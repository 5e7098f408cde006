// What the browser sees of the module besides its three entry points: the
// registration record, and the load and unload hooks.
#include "vesk/vernostin/plugin/common/pluginutils.h"

namespace {

// Name=value pairs, NUL-separated, in a section of their own so that an
// installer or a browser can read them without loading the module
// ("readelf -p .vesk_registration libnpveskweb.so").
__attribute__((section(".vesk_registration"), used))
const char kRegistration[] =
    "MIMEType=application/orvanevesk\0"
    "FileExtents=orvanevesk\0"
    "FileOpenName=Orvane voice and video chat\0"
    "ProductName=Orvane Vesk Plugin\0"
    "FileVersion=3.3.3.8675\0"
    "ProductVersion=3.3.3.8675\0"
    "FileDescription=Version 3.3.3.8675\0"
    "CompanyName=Orvane\0"
    "OriginalFilename=libnpveskweb.so";

// The window class of the base library is found from the module's own
// address when it is registered, so no module handle needs keeping here.
__attribute__((constructor)) void OnModuleLoad() {
  ostin::PluginUtils::OnModuleAttach();
}

__attribute__((destructor)) void OnModuleUnload() {
  ostin::PluginUtils::OnModuleDetach();
}

}  // namespace
