// The values file of a registry key: the input framed with a sound magic
// and checksum (so that the lengths and sizes inside are what is tried),
// and the input as it stands.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  platform::RegistryValuesFileCount(platform::RegistryValuesFileFrame(input));
  platform::RegistryValuesFileCount(input);
  return 0;
}
