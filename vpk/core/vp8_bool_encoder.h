// The boolean entropy encoder of the format. Before each byte it checks the
// space: a byte that would reach the last byte of the space raises
// "Truncated packet or corrupt partition " (VPK_STATUS_CORRUPT_FRAME) on
// the writer's error record, so the last byte is never written.
#ifndef VPK_VP8_BOOL_ENCODER_H_
#define VPK_VP8_BOOL_ENCODER_H_

#include <cstdint>

#include "vpk/core/vp8_bool_decoder.h"
#include "vpk/core/vp8_error.h"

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
// A writer's code, range and count copied for a run of writes within one
// function, so that they live in registers: kept in the writer, each bit
// would wait for the last bit's stores to be read back. The code and count
// go back to the writer only around a completed byte and at store();
// nothing may write through the writer itself in between. The range is
// held less one, normalised from the tables the decoder uses.
class vp8_bool_encoder_local {
 public:
  explicit vp8_bool_encoder_local(vp8_bool_encoder* w)
      : w_(w), low_(w->low), range_less1_(w->range - 1), count_(w->count) {}
  void store() const {
    w_->low = low_;
    w_->range = range_less1_ + 1;
    w_->count = count_;
  }
  inline __attribute__((always_inline)) void put(int bit, int probability) {
    const uint32_t split_less1 = (range_less1_ * static_cast<uint32_t>(probability)) >> 8;
    const uint32_t right = range_less1_ - 1 - split_less1;
    // The bit selects rather than branches: a mispredicted branch costs
    // more than both sides' arithmetic.
    low_ += (split_less1 + 1) & (0u - static_cast<uint32_t>(bit != 0));
    const uint32_t next = bit ? right : split_less1;
    const int shift = vp8_bool_shift_of_range_less1[next];
    range_less1_ = vp8_bool_normalised_range_less1[next];
    count_ += shift;
    if (count_ >= 0) {
      w_->low = low_;
      w_->count = count_;
      vp8_bool_encoder_put_byte(w_, shift);
      low_ = w_->low;
      count_ = w_->count;
      return;
    }
    low_ <<= shift;
  }
  // The branches of |path| (a path with |length|, the probability index
  // |node[k]| of branch k and the branch taken in bit k of |bits|) with
  // the node probabilities |probs|.
  template <typename Path>
  inline __attribute__((always_inline)) void put_path(const Path& path, const uint8_t* probs) {
    for (int k = 0; k < path.length; ++k) put((path.bits >> k) & 1, probs[path.node[k]]);
  }

 private:
  vp8_bool_encoder* w_;
  uint32_t low_;
  uint32_t range_less1_;
  int count_;
};

inline __attribute__((always_inline)) void vp8_write_bool(vp8_bool_encoder* w, int bit,
                                                          int probability) {
  vp8_bool_encoder_local local(w);
  local.put(bit, probability);
  local.store();
}
// |bits| bits of |value| at probability 128, most significant first.
void vp8_write_literal(vp8_bool_encoder* w, int value, int bits);
// Flushes the code with 32 zero bits at probability 128.
void vp8_bool_encoder_stop(vp8_bool_encoder* w);

#endif  // VPK_VP8_BOOL_ENCODER_H_
