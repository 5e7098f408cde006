// Feeds arbitrary text to the virtual audio fixture parser (no file is
// opened: parsing only describes endpoints).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/virtualaudiofixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<platform::VirtualEndpointConfig> endpoints;
  std::string error;
  if (platform::ParseVirtualAudioFixture(text, "fuzz.json", &endpoints,
                                         &error)) {
    if (endpoints.size() > platform::kVirtualAudioMaxEndpoints)
      __builtin_trap();
    for (const platform::VirtualEndpointConfig& e : endpoints) {
      if (e.channels < 1 || e.channels > 2 ||
          e.rate < platform::kVirtualAudioMinRate ||
          e.rate > platform::kVirtualAudioMaxRate)
        __builtin_trap();
    }
  }
  return 0;
}
