/*
 * Checks the base channel's state handling through a minimal subclass that makes the protected
 * setters public. A fixture counts the two state signals, so the test can tell a real change from
 * a repeated value. No transport or thread is involved: each setter calls its slots before
 * returning, and the counts can be read right after.
 */
#include "vesk/p2p/base/transportchannel.h"

#include "gtest/gtest.h"

namespace p2p {
namespace {

// The least channel: only the state setters matter here.
class StateOnlyChannel : public TransportChannel {
 public:
  StateOnlyChannel() : TransportChannel("audio", 1) {}
  using TransportChannel::set_readable;
  using TransportChannel::set_writable;
  // The pure virtuals need bodies for the class to be instantiated; the state test calls none of
  // them.
  int SendPacket(const char*, size_t, int) override { return -1; }
  int SetOption(vesk_base::Socket::Option, int) override { return 0; }
  int GetError() override { return 0; }
  bool GetStats(ConnectionInfos*) override { return false; }
  bool IsDtlsActive() const override { return false; }
  bool SetSrtpCiphers(const std::vector<std::string>&) override {
    return false;
  }
  bool GetSrtpCipher(std::string*) override { return false; }
  bool ExportKeyingMaterial(const std::string&, const uint8_t*, size_t, bool,
                            uint8_t*, size_t) override {
    return false;
  }
};

class TransportChannelStateTest : public ::testing::Test,
                                  public sig::has_slots<> {
 public:
  void OnReadable(TransportChannel*) { ++readable_changes_; }
  void OnWritable(TransportChannel*) { ++writable_changes_; }

 protected:
  int readable_changes_ = 0;
  int writable_changes_ = 0;
};

TEST_F(TransportChannelStateTest, SignalsOnlyChanges) {
  StateOnlyChannel channel;
  channel.SignalReadableState.connect(this,
                                      &TransportChannelStateTest::OnReadable);
  channel.SignalWritableState.connect(this,
                                      &TransportChannelStateTest::OnWritable);
  EXPECT_FALSE(channel.readable());
  EXPECT_FALSE(channel.writable());
  EXPECT_EQ("audio", channel.content_name());
  EXPECT_EQ(1, channel.component());
  EXPECT_EQ("", channel.SessionId());
  channel.set_session_id("sid");
  EXPECT_EQ("sid", channel.SessionId());

  // Both states start false, so setting false is no change and the sum stays 0.
  channel.set_readable(false);
  channel.set_writable(false);
  EXPECT_EQ(0, readable_changes_ + writable_changes_);
  channel.set_readable(true);
  // Repeating true returns before the signal, leaving readable_changes_ at 1.
  channel.set_readable(true);
  channel.set_writable(true);
  EXPECT_EQ(1, readable_changes_);
  EXPECT_EQ(1, writable_changes_);
  EXPECT_TRUE(channel.readable() && channel.writable());
  // Falling back to false is a change too: the count goes 0, 1, 2.
  channel.set_writable(false);
  EXPECT_EQ(2, writable_changes_);
  EXPECT_FALSE(channel.writable());
}

}  // namespace
}  // namespace p2p
