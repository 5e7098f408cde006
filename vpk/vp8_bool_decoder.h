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
constexpr int kVp8BoolWindowBits = 32;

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

// The window's refill on any state with the decoder's fields: loads whole
// bytes below the bits left, or marks the data used up.
template <typename State>
inline void vp8_bool_fill_window(State* d) {
  int shift = kVp8BoolWindowBits - 8 - (d->count + 8);
  const size_t bytes_left = static_cast<size_t>(d->end - d->next);
  // Bits still to load, capped: only whether they cover the room matters.
  const int bits_left = bytes_left > 8 ? 64 : static_cast<int>(bytes_left * 8);
  const int x = shift + 8 - bits_left;
  int loop_end = 0;
  if (x >= 0) {
    d->count += kVp8BoolLotsOfBits;
    loop_end = x;
    if (bits_left == 0) {
      return;
    }
  }
  while (shift >= loop_end) {
    d->count += 8;
    d->value |= static_cast<uint32_t>(*d->next) << shift;
    ++d->next;
    shift -= 8;
  }
}

// Whether a window with |count| has consumed bits beyond the data.
inline bool vp8_bool_count_ran_out(int32_t count) {
  return count > kVp8BoolWindowBits && count < kVp8BoolLotsOfBits;
}

// One bool at |probability| from a window that holds at least 8 bits.
template <typename State>
inline __attribute__((always_inline)) int vp8_bool_take(State* d, int probability) {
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

inline int vp8_bool_read(vp8_bool_decoder* d, int probability) {
  if (d->count < 0) {
    vp8_bool_decoder_fill(d);
  }
  return vp8_bool_take(d, probability);
}

// A decoder's state copied for a run of reads within one function, so that
// it stays in registers; store() hands it back. Nothing may read the
// decoder itself in between.
struct vp8_bool_local {
  explicit vp8_bool_local(const vp8_bool_decoder& d)
      : end(d.end), next(d.next), value(d.value), count(d.count), range(d.range) {}
  void store(vp8_bool_decoder* d) const {
    d->next = next;
    d->value = value;
    d->count = count;
    d->range = range;
  }
  inline __attribute__((always_inline)) int read(int probability) {
    if (__builtin_expect(count < 0, 0)) {
      vp8_bool_fill_window(this);
    }
    return vp8_bool_take(this, probability);
  }
  // |bits| at probability 128, most significant first.
  int read_literal(int bits) {
    int v = 0;
    for (int bit = bits - 1; bit >= 0; --bit) {
      v |= read(128) << bit;
    }
    return v;
  }
  // The leaf of |tree| from node 0.
  int read_tree(const vp8_tree_index* tree, const uint8_t* probabilities) {
    int i = 0;
    while ((i = tree[i + read(probabilities[i >> 1])]) > 0) {
    }
    return -i;
  }
  bool ran_out() const { return vp8_bool_count_ran_out(count); }

  const uint8_t* end;
  const uint8_t* next;
  uint32_t value;
  int32_t count;
  uint32_t range;
};

// |bits| reads at probability 128, most significant first.
int vp8_bool_read_literal(int bits, vp8_bool_decoder* d);
// Follows |tree| from node 0 to a leaf and returns the leaf's value.
int vp8_bool_read_tree(vp8_bool_decoder* d, const vp8_tree_index* tree,
                       const uint8_t* probabilities);
// True once bits beyond the data have been consumed.
inline bool vp8_bool_ran_out(const vp8_bool_decoder* d) {
  return vp8_bool_count_ran_out(d->count);
}

#endif  // VPK_VP8_BOOL_DECODER_H_
