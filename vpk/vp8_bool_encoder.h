// The boolean entropy encoder of the format. Before each byte it checks the
// space: a byte that would reach the last byte of the space raises
// "Truncated packet or corrupt partition " (VPK_STATUS_CORRUPT_FRAME) on
// the writer's error record, so the last byte is never written.
#ifndef VPK_VP8_BOOL_ENCODER_H_
#define VPK_VP8_BOOL_ENCODER_H_

#include <array>
#include <cstdint>

#include "vpk/vp8_bool_decoder.h"
#include "vpk/vp8_error.h"

struct vp8_bool_encoder {
  uint32_t low = 0;     // the arithmetic code; its 24-bit window's top byte is next
  uint32_t range = 0;   // 128..255 after each bit
  int count = 0;        // bits to shift before the next byte is complete
  uint8_t* buffer = nullptr;
  uint32_t position = 0;  // bytes written
  uint8_t* end = nullptr;
  vp8_error_info* error = nullptr;  // set by the owner; raised on when full
};

// Starts writing at |buffer|; |end| is one past the space. The error record
// is left as the owner set it.
void vp8_bool_encoder_start(vp8_bool_encoder* w, uint8_t* buffer, uint8_t* end);
// The byte a write completed (the code normalised by |shift| bits, the
// count reached 0 or more): carries, space check, output.
void vp8_bool_encoder_put_byte(vp8_bool_encoder* w, int shift);
// A range of 1..255 brought back to 128..255: |v| << vp8_bool_norm[v], one
// load where the shift would wait for the norm.
constexpr std::array<uint8_t, 256> vp8_make_bool_normalised_range() {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v << vp8_bool_norm[v]);
  return table;
}
inline constexpr std::array<uint8_t, 256> vp8_bool_normalised_range =
    vp8_make_bool_normalised_range();

inline __attribute__((always_inline)) void vp8_write_bool(vp8_bool_encoder* w, int bit,
                                                          int probability) {
  const uint32_t split = 1 + (((w->range - 1) * static_cast<uint32_t>(probability)) >> 8);
  if (bit) {
    w->low += split;
    w->range -= split;
  } else {
    w->range = split;
  }
  const int shift = vp8_bool_norm[w->range];
  w->range = vp8_bool_normalised_range[w->range];
  w->count += shift;
  if (w->count >= 0) {
    vp8_bool_encoder_put_byte(w, shift);
    return;
  }
  w->low <<= shift;
}
// |bits| bits of |value| at probability 128, most significant first.
void vp8_write_literal(vp8_bool_encoder* w, int value, int bits);
// Flushes the code with 32 zero bits at probability 128.
void vp8_bool_encoder_stop(vp8_bool_encoder* w);

#endif  // VPK_VP8_BOOL_ENCODER_H_
