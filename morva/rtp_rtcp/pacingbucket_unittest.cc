#include "morva/rtp_rtcp/pacingbucket.h"

#include <gtest/gtest.h>

#include <set>

#include "morva/rtp_rtcp/ssrcdatabase.h"

namespace morva {
namespace {

TEST(PacingBucket, FirstPacketGoesAtOnceThenTheAllowanceRules) {
  PacingBucket bucket;
  EXPECT_TRUE(bucket.Empty());
  EXPECT_EQ(-1, bucket.GetNextPacket());
  bucket.Fill(10, 1000);
  bucket.Fill(11, 1000);
  bucket.Fill(12, 1000);
  EXPECT_EQ(10, bucket.GetNextPacket());  // no allowance needed
  EXPECT_EQ(-1, bucket.GetNextPacket());
  // 5 ms at 1200 kbit/s: (5 * 1200) >> 3 = 750, x 1.05 = 787 < 800.
  bucket.UpdateBytesPerInterval(5, 1200);
  EXPECT_EQ(-1, bucket.GetNextPacket());
  // Another 787 on top of the total: 1574 lets one 1000-byte packet out.
  bucket.UpdateBytesPerInterval(5, 1200);
  EXPECT_EQ(11, bucket.GetNextPacket());
  // The interval allowance is now 787 - 1000 < 0.
  EXPECT_EQ(-1, bucket.GetNextPacket());
  bucket.UpdateBytesPerInterval(10, 1200);  // interval -213 + 1575
  EXPECT_EQ(12, bucket.GetNextPacket());
  EXPECT_TRUE(bucket.Empty());
  EXPECT_EQ(-1, bucket.GetNextPacket());
  // A huge interval never overflows the allowances.
  bucket.UpdateBytesPerInterval(0xFFFFFFFFu, 0xFFFF);
  bucket.Fill(13, 100);
  EXPECT_EQ(13, bucket.GetNextPacket());
}

TEST(SSRCDatabase, CreatedSsrcsAreUniqueAndValid) {
  SSRCDatabase* db = SSRCDatabase::GetSSRCDatabase();
  EXPECT_EQ(db, SSRCDatabase::GetSSRCDatabase());
  std::set<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t ssrc = db->CreateSSRC();
    EXPECT_NE(0u, ssrc);
    EXPECT_NE(0xFFFFFFFFu, ssrc);
    EXPECT_TRUE(seen.insert(ssrc).second);
  }
  EXPECT_EQ(0, db->RegisterSSRC(42));
  EXPECT_EQ(0, db->ReturnSSRC(42));
  SSRCDatabase::ReturnSSRCDatabase();
  SSRCDatabase::ReturnSSRCDatabase();
  SSRCDatabase::ReturnSSRCDatabase();  // one too many: ignored
}

}  // namespace
}  // namespace morva
