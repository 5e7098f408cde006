// Whole WebP files through the decoder and the output stage. The first four
// bytes choose the output: colourspace, then flags (crop, scale, filter
// bypass, point sampling) and two bytes for the crop and scale sizes.
// Pictures above 4 megapixels are skipped, as the callers bound them.
#include <cstddef>
#include <cstdint>

#include "webpdec/container.h"
#include "webpdec/decode.h"
#include "webpdec/output_buffer.h"

namespace {

constexpr int64_t kMaxPixels = 4 << 20;

bool Bounded(const uint8_t* data, size_t size) {
  webpdec::WebPImageInfo info;
  if (webpdec::WebPGetFeaturesInternal(data, size, &info, webpdec::kWebPInterfaceVersion) !=
      webpdec::kWebPOk) {
    return true;  // refused before anything is sized
  }
  if (int64_t{info.width} * info.height > kMaxPixels) return false;
  webpdec::WebPChunkLayout layout{};
  layout.data = data;
  layout.size = size;
  if (webpdec::ParseChunkLayout(&layout) != webpdec::kWebPOk) return true;
  const uint8_t* payload = data + layout.offset;
  const size_t left = size - layout.offset;
  if (left >= 10) {
    const int64_t w = (payload[6] | payload[7] << 8) & 0x3fff;
    const int64_t h = (payload[8] | payload[9] << 8) & 0x3fff;
    if (w * h > kMaxPixels) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t cs = data[0], flags = data[1], a = data[2], b = data[3];
  data += 4;
  size -= 4;
  if (!Bounded(data, size)) return 0;
  webpdec::WebPDecodeSetup setup;
  webpdec::WebPInitDecoderConfigInternal(&setup, webpdec::kWebPInterfaceVersion);
  setup.output.colourspace = cs % 10;  // 9 is refused
  webpdec::WebPDecodeOptions& o = setup.options;
  o.use_cropping = flags & 1;
  o.crop_left = a & 15;
  o.crop_top = a >> 4;
  o.crop_width = 1 + (b & 63);
  o.crop_height = 1 + (b >> 2);
  o.use_scaling = (flags >> 1) & 1;
  o.scaled_width = 1 + a;
  o.scaled_height = 1 + b;
  o.bypass_filtering = (flags >> 2) & 1;
  o.no_fancy_upsampling = (flags >> 3) & 1;
  if (webpdec::WebPDecode(data, size, &setup) == webpdec::kWebPOk) {
    webpdec::ReleaseOutputBuffer(&setup.output);
  } else if (setup.output.private_memory != nullptr) {
    __builtin_trap();  // a failure frees the private block
  }
  return 0;
}
