// MD5 (RFC 1321).
#ifndef VESK_BASE_MD5HASH_H_
#define VESK_BASE_MD5HASH_H_

#include <cstddef>
#include <cstdint>

#include "vesk/base/messagehash.h"

namespace vesk_base {

class Md5Hash : public MessageHash {
 public:
  static constexpr size_t kSize = 16;

  Md5Hash();
  size_t DigestLength() const override { return kSize; }
  void Update(const void* buf, size_t len) override;
  size_t Final(void* buf, size_t len) override;

 private:
  void Reset();
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t bit_count_;
  uint8_t block_[64];
  size_t block_used_;
};

}  // namespace vesk_base

#endif  // VESK_BASE_MD5HASH_H_
