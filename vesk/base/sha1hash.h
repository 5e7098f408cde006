// SHA-1 (FIPS 180-1).
#ifndef VESK_BASE_SHA1HASH_H_
#define VESK_BASE_SHA1HASH_H_

#include <cstddef>
#include <cstdint>

#include "vesk/base/messagehash.h"

namespace vesk_base {

class Sha1Hash : public MessageHash {
 public:
  static constexpr size_t kSize = 20;

  Sha1Hash();
  size_t DigestLength() const override { return kSize; }
  void Update(const void* buf, size_t len) override;
  size_t Final(void* buf, size_t len) override;

 private:
  void Reset();
  void Transform(const uint8_t block[64]);

  uint32_t state_[5];
  uint64_t bit_count_;
  uint8_t block_[64];
  size_t block_used_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_SHA1HASH_H_
