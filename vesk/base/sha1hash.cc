/*
 * Computes SHA-1 digests one 64-byte block at a time. Transform folds each block into the five
 * words of state_. Final calls Pad, writes those words out and resets, ready for another message.
 */
#include "vesk/base/sha1hash.h"

#include <algorithm>
#include <cstring>

namespace vesk_base {

namespace {

constexpr uint32_t RotateLeft(uint32_t x, int n) {
  // n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
  // value.
  return (x << n) | (x >> (32 - n));
}

}  // namespace

Sha1Hash::Sha1Hash() : BlockHash(true) { Reset(); }

void Sha1Hash::Reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  state_[4] = 0xC3D2E1F0;
  ResetBlocks();
}

void Sha1Hash::Transform(const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i)
    w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3],
           e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = RotateLeft(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

size_t Sha1Hash::Final(void* buf, size_t len) {
  // A buffer that is too short leaves the running hash untouched, so the call can be repeated with
  // a larger one.
  if (len < kSize)
    return 0;
  Pad();
  uint8_t* out = static_cast<uint8_t*>(buf);
  for (int i = 0; i < 5; ++i) {
    // Most significant byte first: a word 0x67452301 is written as 67 45 23 01.
    for (int j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * (3 - j)));
  }
  Reset();
  return kSize;
}

}  // namespace vesk_base
