/*
 * Joins media connections over a UDP transport on the loopback address and checks extension ids,
 * packet sizes, payload types, log lines and the clean-up after failed allocations. The fixture
 * holds the timer manager, transport and settings that the connections run on, and TearDown
 * destroys the connections before these. Two connections are joined by giving the local
 * description of one to the other as its remote one, once in each direction. Received packets are
 * recorded by a callback under a lock, while the test polls for them with a time limit.
 */
#include "dez/session/dezmediaconnection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dez/session/deznacktracker.h"
#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"
#include "platform/dez/dezudptransport.h"

namespace dez {
namespace {

const platform::DezAllocator* McAlloc() { return platform::DezGetDefaultAllocator(); }

// One codec of a description. An associated value of 0 or more makes it an rtx codec and leaves
// the name unused, so "none" has to be -1 and not 0.
struct McCodecSpec {
  int32_t payload_type;
  const char* name;
  uint32_t clock_rate;
  int32_t associated = -1;  // an rtx codec of this payload type
  std::vector<int32_t> related;
};

// A video description with components 0 and 1 on |transport| (port 0).
void McDescription(DezConnection* c, int profile, platform::DezTransport* transport,
                   const std::vector<std::pair<const char*, int>>& extensions,
                   const std::vector<McCodecSpec>& codecs,
                   const std::vector<const char*>& feedback = {}) {
  ASSERT_NE(nullptr, DezConnectionConstruct(c, 0, DEZ_MEDIA_VIDEO, profile, McAlloc()));
  for (int32_t id = 0; id < 2; ++id) {
    platform::DezVector<platform::DezTransportAddress> addresses;
    platform::DezVectorConstruct(&addresses, McAlloc());
    // Port 0 lets the system pick the port. The one in use is read from the local description of
    // the connection built from this, not from here.
    const platform::DezTransportAddress address = platform::DezUdpTransportAddress(transport, 0);
    ASSERT_TRUE(platform::DezVectorPushBack(&addresses, &address));
    DezConnectionComponent component;
    ASSERT_NE(nullptr, DezConnectionComponentConstruct(&component, id, &addresses, McAlloc()));
    platform::DezVectorDestruct(&addresses);
    ASSERT_TRUE(DezConnectionAddComponent(c, &component));
    DezConnectionComponentDestruct(&component);
  }
  platform::DezVector<DezExtension> list;
  platform::DezVectorConstruct(&list, McAlloc());
  for (const auto& e : extensions) {
    DezExtension extension;
    ASSERT_NE(nullptr, DezExtensionConstruct(&extension, e.first, e.second, McAlloc()));
    ASSERT_TRUE(platform::DezVectorPushBack(&list, &extension));
    DezExtensionDestruct(&extension);
  }
  ASSERT_TRUE(DezConnectionSetExtensions(c, &list));
  platform::DezVectorDestruct(&list);
  DezMediaCodecVector vector;
  DezMediaCodecVectorConstruct(&vector, McAlloc());
  for (const McCodecSpec& spec : codecs) {
    DezMediaCodec codec;
    if (spec.associated >= 0) {
      ASSERT_NE(nullptr, DezMediaCodecConstructRtx(&codec, spec.payload_type, spec.clock_rate,
                                                   spec.associated, McAlloc()));
    } else {
      ASSERT_NE(nullptr, DezMediaCodecConstruct(&codec, spec.payload_type, spec.name, McAlloc()));
      codec.clock_rate = spec.clock_rate;
    }
    if (!spec.related.empty()) {
      codec.has_related_payload_types = 1;
      for (int32_t pt : spec.related) {
        ASSERT_TRUE(platform::DezVectorPushBack(&codec.related_payload_types, &pt));
      }
    }
    ASSERT_TRUE(DezMediaCodecVectorPushBack(&vector, &codec));
    DezMediaCodecDestruct(&codec);
  }
  ASSERT_TRUE(DezConnectionSetCodecs(c, &vector));
  DezMediaCodecVectorDestruct(&vector);
  for (const char* name : feedback) {
    DezAttribute attribute;
    ASSERT_NE(nullptr, DezAttributeConstruct(&attribute, name, McAlloc()));
    ASSERT_TRUE(platform::DezVectorPushBack(&c->feedback_names, &attribute));
    DezAttributeDestruct(&attribute);
  }
  c->flags.feedback_names_valid = !feedback.empty();
}

// The callback adds one entry to each vector per packet, so equal indexes mean the same packet
// until a test clears one vector alone.
struct McReceived {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> extensions;  // element areas
  std::vector<bool> x_bits;
};

// Finds the record through two owner pointers: the session's owner is the media connection, whose
// owner is the record given to Build. Neither is checked for null, so a connection built without a
// record must not be sent packets.
void McOnRtp(platform::DezRtpSession* session, const platform::DezRtpPacket* packet,
             const platform::DezDataBuffer*, const platform::DezRtpReceiveInfo*) {
  auto* mc = static_cast<DezMediaConnection*>(session->owner);
  auto* received = static_cast<McReceived*>(mc->owner);
  std::lock_guard<std::mutex> hold(received->lock);
  received->x_bits.push_back(packet->extension);
  received->extensions.emplace_back(packet->extension_data.data,
                                    packet->extension_data.data + packet->extension_data.length);
}

const char* McTfrc() { return DezRtpExtensionHeaderGetTfrcUri(); }
const char* McSeq() { return DezRtpExtensionHeaderGetSessionSeqUri(); }

class DezMediaConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::DezTimerManagerConstruct(&manager_, "DezMcTest", 1, 0, McAlloc()));
    transport_ = platform::DezUdpTransportCreate();
    settings_.on_rtp = McOnRtp;
    settings_.timer_manager = &manager_;
    settings_.period = 5000000000;
    settings_.clock_rate = 90000;
    settings_.allocator = McAlloc();
    settings_.nack_ops = DezNackTrackerGetRtcpOps();
    settings_.transport = transport_;
    ASSERT_NE(nullptr, DezAbaConstruct(&aba_, nullptr, "test", nullptr, McAlloc()));
  }
  // The connections go first because they use the transport and the timer manager from settings_.
  // built_ holds those whose construction succeeded; the storage, that of failed ones included, is
  // freed later by connections_.
  void TearDown() override {
    for (DezMediaConnection* mc : built_) DezMediaConnectionDestruct(mc);
    for (DezConnection* c : descriptions_) {
      DezConnectionDestruct(c);
      delete c;
    }
    DezAbaDestruct(&aba_);
    transport_->ops->delete_object(transport_);
    platform::DezTimerManagerDestruct(&manager_);
  }
  DezConnection* Description(int profile, const std::vector<std::pair<const char*, int>>& ext,
                             const std::vector<McCodecSpec>& codecs = {},
                             const std::vector<const char*>& feedback = {}) {
    descriptions_.push_back(new DezConnection);
    McDescription(descriptions_.back(), profile, transport_, ext, codecs, feedback);
    return descriptions_.back();
  }
  // The storage goes into connections_ before the attempt, so it is freed either way. It enters
  // built_ only on success, because a failed construction leaves nothing to destroy.
  DezMediaConnection* Build(const DezConnection* local, McReceived* owner = nullptr) {
    auto* mc = new DezMediaConnection;
    connections_.emplace_back(mc);
    if (DezMediaConnectionConstruct(mc, &settings_, local, "7", "", 1, nullptr, owner, McAlloc()) ==
        nullptr) {
      return nullptr;
    }
    built_.push_back(mc);
    return mc;
  }
  // The other side's local description as this side's remote one, ports
  // included.
  bool Connect(DezMediaConnection* from, DezMediaConnection* to, bool renegotiate = false) {
    // Works in one direction: only the first argument learns an address, so traffic both ways
    // needs a second call with the arguments swapped.
    return DezMediaConnectionSetRemoteConnection(from, &to->local, renegotiate) &&
           DezMediaConnectionRestart(from);
  }
  uint32_t Send(DezMediaConnection* mc, uint16_t seq) {
    platform::DezRtpPacket packet;
    platform::DezRtpPacketConstruct(&packet, McAlloc());
    packet.payload_type = 100;
    packet.sequence = seq;
    packet.ssrc = 0x1234;
    platform::DezDataBuffer payload;
    platform::DezDataBufferConstruct(&payload, 100, McAlloc());
    const uint32_t sent = DezMediaConnectionSendRtp(mc, &packet, nullptr, &payload,
                                                    platform::kDezTimeInfinite, 0, &aba_, nullptr);
    platform::DezDataBufferRelease(&payload);
    platform::DezRtpPacketDestruct(&packet);
    return sent;
  }
  // Polls up to 500 times, 10 ms apart, about 5 seconds in all. The condition is asked once more
  // at the end, so it must bear being repeated, and the caller must not hold a lock that it takes.
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  }

  platform::DezTimerManager manager_{};
  platform::DezTransport* transport_ = nullptr;
  platform::DezRtpSessionSettings settings_{};
  DezAba aba_;
  std::vector<std::unique_ptr<DezMediaConnection>> connections_;
  std::vector<DezMediaConnection*> built_;
  std::vector<DezConnection*> descriptions_;
  McReceived received_a_, received_b_;
};

