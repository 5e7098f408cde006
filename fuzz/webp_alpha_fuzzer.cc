// Alpha chunk payloads: the first four bytes give the plane's width and
// height (each 1 .. 2048, so at most 4 megapixels), the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "webpdec/alpha.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int width = (data[0] | data[1] << 8) % 2048 + 1;
  const int height = (data[2] | data[3] << 8) % 2048 + 1;
  std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
  webpdec::DecodeAlphaPlane(data + 4, static_cast<uint32_t>(size - 4), width, height, width,
                            plane.data());
  return 0;
}
