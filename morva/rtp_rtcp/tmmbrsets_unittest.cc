/*
 * Checks how competing rate requests are cut down to those that limit the sender, and how the sets
 * holding them behave. A helper loads requests into the candidate set, runs the search and copies
 * the result out as tuples, so whole sets compare in one expectation. The order of calls matters
 * where one object is reused: ownership is asked after a search, and the minimum follows the
 * candidates loaded last.
 */
#include "morva/rtp_rtcp/tmmbrsets.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace morva {
namespace {

using Request = std::tuple<uint32_t, uint32_t, uint32_t>;  // kbit/s, OH, SSRC

std::vector<Request> Bounding(TmmbrSets& sets, const std::vector<Request>& in,
                              int32_t* count) {
  TmmbrSet* candidates =
      sets.VerifyAndAllocateCandidateSet(static_cast<uint32_t>(in.size()));
  for (size_t i = 0; i < in.size(); ++i) {
    candidates->SetEntry(static_cast<uint32_t>(i), std::get<0>(in[i]),
                         std::get<1>(in[i]), std::get<2>(in[i]));
  }
  TmmbrSet* bounding = nullptr;
  *count = sets.FindTMMBRBoundingSet(bounding);
  std::vector<Request> out;
  // With a count of 0 or -1 the loop does not run, so |bounding| is not dereferenced while it may
  // still be null.
  for (int32_t i = 0; i < *count; ++i) {
    out.emplace_back(bounding->Tmmbr(i), bounding->PacketOH(i),
                     bounding->Ssrc(i));
  }
  return out;
}

// A request's line is its rate minus overhead times packet rate. 100 kbit/s with 40 bytes and 120
// with 60 cross at 20000 / 160 = 125 packets/s, where 60 kbit/s is left, so both limit. With 200
// in place of 120 they cross at 625, where nothing is left, so only the first does.
TEST(TmmbrSets, BoundingSetExamples) {
  struct Case {
    std::vector<Request> candidates;
    int32_t count;
    std::vector<Request> bounding;
  } cases[] = {
      {{{0, 40, 1}}, 0, {}},
      {{{100, 40, 1}}, 1, {{100, 40, 1}}},
      {{{100, 40, 1}, {200, 40, 2}}, 1, {{100, 40, 1}}},
      {{{100, 40, 1}, {200, 60, 2}}, 1, {{100, 40, 1}}},
      {{{100, 40, 1}, {120, 60, 2}}, 2, {{100, 40, 1}, {120, 60, 2}}},
      {{{100, 40, 1}, {120, 60, 2}, {110, 80, 3}},
       2,
       {{100, 40, 1}, {110, 80, 3}}},
      {{{300, 20, 1}, {100, 60, 2}}, 1, {{100, 60, 2}}},
  };
  for (const Case& c : cases) {
    TmmbrSets sets;
    // -2 is not a result of the search, so a count left unwritten fails the comparison.
    int32_t count = -2;
    const std::vector<Request> got = Bounding(sets, c.candidates, &count);
    EXPECT_EQ(c.count, count) << c.candidates.size();
    EXPECT_EQ(c.bounding, got);
  }
}

TEST(TmmbrSets, OwnerMinimumAndSetToSend) {
  TmmbrSets sets;
  int32_t count = 0;
  Bounding(sets, {{100, 40, 1}, {120, 60, 2}}, &count);
  ASSERT_EQ(2, count);
  // SSRC 2 is the second entry, so it is found only when at least two entries are searched.
  EXPECT_TRUE(sets.IsOwner(2, 2));
  EXPECT_FALSE(sets.IsOwner(2, 1));
  EXPECT_TRUE(sets.IsOwner(2, 100));  // only the set's own entries count
  EXPECT_FALSE(sets.IsOwner(7, 100));
  uint32_t minimum = 0;
  EXPECT_TRUE(sets.CalcMinBitRate(&minimum));
  EXPECT_EQ(100u, minimum);
  Bounding(sets, {{10, 40, 1}, {50, 60, 2}}, &count);
  EXPECT_TRUE(sets.CalcMinBitRate(&minimum));
  EXPECT_EQ(30u, minimum);
  TmmbrSet set;
  set.AddEntry(500, 40, 1);
  set.AddEntry(80, 60, 2);
  // The cap lowers 500 to 100 and leaves 80 as it is.
  sets.SetTMMBRBoundingSetToSend(&set, 100);
  ASSERT_EQ(2u, sets.BoundingSetToSend().lengthOfSet());
  EXPECT_EQ(100u, sets.BoundingSetToSend().Tmmbr(0));
  EXPECT_EQ(80u, sets.BoundingSetToSend().Tmmbr(1));
  sets.SetTMMBRBoundingSetToSend(nullptr, 0);
  EXPECT_EQ(0u, sets.BoundingSetToSend().lengthOfSet());
  TmmbrSets empty;
  EXPECT_FALSE(empty.CalcMinBitRate(&minimum));
}

TEST(TmmbrSet, EntriesAndLength) {
  TmmbrSet set;
  set.VerifyAndAllocateSet(4);
  EXPECT_EQ(4u, set.sizeOfSet());
  EXPECT_EQ(0u, set.lengthOfSet());
  // Setting slot 2 makes the length 3, counting the two slots before it. The added entry takes
  // slot 3, and removing slot 0 moves the rest down: rate 100 goes from slot 2 to 1, and 200 from
  // 3 to 2.
  set.SetEntry(2, 100, 40, 1);
  EXPECT_EQ(3u, set.lengthOfSet());
  set.AddEntry(200, 60, 2);
  EXPECT_EQ(4u, set.lengthOfSet());
  set.RemoveEntry(0);
  EXPECT_EQ(3u, set.lengthOfSet());
  EXPECT_EQ(100u, set.Tmmbr(1));
  EXPECT_EQ(4u, set.sizeOfSet());
  set.VerifyAndAllocateSetKeepingData(8);
  EXPECT_EQ(200u, set.Tmmbr(2));
}

}  // namespace
}  // namespace morva
