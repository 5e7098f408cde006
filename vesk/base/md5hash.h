// MD5 (RFC 1321).
#ifndef VESK_BASE_MD5HASH_H_
#define VESK_BASE_MD5HASH_H_

#include <cstddef>
#include <cstdint>

#include "vesk/base/blockhash.h"

namespace vesk_base {

// Keeps the running hash as four 32-bit words, which match the 16-byte digest in size, and
// overrides BlockHash's transform for one 64-byte block.
class Md5Hash : public BlockHash {
 public:
  static constexpr size_t kSize = 16;

  Md5Hash();
  size_t DigestLength() const override { return kSize; }
  size_t Final(void* buf, size_t len) override;

 private:
  void Reset();
  void Transform(const uint8_t block[64]) override;

  uint32_t state_[4];
};

}  // namespace vesk_base

#endif  // VESK_BASE_MD5HASH_H_
