/*
 * Drives a proxy against recording transports on a started worker thread, covering its life
 * before, during and after attachment. The first test sets options and ciphers unattached,
 * attaches a channel and checks what was replayed, forwarded and relayed, then swaps in a channel
 * from a second transport. The second test checks that a proxy going out of scope takes its
 * channel with it.
 */
#include "vesk/p2p/base/transportchannelproxy.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/recordingimplchannel_testutil.h"

namespace p2p {
namespace {

using Opt = vesk_base::Socket::Option;

class ProxyTest : public ::testing::Test, public sig::has_slots<> {
 public:
  void OnRead(TransportChannel* from, const char*, size_t len, int flags) {
    read_from = from;
    read_len = len;
    read_flags = flags;
  }
  void OnWritable(TransportChannel*) { ++writable_changes; }

 protected:
  void SetUp() override { ASSERT_TRUE(worker.Start()); }

  // Declared before the transports that are given its address, so it is destroyed after them.
  vesk_base::Thread worker;
  RecordingTransport transport{&worker, &worker};
  RecordingTransport other{&worker, &worker};
  TransportChannel* read_from = nullptr;
  size_t read_len = 0;
  int read_flags = -1;
  int writable_changes = 0;
};

TEST_F(ProxyTest, KeepsOptionsAndCiphersUntilAttachedThenForwards) {
  TransportChannelProxy proxy("audio", "rtp", 1);
  proxy.SignalReadPacket.connect(this, &ProxyTest::OnRead);
  proxy.SignalWritableState.connect(this, &ProxyTest::OnWritable);
  EXPECT_EQ("rtp", proxy.name());
  EXPECT_EQ(-1, proxy.SendPacket("x", 1, 0));
  EXPECT_EQ(0, proxy.SetOption(Opt::OPT_RCVBUF, 1000));
  EXPECT_EQ(0, proxy.SetOption(Opt::OPT_SNDBUF, 2000));
  EXPECT_TRUE(proxy.SetSrtpCiphers({"AES_CM_128_HMAC_SHA1_80"}));
  // The null pointer is not reached: with no implementation GetStats stops at the first operand.
  EXPECT_FALSE(proxy.GetStats(nullptr) || proxy.IsDtlsActive());
  EXPECT_EQ(0, proxy.GetError());

  auto* first = static_cast<RecordingImplChannel*>(transport.CreateChannel(1));
  proxy.SetImplementation(first);
  const std::vector<std::pair<Opt, int>> expected = {{Opt::OPT_RCVBUF, 1000},
                                                     {Opt::OPT_SNDBUF, 2000}};
  EXPECT_EQ(expected, first->options);
  EXPECT_EQ(std::vector<std::string>{"AES_CM_128_HMAC_SHA1_80"},
            first->srtp_ciphers);
  EXPECT_EQ(0, proxy.SetOption(Opt::OPT_NODELAY, 1));
  // Two replayed options plus the one just forwarded.
  EXPECT_EQ(3u, first->options.size());
  EXPECT_EQ(1, proxy.SendPacket("x", 1, PF_SRTP_BYPASS));
  EXPECT_EQ(PF_SRTP_BYPASS, first->sent_flags[0]);

  first->set_writable(true);
  // The second call is no change for the channel, so the proxy hears one signal.
  first->set_writable(true);
  EXPECT_TRUE(proxy.writable());
  EXPECT_EQ(1, writable_changes);
  first->SignalReadPacket(first, "abc", 3, PF_SRTP_BYPASS);
  // The slot sees the proxy as sender, not the channel that emitted.
  EXPECT_EQ(&proxy, read_from);
  EXPECT_EQ(3u, read_len);
  EXPECT_EQ(PF_SRTP_BYPASS, read_flags);

  // A replacement gets the ciphers but no options; the old one is destroyed
  // through its transport.
  auto* second = static_cast<RecordingImplChannel*>(other.CreateChannel(1));
  proxy.SetImplementation(second);
  EXPECT_EQ(nullptr, transport.GetChannel(1));
  EXPECT_EQ(1, transport.deleted);
  EXPECT_TRUE(second->options.empty());
  EXPECT_EQ(1u, second->srtp_ciphers.size());
}

TEST_F(ProxyTest, DestroyingTheProxyReleasesItsChannel) {
  {
    // The inner scope ends the proxy's life before the checks, while the transport is still there
    // to be asked.
    TransportChannelProxy proxy("video", "video_rtcp", 2);
    proxy.SetImplementation(transport.CreateChannel(2));
  }
  EXPECT_EQ(nullptr, transport.GetChannel(2));
  EXPECT_EQ(1, transport.deleted);
}

}  // namespace
}  // namespace p2p
