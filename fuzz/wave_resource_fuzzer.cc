// WAVE resource bytes from pages and servers: false, or samples that all lie
// in the data present after the header, never a crash or a read beyond it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vesk/effects/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk_effects::AudioResource resource("fuzz");
  if (vesk_effects::ParseWaveByteStream(&resource,
                                        std::string(reinterpret_cast<const char*>(data), size))) {
    if (size < 44 || resource.samples.size() * 2 > size - 44 || resource.sampling_frequency == 0) {
      __builtin_trap();
    }
  }
  return 0;
}
