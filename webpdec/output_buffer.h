// The decoder's output buffer: size after crop and scale, allocation of a
// private block when the caller gives no memory, and the checks of strides
// and sizes. Every size is computed in 64 bits; one beyond 32 bits is an
// invalid parameter.

#ifndef WEBPDEC_OUTPUT_BUFFER_H_
#define WEBPDEC_OUTPUT_BUFFER_H_

#include "webpdec/webp_types.h"

namespace webpdec {

// Applies the crop (left and top rounded down to even) and the scale of
// |options| (may be null) to |width| by |height|, sets the buffer's size and
// allocates it.
WebPStatus PrepareOutputBuffer(int width, int height, const WebPDecodeOptions* options,
                               WebPOutputBuffer* buffer);
// A private block for a buffer without external memory, then the checks.
WebPStatus AllocateOutputBuffer(WebPOutputBuffer* buffer);
WebPStatus CheckOutputBuffer(const WebPOutputBuffer* buffer);
// Frees the private block (never external memory) and clears its pointer.
void ReleaseOutputBuffer(WebPOutputBuffer* buffer);

}  // namespace webpdec

#endif  // WEBPDEC_OUTPUT_BUFFER_H_
