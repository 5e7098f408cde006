// The boolean entropy decoder of the format with a 32-bit window. Reading
// past the end of its data is not a fault: it then decodes zero bits and
// reports that it ran out.
#ifndef VPK_VP8_BOOL_DECODER_H_
#define VPK_VP8_BOOL_DECODER_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "vpk/vp8_alignment.h"
#include "vpk/vp8_tables.h"

// A cache line of its own: row threads read the token partitions side by
// side, and a shared line would pass between their cores at every read.
struct alignas(kVp8CacheLine) vp8_bool_decoder {
  const uint8_t* end = nullptr;
  const uint8_t* next = nullptr;
  uint32_t value = 0;  // the next bits to decode, in its top bits
  int32_t count = 0;   // bits in the window beyond the 8 being decoded
  uint32_t range = 0;  // 128..255 between reads
};

// Bits added to the count once the data is used up.
constexpr int32_t kVp8BoolLotsOfBits = 0x40000000;

// Number of left shifts that bring a range of 1..255 back to 128..255; the
// boolean encoder normalises with the same table.
constexpr std::array<uint8_t, 256> vp8_make_bool_norm() {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    int shift = 0;
    while (shift < 7 && (v << shift) < 128) {
      ++shift;
    }
    table[v] = static_cast<uint8_t>(shift);
  }
  return table;
}
inline constexpr std::array<uint8_t, 256> vp8_bool_norm = vp8_make_bool_norm();

// 0, or 1 when |size| is not 0 and |data| is missing.
int vp8_bool_decoder_start(vp8_bool_decoder* d, const uint8_t* data, size_t size);
void vp8_bool_decoder_fill(vp8_bool_decoder* d);

inline int vp8_bool_read(vp8_bool_decoder* d, int probability) {
  if (d->count < 0) {
    vp8_bool_decoder_fill(d);
  }
  uint32_t split = 1 + (((d->range - 1) * static_cast<uint32_t>(probability)) >> 8);
  uint32_t big_split = split << 24;
  int bit;
  if (d->value >= big_split) {
    d->range -= split;
    d->value -= big_split;
    bit = 1;
  } else {
    d->range = split;
    bit = 0;
  }
  int shift = vp8_bool_norm[d->range];
  d->range <<= shift;
  d->value <<= shift;
  d->count -= shift;
  return bit;
}

// |bits| reads at probability 128, most significant first.
int vp8_bool_read_literal(int bits, vp8_bool_decoder* d);
// Follows |tree| from node 0 to a leaf and returns the leaf's value.
int vp8_bool_read_tree(vp8_bool_decoder* d, const vp8_tree_index* tree,
                       const uint8_t* probabilities);
// True once bits beyond the data have been consumed.
bool vp8_bool_ran_out(const vp8_bool_decoder* d);

#endif  // VPK_VP8_BOOL_DECODER_H_