TEST_F(DezMediaConnectionTest, ExtensionIdsOfTheLocalDescription) {
  std::string upper = McTfrc();
  for (char& ch : upper) ch = static_cast<char>(toupper(ch));
  struct {
    std::vector<std::pair<const char*, int>> extensions;
    bool builds;
  } cases[] = {
      {{{McTfrc(), 15}}, false},
      {{{McSeq(), 0}}, false},
      {{{"urn:example:other", 15}}, true},
      {{{upper.c_str(), 6}, {McSeq(), 7}}, true},
  };
  // Id 15 is refused for the TFRC element and 0 for the session sequence one, while 15 on an
  // unknown URI is accepted. The upper-case URI is matched too; its reader for id 6 sits at index
  // 5, as the table starts with id 1.
  for (const auto& c : cases) {
    DezMediaConnection* mc = Build(Description(kDezProfileFeedback, c.extensions));
    EXPECT_EQ(c.builds, mc != nullptr) << c.extensions[0].first << " " << c.extensions[0].second;
  }
  // The upper-case URI registered its reader.
  EXPECT_NE(nullptr, built_.back()->extension_readers.entries[5].reader);
  EXPECT_EQ(15, built_.back()->tfrc_id);  // sending ids come from the remote side
}

TEST_F(DezMediaConnectionTest, SendsElementsOnlyToAFeedbackPeer) {
  const std::vector<std::pair<const char*, int>> ext = {{McTfrc(), 6}, {McSeq(), 7}};
  DezMediaConnection* a = Build(Description(kDezProfileFeedback, ext), &received_a_);
  DezMediaConnection* b = Build(Description(kDezProfileFeedback, ext), &received_b_);
  DezMediaConnection* plain = Build(Description(kDezProfilePlain, ext), &received_b_);
  ASSERT_TRUE(a && b && plain);
  ASSERT_TRUE(Connect(a, b));
  ASSERT_TRUE(Connect(b, a));
  EXPECT_EQ(6, a->tfrc_id);
  EXPECT_EQ(7, a->session_seq_id);
  // Each id sets bit id - 1: 6 gives 32 and 7 gives 64, together 96.
  EXPECT_EQ((1 << 5) | (1 << 6), a->sending_extension_ids);
  aba_.round_trip_time = 50000;
  // 12 bytes of RTP header, 4 of extension header, 12 of elements, 100 of payload and 28 of
  // overhead make 156. The elements take 1 + 7 and 1 + 3 bytes, which fill whole 32-bit words, so
  // no padding is added.
  EXPECT_EQ(12u + 4 + 12 + 100 + 28, Send(a, 1));
  EXPECT_EQ(12u + 4 + 12 + 100 + 28, Send(a, 2));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(received_b_.lock);
    return received_b_.extensions.size() == 2;
  }));
  // Index 1 is the second packet. It is read without the lock because both packets sent so far
  // have arrived and the next is sent after these checks.
  const std::vector<uint8_t>& area = received_b_.extensions[1];
  ASSERT_EQ(12u, area.size());
  // The upper four bits hold the id and the lower four the data length less one, here 6 + 1. This
  // element fills bytes 0 to 7, so the next one starts at byte 8.
  EXPECT_EQ(0x66, area[0]);  // id 6, 7 bytes
  // The round-trip time takes three bytes, high byte first: 50000 is 00 C3 50.
  EXPECT_EQ(50000u, static_cast<uint32_t>(area[1] << 16 | area[2] << 8 | area[3]));
  EXPECT_EQ(0x72, area[8]);  // id 7, 3 bytes
  EXPECT_EQ(2, area[11]);    // the second session sequence number
  // A peer with the plain profile: no ids, no extension, X clear.
  ASSERT_TRUE(Connect(a, plain));
  ASSERT_TRUE(Connect(plain, a));
  // This takes a new connection because a got its ids from b and goes on writing both elements
  // after the switch to plain, as the checks at the end show. to_plain has never had a feedback
  // peer, so its ids are still 15.
  DezMediaConnection* to_plain = Build(Description(kDezProfileFeedback, ext), &received_a_);
  ASSERT_TRUE(Connect(to_plain, plain));
  ASSERT_TRUE(Connect(plain, to_plain));
  EXPECT_EQ(15, to_plain->tfrc_id);
  EXPECT_EQ(15, to_plain->session_seq_id);
  {
    std::lock_guard<std::mutex> hold(received_b_.lock);
    received_b_.x_bits.clear();
  }
  EXPECT_EQ(12u + 100 + 28, Send(to_plain, 9));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(received_b_.lock);
    return !received_b_.x_bits.empty();
  }));
  EXPECT_FALSE(received_b_.x_bits[0]);
  // A round-trip time past 24 bits stops the send.
  DezTestLog log;
  // 16777216 is one more than three bytes can hold. The send gives up and returns 0 rather than
  // write a shortened value.
  aba_.round_trip_time = 1u << 24;
  EXPECT_EQ(0u, Send(a, 3));
  EXPECT_TRUE(log.Has("Unable to construct TFRC extension header"));
  // Placeholders have the final size.
  platform::DezRtpPacket packet;
  platform::DezRtpPacketConstruct(&packet, McAlloc());
  EXPECT_TRUE(DezMediaConnectionAddDummyExtensionHeaders(a, &packet, nullptr));
  EXPECT_EQ(12u + 4 + 12, platform::DezRtpPacketGetHeaderLength(&packet));
  platform::DezRtpPacketDestruct(&packet);
}

