/*
 * Drives the transport through its function tables, as the kit would, against a fake media channel
 * that records what reaches it. The fixture registers a transport as "UDP" and puts the channel
 * into an address; the tests make connections from that address and check slots, packets and
 * socket options on the channel's side. Connection and sender records are opaque here, so their
 * tables are read from the first word of each.
 */
#include "vesk/session/phone/veskdeztransport.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace phone {
namespace {

using platform::DezConnection;
using platform::DezSender;
using platform::DezTransport;
using platform::DezTransportAddress;

// Accepts everything except socket options while fail_options is set; a refused option is still
// recorded in the list.
class FakeKitChannel : public DezTransportMediaChannel {
 public:
  void SetDezConnection(int component, DezConnection* connection) override {
    slots[component] = connection;
  }
  int SetDezSocketOption(int component, vesk_base::Socket::Option option,
                         int value) override {
    options.push_back({component, option, value});
    return fail_options ? -1 : 0;
  }
  bool SendDezPacket(vesk_base::Buffer* packet) override {
    // The bytes are copied, since the bridge's packet is a local variable that is gone after the
    // call.
    rtp.emplace_back(packet->data(), packet->length());
    return true;
  }
  bool SendDezRtcp(vesk_base::Buffer* packet) override {
    rtcp.emplace_back(packet->data(), packet->length());
    return true;
  }
  struct Option {
    int component, option, value;
  };
  // Indexed by component: 0 is RTP and 1 is RTCP.
  DezConnection* slots[2] = {nullptr, nullptr};
  std::vector<Option> options;
  std::vector<std::string> rtp, rtcp;
  bool fail_options = false;
};

// A global because the release operation is a plain function that is not told which test runs. The
// count carries over between tests, so a test sets it to 0 before relying on it.
int g_released = 0;
void ReleaseContext(void*) { ++g_released; }

// Each test gets a registered transport and an address whose context is the fake channel.
class VeskDezTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(VeskDezTransport::Create(&transport_));
    ASSERT_TRUE(platform::DezTransportManagerRegisterTransport("UDP", transport_));
    address_.release_context = ReleaseContext;
    // This first context replaces none, so ReleaseContext is not called here.
    ASSERT_TRUE(transport_->ops->set_address_context(&address_, &channel_));
  }
  void TearDown() override {
    // Unregistered before it is deleted, so the manager does not keep a pointer to a freed
    // transport.
    platform::DezTransportManagerUnregisterTransport("UDP");
    transport_->ops->delete_object(transport_);
  }
  DezTransport* transport_ = nullptr;
  DezTransportAddress address_;
  FakeKitChannel channel_;
};

TEST_F(VeskDezTransportTest, TablesAndAddressContext) {
  EXPECT_EQ(transport_, platform::DezTransportManagerFindTransport("UDP"));
  EXPECT_STREQ("UDP", transport_->ops->name);
  EXPECT_EQ(0x10100u, transport_->ops->version);
  EXPECT_EQ(nullptr, transport_->ops->unused3);
  EXPECT_EQ(platform::kDezAddressHasContext, address_.flags & platform::kDezAddressHasContext);
  // A second context releases the first through the record's operation.
  g_released = 0;
  FakeKitChannel other;
  // Replacing the channel by another one must release the old context exactly once.
  ASSERT_TRUE(transport_->ops->set_address_context(&address_, &other));
  EXPECT_EQ(1, g_released);
  EXPECT_EQ(&other, address_.context);
  EXPECT_FALSE(VeskDezTransport::Create(nullptr));
}

