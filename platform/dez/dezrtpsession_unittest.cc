#include "platform/dez/dezrtpsession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dez/dezrtcpfeedback.h"
#include "platform/dez/dezudptransport.h"

namespace platform {
namespace {

// A plain NACK tracker: the numbers asked for and not yet sent.
struct DezRtpTestTracker {
  std::set<uint16_t> wanted;
  std::set<uint16_t> sent;
  // Has no default, so the construct entry below must set it before the size entry reads it.
  size_t window;
  uint32_t nacks_sent = 0;
};

// The entries are positional and must keep the field order of DezRtcpNackOps; several neighbours
// share a signature, so a swap would still compile. The lambdas capture nothing, which lets them
// convert to plain function pointers. They take no lock because the session already holds its own
// around each call.
const DezRtcpNackOps kDezRtpTestNackOps = {
    [](size_t window, const DezAllocator*) -> void* {
      // Ignores the session's allocator; the plain new here pairs with the delete in the next
      // entry.
      auto* t = new DezRtpTestTracker;
      t->window = window;
      return t;
    },
    [](void* t) { delete static_cast<DezRtpTestTracker*>(t); },
    [](void* t, size_t window) {
      static_cast<DezRtpTestTracker*>(t)->window = window;
      return true;
    },
    [](const void* t) { return static_cast<const DezRtpTestTracker*>(t)->window; },
    [](void* t) { static_cast<DezRtpTestTracker*>(t)->wanted.clear(); },
    [](void* t, uint16_t seq) {
      // A received packet satisfies its request. Erasing a number that was not wanted does nothing
      // and still reports success, as does clearing one below.
      static_cast<DezRtpTestTracker*>(t)->wanted.erase(seq);
      return true;
    },
    [](void* t, uint16_t seq) {
      static_cast<DezRtpTestTracker*>(t)->wanted.insert(seq);
      return true;
    },
    [](void* t, uint16_t seq) {
      static_cast<DezRtpTestTracker*>(t)->wanted.erase(seq);
      return true;
    },
    [](const void* t, uint16_t seq) {
      return static_cast<const DezRtpTestTracker*>(t)->wanted.count(seq) > 0;
    },
    [](void* t, uint32_t sender, uint32_t media, DezRtcpPacketVector* out) {
      auto* tracker = static_cast<DezRtpTestTracker*>(t);
      // Makes one NACK entry per wanted number and never merges neighbours into one entry, so the
      // counter equals the numbers sent. The set yields them in plain numeric order, without
      // regard to sequence wrap: 0 comes before 65535.
      for (uint16_t seq : tracker->wanted) {
        DezRtcpPacket nack;
        DezRtcpNackConstruct(&nack, sender, media);
        DezRtcpNackSetPid(&nack, seq);
        // Leaves before the clear below, so after a failed push the wanted numbers remain pending.
        if (!DezRtcpPacketVectorPushBack(out, &nack)) return false;
        ++tracker->nacks_sent;
      }
      // Once handed over, the numbers stop being pending and the last entry of the table reports
      // nothing more to send.
      tracker->wanted.clear();
      return true;
    },
    [](const void*) { return 0u; },
    [](const void* t) { return static_cast<const DezRtpTestTracker*>(t)->nacks_sent; },
    [](const void* t) { return !static_cast<const DezRtpTestTracker*>(t)->wanted.empty(); },
};

// What one side saw.
struct DezRtpTestSide {
  // Callbacks write from other threads than the test body, so each of them takes this lock first.
  // It is not recursive: a wait predicate that locks it must not be run by a caller who already
  // holds it.
  std::mutex lock;
  std::vector<uint16_t> sequences;
  std::vector<std::string> payloads;
  // Whole copies, so they stay usable after the callback returns.
  std::vector<DezRtcpPacket> feedback;
  std::vector<std::string> byes;
  std::vector<std::string> cnames;
  // "ssrc cname/name" of every chunk heard.
  std::vector<std::string> chunks;
  int ready = 0;
  int reports = 0;
};

void DezRtpTestOnRtp(DezRtpSession* session, const DezRtpPacket* packet,
                     const DezDataBuffer* payload, const DezRtpReceiveInfo* info) {
  auto* side = static_cast<DezRtpTestSide*>(session->owner);
  std::lock_guard<std::mutex> lock(side->lock);
  EXPECT_NE(kDezTimeInfinite, info->arrival);
  side->sequences.push_back(packet->sequence);
  // Copies the bytes with their explicit length, because the payload is only a view into the
  // datagram.
  side->payloads.emplace_back(reinterpret_cast<const char*>(payload->data), payload->length);
}

void DezRtpTestOnRtcp(DezRtpSession* session, const DezRtcpReceived* part) {
  auto* side = static_cast<DezRtpTestSide*>(session->owner);
  std::lock_guard<std::mutex> lock(side->lock);
  // One part sets one pointer, so a single branch records each call; a compound with a report and
  // a description arrives as separate calls.
  if (part->feedback != nullptr) side->feedback.push_back(*part->feedback);
  if (part->bye != nullptr) side->byes.emplace_back(part->bye->reason);
  if (part->sdes != nullptr) {
    side->cnames.emplace_back(part->sdes->cname);
    // The SSRC is written in decimal, so 0x5000 is recorded as "20480 cname/name".
    side->chunks.push_back(std::to_string(part->sdes->ssrc) + " " + part->sdes->cname + "/" +
                           part->sdes->name);
  }
  if (part->report != nullptr) ++side->reports;
}

void DezRtpTestOnReady(DezRtpSession* session) {
  auto* side = static_cast<DezRtpTestSide*>(session->owner);
  std::lock_guard<std::mutex> lock(side->lock);
  ++side->ready;
}

// Polls up to 1000 times with 10 ms pauses, so it gives up after roughly ten seconds, with one
// last check after the final pause. Nothing is held between polls, which lets the callbacks take
// the side's lock and make progress.
bool DezRtpTestWaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Shared setup for the tests: one timer manager and one transport serve all sessions of a test.
// Sessions made through Build are destroyed by TearDown, and a test that constructs one directly
// must destroy it itself.
class DezRtpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DezTimerManagerConstruct(&manager_, "DezRtpTest", 1, 0, DezGetDefaultAllocator()));
    transport_ = DezUdpTransportCreate();
    ASSERT_NE(nullptr, transport_);
    settings_.on_rtp = DezRtpTestOnRtp;
    settings_.on_rtcp = DezRtpTestOnRtcp;
    settings_.on_transport_ready = DezRtpTestOnReady;
    settings_.timer_manager = &manager_;
    // 300 ms in nanoseconds. It caps the gap between regular reports, so tests that wait for
    // reports finish well inside the polling limit.
    settings_.period = 300000000;
    settings_.clock_rate = 90000;
    settings_.allocator = DezGetDefaultAllocator();
    settings_.nack_ops = &kDezRtpTestNackOps;
    settings_.transport = transport_;
  }
  void TearDown() override {
    // Sessions go first because they still use the transport's connections and the manager's
    // timers; destroying a running one also sends its goodbye.
    for (DezRtpSession* s : built_) DezRtpSessionDestruct(s);
    transport_->ops->delete_object(transport_);
    DezTimerManagerDestruct(&manager_);
  }

  bool Build(DezRtpSession* session, int profile, DezRtpTestSide* side) {
    const DezTransportAddress any = DezUdpTransportAddress(transport_, 0);
    // 25000 bit/s of RTCP stands for a 500 kbit/s session, whose reduced minimum is 360 / 500 =
    // 0.72 s. Randomised and divided by e - 3/2 that is about 0.30 to 0.89 s, so the 300 ms period
    // is in practice the bound. The side passed last becomes the owner the callbacks read.
    if (!DezRtpSessionConstruct(session, profile, &settings_, 25000, &any, 1, &any, 1, nullptr,
                                side)) {
      return false;
    }
    // Recorded only on success, since a failed construct leaves nothing to destroy.
    built_.push_back(session);
    return true;
  }
  // Points each session at the other and starts both.
  void Join(DezRtpSession* a, uint32_t ssrc_a, DezRtpSession* b, uint32_t ssrc_b) {
    // The addresses are asked back from the open connections, because the ones given to Build need
    // not be those in use. A failed assertion returns from Join only, not from the calling test.
    DezTransportAddress a_rtp, a_rtcp, b_rtp, b_rtcp;
    ASSERT_TRUE(DezRtpSessionGetLocalAddress(a, 0, &a_rtp));
    ASSERT_TRUE(DezRtpSessionGetLocalAddress(a, 1, &a_rtcp));
    ASSERT_TRUE(DezRtpSessionGetLocalAddress(b, 0, &b_rtp));
    ASSERT_TRUE(DezRtpSessionGetLocalAddress(b, 1, &b_rtcp));
    EXPECT_FALSE(DezRtpSessionStart(a));  // no destinations yet
    ASSERT_TRUE(DezRtpSessionSetDestinations(a, &b_rtp, 1, &b_rtcp, 1));
    ASSERT_TRUE(DezRtpSessionSetDestinations(b, &a_rtp, 1, &a_rtcp, 1));
    DezRtcpSessionSetLocalSsrc(a, ssrc_a);
    DezRtcpSessionSetLocalSsrc(b, ssrc_b);
    // Items are kept per SSRC, so this must name the same SSRC that was just made the local one.
    ASSERT_TRUE(DezRtcpSessionSetLocalMemberSdesItem(a, ssrc_a, kDezRtcpSdesCname, "a"));
    ASSERT_TRUE(DezRtcpSessionSetLocalMemberSdesItem(b, ssrc_b, kDezRtcpSdesCname, "b"));
    ASSERT_TRUE(DezRtpSessionStart(a));
    ASSERT_TRUE(DezRtpSessionStart(b));
  }
  bool Send(DezRtpSession* session, uint32_t ssrc, uint16_t seq) {
    DezRtpPacket packet;
    DezRtpPacketConstruct(&packet, DezGetDefaultAllocator());
    packet.payload_type = 96;
    packet.ssrc = ssrc;
    packet.sequence = seq;
    // 3000 ticks at the 90000 Hz clock rate put consecutive sequence numbers 1/30 s apart.
    packet.timestamp = seq * 3000u;
    const std::string payload = "frame " + std::to_string(seq);
    // The result is kept rather than returned at once, so the packet is destructed on both
    // outcomes.
    const bool sent = DezRtpSessionSendRtp(session, &packet,
                                           reinterpret_cast<const uint8_t*>(payload.data()),
                                           payload.size(), kDezTimeInfinite);
    DezRtpPacketDestruct(&packet);
    return sent;
  }

  DezTimerManager manager_{};
  DezTransport* transport_ = nullptr;
  DezRtpSessionSettings settings_{};
  std::vector<DezRtpSession*> built_;
  // Sessions call into these until TearDown destroys them.
  DezRtpTestSide side_a, side_b, side;
  DezRtpSession a{}, b{}, session{};
};

