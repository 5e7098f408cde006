// The RTP packets a trace delivers: for every trace line whose packet
// arrived, a payload of the codec's size (its first two bytes the trace
// line's number), optionally inside an RFC 2198 payload with the previous
// packet as its redundancy, with telephone events (three 160 ms key presses)
// and with comfort noise (two 5 s silences sent as a SID every 200 ms).
// Sequence numbers and time stamps start just below their wrap.
#ifndef MORVA_AUDIO_CODING_JITBUF_TESTING_JBTRACEFEED_H_
#define MORVA_AUDIO_CODING_JITBUF_TESTING_JBTRACEFEED_H_

#include <cstdint>
#include <vector>

#include "morva/audio_coding/jitbuf/packet_buffer.h"
#include "morva/audio_coding/jitbuf/testing/jbtestcodecs.h"
#include "morva/audio_coding/jitbuf/testing/jbtracefile.h"

namespace jitbuf_testing {

struct JbFeedOptions {
  bool red = false;
  bool events = false;
  bool cng = false;
};

struct JbFedPacket {
  enum Kind { kSpeech, kEvent, kCng };
  Kind kind = kSpeech;
  int line = 0;  // of the trace
  int arrival_ms = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;  // RTP
  int16_t payload_type = 0;
  std::vector<uint8_t> payload;
  // The RTP fields and payload as the packet input takes them.
  MorvaJitBuf_Packet Packet() const;
};

constexpr uint32_t kJbFeedSsrc = 0x5EED1234;
constexpr uint16_t kJbFeedFirstSequence = 65000;
constexpr uint32_t kJbFeedFirstTimestamp = 0xFFFFFFFFu - 160u * 1000u + 1u;

class JbTraceFeed {
 public:
  JbTraceFeed(const JbTraceFile& trace, const JbTestCodec& codec, const JbFeedOptions& options);

  // In arrival order (sequence order among equal arrivals).
  const std::vector<JbFedPacket>& packets() const { return packets_; }

  // The trace line a speech payload carries; -1 for a payload too short.
  static int LineOf(const uint8_t* payload, int length);

 private:
  std::vector<JbFedPacket> packets_;
};

}  // namespace jitbuf_testing

#endif  // MORVA_AUDIO_CODING_JITBUF_TESTING_JBTRACEFEED_H_
