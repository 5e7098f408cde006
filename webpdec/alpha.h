// The alpha plane of a lossy picture: raw or LZ77-compressed through three
// adaptive symbol tree coders (literals, distances, lengths), then one of
// three prediction filters undone.
//
// Payload: byte 0 bits 0..3 method (0 raw, 1 compressed), bits 4..5 filter
// (0 none, 1 horizontal, 2 vertical, 3 gradient), bits 6..7 zero; byte 1
// zero; then the data.

#ifndef WEBPDEC_ALPHA_H_
#define WEBPDEC_ALPHA_H_

#include <cstdint>

namespace webpdec {

// Decodes |width| x |height| alpha bytes into |output| (rows |stride| apart).
// 1 on success, 0 on any fault (nothing is then promised of |output|).
int DecodeAlphaPlane(const uint8_t* payload, uint32_t size, int width, int height, int stride,
                     uint8_t* output);

// Undoes a prediction filter over a plane: every value is the stored byte
// plus its prediction (left, above, or the clamped gradient), modulo 256.
using UnfilterFn = void (*)(const uint8_t* input, int width, int height, int bytes_per_pixel,
                            int stride, uint8_t* output);
void HorizontalUnfilter(const uint8_t* input, int width, int height, int bytes_per_pixel,
                        int stride, uint8_t* output);
void VerticalUnfilter(const uint8_t* input, int width, int height, int bytes_per_pixel,
                      int stride, uint8_t* output);
void GradientUnfilter(const uint8_t* input, int width, int height, int bytes_per_pixel,
                      int stride, uint8_t* output);
// By filter number; entry 0 is empty.
extern const UnfilterFn kUnfilters[4];

}  // namespace webpdec

#endif  // WEBPDEC_ALPHA_H_
