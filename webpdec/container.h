// The WebP RIFF container: the RIFF header, the extended header, the walk to
// the image chunk and the first bytes of the VP8 and lossless payloads. Each
// step advances |*data| and shrinks |*size| past what it consumed.

#ifndef WEBPDEC_CONTAINER_H_
#define WEBPDEC_CONTAINER_H_

#include <cstddef>
#include <cstdint>

#include "webpdec/webp_types.h"

namespace webpdec {

// A raw bitstream (under 12 bytes or no "RIFF") is ok with |*riff_size| 0;
// "RIFF" without "WEBP" or a size below 12 is a bitstream error.
WebPStatus ParseRiffHeader(const uint8_t** data, size_t* size, uint32_t* riff_size);
// Needs 20 bytes whether or not a "VP8X" chunk is there; its payload must be
// 12 bytes: flags, canvas width and height (outputs may be null).
WebPStatus ParseExtendedHeader(const uint8_t** data, size_t* size, int* found, int32_t* width,
                               int32_t* height, uint32_t* flags);
// After a "VP8X" chunk: skips chunks up to the "VP8 " chunk (left at its
// header), keeping the last "ALPH" payload. Every chunk must lie wholly in the
// input and within |riff_size| (when not 0).
WebPStatus SkipToImageChunk(const uint8_t** data, size_t* size, uint32_t riff_size,
                            const uint8_t** alpha, size_t* alpha_size);
// A "VP8 " or "VP8L" chunk header: |*chunk_size| its payload size, else the
// remaining size of a raw bitstream.
WebPStatus ParseImageChunkHeader(const uint8_t** data, size_t* size, uint32_t riff_size,
                                 size_t* chunk_size, int* lossless);

// Width, height and alpha flag of a file.
WebPStatus ReadBitstreamInfo(const uint8_t* data, size_t size, WebPImageInfo* info);
// Fills |layout| from its data and size.
WebPStatus ParseChunkLayout(WebPChunkLayout* layout);

// 1 when the payload starts a displayable key frame of profile 0..3 whose
// first partition is shorter than |chunk_size|, with its 14-bit sizes.
int Vp8FrameInfo(const uint8_t* data, size_t size, size_t chunk_size, int32_t* width,
                 int32_t* height);
// 1 when the payload starts a lossless header with a valid signature.
int VP8LFrameInfo(const uint8_t* data, size_t size, int32_t* width, int32_t* height);

// Returns 1 and clears |setup| when |version| is 3 and |setup| is not null.
int WebPInitDecoderConfigInternal(WebPDecodeSetup* setup, int version);
// The image information; "not enough data" is reported as a bitstream error.
WebPStatus WebPGetFeaturesInternal(const uint8_t* data, size_t size, WebPImageInfo* info,
                                   int version);

}  // namespace webpdec

#endif  // WEBPDEC_CONTAINER_H_
