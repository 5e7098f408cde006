// The output stage behind the row-output interface: the options applied to
// the io, and the setup, put and teardown that write finished rows into the
// output buffer as YUV planes or packed RGB (point sampled, smoothed or
// rescaled), with the alpha rows.

#ifndef WEBPDEC_OUTPUT_STAGE_H_
#define WEBPDEC_OUTPUT_STAGE_H_

#include <cstdint>

#include "webpdec/row_rescaler.h"
#include "webpdec/vp8_io.h"
#include "webpdec/webp_types.h"

namespace webpdec {

struct WebPOutputParams;
using RowEmitterFn = int (*)(const VP8Io* io, WebPOutputParams* p);

struct WebPOutputParams {
  WebPOutputBuffer* output;
  uint8_t *carry_y, *carry_u, *carry_v;
  int32_t last_y;  // rows emitted so far
  const WebPDecodeOptions* options;
  RowRescaler scaler_y, scaler_u, scaler_v, scaler_a;
  uint8_t* memory;
  RowEmitterFn emit;
  RowEmitterFn emit_alpha;
  int32_t has_alpha;  // the image carries an alpha plane
};

// Crop window (left and top rounded down to even when |lossy|), scaling,
// filter bypass and chroma smoothing from |options| (may be null) into |io|,
// whose size is the picture's; 0 when the window or the scaled size is
// refused.
int ApplyOutputOptions(VP8Io* io, const WebPDecodeOptions* options, int lossy);

// The operations plugged into the io, with the params as its owner.
int OutputSetup(VP8Io* io);
int OutputPut(const VP8Io* io);
void OutputTeardown(const VP8Io* io);

}  // namespace webpdec

#endif  // WEBPDEC_OUTPUT_STAGE_H_
