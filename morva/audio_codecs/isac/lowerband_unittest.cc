// Lower-band frame coding and its stored-data re-encoding.
#include "morva/audio_codecs/isac/lowerband.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/isac/isac_test_signals.h"
#include "morva/audio_codecs/isac/isac.h"
#include "morva/audio_codecs/isac/lowerband.h"
#include "morva/audio_codecs/isac/lpccoding.h"

namespace {

// Feeds 10 ms blocks until a packet completes; returns its length.
int NextPacket(IsacLowerBandEncoder* e, const std::vector<float>& x, size_t* at, int mode) {
  // A whole block of 160 samples must be left, so *at never passes x.size(); a return of 0 means
  // the signal ran out before a packet completed.
  while (*at + 160 <= x.size()) {
    const int rc = MorvaIsac_EncodeLb(&x[*at], e, mode, 3);
    *at += 160;
    // Errors come back too, as negative codes, with *at already moved on, so the next call
    // continues with the following block.
    if (rc != 0) return rc;
  }
  return 0;
}

TEST(IsacLowerBand, RateControlKeepsTheBudget) {
  const std::vector<float> x = IsacTestTone(16000 * 2, 140, 6000);
  for (int16_t limit : {int16_t(60), int16_t(90), int16_t(200)}) {
    IsacLowerBandEncoder e;
    MorvaIsac_InitLowerBandEncoder(&e, 480);
    e.payload_limit_30 = limit;
    e.bottleneck = 32000;
    size_t at = 0;
    for (int p = 0; p < 20; ++p) {
      const int bytes = NextPacket(&e, x, &at, 1);
      if (bytes == -kIsacErrorFrameTooLong) continue;  // five rounds were not enough
      // Only the too-long error is an accepted outcome; another negative code fails here, and 0, a
      // signal that ran out, is not held against the limit.
      ASSERT_GE(bytes, 0);
      if (bytes > 0) {
        EXPECT_LE(bytes, limit) << limit;
      }
    }
  }
}

TEST(IsacLowerBand, SixtyMsFirstFrameUsesHalfTheLimit) {
  const std::vector<float> x = IsacTestTone(16000 * 2, 120, 8000);
  IsacLowerBandEncoder e;
  MorvaIsac_InitLowerBandEncoder(&e, 960);
  e.payload_limit_60 = 160;
  size_t at = 0;
  for (int p = 0; p < 10; ++p) {
    // Three blocks: the first 30 ms frame is coded, no payload yet.
    for (int b = 0; b < 3; ++b) {
      // A 960-sample frame takes six blocks of 160, so each of the first three has to return 0.
      ASSERT_EQ(MorvaIsac_EncodeLb(&x[at], &e, 1, 0), 0);
      at += 160;
    }
    EXPECT_EQ(e.frame_number, 1);
    // The first half may fill at most 160 / 2 = 80 bytes, which leaves the rest of the limit to
    // the second 30 ms.
    EXPECT_LE(e.stream.index, 160 / 2);
    int bytes = 0;
    // Only the result of the sixth block is kept, the one that ends the frame and brings
    // frame_number back to 0.
    for (int b = 0; b < 3; ++b, at += 160) bytes = MorvaIsac_EncodeLb(&x[at], &e, 1, 0);
    if (bytes > 0) {
      EXPECT_LE(bytes, 160);
    }
    EXPECT_EQ(e.frame_number, 0);
  }
}

TEST(IsacLowerBand, StoredDataAtScaleOneIsTheSamePacket) {
  const std::vector<float> x = IsacTestTone(16000, 160, 4000);
  for (int16_t frame : {int16_t(480), int16_t(960)}) {
    IsacLowerBandEncoder e;
    MorvaIsac_InitLowerBandEncoder(&e, frame);
    size_t at = 0;
    for (int p = 0; p < 4; ++p) {
      const int bytes = NextPacket(&e, x, &at, 1);
      ASSERT_GT(bytes, 0);
      IsacBitstream again;
      // Scale 1.0 has to give the same length and then the same bytes, for both frame lengths.
      ASSERT_EQ(MorvaIsac_EncodeStoredDataLb(&e.stored, &again, 3, 1.0f), bytes);
      EXPECT_TRUE(std::equal(again.buffer, again.buffer + bytes, e.stream.buffer)) << frame;
      // Scaled down: the pitch and shape indices stay, the packet shrinks.
      IsacBitstream smaller;
      const int scaled = MorvaIsac_EncodeStoredDataLb(&e.stored, &smaller, 3, 0.3f);
      ASSERT_GT(scaled, 0);
      EXPECT_LT(scaled, bytes);
      IsacLowerBandDecoder d;
      MorvaIsac_InitLowerBandDecoder(&d);
      MorvaIsac_LoadBitstream(&d.stream, smaller.buffer, size_t(scaled));
      float out[960];
      int16_t decoded_frame = 0;
      // The decoder has to report exactly the length of the shrunken packet.
      EXPECT_EQ(MorvaIsac_DecodeLb(out, &d, &decoded_frame, 0), scaled);
      EXPECT_EQ(decoded_frame, frame);
    }
  }
  IsacLowerBandEncoder e;
  MorvaIsac_InitLowerBandEncoder(&e, 480);
  IsacBitstream s;
  EXPECT_EQ(MorvaIsac_EncodeStoredDataLb(&e.stored, &s, 24, 1.0f), -6240);
}

}  // namespace
