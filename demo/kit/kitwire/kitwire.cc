// The kit path's wire pieces end to end without a network: builds RTP
// packets carrying the vendor TFRC (id 6) and session-sequence (id 7)
// elements, drops and reorders some by a seeded rule, and on the receive
// side parses every element into the packet's attributes, feeds the
// loss-event tracker and a NACK tracker and prints what they make of it.
// Both streams are written as text2pcap hex dumps.
//
//   kitwire [--packets N] [--seed S] [--out DIR]
//
// Output lines: "nack <pid> 0x<blp>" per NACK message, "intervals <len>..."
// (the loss intervals, newest first), "loss_event_rate <value> <fraction>",
// "nack_tracker ..." and "received ..." with the counts.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dez/session/dezlosseventtracker.h"
#include "dez/session/deznacktracker.h"
#include "dez/session/dezrtpextensionheader.h"
#include "dez/session/dezrtppacketcache.h"
#include "platform/dez/dezrtp.h"

namespace {

constexpr uint32_t kKitwireSsrc = 0x4B495431;
constexpr uint32_t kKitwireRtt = 40000;          // µs, the sender's estimate
constexpr int64_t kKitwireSpacing = 10000000;    // ns between packets
constexpr size_t kKitwirePayload = 160;

// The receive side works from bytes alone, which hold the RTP header with its extension followed
// by the payload, as they would go on the wire.
struct KitwirePacket {
  uint32_t session_seq;
  std::vector<uint8_t> bytes;
};

// A 64-bit linear congruential step whose upper 31 bits are the result, because the low bits of
// such a generator repeat after short periods. The same seed gives the same drops and swaps in
// every run.
uint32_t KitwireNext(uint64_t* state) {
  *state = *state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<uint32_t>(*state >> 33);
}

// Writes the vendor elements into a scratch buffer, attaches it to the packet as its header
// extension and serializes the header in front of a filled payload. On false, the contents of out
// are not to be used.
bool KitwireBuild(uint32_t index, uint16_t seq, KitwirePacket* out) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  platform::DezDataBuffer area;
  if (platform::DezDataBufferConstructEmpty(&area, 32, a) == nullptr) return false;
  // The step of 10000 is kKitwireSpacing in microseconds. The largest index main allows, 99999,
  // gives 999990000, which still fits 32 bits.
  const dez::DezTfrcValues tfrc = {kKitwireRtt, index * 10000u};
  // Index 255 gets 0xFFFFFF and index 256 gets 0.
  const uint32_t session_seq = (0xFFFF00u + index) & 0xFFFFFFu;  // crosses the 24-bit wrap
  bool ok = dez::DezRtpExtensionHeaderAddTfrc(&tfrc, &area, 6) &&
            dez::DezRtpExtensionHeaderAddSessionSeq(session_seq, &area, 7);
  // RTP counts the extension in 32-bit words, so the elements are padded before the area is
  // attached.
  dez::DezRtpExtensionHeaderPad(&area);
  platform::DezRtpPacket packet;
  platform::DezRtpPacketConstruct(&packet, a);
  packet.payload_type = 96;
  packet.sequence = seq;
  // 900 ticks are 10 ms on a 90 kHz clock, in step with kKitwireSpacing.
  packet.timestamp = index * 900u;
  packet.ssrc = kKitwireSsrc;
  packet.marker = index % 10 == 9;
  ok = ok && platform::DezRtpPacketSetExtensionHeader(&packet, &area, platform::kDezRtpOneByteProfile);
  if (ok) {
    // The length is asked for only now because it includes the extension set above. The whole
    // buffer is first filled with the low byte of the index (300 gives 44), then the header
    // overwrites the front and leaves 160 payload bytes.
    const size_t header = platform::DezRtpPacketGetHeaderLength(&packet);
    out->bytes.assign(header + kKitwirePayload, static_cast<uint8_t>(index));
    ok = platform::DezRtpPacketWriteHeader(&packet, out->bytes.data(), out->bytes.size()) == header;
    out->session_seq = session_seq;
  }
  // Failures above only clear ok, so that both objects are released on every path that constructed
  // them.
  platform::DezRtpPacketDestruct(&packet);
  platform::DezDataBufferRelease(&area);
  return ok;
}

