// The boolean entropy decoder over one partition. The range (minus one) is
// kept in bits 32..39 of a 64-bit word with ones below, the undecoded bits in
// a 64-bit window whose first bit is bit 39; bytes are loaded four at a time
// while they last. Past the end it decodes zero bits and sets |eof|; it never
// reads outside its bytes.

#ifndef WEBPDEC_BOOL_READER_H_
#define WEBPDEC_BOOL_READER_H_

#include <cstddef>
#include <cstdint>

namespace webpdec {

struct VP8BoolReader {
  const uint8_t* next;
  const uint8_t* end;
  int32_t eof;
  uint64_t range;
  uint64_t value;
  int32_t missing;
};

void VP8InitBoolReader(VP8BoolReader* br, const uint8_t* data, size_t size);
// One decision with |probability| (0..255) out of 256 of a 0.
int VP8GetBit(VP8BoolReader* br, int probability);
// |bits| decisions at 128, most significant first.
uint32_t VP8GetValue(VP8BoolReader* br, int bits);
// A |bits|-bit magnitude, then the sign (1 negative).
int32_t VP8GetSignedValue(VP8BoolReader* br, int bits);

// Renormalisation for a range high word h of at most 126: the shift that
// brings h + 1 into 128..255 and the new high word ((h + 1) << shift) - 1.
// 128 entries each.
extern const uint8_t* const kVP8RangeShift;
extern const uint8_t* const kVP8NewRange;

}  // namespace webpdec

#endif  // WEBPDEC_BOOL_READER_H_
