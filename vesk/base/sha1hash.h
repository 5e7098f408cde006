// SHA-1 (FIPS 180-1).
#ifndef VESK_BASE_SHA1HASH_H_
#define VESK_BASE_SHA1HASH_H_

#include <cstddef>
#include <cstdint>

#include "vesk/base/blockhash.h"

namespace vesk_base {

class Sha1Hash : public BlockHash {
 public:
  static constexpr size_t kSize = 20;

  Sha1Hash();
  size_t DigestLength() const override { return kSize; }
  // Returns 20 after writing the digest, or 0 if len is under 20. Success also resets the state,
  // so the same digest cannot be fetched twice.
  size_t Final(void* buf, size_t len) override;

 private:
  void Reset();
  void Transform(const uint8_t block[64]) override;

  uint32_t state_[5];
};

}  // namespace vesk_base

#endif  // VESK_BASE_SHA1HASH_H_
