#include "vpk/core/vp8_bool_encoder.h"

#include <cstdint>

namespace {

// False, after raising on the writer's record, when writing one more byte
// would reach the end of the space (or leave the address space). A raise
// on a record that is not armed returns here and the byte is dropped.
bool EncoderHasSpace(vp8_bool_encoder* w) {
  uintptr_t at = reinterpret_cast<uintptr_t>(w->buffer) + w->position;
  if (at + 1 < at || at + 1 >= reinterpret_cast<uintptr_t>(w->end)) {
    if (w->error != nullptr) {
      vp8_raise_error(w->error, VPK_STATUS_CORRUPT_FRAME,
                      "Truncated packet or corrupt partition ");
    }
    return false;
  }
  return true;
}

}  // namespace

void vp8_bool_encoder_start(vp8_bool_encoder* w, uint8_t* buffer, uint8_t* end) {
  w->low = 0;
  w->range = 255;
  w->count = -24;
  w->buffer = buffer;
  w->position = 0;
  w->end = end;
}

void vp8_bool_encoder_put_byte(vp8_bool_encoder* w, int shift) {
  const int offset = shift - w->count;
  if ((w->low << (offset - 1)) & 0x80000000u) {
    // Carry into the bytes already written.
    int64_t x = static_cast<int64_t>(w->position) - 1;
    while (x >= 0 && w->buffer[x] == 0xff) {
      w->buffer[x] = 0;
      --x;
    }
    if (x >= 0) {
      ++w->buffer[x];
    }
  }
  if (EncoderHasSpace(w)) {
    w->buffer[w->position++] = static_cast<uint8_t>(w->low >> (24 - offset));
  }
  w->low = (w->low << offset) & 0xffffff;
  const int rest = w->count;
  w->count -= 8;
  w->low <<= rest;
}

void vp8_write_literal(vp8_bool_encoder* w, int value, int bits) {
  for (int bit = bits - 1; bit >= 0; --bit) {
    vp8_write_bool(w, (value >> bit) & 1, 128);
  }
}

void vp8_bool_encoder_stop(vp8_bool_encoder* w) {
  for (int i = 0; i < 32; ++i) {
    vp8_write_bool(w, 0, 128);
  }
}