TEST_F(DezMediaConnectionTest, RemoteDescriptionUpdatesAndTheReceiveBuffer) {
  DezMediaConnection* a = Build(Description(kDezProfileFeedback, {}), &received_a_);
  DezMediaConnection* b = Build(Description(kDezProfileFeedback, {}), &received_b_);
  ASSERT_TRUE(a && b);
  EXPECT_STREQ("unknown", DezMediaConnectionGetPeerText(a));
  ASSERT_TRUE(DezMediaConnectionSetRemoteConnection(a, &b->local, false));
  EXPECT_EQ(1, a->transport_ready);
  int size = 0;
  ASSERT_TRUE(platform::DezRtpSessionGetReceiveBufferSize(&a->rtp_session, &size));
  EXPECT_EQ(65536, size);
  const int port = platform::DezVectorAt(&platform::DezVectorAt(&b->local.components, 0)->addresses, 0)->port;
  EXPECT_EQ("127.0.0.1:" + std::to_string(port), DezMediaConnectionGetPeerText(a));
  // Without component 1 the update fails and the old description stays.
  DezConnection* broken = Description(kDezProfilePlain, {});
  // The plain profile serves as a marker: the description in place has the feedback one, so the
  // last check can tell which of the two is stored.
  platform::DezVectorErase(&broken->components, 1);
  EXPECT_FALSE(DezMediaConnectionSetRemoteConnection(a, broken, false));
  EXPECT_EQ(kDezProfileFeedback, a->remote->profile);
}

