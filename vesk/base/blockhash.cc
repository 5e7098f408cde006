/*
 * Cuts a message of any length into 64-byte blocks for the subclass's Transform, carrying a
 * partial block over between Update calls; Pad ends the message through the same Update.
 */
#include "vesk/base/blockhash.h"

#include <algorithm>
#include <cstring>

namespace vesk_base {

void BlockHash::Update(const void* buf, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  bit_count_ += static_cast<uint64_t>(len) * 8;
  while (len > 0) {
    const size_t n = std::min(len, sizeof(block_) - block_used_);
    std::memcpy(block_ + block_used_, p, n);
    block_used_ += n;
    p += n;
    len -= n;
    if (block_used_ == sizeof(block_)) {
      Transform(block_);
      block_used_ = 0;
    }
  }
}

void BlockHash::Pad() {
  // A 1 bit, zeros up to 56 bytes mod 64, then the bit count.
  const uint64_t bits = bit_count_;
  uint8_t pad[72] = {0x80};
  // With 3 bytes buffered, 53 of padding and 8 of length fill one block; with 60 buffered, 60 and
  // 8 run on to the end of a second.
  const size_t pad_len =
      block_used_ < 56 ? 56 - block_used_ : 120 - block_used_;
  for (int i = 0; i < 8; ++i) {
    const int shift = big_endian_length_ ? 8 * (7 - i) : 8 * i;
    pad[pad_len + i] = static_cast<uint8_t>(bits >> shift);
  }
  // The bit count was copied beforehand, since this call adds the padding to bit_count_.
  Update(pad, pad_len + 8);
}

}  // namespace vesk_base
