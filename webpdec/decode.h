// Decoding a whole WebP file into the caller's output buffer.

#ifndef WEBPDEC_DECODE_H_
#define WEBPDEC_DECODE_H_

#include <cstddef>
#include <cstdint>

#include "webpdec/output_stage.h"
#include "webpdec/webp_types.h"

namespace webpdec {

// The image information into |setup->info|, then the image into
// |setup->output| in its colourspace with |setup->options|. On failure a
// private output block is freed; external memory is never freed.
WebPStatus WebPDecode(const uint8_t* data, size_t size, WebPDecodeSetup* setup);
WebPStatus DecodeIntoOutput(const uint8_t* data, size_t size, WebPOutputParams* params);

}  // namespace webpdec

#endif  // WEBPDEC_DECODE_H_
