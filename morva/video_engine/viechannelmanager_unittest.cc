/*
 * Exercises the channel manager through a ViESharedData instance: id allocation, encoder and group
 * sharing, deletion against a running scoped access, and voice binding. Object lifetimes can't be
 * seen from outside, so the tests count the manager's trace lines to tell when an encoder or group
 * is deleted. The last test covers the shared data itself.
 */
#include "morva/video_engine/viechannelmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <thread>

#include "morva/system/processthread.h"
#include "morva/system/tracetestsupport.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viesharedata.h"
#include "morva/voice_engine/voice_engine.h"

namespace morva {
namespace {

// The fixture is built anew for each test, so every test starts with no channels and its first id
// is 0.
class ViEChannelManagerTest : public ::testing::Test {
 protected:
  ViEChannelManager& manager() { return *shared_.channel_manager(); }
  ViESharedData shared_;
};

TEST_F(ViEChannelManagerTest, ThirtyTwoChannelsAndIdReuse) {
  TraceLines lines;
  for (int i = 0; i < kViEMaxNumberOfChannels; ++i) {
    int id = -1;
    ASSERT_EQ(0, manager().CreateChannel(id));
    EXPECT_EQ(i, id);
  }
  lines.Drain();
  // 77 is outside the id range, so finding it unchanged afterwards shows that the failed call
  // didn't write its output.
  int id = 77;
  EXPECT_EQ(-1, manager().CreateChannel(id));
  EXPECT_EQ(77, id);
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(),
                                 "Max number of channels reached: 32"));
  ASSERT_EQ(0, manager().DeleteChannel(5));
  EXPECT_EQ(-1, manager().DeleteChannel(5));
  // With the other 31 ids still taken, 5 is the only one that can be handed out.
  ASSERT_EQ(0, manager().CreateChannel(id));
  EXPECT_EQ(5, id);
}

TEST_F(ViEChannelManagerTest, ReceiveChannelSharesEncoderAndGroup) {
  TraceLines lines;
  int original = -1, receiver = -1, sender = -1;
  ASSERT_EQ(0, manager().CreateChannel(original));
  // Fails before an id is taken, which is why the next two channels get ids 1 and 2, as the trace
  // texts further down expect.
  EXPECT_EQ(-1, manager().CreateChannel(receiver, 9, false));  // no channel 9
  ASSERT_EQ(0, manager().CreateChannel(receiver, original, false));
  ASSERT_EQ(0, manager().CreateChannel(sender, original, true));
  {
    ViEScopedChannelAccess scoped(manager());
    EXPECT_EQ(scoped.Encoder(original), scoped.Encoder(receiver));
    EXPECT_NE(scoped.Encoder(original), scoped.Encoder(sender));
    EXPECT_TRUE(scoped.ChannelUsingViEEncoder(original));
    EXPECT_FALSE(scoped.ChannelUsingViEEncoder(sender));
    std::list<ViEChannel*> users;
    scoped.ChannelsUsingViEEncoder(receiver, &users);
    // The order in this list matters: users are collected by ascending id, so the original comes
    // before the receiver.
    EXPECT_EQ((std::list<ViEChannel*>{scoped.Channel(original),
                                      scoped.Channel(receiver)}),
              users);
  }
  EXPECT_TRUE(manager().SetRembStatus(receiver, false, true));
  lines.Drain();
  // Deleting the original first shows that the encoder belongs to no particular channel: the
  // receiver still uses it, so neither it nor the group may go yet.
  ASSERT_EQ(0, manager().DeleteChannel(original));
  std::vector<std::string> got = lines.Drain();
  EXPECT_EQ(0, TraceLines::Count(got, "ViEEncoder deleted for channel"));
  EXPECT_EQ(0, TraceLines::Count(got, "ChannelGroup deleted for channel"));
  {
    ViEScopedChannelAccess scoped(manager());
    EXPECT_TRUE(scoped.Encoder(receiver));
  }
  ASSERT_EQ(0, manager().DeleteChannel(receiver));
  got = lines.Drain();
  // The receiver was the last user of the first encoder, so it is deleted now; the group remains
  // because the sender is still in it.
  EXPECT_EQ(1, TraceLines::Count(got, "ViEEncoder deleted for channel 1"));
  EXPECT_EQ(0, TraceLines::Count(got, "ChannelGroup deleted"));
  ASSERT_EQ(0, manager().DeleteChannel(sender));
  got = lines.Drain();
  EXPECT_EQ(1, TraceLines::Count(got, "ViEEncoder deleted for channel 2"));
  EXPECT_EQ(1, TraceLines::Count(got, "ChannelGroup deleted for channel 2"));
  EXPECT_FALSE(manager().SetRembStatus(sender, true, false));
}

