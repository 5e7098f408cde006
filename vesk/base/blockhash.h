// Common part of the hashes that work on 64-byte blocks and end with a 64-bit
// message length (MD5, SHA-1): buffering of partial blocks and the padding.
#ifndef VESK_BASE_BLOCKHASH_H_
#define VESK_BASE_BLOCKHASH_H_

#include <cstddef>
#include <cstdint>

#include "vesk/base/messagehash.h"

namespace vesk_base {

class BlockHash : public MessageHash {
 public:
  void Update(const void* buf, size_t len) final;

 protected:
  // |big_endian_length|: how the bit count is written into the last block.
  explicit BlockHash(bool big_endian_length)
      : big_endian_length_(big_endian_length) {}

  // Consumes one full block.
  virtual void Transform(const uint8_t block[64]) = 0;
  // Appends the padding and the length, leaving every block consumed.
  void Pad();
  // Forgets buffered input and the length (the state is the subclass's).
  void ResetBlocks() {
    bit_count_ = 0;
    block_used_ = 0;
  }

 private:
  const bool big_endian_length_;
  uint64_t bit_count_ = 0;
  uint8_t block_[64];
  size_t block_used_ = 0;
};

}  // namespace vesk_base

#endif  // VESK_BASE_BLOCKHASH_H_