TEST_F(DezRtpSessionTest, PacketsReportsAndGoodbyeBetweenTwoSessions) {
  ASSERT_TRUE(Build(&a, kDezRtpProfileFeedback, &side_a));
  ASSERT_TRUE(Build(&b, kDezRtpProfileFeedback, &side_b));
  Join(&a, 1, &b, 2);
  EXPECT_EQ(1, side_a.ready);
  EXPECT_TRUE(DezRtpSessionCanSend(&a, 0));
  // 200 packets with every tenth one missing: 20 lost.
  int sent = 0;
  // The 16-bit counter wraps from 65535 to 0 on purpose, giving 36 numbers before the wrap and 164
  // after it.
  for (uint16_t seq = 65500; seq != 164; ++seq) {
    // Skips 21 numbers, 65503 to 65533 and 3 to 163, so 179 are sent. The receiver cannot know
    // about 163, as nothing follows it: it expects 65500 to 65698 extended, 199 packets, and 199 -
    // 179 = 20 are lost.
    if (seq % 10 == 3) continue;
    ASSERT_TRUE(Send(&a, 0x5000, seq));
    ++sent;
  }
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    std::lock_guard<std::mutex> lock(side_b.lock);
    return static_cast<int>(side_b.sequences.size()) == sent;
  }));
  EXPECT_EQ("frame 65500", side_b.payloads[0]);
  DezRtcpReportBlock block{};
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    // Blocks built before the last packet may show a smaller loss, so the wait is for the final
    // value; each poll overwrites the block, leaving the matching one for the checks after it.
    return DezRtpSessionGetRemoteReportBlock(&a, 0x5000, &block) && block.cumulative_lost == 20;
  }));
  // One wrap adds 65536 to the highest number received, 162.
  EXPECT_EQ(65536u + 162u, block.extended_highest);
  // a's sender report reaches b, whose blocks then carry its time.
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    return DezRtpSessionGetRemoteReportBlock(&a, 0x5000, &block) && block.lsr != 0;
  }));
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    std::lock_guard<std::mutex> lock(side_a.lock);
    return !side_a.cnames.empty();
  }));
  EXPECT_EQ("b", side_a.cnames[0]);
  EXPECT_EQ(2, DezRtcpSessionGetMemberCount(&b));
  DezRtpSessionStop(&a, "Session closed");
  EXPECT_FALSE(DezRtpSessionCanSend(&a, 0));
  EXPECT_FALSE(Send(&a, 0x5000, 200));
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    std::lock_guard<std::mutex> lock(side_b.lock);
    return !side_b.byes.empty();
  }));
  EXPECT_EQ("Session closed", side_b.byes[0]);
  // The goodbye came from a's RTCP source, not from its RTP source.
  EXPECT_TRUE(DezRtcpSessionHasMember(&b, 0x5000));
  // Works without setting the destinations again, as the stop keeps them.
  EXPECT_TRUE(DezRtpSessionStart(&a));  // a restart
}