TEST_F(DezMediaConnectionTest, PayloadTypesAgainstTheRemoteCodecs) {
  const uint32_t v = 90000;
  DezConnection* local = Description(
      kDezProfileFeedback, {},
      {{kDezPayloadTypeUnassigned, "VP8", v, -1, {}},
       {kDezPayloadTypeUnassigned, "H263", v, -1, {}},
       {100, "H264", v, -1, {}},
       {101, "rtx", v, 100, {}},
       {102, "red", v, -1, {100, 55}},
       {kDezPayloadTypeUnassigned, "X-NEW", v, -1, {}},
       {kDezPayloadTypeUnassigned, "VP8", v, -1, {}}});
  DezConnection* remote = Description(
      kDezProfileFeedback, {},
      {{96, "VP8", v, -1, {}}, {110, "H264", v, -1, {}}, {97, "PCMU", 8000, -1, {}}});
  DezMediaConnection* a = Build(local);
  DezMediaConnection* b = Build(remote);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(DezMediaConnectionSetRemoteConnection(a, &b->local, true));
  const DezMediaCodecVector* codecs = &a->local.codecs;
  // Both VP8 entries take the remote 96, and H264 goes from 100 to the remote 110. H263 gets 34,
  // its static type. The rtx, red and X-NEW entries have no remote match and take the free dynamic
  // types 97, 98 and 99 in list order. The remote 97 belongs to PCMU, which matches no local
  // codec, and does not count as taken.
  const int32_t expected[] = {96, 34, 110, 97, 98, 99, 96};
  ASSERT_EQ(7u, platform::DezVectorSize(codecs));
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(expected[i], platform::DezVectorAt(codecs, i)->payload_type) << i;
  }
  // The rtx association and the related list follow H264 to 110; 55 cannot
  // be followed and is dropped.
  EXPECT_EQ(110, platform::DezVectorAt(codecs, 3)->associated_payload_type);
  const auto* related = &platform::DezVectorAt(codecs, 4)->related_payload_types;
  ASSERT_EQ(1u, platform::DezVectorSize(related));
  EXPECT_EQ(110, *platform::DezVectorAt(related, 0));
  // With every dynamic type taken a further codec gets -1.
  std::vector<McCodecSpec> many;
  // Distinct clock rates make these 33 different codecs. The dynamic types run from 96 to 127,
  // which is 32 of them, so index 31 gets the last and index 32 none.
  for (int i = 0; i < 33; ++i) many.push_back({kDezPayloadTypeUnassigned, "X", v + i, -1, {}});
  DezMediaConnection* full = Build(Description(kDezProfileFeedback, {}, many));
  ASSERT_NE(nullptr, full);
  DezMediaConnectionAssignPayloadTypes(full);
  EXPECT_EQ(127, platform::DezVectorAt(&full->local.codecs, 31)->payload_type);
  EXPECT_EQ(-1, platform::DezVectorAt(&full->local.codecs, 32)->payload_type);
  // Without a remote list the dynamic types that local codecs already carry
  // are taken: a new codec never shares one of them.
  DezMediaConnection* own = Build(Description(
      kDezProfileFeedback, {},
      {{kDezPayloadTypeUnassigned, "X-NEW", v, -1, {}}, {96, "VP8", v, -1, {}}}));
  ASSERT_NE(nullptr, own);
  DezMediaConnectionAssignPayloadTypes(own);
  // 96 is held by the later entry, so the types in use must be known for the whole list before the
  // first one is handed out.
  EXPECT_EQ(97, platform::DezVectorAt(&own->local.codecs, 0)->payload_type);
  EXPECT_EQ(96, platform::DezVectorAt(&own->local.codecs, 1)->payload_type);
}