TEST_F(VeskDezTransportTest, PairOpenCloseAndSends) {
  DezConnection* rtp = nullptr;
  DezConnection* rtcp = nullptr;
  // One address serves both halves: the component comes from the position in the pair, not from
  // the address.
  ASSERT_TRUE(transport_->ops->create_connection_pair(transport_, &address_, &address_, &rtp,
                                                     &rtcp));
  EXPECT_EQ(0, VeskDezTransport::Component(rtp));
  EXPECT_EQ(1, VeskDezTransport::Component(rtcp));
  // DezConnection is an incomplete type here, but its first member is the table pointer, so the
  // record's address can be read as a pointer to that pointer.
  const platform::DezConnectionOps* ops = *reinterpret_cast<const platform::DezConnectionOps**>(rtp);
  // Only the variable's address matters: the bridge stores the pointer and gives it back.
  int context = 0;
  ASSERT_TRUE(ops->open(rtp, &context));
  ASSERT_TRUE(ops->open(rtcp, &context));
  EXPECT_EQ(rtp, channel_.slots[0]);
  EXPECT_EQ(rtcp, channel_.slots[1]);
  EXPECT_EQ(&context, VeskDezTransport::ReceiveContext(rtp));
  EXPECT_TRUE(ops->always_ok(rtp));

  DezTransportAddress local;
  ASSERT_TRUE(ops->get_local_address(rtp, &local));
  EXPECT_EQ(transport_, local.transport);
  EXPECT_EQ(1, local.family);
  EXPECT_EQ(0, local.port);
  EXPECT_EQ(-1, local.scope);
  EXPECT_EQ(0x180u, local.flags);

  int status = 0;
  DezSender* rtp_sender = ops->create_sender(rtp, 0, &status);
  EXPECT_EQ(1, status);
  // This sender belongs to the RTCP connection, which alone decides that its packets end up in the
  // channel's rtcp list.
  DezSender* rtcp_sender = ops->create_sender(rtcp, 0, &status);
  const platform::DezSenderOps* sops = *reinterpret_cast<const platform::DezSenderOps**>(rtp_sender);
  ASSERT_TRUE(sops->send(rtp_sender, "\x80\x60rtp", 5));
  // The pieces have 2, 2, 0 and 2 bytes and must arrive as one packet of 6; the empty piece is
  // valid and adds nothing.
  const platform::DezBufferPiece pieces[] = {{"\x80\xC8", 2}, {"ab", 2}, {"", 0}, {"cd", 2}};
  ASSERT_TRUE(sops->send_gathered(rtcp_sender, pieces, 4));
  EXPECT_EQ((std::vector<std::string>{"\x80\x60rtp"}), channel_.rtp);
  // The literal is split because a hex escape takes in all hex digits that follow: unsplit, \xC8
  // would run on into "abcd".
  EXPECT_EQ((std::vector<std::string>{"\x80\xC8" "abcd"}), channel_.rtcp);
  EXPECT_FALSE(sops->send(rtp_sender, nullptr, 4));
  const platform::DezBufferPiece bad[] = {{nullptr, 3}};
  EXPECT_FALSE(sops->send_gathered(rtp_sender, bad, 1));
  ASSERT_TRUE(sops->get_local_address(rtcp_sender, &local));
  // Shorter than the message on purpose: 11 characters and the closing zero fit.
  char text[12];
  sops->not_implemented(rtp_sender, text, sizeof(text));
  EXPECT_EQ(11u, strlen(text));

  ASSERT_TRUE(ops->close(rtp));
  // Closing one half empties its own slot and leaves the other attached.
  EXPECT_EQ(nullptr, channel_.slots[0]);
  EXPECT_EQ(rtcp, channel_.slots[1]);
  EXPECT_EQ(nullptr, VeskDezTransport::ReceiveContext(rtp));
  // The connection table's delete operation frees senders as well, and it accepts null.
  ops->delete_object(rtp_sender);
  ops->delete_object(rtcp_sender);
  ops->delete_object(rtp);
  ops->delete_object(rtcp);
  ops->delete_object(nullptr);
}

TEST_F(VeskDezTransportTest, BufferSizeOptions) {
  DezConnection* rtcp = nullptr;
  DezConnection* rtp = nullptr;
  ASSERT_TRUE(transport_->ops->create_connection_pair(transport_, &address_, &address_, &rtp,
                                                     &rtcp));
  const platform::DezConnectionOps* ops = *reinterpret_cast<const platform::DezConnectionOps**>(rtp);
  int size = 0;
  ASSERT_TRUE(ops->get_send_buffer_size(rtp, &size));
  EXPECT_EQ(8192, size);
  // The receive size also sets the send size while that is still the
  // initial one.
  ASSERT_TRUE(ops->set_receive_buffer_size(rtcp, 65536));
  // One call made two options: the receive size, then the send size, which was still 8192.
  ASSERT_EQ(2u, channel_.options.size());
  EXPECT_EQ(1, channel_.options[0].component);
  EXPECT_EQ(vesk_base::Socket::OPT_RCVBUF, channel_.options[0].option);
  EXPECT_EQ(vesk_base::Socket::OPT_SNDBUF, channel_.options[1].option);
  ops->get_send_buffer_size(rtcp, &size);
  EXPECT_EQ(65536, size);
  // Moves the send size off its default first, so the receive size set next no longer changes it.
  ASSERT_TRUE(ops->set_send_buffer_size(rtp, 4096));
  ASSERT_TRUE(ops->set_receive_buffer_size(rtp, 32768));
  // Two options from the RTCP connection, then one for the send size and one for the receive size
  // here, make four.
  EXPECT_EQ(4u, channel_.options.size());  // send size no longer the initial one
  ops->get_receive_buffer_size(rtp, &size);
  EXPECT_EQ(32768, size);
  // A refused option leaves the recorded size.
  channel_.fail_options = true;
  EXPECT_FALSE(ops->set_send_buffer_size(rtp, 1000));
  ops->get_send_buffer_size(rtp, &size);
  EXPECT_EQ(4096, size);

  // A connection made from an address without a context has no channel.
  DezTransportAddress bare;
  DezConnection* lone = transport_->ops->create_connection(transport_, &bare);
  ASSERT_NE(nullptr, lone);
  // Opening works without a channel; only options and sends need one and fail below.
  EXPECT_TRUE(ops->open(lone, nullptr));
  EXPECT_FALSE(ops->set_send_buffer_size(lone, 1000));
  int status = 0;
  DezSender* sender = ops->create_sender(lone, 0, &status);
  const platform::DezSenderOps* sops = *reinterpret_cast<const platform::DezSenderOps**>(sender);
  EXPECT_FALSE(sops->send(sender, "x", 1));
  ops->delete_object(sender);
  for (DezConnection* c : {rtp, rtcp, lone}) ops->delete_object(c);
}

}  // namespace
}  // namespace phone