TEST_F(DezRtpSessionTest, EveryLocalSourceReportsItsOwnItems) {
  ASSERT_TRUE(Build(&a, kDezRtpProfileFeedback, &side_a));
  ASSERT_TRUE(Build(&b, kDezRtpProfileFeedback, &side_b));
  // Items may be set before the session has a local SSRC, destinations or running reports.
  ASSERT_TRUE(DezRtcpSessionSetLocalMemberSdesItem(&a, 0x5000, kDezRtcpSdesCname, "a-media"));
  ASSERT_TRUE(DezRtcpSessionSetLocalMemberSdesItem(&a, 0x5000, kDezRtcpSdesName, "camera"));
  ASSERT_TRUE(DezRtcpSessionSetLocalMemberSdesItem(&a, 0x5001, kDezRtcpSdesCname, "a-media"));
  // Only items 1 and 2 are accepted.
  EXPECT_FALSE(DezRtcpSessionSetLocalMemberSdesItem(&a, 0x5001, 3, "x"));
  Join(&a, 1, &b, 2);
  char text[kDezRtcpMaxText + 1];
  ASSERT_TRUE(DezRtcpSessionGetLocalMemberSdesItem(&a, 0x5000, kDezRtcpSdesName, text));
  EXPECT_STREQ("camera", text);
  ASSERT_TRUE(DezRtcpSessionGetLocalMemberSdesItem(&a, 1, kDezRtcpSdesCname, text));
  EXPECT_STREQ("a", text);
  EXPECT_FALSE(DezRtcpSessionGetLocalMemberSdesItem(&a, 0x6000, kDezRtcpSdesCname, text));
  const auto heard = [&](const std::string& chunk) {
    std::lock_guard<std::mutex> lock(side_b.lock);
    return std::find(side_b.chunks.begin(), side_b.chunks.end(), chunk) != side_b.chunks.end();
  };
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    // 20480 is 0x5000 and 20481 is 0x5001. A source without a NAME leaves nothing after the slash,
    // so these strings also prove that "camera" did not spread to the other chunks.
    return heard("1 a/") && heard("20480 a-media/camera") && heard("20481 a-media/");
  }));
  // A local source that leaves takes its items along, also one that never
  // sent.
  EXPECT_TRUE(DezRtcpSessionSetMemberText(&a, 0x5001, "gone"));
  EXPECT_FALSE(DezRtcpSessionGetLocalMemberSdesItem(&a, 0x5001, kDezRtcpSdesCname, text));
  EXPECT_TRUE(DezRtcpSessionGetLocalMemberSdesItem(&a, 0x5000, kDezRtcpSdesCname, text));
}

