#include "morva/video_modules/video_coding/referencepictureselection.h"

#include <gtest/gtest.h>

namespace morva {
namespace {

constexpr int kRpsLastAndAltRef = 0xC20000;
constexpr int kRpsLastAndGolden = 0xE00000;
constexpr int kRpsNewGolden = 0x8B0000;
constexpr int kRpsNewAltRef = 0x1610000;

TEST(ReferencePictureSelectionTest, BeforeAnyAcknowledgement) {
  ReferencePictureSelection rps;
  rps.EncodedKeyFrame(7);
  for (uint32_t t = 0; t < 30000; t += 3000) {
    EXPECT_EQ(kRpsLastAndAltRef, rps.EncodeFlags(8, false, t));
  }
  // A refresh needs an acknowledged reference.
  EXPECT_EQ(kRpsLastAndAltRef, rps.EncodeFlags(9, true, 30000));
}

TEST(ReferencePictureSelectionTest, AcknowledgementsAlternateTheReference) {
  ReferencePictureSelection rps;
  rps.EncodedKeyFrame(0x4005);
  // Only the low 14 bits of the id count; other ids change nothing.
  rps.ReceivedRPSI(0x0006);
  EXPECT_EQ(kRpsLastAndAltRef, rps.EncodeFlags(1, false, 100));
  rps.ReceivedRPSI(0x0005);
  // Golden acknowledged: within the interval keep away from alt-ref...
  EXPECT_EQ(kRpsLastAndGolden, rps.EncodeFlags(1, false, 900));
  // ...then a new alt-ref from the golden frame.
  EXPECT_EQ(kRpsNewAltRef, rps.EncodeFlags(2, false, 901));
  EXPECT_EQ(kRpsLastAndGolden, rps.EncodeFlags(3, false, 1801));
  // Its acknowledgement makes alt-ref the reference; the next is golden.
  rps.ReceivedRPSI(2);
  EXPECT_EQ(kRpsLastAndAltRef, rps.EncodeFlags(4, false, 1801));
  EXPECT_EQ(kRpsNewGolden, rps.EncodeFlags(5, false, 1802));
  // A refresh predicts only from the acknowledged reference.
  EXPECT_EQ(0x30000 | kRpsLastAndAltRef, rps.EncodeFlags(6, true, 1900));
  rps.ReceivedRPSI(5);
  EXPECT_EQ(0x210000 | kRpsLastAndGolden, rps.EncodeFlags(7, true, 1900));
  // A key frame starts over, unacknowledged.
  rps.EncodedKeyFrame(8);
  EXPECT_EQ(kRpsLastAndGolden, rps.EncodeFlags(9, true, 100000));
}

TEST(ReferencePictureSelectionTest, OneRefreshPerRoundTrip) {
  ReferencePictureSelection rps;
  rps.SetRtt(100);  // 9000 ticks
  EXPECT_FALSE(rps.ReceivedSLI(9000));
  EXPECT_TRUE(rps.ReceivedSLI(9001));
  EXPECT_FALSE(rps.ReceivedSLI(18001));
  EXPECT_TRUE(rps.ReceivedSLI(18002));
  // Times wrap: compared by unsigned difference.
  rps.Init();
  rps.SetRtt(100);
  EXPECT_TRUE(rps.ReceivedSLI(0xFFFFFF00u));
  EXPECT_FALSE(rps.ReceivedSLI(0x100u));
  EXPECT_TRUE(rps.ReceivedSLI(0x2400u));
}

TEST(ReferencePictureSelectionTest, LongTermReferencesAtMostEveryTenMs) {
  ReferencePictureSelection rps;
  rps.SetRtt(5);  // 450 ticks, below the 900-tick floor
  rps.EncodedKeyFrame(1);
  rps.ReceivedRPSI(1);
  int sent = 0;
  uint32_t lastSent = 0;
  for (uint32_t t = 100; t <= 9100; t += 100) {
    const int flags = rps.EncodeFlags(2, false, t);
    if (flags == kRpsNewGolden || flags == kRpsNewAltRef) {
      if (sent > 0) {
        EXPECT_GT(t - lastSent, 900u);
      }
      lastSent = t;
      sent++;
    }
  }
  EXPECT_EQ(9, sent);
  // A long round trip stretches the interval to 1.33 of it.
  rps.Init();
  rps.SetRtt(100);
  rps.EncodedKeyFrame(1);
  rps.ReceivedRPSI(1);
  EXPECT_EQ(kRpsNewAltRef, rps.EncodeFlags(2, false, 11971));
  EXPECT_EQ(kRpsLastAndGolden, rps.EncodeFlags(3, false, 11971 + 11970));
  EXPECT_EQ(kRpsNewAltRef, rps.EncodeFlags(4, false, 11971 + 11971));
}

}  // namespace
}  // namespace morva
