// The row-output interface between the decoders and the output stage.

#ifndef WEBPDEC_VP8_IO_H_
#define WEBPDEC_VP8_IO_H_

#include <cstddef>
#include <cstdint>

#include "webpdec/webp_types.h"

namespace webpdec {

struct VP8Io {
  int32_t width, height;  // of the picture, never changed by crop or scale
  int32_t row_start;      // of the rows handed over, from the crop top
  int32_t window_width, window_height;
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int32_t y_stride, uv_stride;
  void* owner;
  int (*put)(const VP8Io* io);
  int (*setup)(VP8Io* io);
  void (*teardown)(const VP8Io* io);
  int32_t smooth_chroma;
  size_t data_size;
  const uint8_t* data;
  int32_t skip_loop_filter;
  int32_t use_cropping;
  int32_t crop_left, crop_right, crop_top, crop_bottom;
  int32_t use_scaling;
  int32_t scaled_width, scaled_height;
  const uint8_t* alpha;
};

// Clears |io|; 0 (nothing touched) for a version other than 3 or null.
inline int VP8InitIo(VP8Io* io, int version) {
  if (io == nullptr || version != kWebPInterfaceVersion) return 0;
  *io = VP8Io{};
  return 1;
}

}  // namespace webpdec

#endif  // WEBPDEC_VP8_IO_H_