TEST_F(DezRtpSessionTest, LoopbackLossDropsRtpAndKeepsRtcp) {
  ASSERT_TRUE(Build(&a, kDezRtpProfileFeedback, &side_a));
  ASSERT_TRUE(Build(&b, kDezRtpProfileFeedback, &side_b));
  Join(&a, 1, &b, 2);
  DezUdpTransportSetLoss(transport_, 100, 7);
  // Each send still succeeds: simulated loss discards the datagram without the transport refusing
  // it.
  for (uint16_t seq = 1; seq <= 20; ++seq) ASSERT_TRUE(Send(&a, 0x5000, seq));
  // RTCP still flows: b's source description reaches a.
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    std::lock_guard<std::mutex> lock(side_a.lock);
    return !side_a.cnames.empty();
  }));
  DezUdpTransportSetLoss(transport_, 0, 0);
  ASSERT_TRUE(Send(&a, 0x5000, 21));
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    std::lock_guard<std::mutex> lock(side_b.lock);
    return !side_b.sequences.empty();
  }));
  std::lock_guard<std::mutex> lock(side_b.lock);
  // Exactly one means that packet 21 arrived and none of the first twenty did.
  EXPECT_EQ(1u, side_b.sequences.size());
}

TEST_F(DezRtpSessionTest, NackAndFirReachTheSenderQuickly) {
  ASSERT_TRUE(Build(&a, kDezRtpProfileFeedback, &side_a));
  ASSERT_TRUE(Build(&b, kDezRtpProfileFeedback, &side_b));
  Join(&a, 1, &b, 2);
  for (uint16_t seq = 10; seq < 20; ++seq) ASSERT_TRUE(Send(&a, 0x77, seq));
  // Lets b hear the source first, so that 0x77 is a known remote source when its NACK state is
  // made.
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    std::lock_guard<std::mutex> lock(side_b.lock);
    return side_b.sequences.size() == 10;
  }));
  EXPECT_FALSE(DezRtcpSessionSendNack(&b, 0x77, 21));  // no window yet
  ASSERT_TRUE(DezRtcpSessionUpdateNackState(&b, 0x77, 64));
  // 21 was never sent, so no arriving packet can withdraw the request before the NACK leaves.
  ASSERT_TRUE(DezRtcpSessionSendNack(&b, 0x77, 21));
  // Read straight after queuing, because the tracker forgets the number when its NACK leaves, at
  // most 20 ms later.
  EXPECT_TRUE(DezRtcpSessionIsNackPending(&b, 0x77, 21));
  ASSERT_TRUE(DezRtcpSessionSendFir(&b, 0x77));
  EXPECT_TRUE(DezRtcpSessionIsFirPending(&b, 0x77));
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    std::lock_guard<std::mutex> lock(side_a.lock);
    return side_a.feedback.size() >= 2;
  }));
  bool nack = false, fir = false;
  for (const DezRtcpPacket& p : side_a.feedback) {
    if (p.type == kDezRtcpTypeRtpFeedback && p.format == kDezRtcpFormatGenericNack) {
      // The sender is b's local SSRC, while the media SSRC names the stream the request is about.
      nack = p.pid == 21 && p.media_ssrc == 0x77 && p.sender_ssrc == 2;
    }
    if (p.type == kDezRtcpTypePayloadFeedback && p.format == kDezRtcpFormatFir) {
      fir = p.media_ssrc == 0x77 && p.fir_sequence == 1;
    }
  }
  EXPECT_TRUE(nack);
  EXPECT_TRUE(fir);
  EXPECT_EQ(1u, DezRtcpSessionGetSourceFeedbackCounter(&b, 0x77));
  // Unlike the NACK, the FIR is still pending after it was sent and ends only when cleared; a
  // second clear finds nothing and returns false.
  EXPECT_TRUE(DezRtcpSessionClearFir(&b, 0x77));
  EXPECT_FALSE(DezRtcpSessionIsFirPending(&b, 0x77));
  EXPECT_FALSE(DezRtcpSessionClearFir(&b, 0x77));
  // The bandwidth feedback queue drains through the same timer.
  ASSERT_TRUE(DezRtcpSessionSendAvailableLinkBitrate(DezRtpSessionGetRtcpSession(&b), 640000));
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    std::lock_guard<std::mutex> lock(side_a.lock);
    for (const DezRtcpPacket& p : side_a.feedback) {
      if (p.bandwidth == 640000) return true;
    }
    return false;
  }));
  EXPECT_TRUE(DezRtcpSessionUpdateNackState(&b, 0x77, 0));
  // Ending the window drops the tracker and its count with it, so the 1 seen earlier becomes 0.
  EXPECT_EQ(0u, DezRtcpSessionGetSourceFeedbackCounter(&b, 0x77));
}

