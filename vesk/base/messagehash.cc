/*
 * Computes digests and HMACs through the MessageHash interface. Overloads that take an algorithm
 * name make a hash, pass it to the overload that takes one, and free it on return. Those given a
 * caller's hash rely on Final to start it over, so one object can serve call after call, but it
 * must hold no pending input when passed in.
 */
#include "vesk/base/messagehash.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "vesk/base/md5hash.h"
#include "vesk/base/sha1hash.h"
#include "vesk/base/stringencode.h"

namespace vesk_base {

namespace {

constexpr size_t kHmacBlockSize = 64;
// Sizes the inner digest buffer; being below the block size, it also ensures that a hashed key
// fits in the padded key.
constexpr size_t kMaxHmacDigestSize = 32;

}  // namespace

MessageHash* CreateMessageHash(const std::string& algorithm) {
  if (algorithm == "md5")
    return new Md5Hash();
  if (algorithm == "sha-1")
    return new Sha1Hash();
  return nullptr;
}

size_t ComputeDigest(MessageHash* hash, const void* input, size_t in_len,
                     void* output, size_t out_len) {
  hash->Update(input, in_len);
  return hash->Final(output, out_len);
}

size_t ComputeDigest(const std::string& algorithm, const void* input,
                     size_t in_len, void* output, size_t out_len) {
  std::unique_ptr<MessageHash> hash(CreateMessageHash(algorithm));
  if (!hash)
    return 0;
  return ComputeDigest(hash.get(), input, in_len, output, out_len);
}

std::string ComputeDigest(MessageHash* hash, const std::string& input) {
  // Exactly the digest length, the least room with which Final succeeds.
  std::unique_ptr<char[]> digest(new char[hash->DigestLength()]);
  ComputeDigest(hash, input.data(), input.size(), digest.get(),
                hash->DigestLength());
  return hex_encode(digest.get(), hash->DigestLength());
}

bool ComputeDigest(const std::string& algorithm, const std::string& input,
                   std::string* output) {
  std::unique_ptr<MessageHash> hash(CreateMessageHash(algorithm));
  if (!hash)
    return false;
  *output = ComputeDigest(hash.get(), input);
  return true;
}

std::string ComputeDigest(const std::string& algorithm,
                          const std::string& input) {
  std::string output;
  ComputeDigest(algorithm, input, &output);
  return output;
}

size_t ComputeHmac(MessageHash* hash, const void* key, size_t key_len,
                   const void* input, size_t in_len, void* output,
                   size_t out_len) {
  const size_t digest_len = hash->DigestLength();
  if (digest_len > kMaxHmacDigestSize)
    return 0;
  // Checked before any Update so that a refused call leaves the caller's
  // hash clean.
  if (out_len < digest_len)
    return 0;

  uint8_t padded_key[kHmacBlockSize] = {};
  // A key of exactly 64 bytes is used as it is. An 80-byte key under SHA-1 becomes its 20-byte
  // digest and 44 zeros.
  if (key_len > kHmacBlockSize) {
    hash->Update(key, key_len);
    hash->Final(padded_key, kHmacBlockSize);
  } else if (key_len > 0) {
    // Skipped for an empty key, whose pointer may be null: memcpy must not get a null pointer even
    // for zero bytes.
    std::memcpy(padded_key, key, key_len);
  }

  uint8_t pad[kHmacBlockSize];
  for (size_t i = 0; i < kHmacBlockSize; ++i)
    pad[i] = padded_key[i] ^ 0x36;
  uint8_t inner[kMaxHmacDigestSize];
  hash->Update(pad, kHmacBlockSize);
  hash->Update(input, in_len);
  // Also resets the hash, so the outer pass below can use the same object.
  hash->Final(inner, digest_len);

  for (size_t i = 0; i < kHmacBlockSize; ++i)
    pad[i] = padded_key[i] ^ 0x5C;
  hash->Update(pad, kHmacBlockSize);
  hash->Update(inner, digest_len);
  return hash->Final(output, out_len);
}

size_t ComputeHmac(const std::string& algorithm, const void* key,
                   size_t key_len, const void* input, size_t in_len,
                   void* output, size_t out_len) {
  std::unique_ptr<MessageHash> hash(CreateMessageHash(algorithm));
  if (!hash)
    return 0;
  return ComputeHmac(hash.get(), key, key_len, input, in_len, output, out_len);
}

}  // namespace vesk_base