// Each packet starts again at offset 000000, which is how text2pcap tells where a new packet
// begins; byte 16 opens the second line as 000010.
bool KitwireDump(const std::string& path, const std::vector<KitwirePacket>& packets) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  for (const KitwirePacket& p : packets) {
    for (size_t i = 0; i < p.bytes.size(); ++i) {
      if (i % 16 == 0) std::fprintf(f, "%s%06zx", i == 0 ? "" : "\n", i);
      std::fprintf(f, " %02x", p.bytes[i]);
    }
    std::fprintf(f, "\n\n");
  }
  // Closing flushes what is still buffered, so a full disk may show up only here.
  return std::fclose(f) == 0;
}

// Prints the NACK messages the tracker wants at this moment. Bit k of blp stands for packet pid +
// k + 1: "nack 65001 0x0005" asks for 65001, 65002 and 65004.
void KitwireAppendNacks(dez::DezNackTracker* nack) {
  platform::DezRtcpPacketVector packets;
  platform::DezRtcpPacketVectorConstruct(&packets, platform::DezGetDefaultAllocator());
  if (!dez::DezNackTrackerAppendNackPackets(nack, 1, kKitwireSsrc, &packets)) {
    std::fprintf(stderr, "kitwire: no memory for NACK messages\n");
  }
  for (size_t i = 0; i < platform::DezVectorSize(&packets); ++i) {
    const platform::DezRtcpPacket* p = platform::DezVectorAt(&packets, i);
    std::printf("nack %u 0x%04x\n", p->pid, p->blp);
  }
  platform::DezRtcpPacketVectorDestruct(&packets);
}

// The command line, printed by --help.
constexpr char kUsage[] =
    "usage: kitwire [--packets N] [--seed S] [--out DIR]\n"
    "       kitwire --help         this text\n"
    "  --packets N          RTP packets sent, 1..100000 (1000)\n"
    "  --seed S             seed of the drop and reorder rule (1)\n"
    "  --out DIR            where kitwire_sent.txt and kitwire_received.txt go (.)\n";

}  // namespace

