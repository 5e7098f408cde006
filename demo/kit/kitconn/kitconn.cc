// Two kit media connections in one process on 127.0.0.1 (feedback profile,
// vendor elements both ways): 2000 RTP packets each way with TFRC and
// session-sequence elements from an ABA state, a seeded 5 % loss from A to
// B. B asks for the lost packets with NACKs and A answers them from a plain
// list of what it sent, as retransmissions on a second SSRC; B asks for a
// FIR once and clears it when the key packet arrives; B's ABAFB reports go
// back to A, merged while they wait. Prints the loss from B's report blocks,
// the NACK and feedback counts and the peer texts.
//
//   kitconn [capture.pcap]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dez/session/dezaba.h"
#include "dez/session/dezconnection.h"
#include "dez/session/dezmediaconnection.h"
#include "dez/session/deznacktracker.h"
#include "dez/session/dezrtpextensionheader.h"
#include "platform/dez/dezrtcpfeedback.h"
#include "platform/dez/deztimer.h"
#include "platform/dez/dezudptransport.h"

namespace {

using platform::DezAllocator;

// The packet index doubles as the RTP sequence number and as the index into Side::sent, so this
// has to stay within the 16-bit range for NACK lookups and the loss arithmetic to hold.
constexpr int kPackets = 2000;
// A sends on the first two numbers, new packets and retransmissions, and B sends on the third.
// OnRtp tells the streams apart by these values alone.
constexpr uint32_t kMediaSsrc = 0x5000;
constexpr uint32_t kRtxSsrc = 0x5001;
constexpr uint32_t kBackSsrc = 0x6000;
constexpr int kLossPercent = 5;

const DezAllocator* Alloc() { return platform::DezGetDefaultAllocator(); }

// State of one endpoint, reached from the callbacks through the owner pointer of its media
// connection. Both the sending loop in main and the callbacks touch the counters and the sent
// list, so they take the lock around them. Both ends use the same struct, though A mostly fills
// the sender half and B the receiver half.
struct Side {
  const char* label;
  dez::DezMediaConnection mc;
  dez::DezAba aba;
  std::mutex lock;
  // Sender side: payloads by sequence number.
  std::vector<std::vector<uint8_t>> sent;
  // Retransmissions count in a sequence space of their own, so they leave no holes or repeats in
  // the media stream's numbering.
  uint16_t rtx_seq = 0;
  // key_pending carries a FIR from OnRtcp to the sending loop, which marks its next packet and
  // clears it. The others only count for the final printout and checks.
  int nacked = 0, rtx_sent = 0, firs = 0, key_pending = 0, abafb = 0, old_abafb = 0;
  // Sum of the 8-bit loss fractions, in units of 1/256; divided by blocks and by 256 at the end.
  uint64_t fraction_sum = 0;
  int blocks = 0;
  uint32_t last_extended = 0;
  // Receiver side.
  bool tracking = false;
  // Minus one means no media packet has arrived yet, so the first arrival sets the starting point
  // and reports no gap.
  int last_seq = -1;
  int received = 0, gaps = 0, rtx_received = 0, keys = 0;
  Side* peer = nullptr;
};

// Describes one end as a feedback-profile video connection with components 0 and 1, the abafb
// feedback name and the vendor extensions. Returns false at the first checked step that fails; the
// caller then gives up the run.
bool BuildDescription(dez::DezConnection* c, platform::DezTransport* transport) {
  if (dez::DezConnectionConstruct(c, 0, dez::DEZ_MEDIA_VIDEO, dez::kDezProfileFeedback, Alloc()) ==
      nullptr) {
    return false;
  }
  for (int32_t id = 0; id < 2; ++id) {
    platform::DezVector<platform::DezTransportAddress> addresses;
    platform::DezVectorConstruct(&addresses, Alloc());
    const platform::DezTransportAddress any = platform::DezUdpTransportAddress(transport, 0);
    platform::DezVectorPushBack(&addresses, &any);
    dez::DezConnectionComponent component;
    if (dez::DezConnectionComponentConstruct(&component, id, &addresses, Alloc()) == nullptr) {
      return false;
    }
    platform::DezVectorDestruct(&addresses);
    const bool added = dez::DezConnectionAddComponent(c, &component);
    dez::DezConnectionComponentDestruct(&component);
    if (!added) return false;
  }
  dez::DezAttribute abafb;
  if (dez::DezAttributeConstruct(&abafb, "abafb", Alloc()) == nullptr) return false;
  platform::DezVectorPushBack(&c->feedback_names, &abafb);
  dez::DezAttributeDestruct(&abafb);
  // The name was pushed straight into the vector, so the flag that marks the list as valid is set
  // by hand.
  c->flags.feedback_names_valid = 1;
  return dez::DezConnectionAddVendorExtensions(c, Alloc());
}

// Shared by media, retransmissions and B's return stream; the caller picks the SSRC and owns its
// sequence counter. Callers do not hold the side's lock here. If the payload buffer cannot be
// built, nothing is sent and the call returns quietly.
void SendPacket(Side* side, uint32_t ssrc, uint16_t seq, bool marker,
                const std::vector<uint8_t>& bytes) {
  platform::DezRtpPacket packet;
  platform::DezRtpPacketConstruct(&packet, Alloc());
  packet.payload_type = 100;
  packet.ssrc = ssrc;
  packet.sequence = seq;
  // 3000 ticks of the 90000 Hz clock make 1/30 second per packet: sequence 2 gives 6000. A
  // retransmission is stamped from its own sequence number, not from that of the packet it
  // repeats.
  packet.timestamp = seq * 3000u;
  packet.marker = marker;
  platform::DezDataBuffer payload;
  if (platform::DezDataBufferConstruct(&payload, bytes.size(), Alloc()) != nullptr) {
    std::memcpy(payload.data, bytes.data(), bytes.size());
    dez::DezMediaConnectionSendRtp(&side->mc, &packet, nullptr, &payload,
                                   platform::kDezTimeInfinite, 0, &side->aba, nullptr);
    platform::DezDataBufferRelease(&payload);
  }
  platform::DezRtpPacketDestruct(&packet);
}

// Serves both ends and sorts packets by SSRC: a retransmission settles its NACK, any other
// non-media stream is just counted, and media drives the bandwidth report, gap detection and key
// handling.
void OnRtp(platform::DezRtpSession* session, const platform::DezRtpPacket* packet,
           const platform::DezDataBuffer* payload, const platform::DezRtpReceiveInfo*) {
  auto* mc = static_cast<dez::DezMediaConnection*>(session->owner);
  Side* side = static_cast<Side*>(mc->owner);
  dez::DezMediaConnectionCountReceivedPacket(mc);
  if (packet->ssrc == kRtxSsrc && payload->length >= 2) {
    // The payload starts with the original sequence number, high byte first: 0x01 0x2C is 300.
    // Clearing that NACK tells the tracker the packet has been recovered. The packet then counts
    // in rtx_received only, so it changes neither received nor last_seq.
    const uint16_t original = static_cast<uint16_t>(payload->data[0] << 8 | payload->data[1]);
    dez::DezMediaConnectionClearNack(mc, kMediaSsrc, original);
    std::lock_guard<std::mutex> hold(side->lock);
    ++side->rtx_received;
    return;
  }
  // This is the path A takes for B's return stream: it sends no bandwidth reports and looks for no
  // gaps.
  if (packet->ssrc != kMediaSsrc) {
    std::lock_guard<std::mutex> hold(side->lock);
    ++side->received;
    return;
  }
  // The receiver's bandwidth report goes back after every packet; the
  // queue merges them until the feedback leaves.
  platform::DezRtcpSessionSendAbaFeedback(platform::DezRtpSessionGetRtcpSession(&mc->rtp_session),
                                          static_cast<uint32_t>(
                                              platform::DezTimeGetCurrentMonotonicTime() / 1000),
                                          0, 800000, 0,
                                          800000, 0, 1000);
  // Filled under the lock and sent as NACKs once it is released.
  std::vector<uint16_t> missing;
  bool key = false;
  {
    std::lock_guard<std::mutex> hold(side->lock);
    ++side->received;
    // NACK state for the media source is set up on its first packet, before a gap can be found.
    if (!side->tracking) {
      side->tracking = true;
      dez::DezMediaConnectionUpdateNackState(mc, kMediaSsrc, 512);
    }
    if (side->last_seq >= 0) {
      // Collects the numbers skipped since the last packet: after 10, an arrival of 13 yields 11
      // and 12. The 16-bit counter wraps, so 65535 followed by 1 yields 0. This relies on packets
      // arriving in order.
      for (uint16_t s = static_cast<uint16_t>(side->last_seq + 1); s != packet->sequence; ++s) {
        missing.push_back(s);
      }
    }
    side->last_seq = packet->sequence;
    side->gaps += static_cast<int>(missing.size());
    // The marker bit stands for a key packet in this program; A sets it on the packet that follows
    // a FIR.
    if (packet->marker) {
      key = true;
      ++side->keys;
    }
  }
  for (uint16_t s : missing) dez::DezMediaConnectionSendNack(mc, kMediaSsrc, s);
  // The key packet answers the request, so B stops asking. The final check in main requires that
  // no FIR is left pending.
  if (key) dez::DezMediaConnectionClearFir(mc, kMediaSsrc);
}

// Handles one part of a received RTCP packet, either a report or a feedback message. In practice A
// does the work here: blocks and NACKs that do not concern the media SSRC are passed over.
void OnRtcp(platform::DezRtpSession* session, const platform::DezRtcpReceived* part) {
  auto* mc = static_cast<dez::DezMediaConnection*>(session->owner);
  Side* side = static_cast<Side*>(mc->owner);
  if (part->report != nullptr) {
    std::lock_guard<std::mutex> hold(side->lock);
    for (int i = 0; i < part->report->block_count; ++i) {
      const platform::DezRtcpReportBlock& block = part->report->blocks[i];
      // Only reports of intervals in which packets were expected.
      if (block.ssrc != kMediaSsrc || block.extended_highest == side->last_extended) continue;
      side->last_extended = block.extended_highest;
      side->fraction_sum += block.fraction_lost;
      ++side->blocks;
    }
    return;
  }
  const platform::DezRtcpPacket* fb = part->feedback;
  if (fb == nullptr) return;
  if (fb->type == platform::kDezRtcpTypeRtpFeedback &&
      fb->format == platform::kDezRtcpFormatGenericNack && fb->media_ssrc == kMediaSsrc) {
    // One NACK names up to 17 packets: pid itself, then pid + k for each set bit k - 1 of blp.
    // With pid 100 and blp 0x0005 that is 100, 101 and 103. The cast keeps the sum within 16 bits.
    for (int k = 0; k <= 16; ++k) {
      if (k > 0 && (fb->blp & (1 << (k - 1))) == 0) continue;
      const uint16_t seq = static_cast<uint16_t>(fb->pid + k);
      std::vector<uint8_t> bytes;
      uint16_t rtx_seq;
      {
        std::lock_guard<std::mutex> hold(side->lock);
        // Counted before the lookup, so nacked also includes requests that cannot be answered.
        ++side->nacked;
        // An empty slot is a packet the loop has not reached yet, and a number past the list was
        // never sent; both are skipped.
        if (seq >= side->sent.size() || side->sent[seq].empty()) continue;
        // Copies the payload under the lock behind its two-byte original number, the layout OnRtp
        // reads back; a 400-byte packet becomes 402 bytes.
        bytes = {static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
        bytes.insert(bytes.end(), side->sent[seq].begin(), side->sent[seq].end());
        rtx_seq = side->rtx_seq++;
        ++side->rtx_sent;
      }
      // Sent after the lock is released, with the sequence number reserved while it was held.
      SendPacket(side, kRtxSsrc, rtx_seq, false, bytes);
    }
  } else if (fb->type == platform::kDezRtcpTypeRtpFeedback &&
             fb->format == platform::kDezRtcpFormatOldAbaFeedback) {
    dez::DezAbaOldFeedbackReceived(&side->aba, fb);
    std::lock_guard<std::mutex> hold(side->lock);
    ++side->old_abafb;
  } else if (fb->type == platform::kDezRtcpTypePayloadFeedback &&
             fb->format == platform::kDezRtcpFormatFir) {
    std::lock_guard<std::mutex> hold(side->lock);
    ++side->firs;
    // A flag rather than a count: several FIRs arriving before the next packet lead to one key
    // packet.
    side->key_pending = 1;
  } else if (fb->sub_type == platform::kDezRtcpSubTypeAbaFeedback &&
             fb->format == platform::kDezRtcpFormatApplicationFeedback) {
    dez::DezAbaFeedbackReceived(&side->aba, fb);
    std::lock_guard<std::mutex> hold(side->lock);
    // Counts reports as they arrive, after merging, so the total should stay below the number of
    // media packets B received.
    ++side->abafb;
  }
}

// The command line, printed by --help.
constexpr char kUsage[] =
    "usage: kitconn [CAPTURE.pcap]   two kit media connections on 127.0.0.1, captured when given\n"
    "       kitconn --help           this text\n";

}  // namespace

// Builds both ends, runs the paced exchange, waits for late traffic, then compares the measured
// loss with the injected loss. Exit status is 0 only when every check in ok holds.
int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  FILE* pcap = nullptr;
  if (argc > 1) {
    pcap = fopen(argv[1], "wb");
    if (pcap == nullptr || !platform::DezUdpTransportWritePcapHeader(pcap)) {
      fprintf(stderr, "kitconn: cannot write %s\n", argv[1]);
      return 1;
    }
  }
  // Both connections get this manager through the settings, so it is destroyed after them, at the
  // very end.
  platform::DezTimerManager manager;
  if (!platform::DezTimerManagerConstruct(&manager, "DezVideoEngine", 1, 0, Alloc())) return 1;
  platform::DezTransport* transport = platform::DezUdpTransportCreate();
  if (transport == nullptr) return 1;
  // Null when no capture file was named. The file header is written before this point, ahead of
  // any packet.
  platform::DezUdpTransportSetCapture(transport, pcap);
  // One settings object serves both connections; the callbacks find out which end they run for
  // from the owner passed at construction.
  platform::DezRtpSessionSettings settings{};
  settings.on_rtp = OnRtp;
  settings.on_rtcp = OnRtcp;
  settings.timer_manager = &manager;
  settings.period = 5000000000;
  settings.clock_rate = 90000;
  settings.allocator = Alloc();
  settings.nack_ops = dez::DezNackTrackerGetRtcpOps();
  settings.transport = transport;