TEST_F(ViEChannelManagerTest, DeleteWaitsForAScopedAccess) {
  int id = -1;
  ASSERT_EQ(0, manager().CreateChannel(id));
  std::atomic<bool> deleted{false};
  std::thread deleter;
  {
    ViEScopedChannelAccess scoped(manager());
    ViEChannel* channel = scoped.Channel(id);
    ASSERT_TRUE(channel);
    deleter = std::thread([&] {
      EXPECT_EQ(0, manager().DeleteChannel(id));
      deleted = true;
    });
    // Gives the other thread time to reach the wait for write access. A deletion that didn't wait
    // would very likely have finished by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted);
    EXPECT_EQ(id, channel->ChannelId());  // still usable
  }
  // The join must come after the scoped access has ended, since the deleter can't proceed while it
  // lives and the test would hang.
  deleter.join();
  EXPECT_TRUE(deleted);
}

TEST_F(ViEChannelManagerTest, VoiceEngineBindsAndUnbinds) {
  TraceLines lines;
  int id = -1;
  ASSERT_EQ(0, manager().CreateChannel(id));
  lines.Drain();
  EXPECT_EQ(-1, manager().ConnectVoiceChannel(id, 0));
  EXPECT_EQ(1, TraceLines::Count(lines.Drain(), "No VoE set"));
  VoiceEngine* voice = VoiceEngine::Create();
  ASSERT_TRUE(voice);
  ASSERT_EQ(0, manager().SetVoiceEngine(voice));
  // An engine is set by now, so this -1 comes from the unknown channel and not from the missing
  // interface tested above.
  EXPECT_EQ(-1, manager().ConnectVoiceChannel(9, 3));
  ASSERT_EQ(0, manager().ConnectVoiceChannel(id, 3));
  {
    ViEScopedChannelAccess scoped(manager());
    EXPECT_EQ(3, scoped.Channel(id)->VoiceChannel());
  }
  // Unbinding resets the channel's audio id from 3 to -1, and the engine is deleted only after the
  // manager has let go of its interface.
  ASSERT_EQ(0, manager().SetVoiceEngine(nullptr));
  {
    ViEScopedChannelAccess scoped(manager());
    EXPECT_EQ(-1, scoped.Channel(id)->VoiceChannel());
  }
  EXPECT_EQ(-1, manager().ConnectVoiceChannel(id, 3));
  EXPECT_TRUE(VoiceEngine::Delete(voice));
}

TEST(ViESharedDataTest, InstancesCountUpAndTheLastErrorIsReadOnce) {
  ViESharedData first;
  ViESharedData second;
  EXPECT_EQ(first.instance_id() + 1, second.instance_id());
  EXPECT_FALSE(first.Initialized());
  EXPECT_EQ(0, first.SetInitialized());
  EXPECT_TRUE(first.Initialized());
  first.SetLastError(12003);
  EXPECT_EQ(12003, first.LastErrorInternal());
  // The first read returned 12003 and reset the stored error, so the second gives 0.
  EXPECT_EQ(0, first.LastErrorInternal());
  EXPECT_GT(first.NumberOfCores(), 0);
}

}  // namespace
}  // namespace morva
