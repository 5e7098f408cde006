#include "morva/audio_codecs/g711/g711.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/g711/pcm16b.h"

namespace {

// The companding laws written from their segment tables: eight segments per
// sign, sixteen equal steps per segment, each code standing for the middle of
// its step. A-law codes have their even bits inverted (XOR 0x55), µ-law codes
// their segment and step bits (XOR 0x7F); in both the top bit of the code is
// 1 for non-negative samples.
struct Segment {
  int start;  // first magnitude of the segment
  int step;   // width of each of its 16 steps
};

Segment ALawSegment(int s) {
  return s == 0 ? Segment{0, 16} : Segment{128 << s, 8 << s};
}

// µ-law works on the magnitude plus a bias of 132.
Segment MuLawSegment(int s) { return Segment{128 << s, 8 << s}; }

// Magnitude of a 16-bit sample on the quantiser's scale: x for x >= 0 and
// -x - 1 otherwise (the codes are symmetric around -0.5).
int Magnitude(int x) { return x >= 0 ? x : -x - 1; }

uint8_t ReferenceALaw(int x) {
  const int m = Magnitude(x);
  int s = 7;
  while (s > 0 && m < ALawSegment(s).start) --s;
  int q = (m - ALawSegment(s).start) / ALawSegment(s).step;
  if (q > 15) q = 15;
  const int sign = x >= 0 ? 0x80 : 0;
  return static_cast<uint8_t>((sign | (s << 4) | q) ^ 0x55);
}

uint8_t ReferenceMuLaw(int x) {
  const int b = Magnitude(x) + 132;
  int s = 7;
  while (s > 0 && b < MuLawSegment(s).start) --s;
  int q = (b - MuLawSegment(s).start) / MuLawSegment(s).step;
  if (q > 15) q = 15;  // beyond the last step: the largest code
  const int sign = x >= 0 ? 0x80 : 0;
  return static_cast<uint8_t>((sign | (s << 4) | q) ^ 0x7F);
}

int ReferenceALawValue(uint8_t code) {
  const int v = code ^ 0x55;
  const Segment seg = ALawSegment((v >> 4) & 7);
  const int mid = seg.start + (v & 15) * seg.step + seg.step / 2;
  return (v & 0x80) ? mid : -mid;
}

int ReferenceMuLawValue(uint8_t code) {
  const int v = code ^ 0x7F;
  const Segment seg = MuLawSegment((v >> 4) & 7);
  const int mid = seg.start + (v & 15) * seg.step + seg.step / 2 - 132;
  return (v & 0x80) ? mid : -mid;
}

TEST(G711Test, EveryInt16EncodesByTheSegmentTables) {
  for (int x = -32768; x <= 32767; ++x) {
    ASSERT_EQ(MorvaG711_LinearToALaw(static_cast<int16_t>(x)), ReferenceALaw(x))
        << x;
    ASSERT_EQ(MorvaG711_LinearToMuLaw(static_cast<int16_t>(x)),
              ReferenceMuLaw(x))
        << x;
  }
}

TEST(G711Test, EveryCodeDecodesToTheMiddleOfItsStep) {
  int max_a = 0, max_u = 0;
  for (int code = 0; code < 256; ++code) {
    const int a = MorvaG711_ALawToLinear(static_cast<uint8_t>(code));
    const int u = MorvaG711_MuLawToLinear(static_cast<uint8_t>(code));
    ASSERT_EQ(a, ReferenceALawValue(static_cast<uint8_t>(code))) << code;
    ASSERT_EQ(u, ReferenceMuLawValue(static_cast<uint8_t>(code))) << code;
    max_a = std::max(max_a, std::abs(a));
    max_u = std::max(max_u, std::abs(u));
  }
  EXPECT_EQ(max_a, 32256);
  EXPECT_EQ(max_u, 32124);
}

TEST(G711Test, KnownValues) {
  struct Case {
    int16_t sample;
    uint8_t alaw;
    uint8_t mulaw;
  } cases[] = {{0, 0xD5, 0xFF}, {-1, 0x55, 0x7F}, {32767, 0xAA, 0x80},
               {-32768, 0x2A, 0x00}};
  for (const Case& c : cases) {
    EXPECT_EQ(MorvaG711_LinearToALaw(c.sample), c.alaw) << c.sample;
    EXPECT_EQ(MorvaG711_LinearToMuLaw(c.sample), c.mulaw) << c.sample;
  }
  EXPECT_EQ(MorvaG711_ALawToLinear(0xD5), 8);
  EXPECT_EQ(MorvaG711_MuLawToLinear(0xFF), 0);
}

TEST(G711Test, TopBitIndex) {
  EXPECT_EQ(MorvaG711_TopBitIndex(0), -1);
  for (int bit = 0; bit < 32; ++bit) {
    EXPECT_EQ(MorvaG711_TopBitIndex(1u << bit), bit);
    EXPECT_EQ(MorvaG711_TopBitIndex((1u << bit) | ((1u << bit) - 1)), bit);
  }
}

// Codes lie in the words in sequence: low byte first. An odd count of codes
// uses only the low byte of the last word; nothing beyond the count changes.
TEST(G711Test, WordsCarryCodesLowByteFirst) {
  const int16_t speech[3] = {0, -1, 32767};
  int16_t words[3] = {0x1111, 0x2222, 0x3333};
  ASSERT_EQ(MorvaG711_EncodeALaw(nullptr, speech, 3, words), 3);
  EXPECT_EQ(static_cast<uint16_t>(words[0]), 0x55D5);
  EXPECT_EQ(static_cast<uint16_t>(words[1]) & 0xFF, 0xAA);
  EXPECT_EQ(words[2], 0x3333);

  int16_t out[4] = {7, 7, 7, 7};
  int16_t type = 0;
  words[1] = static_cast<int16_t>(0xEE00 | 0xAA);  // high byte is not a code
  ASSERT_EQ(MorvaG711_DecodeALaw(nullptr, words, 3, out, &type), 3);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(out[0], MorvaG711_ALawToLinear(0xD5));
  EXPECT_EQ(out[1], MorvaG711_ALawToLinear(0x55));
  EXPECT_EQ(out[2], MorvaG711_ALawToLinear(0xAA));
  EXPECT_EQ(out[3], 7);

  int16_t mu_words[2] = {0, 0};
  ASSERT_EQ(MorvaG711_EncodeMuLaw(nullptr, speech, 3, mu_words), 3);
  uint8_t bytes[4];
  std::memcpy(bytes, mu_words, 4);
  // On this little-endian machine the codes are one byte each, in order.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0x7F);
  EXPECT_EQ(bytes[2], 0x80);
  ASSERT_EQ(MorvaG711_DecodeMuLaw(nullptr, mu_words, 3, out, &type), 3);
  EXPECT_EQ(out[0], 0);
}

TEST(G711Test, CountsZeroAndNegative) {
  const int16_t speech[2] = {100, 200};
  int16_t words[2] = {0x1234, 0x1234};
  int16_t out[2] = {5, 5};
  int16_t type = 0;
  using Encode = int16_t (*)(void*, const int16_t*, int16_t, int16_t*);
  using Decode = int16_t (*)(void*, const int16_t*, int16_t, int16_t*, int16_t*);
  for (Encode encode : {MorvaG711_EncodeALaw, MorvaG711_EncodeMuLaw}) {
    EXPECT_EQ(encode(nullptr, speech, 0, words), 0);
    EXPECT_EQ(encode(nullptr, speech, -1, words), -1);
    EXPECT_EQ(words[0], 0x1234);
  }
  for (Decode decode : {MorvaG711_DecodeALaw, MorvaG711_DecodeMuLaw}) {
    EXPECT_EQ(decode(nullptr, words, 0, out, &type), 0);
    EXPECT_EQ(decode(nullptr, words, -1, out, &type), -1);
    EXPECT_EQ(out[0], 5);
  }
}

TEST(Pcm16bTest, NetworkByteOrderAndOddLength) {
  const int16_t speech[3] = {0x1234, -2, 0};
  uint8_t bytes[7];
  std::memset(bytes, 0x77, sizeof(bytes));
  ASSERT_EQ(MorvaPcm16b_Encode(speech, 3, bytes), 6);
  const uint8_t expected[7] = {0x12, 0x34, 0xFF, 0xFE, 0x00, 0x00, 0x77};
  EXPECT_EQ(std::memcmp(bytes, expected, 7), 0);

  int16_t out[3] = {9, 9, 9};
  int16_t type = 0;
  ASSERT_EQ(MorvaPcm16b_Decode(nullptr, bytes, 5, out, &type), 2);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], 9);  // the fifth byte is ignored

  EXPECT_EQ(MorvaPcm16b_Encode(speech, -1, bytes), -1);
  EXPECT_EQ(MorvaPcm16b_Decode(nullptr, bytes, -1, out, &type), -1);
  EXPECT_EQ(out[0], 0x1234);
}

}  // namespace