TEST_F(DezMediaConnectionTest, RetransmissionPayloadTypesFollowTheirCodecs) {
  // Each "rtx" entry takes the payload type of the remote one associated
  // with the same codec, whatever the remote order; one whose codec the
  // remote side retransmits nothing for gets a free type of its own.
  const uint32_t v = 90000;
  DezMediaConnection* a = Build(Description(
      kDezProfileFeedback, {},
      {{99, "H264-SVC", v, -1, {}}, {97, "H264", v, -1, {}}, {98, "H263", v, -1, {}},
       {96, "rtx", v, 99, {}}, {100, "rtx", v, 98, {}}, {101, "rtx", v, 97, {}}}));
  DezMediaConnection* b = Build(Description(
      kDezProfileFeedback, {},
      {{109, "H264-SVC", v, -1, {}}, {107, "H264", v, -1, {}}, {108, "H263", v, -1, {}},
       {120, "rtx", v, 108, {}}, {121, "rtx", v, 109, {}}}));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(DezMediaConnectionSetRemoteConnection(a, &b->local, true));
  const DezMediaCodecVector* codecs = &a->local.codecs;
  // For the first rtx entry 99 becomes 109, whose remote rtx is 121; for the second 98 becomes
  // 108, with 120. The remote list has these two the other way round, so pairing by position would
  // swap them. H264 becomes 107, which has no remote rtx, and its entry takes 96, free since the
  // first rtx entry gave it up.
  const int32_t types[] = {109, 107, 108, 121, 120, 96};
  const int32_t associated[] = {109, 108, 107};
  ASSERT_EQ(6u, platform::DezVectorSize(codecs));
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(types[i], platform::DezVectorAt(codecs, i)->payload_type) << i;
    if (i >= 3) {
      EXPECT_EQ(associated[i - 3], platform::DezVectorAt(codecs, i)->associated_payload_type) << i;
    }
  }
  DezMediaCodec rtx;
  ASSERT_TRUE(DezMediaCodecVectorFindRtx(codecs, 108, &rtx));
  EXPECT_EQ(120, rtx.payload_type);
  DezMediaCodecDestruct(&rtx);
}