// Returns 2 for bad arguments, 1 when a step fails or a received packet does not parse, otherwise
// 0.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  uint32_t count = 1000;
  uint64_t seed = 1;
  std::string out = ".";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--packets") {
      count = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (flag == "--seed") {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--out") {
      out = argv[i + 1];
    } else {
      std::fprintf(stderr, "kitwire: unknown flag %s\n", argv[i]);
      return 2;
    }
  }
  // strtoul turns text without a number into 0, which is refused here as well.
  if (count == 0 || count > 100000) {
    std::fprintf(stderr, "kitwire: --packets must be 1..100000\n");
    return 2;
  }
  // Send side: RTP sequence numbers start near their wrap too.
  std::vector<KitwirePacket> sent(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The cast wraps the sequence number: packet 535 carries 65535 and packet 536 carries 0, so a
    // run needs at least 537 packets to cross it.
    if (!KitwireBuild(i, static_cast<uint16_t>(65000 + i), &sent[i])) {
      std::fprintf(stderr, "kitwire: cannot build packet %u\n", i);
      return 1;
    }
  }
  // The link: 1 in 20 lost, 1 in 50 swapped with the packet after it.
  std::vector<KitwirePacket> received;
  // Drops and swaps draw from this one state, so an added or removed draw changes the fate of all
  // later packets for a given seed.
  uint64_t state = seed;
  uint32_t dropped = 0;
  uint32_t reordered = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (KitwireNext(&state) % 20 == 0) {
      ++dropped;
      continue;
    }
    received.push_back(sent[i]);
    // The packet just added trades places with the one before it. A packet moved back can be moved
    // again: A B becomes B A, and a swap on C then gives B C A.
    if (received.size() >= 2 && KitwireNext(&state) % 50 == 0) {
      std::swap(received[received.size() - 1], received[received.size() - 2]);
      ++reordered;
    }
  }
  if (!KitwireDump(out + "/kitwire_sent.txt", sent) ||
      !KitwireDump(out + "/kitwire_received.txt", received)) {
    std::fprintf(stderr, "kitwire: cannot write the hex dumps to %s\n", out.c_str());
    return 1;
  }

  // Receive side.
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  dez::DezRtpExtensionHeaderParser parser;
  dez::DezRtpExtensionHeaderParserConstruct(&parser);
  // The ids must match those KitwireBuild writes, since the id is all that marks an element's kind
  // on the wire.
  dez::DezRtpExtensionHeaderParserRegister(&parser, 6, dez::DezRtpExtensionHeaderParseTfrc, 0);
  dez::DezRtpExtensionHeaderParserRegister(&parser, 7, dez::DezRtpExtensionHeaderParseSessionSeq, 0);
  dez::DezLossEventTracker loss;
  dez::DezLossEventTrackerConstruct(&loss);
  dez::DezNackTracker nack;
  if (dez::DezNackTrackerConstruct(&nack, 1024, a) == nullptr) return 1;
  uint32_t parsed = 0;
  uint32_t events = 0;
  bool have_highest = false;
  uint16_t highest = 0;
  for (size_t i = 0; i < received.size(); ++i) {
    const std::vector<uint8_t>& bytes = received[i].bytes;
    platform::DezRtpPacket packet;
    platform::DezRtpPacketConstruct(&packet, a);
    size_t offset = 0;
    size_t length = 0;
    dez::DezMediaPayload attributes;
    dez::DezMediaPayloadConstruct(&attributes, a);
    dez::DezTfrcValues tfrc = {};
    uint32_t session_seq = 0;
    // The order matters: the extension has to be parsed into attributes before the two getters can
    // read them.
    if (platform::DezRtpPacketParse(&packet, bytes.data(), bytes.size(), &offset, &length) &&
        packet.extension && packet.profile == platform::kDezRtpOneByteProfile &&
        dez::DezRtpExtensionHeaderParserParseExtension(&parser, &packet.extension_data, &attributes) &&
        dez::DezRtpExtensionHeaderGetTfrc(&attributes, &tfrc) &&
        dez::DezRtpExtensionHeaderGetSessionSeq(&attributes, &session_seq)) {
      ++parsed;
      uint8_t event = 0;
      // Arrival time is made up from the position in the received list, so a dropped packet leaves
      // a gap in the sequence but none in time.
      dez::DezLossEventTrackerUpdate(&loss, session_seq, tfrc.round_trip_time,
                                     static_cast<int64_t>(i + 1) * kKitwireSpacing, &event);
      events += event;
      // Ask for what is missing below a new highest number.
      if (have_highest && dez::DezRtpSequenceBefore(highest, packet.sequence)) {
        // The loop compares with != because numbers wrap: with highest 65535 and packet 2 it asks
        // for 0 and 1, where < would misjudge the order.
        for (uint16_t s = static_cast<uint16_t>(highest + 1); s != packet.sequence; ++s) {
          dez::DezNackTrackerSendNack(&nack, s);
        }
      }
      // Updated only after the loop above, which needs the old value. A late packet leaves it
      // alone, so nothing is asked for twice: on arrivals 10, 12, 11, packet 12 asks for 11 and
      // packet 11 asks for nothing.
      if (!have_highest || dez::DezRtpSequenceBefore(highest, packet.sequence)) highest = packet.sequence;
      have_highest = true;
      dez::DezNackTrackerPacketReceived(&nack, packet.sequence);
    } else {
      std::fprintf(stderr, "kitwire: packet %zu did not parse\n", i);
    }
    dez::DezMediaPayloadDestruct(&attributes);
    platform::DezRtpPacketDestruct(&packet);
    // An RTCP report every 100 packets carries the NACKs then wanted.
    if ((i + 1) % 100 == 0) KitwireAppendNacks(&nack);
  }
  // Covers the packets since the last full hundred.
  KitwireAppendNacks(&nack);

  std::printf("intervals");
  for (uint32_t k = 0; k < loss.num_intervals; ++k) {
    // Walks the ring backwards from the current interval. Adding the ring size first keeps the
    // unsigned subtraction from going below zero.
    const dez::DezLossInterval& in =
        loss.intervals[(loss.current_interval + dez::kDezLossIntervals - k) % dez::kDezLossIntervals];
    // Both ends belong to the interval, hence the 1 added.
    std::printf(" %" PRIu32, dez::DezSessionSeqDistance(in.start, in.end) + 1);
  }
  std::printf("\n");
  const uint32_t rate = dez::DezLossEventTrackerGetLossEventRate(&loss);
  // The rate is a fraction of 2^32: 214748365 prints as 0.050000.
  std::printf("loss_event_rate %" PRIu32 " %.6f\n", rate, rate / 4294967296.0);
  std::printf("loss_events %u\n", events);
  std::printf("nack_tracker needed %u received %u nacks_sent %u loss_fraction %.6f\n", nack.needed,
              nack.received, nack.nacks_sent,
              dez::DezNackTrackerGetLossFraction(&nack) / 4294967296.0);
  std::printf("received sent %u dropped %u reordered %u parsed %u\n", count, dropped, reordered,
              parsed);
  dez::DezNackTrackerDestruct(&nack);
  // Dropped packets do not count against the result, only received ones that failed to parse.
  return parsed == received.size() ? 0 : 1;
}
