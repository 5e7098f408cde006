#include "dez/session/dezenergyranker.h"

#include <cmath>

#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"
#include "platform/clock.h"

namespace dez {
namespace {

class DezEnergyRankerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetFakeClockMs(100000);
    DezEnergyRankerConstruct(&ranker_, platform::DezGetDefaultAllocator());
    for (auto& c : candidates_) {
      ASSERT_NE(nullptr,
                DezEnergyRankerCandidateConstruct(&c, &ranker_, platform::DezGetDefaultAllocator()));
    }
  }
  void TearDown() override {
    for (auto& c : candidates_) DezEnergyRankerCandidateDestruct(&c);
    DezEnergyRankerDestruct(&ranker_);
    platform::ClearFakeClock();
  }
  bool Update(int i, int level) {
    bool silent = false;
    EXPECT_TRUE(DezEnergyRankerCandidateUpdate(&candidates_[i], static_cast<int8_t>(level), 0,
                                               &silent));
    return silent;
  }
  // Sets a candidate's energy directly and re-ranks it.
  void Rank(int i, uint64_t energy) {
    candidates_[i].average = energy;
    candidates_[i].last_update = platform::DezTimeGetCurrentMonotonicTime();
    bool silent = false;
    std::lock_guard<std::mutex> hold(candidates_[i].lock);
    DezEnergyRankerUpdateCandidate(&silent, &ranker_, &candidates_[i]);
  }
  int RankOf(int i) const { return candidates_[i].rank; }

  DezEnergyRanker ranker_;
  DezEnergyRankerCandidate candidates_[5];
};

TEST(DezEnergyRankerTableTest, EntriesAndLevelIndices) {
  EXPECT_EQ(1u, DezEnergyRankerTableEntry(0));
  EXPECT_EQ(10u, DezEnergyRankerTableEntry(10));
  EXPECT_EQ(1000000000u, DezEnergyRankerTableEntry(90));
  EXPECT_EQ(3162277660u, DezEnergyRankerTableEntry(95));
  for (int i = 0; i < kDezEnergyTableSize; ++i) {
    EXPECT_EQ(std::llround(std::pow(10.0, i / 10.0)),
              static_cast<long long>(DezEnergyRankerTableEntry(i)));
  }
  struct {
    int level;
    int index;
  } cases[] = {{-96, 0}, {-20, 76}, {-1, 95}, {0, 95}, {31, 95}, {32, 0}, {-97, 0},
               {-100, 0}, {-127, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.index, DezEnergyRankerLevelIndex(c.level)) << c.level;
}

TEST_F(DezEnergyRankerTest, FirstCandidateTakesRankOneAndSilenceIsNotRanked) {
  DezTestLog log;
  EXPECT_FALSE(Update(0, -20));
  EXPECT_EQ(DezEnergyRankerTableEntry(76) / 10, candidates_[0].average.load());
  EXPECT_EQ(1, RankOf(0));
  EXPECT_TRUE(log.Has("from rank -1 to 1"));
  // A quiet candidate stays out.
  EXPECT_TRUE(Update(1, -96));
  EXPECT_EQ(-1, RankOf(1));
  // A long run of silence makes a ranked one silent too.
  for (int i = 0; i < 200; ++i) Update(0, -96);
  EXPECT_TRUE(Update(0, -96));
  EXPECT_EQ(1, RankOf(0));
}

TEST_F(DezEnergyRankerTest, LouderCandidatesPassAndTheFourthDropsOut) {
  Rank(0, 1000);
  Rank(1, 2000);
  Rank(2, 4000);
  EXPECT_EQ(3, RankOf(0));
  EXPECT_EQ(2, RankOf(1));
  EXPECT_EQ(1, RankOf(2));
  // Not 1.5 times the rank-1 candidate: it stops just behind it.
  Rank(3, 5000);
  EXPECT_EQ(2, RankOf(3));
  EXPECT_EQ(1, RankOf(2));
  EXPECT_EQ(3, RankOf(1));
  EXPECT_EQ(-1, RankOf(0));
  // More than 1.5 times everyone: rank 1; the former rank 3 drops out.
  Rank(4, 8000);
  EXPECT_EQ(1, RankOf(4));
  EXPECT_EQ(2, RankOf(2));
  EXPECT_EQ(3, RankOf(3));
  EXPECT_EQ(-1, RankOf(1));
  // Removing rank 2 moves rank 3 up and leaves rank 1.
  DezEnergyRankerRemoveCandidate(&candidates_[2], &ranker_);
  EXPECT_EQ(nullptr, candidates_[2].node);
  EXPECT_EQ(2, RankOf(3));
  EXPECT_EQ(1, RankOf(4));
  // An unranked candidate that grows passes ranked ones on its way up.
  Rank(0, 7600);
  EXPECT_EQ(2, RankOf(0));
  EXPECT_EQ(3, RankOf(3));
}

TEST_F(DezEnergyRankerTest, StalePeersDegradeDuringAWalk) {
  Rank(0, 1000000);
  Rank(1, 900000);
  EXPECT_EQ(1, RankOf(0));
  EXPECT_EQ(2, RankOf(1));
  platform::AdvanceFakeClockMs(2001);
  DezTestLog log;
  // 1 is fresh and a little louder after the decay of 0.
  Rank(1, 950000);
  EXPECT_TRUE(log.Has("Degrading Energy due to timeout for candidate"));
  EXPECT_EQ(900000u, candidates_[0].average.load());
  // 950000 is not 1.5 x 900000: 1 stays behind.
  EXPECT_EQ(2, RankOf(1));
}

TEST_F(DezEnergyRankerTest, DestroyedRankerDetachesItsCandidates) {
  Rank(0, 5000);
  Rank(1, 50000);
  DezEnergyRankerDestruct(&ranker_);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(nullptr, candidates_[i].ranker);
    EXPECT_EQ(nullptr, candidates_[i].node);
    EXPECT_EQ(-1, RankOf(i));
  }
  EXPECT_FALSE(Update(0, -10));  // updates still work, unranked
  EXPECT_EQ(-1, RankOf(0));
  DezEnergyRankerConstruct(&ranker_, platform::DezGetDefaultAllocator());
}

}  // namespace
}  // namespace dez
