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
// Loads bytes while bits are missing (sets |eof| when none are left).
void VP8RefillBoolReader(VP8BoolReader* br);
// |bits| decisions at 128, most significant first.
uint32_t VP8GetValue(VP8BoolReader* br, int bits);
// A |bits|-bit magnitude, then the sign (1 negative).
int32_t VP8GetSignedValue(VP8BoolReader* br, int bits);

// Renormalisation for a range high word h of at most 126: the shift that
// brings h + 1 into 128..255 and the new high word ((h + 1) << shift) - 1.
// 128 entries each.
extern const uint8_t* const kVP8RangeShift;
extern const uint8_t* const kVP8NewRange;

constexpr uint64_t kVP8LowOnes = 0xffffffffu;

// One decision with |probability| (0..255) out of 256 of a 0. Inline: it is
// the innermost step of every parse.
inline int VP8GetBit(VP8BoolReader* br, int probability) {
  if (br->missing > 0) VP8RefillBoolReader(br);
  const uint64_t high = br->range >> 32;
  const uint64_t split =
      (((high * static_cast<uint64_t>(probability)) >> 8) << 32) | kVP8LowOnes;
  int bit;
  if (br->value > split) {
    br->range -= split + 1;
    br->value -= split + 1;
    bit = 1;
  } else {
    br->range = split;
    bit = 0;
  }
  const uint64_t h = br->range >> 32;
  if (h <= 126) {
    const int shift = kVP8RangeShift[h];
    br->range = (uint64_t{kVP8NewRange[h]} << 32) | kVP8LowOnes;
    br->value <<= shift;
    br->missing += shift;
  }
  return bit;
}

}  // namespace webpdec

#endif  // WEBPDEC_BOOL_READER_H_
