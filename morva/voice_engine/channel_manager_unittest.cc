/*
 * Checks the channel registry: which ids are given out, what lookups and listings return, and when
 * a removal may finish. Most of the tests go through ChannelManager with a fake audio coding
 * factory, while a small subclass of the base stands in where creation has to fail. The accessor
 * tests rely on scopes, since a ScopedChannel gives its hold back when it is destroyed.
 */
#include "morva/voice_engine/channel_manager.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/scoped_channel.h"
#include "morva/voice_engine/testing/fake_audio_coding_module.h"

namespace morva {
namespace voe {
namespace {

// The factory is declared before the manager, so it is in place before the first channel is made
// and goes away only after the manager has deleted its channels.
class ChannelManagerTest : public testing::Test {
 protected:
  voe_test::ScopedAudioCodingFactory acm_{voe_test::FakeAudioCodingFactory()};
  ChannelManager manager_{7};
};

// Starts with |capacity| slots and cuts the list to the count that comes back, so a capacity of 2
// with three channels gives two ids.
std::vector<int32_t> ChannelManagerIds(ChannelManager& manager, int32_t capacity) {
  std::vector<int32_t> ids(static_cast<size_t>(capacity), -1);
  int32_t count = capacity;
  manager.GetChannelIds(ids.data(), count);
  ids.resize(static_cast<size_t>(count));
  return ids;
}

TEST_F(ChannelManagerTest, ThirtyTwoIdsThenRefusalAndTheLowestFreeIdIsReused) {
  for (int32_t expected = 0; expected < 32; ++expected) {
    int32_t id = -1;
    ASSERT_TRUE(manager_.CreateChannel(id));
    EXPECT_EQ(expected, id);
  }
  EXPECT_EQ(32, manager_.NumOfChannels());
  EXPECT_EQ(32, manager_.MaxNumOfChannels());
  int32_t id = -1;
  EXPECT_FALSE(manager_.CreateChannel(id));
  // Freed in the order 5, 1 but handed out again as 1, 5: the lowest id wins, not the one freed
  // last.
  EXPECT_EQ(0, manager_.DestroyChannel(5));
  EXPECT_EQ(0, manager_.DestroyChannel(1));
  ASSERT_TRUE(manager_.CreateChannel(id));
  EXPECT_EQ(1, id);
  ASSERT_TRUE(manager_.CreateChannel(id));
  EXPECT_EQ(5, id);
}

// A registry whose items cannot be made while |refuse| is set.
class RefusingManager : public ChannelManagerBase {
 public:
  // The base destructor deletes nothing, and DeleteItem is reachable only while this class still
  // exists.
  ~RefusingManager() override { DestroyAllItems(); }
  bool Create(int32_t& id) { return CreateItem(id); }
  bool refuse = true;

 protected:
  void* NewItem(int32_t /*item_id*/) override { return refuse ? nullptr : new int(0); }
  void DeleteItem(void* item) override { delete static_cast<int*>(item); }
};

TEST(ChannelManagerBaseTest, AnItemThatCannotBeMadeGivesItsIdBack) {
  RefusingManager manager;
  int32_t id = -1;
  // Failed creations use up no ids.
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(manager.Create(id));
  manager.refuse = false;
  ASSERT_TRUE(manager.Create(id));
  EXPECT_EQ(0, id);
}

TEST_F(ChannelManagerTest, IdsListAndLookups) {
  int32_t id;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(manager_.CreateChannel(id));
  EXPECT_EQ((std::vector<int32_t>{0, 1}), ChannelManagerIds(manager_, 2));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), ChannelManagerIds(manager_, 32));
  EXPECT_EQ(-1, manager_.DestroyChannel(9));
  EXPECT_EQ(3, manager_.NumOfChannels());
  {
    ScopedChannel unknown(manager_, 9);
    EXPECT_EQ(nullptr, unknown.GetChannel());
    // Can share the scope with |unknown| because a failed lookup holds nothing.
    ScopedChannel known(manager_, 2);
    ASSERT_NE(nullptr, known.GetChannel());
    EXPECT_EQ(2, known.GetChannel()->ChannelId());
  }
  {
    ScopedChannel all(manager_);
    // The walk keeps its position in |it|, which the first call sets and the later ones advance.
    void* it = nullptr;
    std::vector<int32_t> walked;
    for (Channel* c = all.GetFirstChannel(it); c != nullptr; c = all.GetNextChannel(it)) {
      walked.push_back(c->ChannelId());
    }
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), walked);
  }
  // No accessor is left holding: removal goes through at once.
  EXPECT_EQ(0, manager_.DestroyChannel(0));
}

TEST_F(ChannelManagerTest, AnAllChannelsAccessorOfNoChannelsHoldsNothing) {
  {
    ScopedChannel all(manager_);
    void* it = nullptr;
    EXPECT_EQ(nullptr, all.GetFirstChannel(it));
  }
  int32_t id;
  ASSERT_TRUE(manager_.CreateChannel(id));
  // Would block for good if the accessor above had kept a hold without having any channel.
  EXPECT_EQ(0, manager_.DestroyChannel(id));
}

// The accessor holds one channel and the removal aims at another, yet it must wait, because one
// read-write lock covers all items.
TEST_F(ChannelManagerTest, RemovalWaitsForAnAccessorOfAnyChannel) {
  int32_t held_id, removed_id;
  ASSERT_TRUE(manager_.CreateChannel(held_id));
  ASSERT_TRUE(manager_.CreateChannel(removed_id));
  std::atomic<bool> removed{false};
  // Declared outside the scope because the future of std::async waits for its task when destroyed;
  // inside, it would wait for a removal that itself waits for |sc|.
  std::future<int32_t> removal;
  {
    // Nothing in this scope may look up or create a channel once the removal has started, since
    // that holds the item lock while it waits.
    ScopedChannel sc(manager_, held_id);
    ASSERT_NE(nullptr, sc.GetChannel());
    removal = std::async(std::launch::async, [&] {
      const int32_t result = manager_.DestroyChannel(removed_id);
      removed = true;
      return result;
    });
    // The removal cannot finish while the accessor lives.
    EXPECT_EQ(std::future_status::timeout, removal.wait_for(std::chrono::milliseconds(200)));
    EXPECT_FALSE(removed);
  }
  EXPECT_EQ(0, removal.get());
  EXPECT_EQ(1, manager_.NumOfChannels());
}

}  // namespace
}  // namespace voe
}  // namespace morva