  static Side a, b;
  a.label = "A";
  b.label = "B";
  a.peer = &b;
  b.peer = &a;
  dez::DezConnection da, db;
  if (!BuildDescription(&da, transport) || !BuildDescription(&db, transport)) return 1;
  for (Side* s : {&a, &b}) {
    if (dez::DezAbaConstruct(&s->aba, nullptr, s->label, nullptr, Alloc()) == nullptr) return 1;
  }
  if (dez::DezMediaConnectionConstruct(&a.mc, &settings, &da, "a", "A", 1, nullptr, &a, Alloc()) ==
          nullptr ||
      dez::DezMediaConnectionConstruct(&b.mc, &settings, &db, "b", "B", 1, nullptr, &b, Alloc()) ==
          nullptr) {
    fprintf(stderr, "kitconn: cannot build the media connections\n");
    return 1;
  }
  // Each end takes the other's local description, so both must be constructed before either is
  // connected.
  if (!dez::DezMediaConnectionSetRemoteConnection(&a.mc, &b.mc.local, true) ||
      !dez::DezMediaConnectionSetRemoteConnection(&b.mc, &a.mc.local, true) ||
      !dez::DezMediaConnectionRestart(&a.mc) || !dez::DezMediaConnectionRestart(&b.mc)) {
    fprintf(stderr, "kitconn: cannot connect\n");
    return 1;
  }
  dez::DezMediaConnectionEnable(&a.mc);
  dez::DezMediaConnectionEnable(&b.mc);
  // Sized once before sending, so a slot exists for each sequence number and stays empty until its
  // packet is stored.
  a.sent.resize(kPackets);
  // The fixed seed drops the same packets on each run.
  std::mt19937 random(20);
  int dropped = 0;
  for (int i = 0; i < kPackets; ++i) {
    std::vector<uint8_t> bytes(400, static_cast<uint8_t>(i));
    bool key = false;
    {
      std::lock_guard<std::mutex> hold(a.lock);
      // Stored before the loss is decided, so a dropped packet can still be retransmitted when B
      // asks.
      a.sent[i] = bytes;
      // Read and cleared in one hold of the lock, so a FIR arriving in between cannot be wiped out
      // unseen.
      key = a.key_pending != 0;
      a.key_pending = 0;
    }
    // Draws of 0 to 4 out of 0 to 99 are dropped. The sequence number is used up all the same,
    // which is how B notices the gap.
    if (static_cast<int>(random() % 100) < kLossPercent) {
      ++dropped;  // lost on the way: never handed to the socket
    } else {
      SendPacket(&a, kMediaSsrc, static_cast<uint16_t>(i), key, bytes);
    }
    SendPacket(&b, kBackSsrc, static_cast<uint16_t>(i), false, std::vector<uint8_t>(200, 1));
    // Sent once, at packet 1000, leaving half the run for A to answer with a marked packet.
    if (i == kPackets / 2) dez::DezMediaConnectionSendFir(&b.mc, kMediaSsrc);
    if (i == kPackets / 4) {  // one report in the old form as well
      platform::DezRtcpSessionSendOldAbaFeedback(
          platform::DezRtpSessionGetRtcpSession(&b.mc.rtp_session),
          static_cast<uint32_t>(platform::DezTimeGetCurrentMonotonicTime() / 1000), 0, 800000, 0,
          800000);
    }
    // Paces the run: 2000 packets take at least 4 seconds, which leaves time for feedback while
    // sending goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Lets the last retransmissions and reports arrive before the counters are read.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  platform::DezRtcpReportBlock block{};
  const bool have_block =
      platform::DezRtpSessionGetRemoteReportBlock(&a.mc.rtp_session, kMediaSsrc, &block);
  const double injected = 100.0 * dropped / kPackets;
  // Media numbering starts at 0, so the highest number plus one is the count expected: 100 lost
  // with highest 1999 gives 5 %. Without a block the result is -1 and the run fails.
  const double reported =
      have_block ? 100.0 * block.cumulative_lost / (block.extended_highest + 1) : -1;
  // Plain average over the report blocks, turned from 1/256 units into percent: a sum of 130 over
  // 10 blocks gives about 5.08 %.
  const double mean_fraction = a.blocks > 0 ? 100.0 * a.fraction_sum / a.blocks / 256.0 : -1;
  printf("injected loss %.2f %% (%d of %d)\n", injected, dropped, kPackets);
  printf("reported loss %.2f %% (cumulative %d of %u); mean fraction lost %.2f %% over %d RRs\n",
         reported, block.cumulative_lost, block.extended_highest + 1, mean_fraction, a.blocks);
  printf("B: received %d, gaps %d, retransmissions %d, NACKs sent %u, key frames %d, FIR pending %d\n",
         b.received, b.gaps, b.rtx_received,
         dez::DezMediaConnectionGetSourceFeedbackCounter(&b.mc, kMediaSsrc), b.keys,
         dez::DezMediaConnectionIsFirPending(&b.mc, kMediaSsrc) ? 1 : 0);
  printf("A: NACKed %d, retransmitted %d, FIRs %d, ABAFB received %d (reported %d times), old "
         "ABAFB %d, rtt %u us\n",
         a.nacked, a.rtx_sent, a.firs, a.abafb, b.received, a.old_abafb,
         dez::DezAbaGetRoundTripTime(&a.aba));
  printf("A received %d; peers: A -> %s, B -> %s\n", a.received,
         dez::DezMediaConnectionGetPeerText(&a.mc), dez::DezMediaConnectionGetPeerText(&b.mc));
  // Both loss figures must lie within one percentage point of the injected loss. Fewer ABAFB
  // messages at A than packets at B shows that waiting reports were merged, and A must have
  // received more than 1800 return packets.
  const bool ok = have_block && reported >= injected - 1 && reported <= injected + 1 &&
                  mean_fraction >= injected - 1 && mean_fraction <= injected + 1 &&
                  b.rtx_received > 0 && a.firs >= 1 && b.keys >= 1 &&
                  !dez::DezMediaConnectionIsFirPending(&b.mc, kMediaSsrc) && a.abafb > 0 &&
                  a.abafb < b.received && a.old_abafb == 1 && a.received > kPackets * 9 / 10;
  // Both ends stop before either is destroyed. The transport goes after the connections that use
  // it, and the capture file is closed after the transport that was given it.
  dez::DezMediaConnectionStop(&a.mc);
  dez::DezMediaConnectionStop(&b.mc);
  dez::DezMediaConnectionDestruct(&a.mc);
  dez::DezMediaConnectionDestruct(&b.mc);
  dez::DezAbaDestruct(&a.aba);
  dez::DezAbaDestruct(&b.aba);
  dez::DezConnectionDestruct(&da);
  dez::DezConnectionDestruct(&db);
  transport->ops->delete_object(transport);
  platform::DezTimerManagerDestruct(&manager);
  if (pcap != nullptr) fclose(pcap);
  printf("%s\n", ok ? "kitconn: ok" : "kitconn: FAILED");
  return ok ? 0 : 1;
}
