// The device part of a virtual audio fixture: endpoints with their states,
// masks, volume ranges and formats, and the default endpoints.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/coreaudiofixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<platform::CoreAudioEndpoint> endpoints;
  platform::CoreAudioDefaults defaults;
  std::string error;
  platform::ParseCoreAudioFixture(text, "fuzz", &endpoints, &defaults, &error);
  return 0;
}
