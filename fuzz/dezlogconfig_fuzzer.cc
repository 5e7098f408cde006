// The kit's log configuration text (the video log filter of the command
// line and the settings): a refused text keeps the configuration in force.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dez/dezkit.h"

namespace {

int g_dez_fuzz_category = -1;

void DezFuzzLogger(void*, const platform::DezLogRecord* record) {
  if (record->text == nullptr || record->category == nullptr) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::DezLogger* logger = [] {
    auto* l = new platform::DezLogger();
    platform::DezLoggerConstruct(l, DezFuzzLogger, nullptr, platform::DezGetDefaultAllocator());
    platform::DezLogRegisterLogger(l);
    platform::DezLogRegisterCategory(&g_dez_fuzz_category, "DezClient", "fuzz");
    return l;
  }();
  (void)logger;
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::DezLogConfigure("warning");
  const bool before = platform::DezLogIsEnabled(g_dez_fuzz_category, platform::DEZ_LOG_INFO);
  if (!platform::DezLogConfigure(text.c_str())) {
    // Refused: nothing changed.
    if (platform::DezLogIsEnabled(g_dez_fuzz_category, platform::DEZ_LOG_INFO) != before) abort();
  }
  platform::DezLog(g_dez_fuzz_category, platform::DEZ_LOG_ERROR, "%s", text.c_str());
  return 0;
}
