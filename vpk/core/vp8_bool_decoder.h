// The boolean entropy decoder of the format with a 64-bit window. Reading
// past the end of its data is not a fault: it then decodes zero bits and
// reports that it ran out.
#ifndef VPK_VP8_BOOL_DECODER_H_
#define VPK_VP8_BOOL_DECODER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vpk/core/vp8_alignment.h"
#include "vpk/core/vp8_tables.h"

// A cache line of its own: row threads read the token partitions side by
// side, and a shared line would pass between their cores at every read.
struct alignas(kVp8CacheLine) vp8_bool_decoder {
  const uint8_t* end = nullptr;
  const uint8_t* next = nullptr;
  uint64_t value = 0;  // the next bits to decode, in its top bits
  int32_t count = 0;   // bits in the window beyond the 8 being decoded
  uint32_t range = 0;  // 128..255 between reads
};

// Bits added to the count once the data is used up.
constexpr int32_t kVp8BoolLotsOfBits = 0x40000000;
constexpr int kVp8BoolWindowBits = 64;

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

// The window's refill on any state with the decoder's fields, called with
// a count below 0: loads whole bytes below the bits left, or marks the data
// used up. With 8 bytes or more left, seven of them go in from one load
// (there are 57..64 bits of room); the bytes beyond the end are never read.
// The data is marked used up by the fill that loads its last byte, as the
// reports of running out require.
template <typename State>
inline void vp8_bool_fill_window(State* d) {
  const size_t bytes_left = static_cast<size_t>(d->end - d->next);
  if (__builtin_expect(bytes_left >= 8 && d->count < 0, 1)) {
    uint64_t bytes;
    memcpy(&bytes, d->next, sizeof(bytes));
    bytes = __builtin_bswap64(bytes) & ~uint64_t{0xff};
    d->value |= bytes >> (d->count + 8);
    d->next += 7;
    d->count += 56;
    return;
  }
  int shift = kVp8BoolWindowBits - 8 - (d->count + 8);
  // Bits still to load, capped: only whether they cover the room matters.
  const int bits_left = bytes_left > 16 ? 128 : static_cast<int>(bytes_left * 8);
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
    d->value |= static_cast<uint64_t>(*d->next) << shift;
    ++d->next;
    shift -= 8;
  }
}

// Whether a window with |count| has consumed bits beyond the data.
inline bool vp8_bool_count_ran_out(int32_t count) {
  return count > kVp8BoolWindowBits && count < kVp8BoolLotsOfBits;
}

// For a range r + 1 of 1..255 held as r: the shift that brings it back to
// 128..255, and the range so normalised, less one. The coders hold the range
// less one, which takes the decrement before the multiply and the increment
// after it off the chain that every bool waits on, and normalise it with one
// load where the shift would wait for the norm.
constexpr std::array<uint8_t, 256> vp8_make_bool_shift_of_range_less1() {
  std::array<uint8_t, 256> table{};
  for (int r = 0; r < 255; ++r) table[r] = vp8_bool_norm[r + 1];
  return table;
}
constexpr std::array<uint8_t, 256> vp8_make_bool_normalised_range_less1() {
  std::array<uint8_t, 256> table{};
  for (int r = 0; r < 255; ++r) {
    table[r] = static_cast<uint8_t>(((r + 1) << vp8_bool_norm[r + 1]) - 1);
  }
  return table;
}
inline constexpr std::array<uint8_t, 256> vp8_bool_shift_of_range_less1 =
    vp8_make_bool_shift_of_range_less1();
inline constexpr std::array<uint8_t, 256> vp8_bool_normalised_range_less1 =
    vp8_make_bool_normalised_range_less1();

// A decoder's state copied for a run of reads within one function, so that
// it stays in registers; store() hands it back. Nothing may read the
// decoder itself in between. The range is held less one.
struct vp8_bool_local {
  explicit vp8_bool_local(const vp8_bool_decoder& d)
      : end(d.end), next(d.next), value(d.value), count(d.count), range_less1(d.range - 1) {}
  void store(vp8_bool_decoder* d) const {
    d->next = next;
    d->value = value;
    d->count = count;
    d->range = range_less1 + 1;
  }
  // One bool at |probability|.
  inline __attribute__((always_inline)) int read(int probability) {
    if (__builtin_expect(count < 0, 0)) {
      vp8_bool_fill_window(this);
    }
    const uint32_t split_less1 = (range_less1 * static_cast<uint32_t>(probability)) >> 8;
    const uint64_t big_split = static_cast<uint64_t>(split_less1 + 1) << (kVp8BoolWindowBits - 8);
    uint32_t next_range;
    int bit;
    if (value >= big_split) {
      next_range = range_less1 - 1 - split_less1;
      value -= big_split;
      bit = 1;
    } else {
      next_range = split_less1;
      bit = 0;
    }
    const int shift = vp8_bool_shift_of_range_less1[next_range];
    range_less1 = vp8_bool_normalised_range_less1[next_range];
    value <<= shift;
    count -= shift;
    return bit;
  }
  // One bool at |probability| without a branch on its value: for bools
  // that follow no pattern (signs), where a mispredicted branch would cost
  // more than the masks. The same result and state as read().
  inline __attribute__((always_inline)) int read_unpredictable(int probability) {
    if (__builtin_expect(count < 0, 0)) {
      vp8_bool_fill_window(this);
    }
    const uint32_t split_less1 = (range_less1 * static_cast<uint32_t>(probability)) >> 8;
    const uint64_t big_split = static_cast<uint64_t>(split_less1 + 1) << (kVp8BoolWindowBits - 8);
    const int bit = value >= big_split ? 1 : 0;
    const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(bit);
    const uint32_t mask32 = static_cast<uint32_t>(mask);
    value -= big_split & mask;
    const uint32_t next_range =
        split_less1 ^ ((split_less1 ^ (range_less1 - 1 - split_less1)) & mask32);
    const int shift = vp8_bool_shift_of_range_less1[next_range];
    range_less1 = vp8_bool_normalised_range_less1[next_range];
    value <<= shift;
    count -= shift;
    return bit;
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
  uint64_t value;
  int32_t count;
  uint32_t range_less1;
};

inline int vp8_bool_read(vp8_bool_decoder* d, int probability) {
  vp8_bool_local local(*d);
  const int bit = local.read(probability);
  local.store(d);
  return bit;
}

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
