// Whole WebP files through the container walk and the image information.
#include <cstddef>
#include <cstdint>

#include "webpdec/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  webpdec::WebPImageInfo info;
  webpdec::WebPGetFeaturesInternal(data, size, &info, webpdec::kWebPInterfaceVersion);
  webpdec::WebPChunkLayout layout{};
  layout.data = data;
  layout.size = size;
  if (webpdec::ParseChunkLayout(&layout) == webpdec::kWebPOk) {
    // The payload and the alpha chunk lie inside the input.
    if (layout.offset > size || (layout.alpha != nullptr &&
                                 (layout.alpha < data || layout.alpha + layout.alpha_size > data + size))) {
      __builtin_trap();
    }
  }
  return 0;
}
