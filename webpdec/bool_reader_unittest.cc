// The boolean decoder against the format's encoder of the VP8 core: random
// decisions at random probabilities, literals and signed values, and the
// zero bits past the end.
#include "webpdec/bool_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vpk/core/vp8_bool_encoder.h"

namespace webpdec {
namespace {

TEST(WebpBoolReaderTest, RenormalisationTables) {
  // The smallest range, 1, needs the largest shift: 1 << 7 = 128, kept less one as 127.
  EXPECT_EQ(kVP8RangeShift[0], 7);
  EXPECT_EQ(kVP8NewRange[0], 127);
  EXPECT_EQ(kVP8RangeShift[63], 1);  // 64 << 1 = 128
  EXPECT_EQ(kVP8NewRange[63], 127);
  EXPECT_EQ(kVP8RangeShift[64], 1);  // 65 << 1 = 130
  EXPECT_EQ(kVP8NewRange[64], 129);
  EXPECT_EQ(kVP8RangeShift[126], 1);
  EXPECT_EQ(kVP8NewRange[126], 253);
}

TEST(WebpBoolReaderTest, DecodesWhatTheEncoderWrote) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 3000);
    std::vector<int> bits(n), probs(n);
    // A decision shifts by at most 7 bits, so |n| bytes hold the decisions and 64 more leave room
    // for the literals and the encoder's final bytes.
    std::vector<uint8_t> buffer(n + 64);
    vp8_error_info error{};
    vp8_bool_encoder w;
    w.error = &error;
    vp8_bool_encoder_start(&w, buffer.data(), buffer.data() + buffer.size());
    for (int i = 0; i < n; ++i) {
      probs[i] = trial % 5 == 0 ? 1 + static_cast<int>(rng() % 255) : static_cast<int>(rng() % 256);
      // With 0 raised to 1, both ways of drawing give 1..255.
      if (probs[i] == 0) probs[i] = 1;
      // Mostly the likelier bit, as real data is.
      bits[i] = static_cast<int>(rng() % 256) >= probs[i] ? 1 : 0;
      vp8_write_bool(&w, bits[i], probs[i]);
    }
    vp8_write_literal(&w, 0x2a5, 10);
    vp8_write_literal(&w, 37, 6);
    vp8_write_bool(&w, 1, 128);  // -37
    vp8_bool_encoder_stop(&w);
    VP8BoolReader br;
    // The reader gets the bytes written and not the whole buffer, so the |eof| check below shows
    // that it needs none beyond them.
    VP8InitBoolReader(&br, buffer.data(), w.position);
    for (int i = 0; i < n; ++i) ASSERT_EQ(VP8GetBit(&br, probs[i]), bits[i]) << trial << " " << i;
    EXPECT_EQ(VP8GetValue(&br, 10), 0x2a5u);
    EXPECT_EQ(VP8GetSignedValue(&br, 6), -37);
    EXPECT_EQ(br.eof, 0) << trial;
    EXPECT_LE(br.next, br.end);
  }
}

TEST(WebpBoolReaderTest, ZeroBitsPastTheEnd) {
  const uint8_t data[3] = {0, 0, 0};
  VP8BoolReader br;
  VP8InitBoolReader(&br, data, 3);
  // The first 0 takes the high word from 254 to 127 without a shift; each later one gives 63 and
  // shifts by 1. The 64 decisions thus use 63 bits, far more than the 24 present.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(VP8GetBit(&br, 128), 0);
  EXPECT_EQ(br.eof, 1);
  EXPECT_EQ(br.next, data + 3);
  // With no bytes at all, the first decision already sets |eof|.
  VP8InitBoolReader(&br, data, 0);
  EXPECT_EQ(VP8GetValue(&br, 8), 0u);
  EXPECT_EQ(br.eof, 1);
}

}  // namespace
}  // namespace webpdec
