/*
 * Turns a packet trace into the RTP packets a receiver would get, in order of arrival. The
 * constructor walks the trace lines in order and makes a key-press event, a comfort-noise packet,
 * nothing, or speech for each, with events tested before silences. Sequence numbers and the
 * previous speech payload carry over from line to line, so lost packets are built too and dropped
 * only at the end. The speech bytes hold the line number, which LineOf reads back.
 */
#include "morva/audio_coding/jitbuf/testing/jbtracefeed.h"

#include <algorithm>

namespace jitbuf_testing {

namespace {

// Key presses: trace lines [start, start + 10) carry events instead of
// speech: seven growing ones, then three with the end bit.
constexpr int kJbFeedEventStarts[] = {750, 1750, 2750};
constexpr int kJbFeedEventDigits[] = {5, 1, 9};
constexpr int kJbFeedEventLines = 10;
constexpr int kJbFeedEventVolume = 10;
// Silences: lines [start, start + 250) send a SID every 10th line, else nothing.
constexpr int kJbFeedSilenceStarts[] = {1000, 2000};
constexpr int kJbFeedSilenceLines = 250;
constexpr int kJbFeedSidEvery = 10;
constexpr int kJbFeedSidBytes = 9;

int JbFeedEvent(int line) {
  for (size_t k = 0; k < std::size(kJbFeedEventStarts); ++k) {
    if (line >= kJbFeedEventStarts[k] && line < kJbFeedEventStarts[k] + kJbFeedEventLines) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

bool JbFeedSilent(int line) {
  for (int start : kJbFeedSilenceStarts) {
    if (line >= start && line < start + kJbFeedSilenceLines) return true;
  }
  return false;
}

std::vector<uint8_t> JbFeedSpeech(int line, int bytes) {
  std::vector<uint8_t> payload(static_cast<size_t>(bytes));
  for (int i = 0; i < bytes; ++i) payload[i] = static_cast<uint8_t>(line * 7 + i);
  if (bytes >= 2) {
    payload[0] = static_cast<uint8_t>(line >> 8);
    payload[1] = static_cast<uint8_t>(line);
  }
  return payload;
}

}  // namespace

MorvaJitBuf_Packet JbFedPacket::Packet() const {
  MorvaJitBuf_Packet packet;
  packet.sequence = sequence;
  packet.timestamp = timestamp;
  packet.ssrc = kJbFeedSsrc;
  packet.payload_type = payload_type;
  // Points into this object's own vector, so the JbFedPacket must outlive the returned packet and
  // its payload must not change meanwhile.
  packet.payload = payload.data();
  packet.length = static_cast<int16_t>(payload.size());
  return packet;
}

// Expects the bare speech payload; a redundancy payload starts with its block headers and has to
// be split first.
int JbTraceFeed::LineOf(const uint8_t* payload, int length) {
  return length >= 2 ? (payload[0] << 8) | payload[1] : -1;
}

JbTraceFeed::JbTraceFeed(const JbTraceFile& trace, const JbTestCodec& codec,
                         const JbFeedOptions& options) {
  uint16_t sequence = kJbFeedFirstSequence;
  std::vector<uint8_t> previous;  // the last speech payload sent, for redundancy
  for (const JbTracePacket& line : trace.packets()) {
    JbFedPacket packet;
    packet.line = line.seq;
    packet.arrival_ms = line.arrival_ms;
    packet.timestamp = kJbFeedFirstTimestamp + static_cast<uint32_t>(line.seq * codec.rtp_step);
    const int event = options.events ? JbFeedEvent(line.seq) : -1;
    if (event >= 0) {
      const int k = line.seq - kJbFeedEventStarts[event];
      const bool ended = k >= 7;
      // The duration grows by one step a packet and then stays at eight: with a step of 160 it
      // runs 160 to 1120, then 1280 in the three packets with the end bit. The time stamp stays
      // that of the key press's first line.
      const int duration = (ended ? 8 : k + 1) * codec.rtp_step;
      packet.kind = JbFedPacket::kEvent;
      packet.payload_type = kJbEventPayloadType;
      packet.timestamp = kJbFeedFirstTimestamp +
                         static_cast<uint32_t>(kJbFeedEventStarts[event] * codec.rtp_step);
      packet.payload = {static_cast<uint8_t>(kJbFeedEventDigits[event]),
                        static_cast<uint8_t>((ended ? 0x80 : 0) | kJbFeedEventVolume),
                        static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration)};
      // The redundancy header states an offset of one step, which would be wrong for speech from
      // before an event or silence, so the next speech packet goes out without a copy.
      previous.clear();
    } else if (options.cng && JbFeedSilent(line.seq)) {
      previous.clear();
      // Skips the sequence increment below, so an unsent line leaves no gap that would look like a
      // loss.
      if (line.seq % kJbFeedSidEvery != 0) continue;  // nothing sent
      packet.kind = JbFedPacket::kCng;
      packet.payload_type = codec.cng_payload_type;
      packet.payload.assign(kJbFeedSidBytes, 0);
      packet.payload[0] = 60;  // energy
    } else {
      std::vector<uint8_t> speech = JbFeedSpeech(line.seq, codec.bytes_per_packet);
      packet.payload_type = codec.payload_type;
      if (options.red) {
        packet.payload_type = kJbRedPayloadType;
        std::vector<uint8_t> red;
        if (!previous.empty()) {
          const int offset = codec.rtp_step;
          const int length = static_cast<int>(previous.size());
          // The header packs a 14-bit time stamp offset and a 10-bit length behind the payload
          // type. For l16, offset 320 and length 640 give the bytes 0xE0, 5, 2 and 128. The
          // primary block's header is one byte with the top bit clear.
          red = {static_cast<uint8_t>(0x80 | codec.payload_type), static_cast<uint8_t>(offset >> 6),
                 static_cast<uint8_t>(((offset & 0x3F) << 2) | (length >> 8)),
                 static_cast<uint8_t>(length)};
        }
        red.push_back(static_cast<uint8_t>(codec.payload_type));
        red.insert(red.end(), previous.begin(), previous.end());
        red.insert(red.end(), speech.begin(), speech.end());
        packet.payload = red;
      } else {
        packet.payload = speech;
      }
      previous = speech;
    }
    packet.sequence = sequence++;
    // A lost packet has used up its sequence number and become |previous|, so the receiver sees
    // the gap and the next speech packet can carry the lost payload.
    if (line.arrival_ms >= 0) packets_.push_back(std::move(packet));
  }
  std::stable_sort(packets_.begin(), packets_.end(), [](const JbFedPacket& a, const JbFedPacket& b) {
    return a.arrival_ms < b.arrival_ms;
  });
}

}  // namespace jitbuf_testing