TEST_F(DezMediaConnectionTest, FeedbackKindStateLogsAndRestart) {
  struct {
    std::vector<const char*> names;
    int kind;
  } cases[] = {{{"albr", "abafb"}, 2}, {{"abafb", "albr"}, 1}, {{"nack", "ALBR"}, 1}, {{}, 1}};
  // The first known name in the list decides, not a fixed preference. Case matters, so "ALBR" is
  // not recognised, and without a known name the answer is 1.
  for (const auto& c : cases) {
    EXPECT_EQ(c.kind, DezConnectionGetBandwidthFeedbackKind(
                          Description(kDezProfileFeedback, {}, {}, c.names)));
  }
  DezMediaConnection* a = Build(Description(kDezProfileFeedback, {}), &received_a_);
  DezMediaConnection* b = Build(Description(kDezProfilePlain, {}), &received_b_);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(2, DezMediaConnectionGetFeedbackMode(a));
  EXPECT_EQ(1, DezMediaConnectionGetFeedbackMode(b));
  ASSERT_TRUE(Connect(a, b));
  ASSERT_TRUE(Connect(b, a));
  DezTestLog log;
  DezMediaConnectionEnable(a);
  DezMediaConnectionEnable(a);
  DezMediaConnectionDisable(a);
  DezMediaConnectionDisable(a);
  int enabled = 0, disabled = 0;
  for (const std::string& line : log.Lines()) {
    enabled += line.find("video connection to 127.0.0.1:") != std::string::npos &&
               line.find("has been enabled") != std::string::npos;
    disabled += line.find("has been disabled") != std::string::npos;
  }
  EXPECT_EQ(1, enabled);
  EXPECT_EQ(1, disabled);
  // The connection is disabled at this point and still sends: the flag governs the shaper's
  // packets, not a direct send. Stopping is what makes the send return 0.
  EXPECT_NE(0u, Send(a, 1));
  EXPECT_TRUE(DezMediaConnectionStop(a));
  EXPECT_TRUE(log.Has("has been stopped"));
  EXPECT_EQ(0u, Send(a, 2));
  EXPECT_TRUE(DezMediaConnectionRestart(a));
  EXPECT_NE(0u, Send(a, 3));
  // Three calls give three: the send that returned 0 while the connection was stopped is counted
  // as well.
  EXPECT_EQ(3u, a->stats.sent_packets);
  // FIRs pass to the RTCP session; a second one is already pending.
  EXPECT_TRUE(DezMediaConnectionSendFir(a, 0x99));
  // A request for a source that already has one pending also returns true, and only the log line
  // tells the difference. Clearing is stricter and fails once nothing is pending.
  EXPECT_TRUE(DezMediaConnectionSendFir(a, 0x99));
  EXPECT_TRUE(log.Has("Already sending FIR for source 153"));
  EXPECT_TRUE(DezMediaConnectionIsFirPending(a, 0x99));
  EXPECT_TRUE(DezMediaConnectionClearFir(a, 0x99));
  EXPECT_FALSE(DezMediaConnectionClearFir(a, 0x99));
  EXPECT_TRUE(log.Has("Clearing FIR for source 153 failed"));
}