TEST_F(DezRtpSessionTest, PlainProfileSendsNoFeedback) {
  ASSERT_TRUE(Build(&a, kDezRtpProfilePlain, &side_a));
  ASSERT_TRUE(Build(&b, kDezRtpProfilePlain, &side_b));
  Join(&a, 1, &b, 2);
  ASSERT_TRUE(Send(&a, 0x77, 1));
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    std::lock_guard<std::mutex> lock(side_b.lock);
    return side_b.sequences.size() == 1;
  }));
  // Succeeds even in the plain profile, so the refusals that follow come from the profile and not
  // from a missing window.
  ASSERT_TRUE(DezRtcpSessionUpdateNackState(&b, 0x77, 64));
  EXPECT_FALSE(DezRtcpSessionSendNack(&b, 0x77, 3));
  EXPECT_FALSE(DezRtcpSessionSendFir(&b, 0x77));
  EXPECT_FALSE(DezRtcpSessionSendAvailableLinkBitrate(DezRtpSessionGetRtcpSession(&b), 1));
}

TEST_F(DezRtpSessionTest, MalformedDatagramsAreCountedAndDropped) {
  ASSERT_TRUE(Build(&a, kDezRtpProfileFeedback, &side_a));
  ASSERT_TRUE(Build(&b, kDezRtpProfileFeedback, &side_b));
  Join(&a, 1, &b, 2);
  DezTransportAddress rtp, rtcp;
  ASSERT_TRUE(DezRtpSessionGetLocalAddress(&b, 0, &rtp));
  ASSERT_TRUE(DezRtpSessionGetLocalAddress(&b, 1, &rtcp));
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  // Writes through a plain socket, since the session's own send would build a well-formed header.
  auto send_to = [&](int port, const std::vector<uint8_t>& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  // The first byte holds the version, flags and CSRC count. 0x82 claims two CSRCs, so the header
  // needs 12 + 8 = 20 bytes where 16 exist. 0x90 announces an extension of 4 words, 16 bytes, with
  // 2 present. 0xA0 announces padding whose last byte says 9 in a payload of 3. The empty entry
  // still goes out as a zero-length datagram.
  const std::vector<std::vector<uint8_t>> bad_rtp = {
      {},                                                   // empty
      {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0},                // 11 bytes
      {0x40, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},             // version 1
      {0x82, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9}, // CSRCs past the end
      {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0, 4, 1, 2},  // extension past
      {0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 9},    // padding past the payload
  };
  for (const auto& bytes : bad_rtp) send_to(rtp.port, bytes);
  // A length of 7 means (7 + 1) * 4 = 32 bytes, but only 8 are sent. The next one has a correct
  // length of 12 bytes and fails for its contents alone.
  send_to(rtcp.port, {0x80, 201, 0, 7, 0, 0, 0, 1});  // length past the datagram
  send_to(rtcp.port, {0x81, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 7});  // NACK without an entry
  DezRtpSessionCounters counters{};
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    DezRtpSessionGetCounters(&b, &counters);
    return counters.rtp_malformed == bad_rtp.size() && counters.rtcp_malformed >= 2;
  }));
  close(fd);
  ASSERT_TRUE(Send(&a, 0x77, 5));
  ASSERT_TRUE(DezRtpTestWaitFor([&] {
    std::lock_guard<std::mutex> lock(side_b.lock);
    // A count of one shows both that b still receives after the bad input and that none of it
    // reached the callback.
    return side_b.sequences.size() == 1;
  }));
}

