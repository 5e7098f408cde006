#include "dez/session/dezbitrateallocation.h"

#include <vector>

#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"

namespace dez {
namespace {

DezBitRateShare BraSource(uint32_t id, uint32_t max_br, uint32_t min = 50000) {
  DezBitRateShare s;
  s.source_id = id;
  s.media_name = "video";
  s.max_br = max_br;
  s.min = min;
  return s;
}

TEST(DezBitRateAllocationTest, SharesFollowTheMaximaAndTheLimits) {
  struct Case {
    const char* name;
    uint32_t a;
    std::vector<DezBitRateShare> sources;
    std::vector<uint32_t> alloc;
  };
  const std::vector<Case> cases = {
      {"one source takes the target", 600000, {BraSource(1, 1000000)}, {600000}},
      // The excess over the maximum goes to a reserve that nobody uses.
      {"cut at the maximum", 2000000, {BraSource(1, 1000000)}, {1000000}},
      // 66 % and 33 %: the 1 % left by the integer ratios goes to nobody.
      {"integer ratios", 900000, {BraSource(1, 1000000), BraSource(2, 500000)}, {594000, 297000}},
      // 90 % and 9 % of 110000; the second is lifted to its minimum and the
      // first pays back what it borrowed.
      {"borrowing", 110000, {BraSource(1, 1000000), BraSource(2, 100000)}, {58900, 50000}},
      // Short of the minimum by less than 100: raised.
      {"nearly the minimum", 50050, {BraSource(1, 1000000, 50100)}, {50100}},
      // Below the minimum (the total is below the sum of minima): 0.
      {"below the minimum", 40000, {BraSource(1, 1000000)}, {0}},
      // Products above 2^32: 90 % of 60 Mbit/s and 9 %.
      {"wide shares", 60000000, {BraSource(1, 100000000), BraSource(2, 10000000)},
       {54000000, 5400000}},
  };
  for (const Case& c : cases) {
    std::vector<DezBitRateShare> shares = c.sources;
    ASSERT_TRUE(DezBitRateAllocate(0, c.a, &shares)) << c.name;
    for (size_t i = 0; i < shares.size(); ++i) EXPECT_EQ(c.alloc[i], shares[i].alloc) << c.name << " " << i;
  }
}

TEST(DezBitRateAllocationTest, UtilisationWeightsTheShares) {
  // The first used half of its previous target, the second all of it.
  std::vector<DezBitRateShare> shares = {BraSource(1, 1000000), BraSource(2, 1000000)};
  shares[0].active = shares[1].active = true;
  shares[0].targ_br = shares[1].targ_br = 400000;
  shares[0].act_br = 200000;
  shares[1].act_br = 400000;
  ASSERT_TRUE(DezBitRateAllocate(0, 600000, &shares));
  EXPECT_EQ(50u, shares[0].util);
  EXPECT_EQ(100u, shares[1].util);
  EXPECT_EQ(198000u, shares[0].alloc);  // 33 %
  EXPECT_EQ(396000u, shares[1].alloc);  // 66 %
  // The first, fully used, is given more than its maximum: the excess goes
  // to the second, which used half of its target.
  shares = {BraSource(1, 300000), BraSource(2, 1000000)};
  shares[0].active = shares[1].active = true;
  shares[0].targ_br = shares[0].act_br = 300000;
  shares[1].targ_br = 400000;
  shares[1].act_br = 200000;
  ASSERT_TRUE(DezBitRateAllocate(0, 1000000, &shares));
  EXPECT_EQ(300000u, shares[0].alloc);          // 37 % cut at the maximum
  EXPECT_EQ(620000u + 70000u, shares[1].alloc);  // 62 % and the reserve
  // An inactive source, or one without a previous target, counts as fully used.
  shares[0].active = false;
  shares[1].targ_br = 0;
  ASSERT_TRUE(DezBitRateAllocate(0, 600000, &shares));
  EXPECT_EQ(100u, shares[0].util);
  EXPECT_EQ(100u, shares[1].util);
}

TEST(DezBitRateAllocationTest, MaximaOfZeroAreLoggedAndChangeNothing) {
  DezTestLog log;
  std::vector<DezBitRateShare> shares = {BraSource(7, 0)};
  shares[0].alloc = 1234;
  EXPECT_FALSE(DezBitRateAllocate(0, 500000, &shares));
  EXPECT_TRUE(log.Has("4 DezClientBitRate: Max bit rate is 0 for sender 7 [video]"));
  EXPECT_TRUE(log.Has("4 DezClientBitRate: Sum max bit rate is 0 for source type 0"));
  EXPECT_EQ(1234u, shares[0].alloc);
  EXPECT_TRUE(log.Has("4 DezClientBitRateDebug: ROUND-1 : sender 7 [video] maxBr 0, actBr 0, "
                      "targBr 0, util 100%"));
  EXPECT_FALSE(log.Has("ROUND-2"));
}

}  // namespace
}  // namespace dez