TEST_F(DezMediaConnectionTest, NoMemoryAnywhereBuildsNothing) {
  const std::vector<std::pair<const char*, int>> ext = {{McTfrc(), 6}, {McSeq(), 7}};
  DezConnection* local = Description(kDezProfileFeedback, ext, {{96, "VP8", 90000, -1, {}}});
  DezConnection* remote = Description(kDezProfileFeedback, ext, {{100, "VP8", 90000, -1, {}}});
  settings_.allocator = nullptr;  // the connection's own allocator throughout
  int built = 0;
  // Moves the point of failure one allocation further on each pass. Early values stop the
  // construction, later ones the update with the remote description.
  for (int fail = 1; fail <= 60; ++fail) {
    platform::DezTestAllocator test;
    platform::DezTestAllocatorInit(&test, 0);
    platform::DezTestAllocatorFailAt(&test, fail);
    // Kept on the stack instead of going through Build, because it has to be destroyed within the
    // pass, before the live blocks are counted and while its allocator still exists.
    DezMediaConnection mc;
    if (DezMediaConnectionConstruct(&mc, &settings_, local, "7", "", 1, nullptr, nullptr,
                                    &test.allocator) != nullptr) {
      ++built;
      // A failed update takes none of the remote element ids: the ids stay
      // those of the description in place.
      if (!DezMediaConnectionSetRemoteConnection(&mc, remote, true)) {
        EXPECT_EQ(nullptr, mc.remote) << fail;
        EXPECT_EQ(kDezNoExtensionId, mc.tfrc_id) << fail;
        EXPECT_EQ(0, mc.sending_extension_ids) << fail;
      }
      DezMediaConnectionDestruct(&mc);
    }
    EXPECT_EQ(0, test.live_blocks.load()) << fail;
  }
  EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace dez
