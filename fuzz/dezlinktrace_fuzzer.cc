// Link emulator rate traces: a refused trace explains itself; an accepted
// one has steps in time order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dez/dezlink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::DezLinkStep steps[16];
  size_t count = 0;
  std::string error;
  if (!platform::DezLinkParseTraceSteps(text, steps, 16, &count, &error)) {
    if (error.empty()) abort();
    return 0;
  }
  if (count == 0 || count > 16) abort();
  for (size_t i = 1; i < count; ++i) {
    if (steps[i].at_ms < steps[i - 1].at_ms) abort();
  }
  return 0;
}
