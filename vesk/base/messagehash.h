// Message digests by algorithm name, in raw and hexadecimal form, and HMAC.
#ifndef VESK_BASE_MESSAGEHASH_H_
#define VESK_BASE_MESSAGEHASH_H_

#include <cstddef>
#include <string>

namespace vesk_base {

class MessageHash {
 public:
  virtual ~MessageHash() = default;
  // Bytes of output.
  virtual size_t DigestLength() const = 0;
  virtual void Update(const void* buf, size_t len) = 0;
  // Writes the digest and starts the hash over; returns DigestLength(). With
  // less room than that returns 0 and leaves the hash as it was.
  virtual size_t Final(void* buf, size_t len) = 0;
};

// "md5" or "sha-1" (exact); null for any other name. The caller owns it.
MessageHash* CreateMessageHash(const std::string& algorithm);

// Update, then Final; returns what Final returns.
size_t ComputeDigest(MessageHash* hash, const void* input, size_t in_len,
                     void* output, size_t out_len);
// The same with a hash made for the call; 0 for an unknown name.
size_t ComputeDigest(const std::string& algorithm, const void* input,
                     size_t in_len, void* output, size_t out_len);
// The digest as lower-case hexadecimal text.
std::string ComputeDigest(MessageHash* hash, const std::string& input);
// False for an unknown name.
bool ComputeDigest(const std::string& algorithm, const std::string& input,
                   std::string* output);
// Empty for an unknown name.
std::string ComputeDigest(const std::string& algorithm,
                          const std::string& input);

// HMAC (64-byte block) of |input| under |key|; returns the bytes written:
// the digest length, or 0 when the hash's digest is longer than 32 bytes or
// |output| has too little room.
size_t ComputeHmac(MessageHash* hash, const void* key, size_t key_len,
                   const void* input, size_t in_len, void* output,
                   size_t out_len);
// The same with a hash made for the call; 0 for an unknown name.
size_t ComputeHmac(const std::string& algorithm, const void* key,
                   size_t key_len, const void* input, size_t in_len,
                   void* output, size_t out_len);

}  // namespace vesk_base

#endif  // VESK_BASE_MESSAGEHASH_H_