TEST_F(DezRtpSessionTest, BadSettingsAndNoMemoryBuildNothing) {
  const DezTransportAddress any = DezUdpTransportAddress(transport_, 0);
  EXPECT_FALSE(DezRtpSessionConstruct(&session, 3, &settings_, 0, &any, 1, &any, 1, nullptr, &side));
  int ice = 0;
  EXPECT_FALSE(DezRtpSessionConstruct(&session, 2, &settings_, 0, &any, 1, &any, 1, &ice, &side));
  DezRtpSessionSettings no_timers = settings_;
  no_timers.timer_manager = nullptr;
  EXPECT_FALSE(DezRtpSessionConstruct(&session, 2, &no_timers, 0, &any, 1, &any, 1, nullptr, &side));
  // Fails a different allocation on each round. Whether the construct copes or gives up, no block
  // may remain; a session that was built is destroyed inside the round, because its allocator
  // lives on this round's stack. For the same reason Build is not used, as it would leave the
  // session to TearDown.
  for (int fail = 1; fail <= 6; ++fail) {
    DezTestAllocator test;
    DezTestAllocatorInit(&test, 0);
    DezTestAllocatorFailAt(&test, fail);
    DezRtpSessionSettings settings = settings_;
    settings.allocator = &test.allocator;
    if (DezRtpSessionConstruct(&session, 2, &settings, 0, &any, 1, &any, 1, nullptr, &side)) {
      DezRtpSessionDestruct(&session);
    }
    EXPECT_EQ(0, test.live_blocks.load()) << fail;
  }
}

}  // namespace
}  // namespace platform
