/*
 * Checks the FEC factors, the table row arithmetic and the hybrid of NACK and FEC against
 * hand-worked cases. A shared helper builds the parameters, and each test then changes only the
 * fields it is about. ProtectionFactor is called where the table's scale matters, UpdateParameters
 * where the converted factors do.
 */
#include "morva/video_modules/video_coding/vcmfecmethod.h"

#include <gtest/gtest.h>

#include <limits>

#include "morva/video_modules/video_coding/vcmnackfecmethod.h"
#include "morva/video_modules/video_coding/vcmnackmethod.h"

namespace morva {
namespace {

VCMProtectionParameters FecTestParameters(float kbps, uint16_t width,
                                          uint16_t height, uint8_t loss255,
                                          uint32_t rttMs = 100) {
  VCMProtectionParameters p;
  p.rtt = rttMs;
  // The small addition keeps the loss from falling just under the whole number when
  // ProtectionFactor multiplies by 255 and truncates; without it 5 could come back as 4.
  p.lossPr = loss255 / 255.0f + 1e-6f;
  p.bitRate = kbps;
  p.packetsPerFrame = 2.0f;
  // 6 key packets to 2 delta packets make a key boost of 3.
  p.packetsPerFrameKey = 6.0f;
  p.frameRate = 30.0f;
  p.codecWidth = width;
  p.codecHeight = height;
  p.numLayers = 1;
  return p;
}

TEST(VcmFecMethodTest, FactorsFromLossAndPackets) {
  VCMFecMethod fec;
  // No loss: nothing, before and after conversion.
  VCMProtectionParameters p = FecTestParameters(300, 640, 480, 0);
  // Replaces the helper's tiny remainder with an exact zero.
  p.lossPr = 0.0f;
  ASSERT_TRUE(fec.UpdateParameters(&p));
  EXPECT_EQ(0, fec.RequiredProtectionFactorD());
  EXPECT_EQ(0, fec.RequiredProtectionFactorK());
  // Any loss with two packets a frame or more: at least 51, 64 converted.
  for (uint8_t loss : {2, 5, 26, 77}) {
    // 300 kbit/s at 30 frames/s are 10 kbit a frame, which is 2 packets at 1460 bytes of payload,
    // so the minimum of 51 applies.
    p = FecTestParameters(300, 640, 480, loss);
    ASSERT_TRUE(fec.ProtectionFactor(&p));
    EXPECT_GE(fec.RequiredProtectionFactorD(), 51) << int{loss};
    EXPECT_GE(fec.RequiredProtectionFactorK(), fec.RequiredProtectionFactorD());
    EXPECT_FALSE(fec.RequiredUepProtectionD());
    // Computes the factors anew from the same parameters before converting, so the values read
    // above are not converted twice.
    fec.UpdateParameters(&p);
    EXPECT_GE(fec.RequiredProtectionFactorD(), 64) << int{loss};
  }
  // One packet a frame keeps the table's value.
  p = FecTestParameters(30, 704, 576, 5);  // 1 kbit per frame
  ASSERT_TRUE(fec.ProtectionFactor(&p));
  EXPECT_EQ(0, fec.RequiredProtectionFactorD());
  // The picture has the reference size, so the effective rate is 1 and the key row (3 - 5) / 5 + 1
  // = 1. The loss index of 5 is the largest of the three candidates.
  EXPECT_EQ(5, fec.RequiredProtectionFactorK());  // the loss itself

  EXPECT_EQ(0, VCMFecMethod::ConvertFECRate(0));
  EXPECT_EQ(64, VCMFecMethod::ConvertFECRate(51));
  EXPECT_EQ(255, VCMFecMethod::ConvertFECRate(128));
}

TEST(VcmFecMethodTest, RateIndexesTruncateTowardZero) {
  struct Case {
    int64_t effectiveRate;
    int64_t boost;
    int delta;
    int key;
  } cases[] = {
      {1, 2, 0, 1},                     // (2 - 5) / 5 + 1: 1, not 0
      {0, 2, 0, 0},                     // (0 - 5) / 5 + 1
      {5, 1, 0, 2},                     // boost at least 2
      {12, 3, 1, 7}, {400, 4, 49, 49},  // clamped
  };
  // The row {12, 3} gives (12 - 5) / 5 = 1 and (36 - 5) / 5 + 1 = 7. For {400, 4} both results, 79
  // and 320, lie beyond the last row, 49.
  for (const Case& c : cases) {
    EXPECT_EQ(c.delta, VCMFecMethod::DeltaRateIndex(c.effectiveRate))
        << c.effectiveRate;
    EXPECT_EQ(c.key, VCMFecMethod::KeyRateIndex(c.effectiveRate, c.boost))
        << c.effectiveRate;
  }
}

// A frame rate or picture of 0 gives no FEC, and nothing undefined.
TEST(VcmFecMethodTest, NoFrameRateOrNoPictureGivesNoFactors) {
  VCMFecMethod fec;
  VCMNackFecMethod hybrid(20, -1);
  // NaN fails every ordered comparison, so a test for a rate of zero or less would let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float frameRate;
    uint16_t width;
    float packetsPerFrameKey;
  } cases[] = {{0.0f, 640, 6.0f},
               {30.0f, 0, 6.0f},
               {-1.0f, 640, 6.0f},
               {nan, 640, 6.0f},
               {30.0f, 640, 1e30f}};
  for (const Case& c : cases) {
    VCMProtectionParameters p = FecTestParameters(300, c.width, 480, 40);
    p.frameRate = c.frameRate;
    p.packetsPerFrameKey = c.packetsPerFrameKey;
    EXPECT_TRUE(fec.UpdateParameters(&p));
    EXPECT_TRUE(hybrid.UpdateParameters(&p));
    // This row has a frame rate and a picture, so its factors need not be zero and the checks
    // below are skipped. It exercises a packet count far beyond the range of a 64-bit integer.
    if (c.packetsPerFrameKey > 1e20f) {
      EXPECT_LE(fec.RequiredProtectionFactorK(), 255);
      continue;
    }
    EXPECT_EQ(0, fec.RequiredProtectionFactorD()) << c.frameRate;
    EXPECT_EQ(0, fec.RequiredProtectionFactorK()) << c.frameRate;
    EXPECT_EQ(0, hybrid.RequiredProtectionFactorD());
    EXPECT_GE(hybrid.MaxFramesFec(), 1);
    // A width of 0 clears the factors but not the bits per frame, which do not depend on the
    // picture: that row still has 300 / 30 = 10 kbit.
    if (!(c.frameRate > 0.0f)) {
      EXPECT_EQ(0, fec.BitsPerFrame(&p));
    }
  }
}

TEST(VcmFecMethodTest, HybridKeepsDeltaFecForLongRoundTripsAndLargeFrames) {
  struct Case {
    uint32_t rttMs;
    float kbps;
    uint16_t width;
    uint16_t height;
    int layers;
    bool deltaFec;
    bool keyFec;
    // The expected block grows with the round trip, from 1 frame at 15 ms to 2 at 30 and 6 at 100,
    // and is still 6 at 200; the row with three layers expects 1.
    int maxFrames;
  } cases[] = {
      {15, 600, 640, 480, 1, false, true, 1},  // retransmissions suffice
      {100, 600, 640, 480, 1, true, true, 6},
      // Below 400, 700 and 1000 bytes a frame by picture size: no FEC
      // while the round trip is short.
      {100, 90, 352, 288, 1, false, false, 6},    // 375 bytes
      {100, 120, 352, 288, 1, true, true, 6},     // 500 bytes
      {100, 150, 640, 480, 1, false, false, 6},   // 625 bytes
      {100, 180, 640, 480, 1, true, true, 6},     // 750 bytes
      {100, 210, 1280, 720, 1, false, false, 6},  // 875 bytes
      {100, 240, 1280, 720, 1, true, true, 6},    // 1000 bytes
      {200, 90, 352, 288, 1, true, true, 6},      // a long round trip keeps it
      {100, 90, 352, 288, 3, true, true, 1},      // so do three layers
      {30, 600, 640, 480, 1, true, true, 2},      // frames per block
  };
  for (const Case& c : cases) {
    // A new object for each row, so no result carries over. Loss stays at 40, which leaves round
    // trip, bit rate, picture and layers as the only causes of a difference.
    VCMNackFecMethod hybrid(20, -1);
    VCMProtectionParameters p =
        FecTestParameters(c.kbps, c.width, c.height, 40, c.rttMs);
    p.numLayers = c.layers;
    ASSERT_TRUE(hybrid.UpdateParameters(&p));
    // Only the presence of FEC is compared, so the exact table values do not matter here.
    EXPECT_EQ(c.deltaFec, hybrid.RequiredProtectionFactorD() > 0)
        << c.rttMs << " " << c.kbps << " " << c.width;
    EXPECT_EQ(c.keyFec, hybrid.RequiredProtectionFactorK() > 0)
        << c.rttMs << " " << c.kbps << " " << c.width;
    EXPECT_EQ(c.maxFrames, hybrid.MaxFramesFec()) << c.rttMs << " " << c.layers;
  }
  // The other methods keep one frame a block; NACK alone asks for no FEC.
  VCMNackMethod nack;
  // Loss and a long round trip are both present, so the zeros below come from the method and not
  // from a lack of need.
  VCMProtectionParameters p = FecTestParameters(600, 640, 480, 40, 1000);
  EXPECT_TRUE(nack.UpdateParameters(&p));
  EXPECT_EQ(0, nack.RequiredProtectionFactorD());
  EXPECT_EQ(0, nack.RequiredProtectionFactorK());
  EXPECT_EQ(1, nack.MaxFramesFec());
  EXPECT_EQ(kNack, nack.Type());
}

}  // namespace
}  // namespace morva
