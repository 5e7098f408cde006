// RTP packets from a peer through the audio and the video receiver, with
// the payload types of a call registered. The input is a run of packets,
// each preceded by its length in two bytes.

#include <cstddef>
#include <cstdint>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpreceiver.h"
#include "morva/rtp_rtcp/rtptestclock.h"

namespace {

class FuzzRtpSink : public morva::RtpData {
 public:
  // Reads each payload byte, so a pointer or length reaching outside the packet shows up under a
  // memory checker. The return value depends on the sum, which gives the reads a use. At most
  // 65535 bytes of 255 add up to 16711425, far below 0xFFFFFFFF, so the result here is 0 for every
  // payload.
  int32_t OnReceivedPayloadData(const uint8_t* payload, uint16_t length,
                                const morva::RtpHeaderInfo&) override {
    uint32_t sum = 0;
    for (uint16_t i = 0; i < length; ++i) sum += payload[i];
    return sum == 0xFFFFFFFFu ? -1 : 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::RtpTestClock clock;
  FuzzRtpSink sink;
  morva::RTPReceiver audio(0, true, &clock, nullptr);
  morva::RTPReceiver video(1, false, &clock, nullptr);
  // Both receivers hold a pointer to the one sink. It is declared before them and so destroyed
  // after them.
  audio.RegisterIncomingDataCallback(&sink);
  video.RegisterIncomingDataCallback(&sink);
  audio.RegisterReceivePayload("PCMU", 0, 8000, 1, 0);
  audio.RegisterReceivePayload("CN", 13, 8000, 1, 0);
  audio.RegisterReceivePayload("telephone-event", 106, 8000, 1, 0);
  audio.RegisterReceivePayload("red", 127, 8000, 1, 0);
  audio.SetTelephoneEventStatus(true, true, true);
  video.RegisterReceivePayload("VP8", 100, 90000, 0, 0);
  video.RegisterReceivePayload("I420", 101, 90000, 0, 0);
  video.RegisterReceivePayload("red", 96, 90000, 0, 0);
  video.RegisterReceivePayload("ULPFEC", 97, 90000, 0, 0);
  video.SetRTXStatus(true, 0x0C0C0C0C);
  morva::RtpExtensionRegistry registry;
  registry.Register(morva::kRtpExtensionTransmissionTimeOffset, 2);
  registry.Register(morva::kRtpExtensionAudioLevel, 1);
  size_t pos = 0;
  while (pos + 2 <= size) {
    // The length is big-endian: bytes 0x01 0x2C announce a packet of 300 bytes.
    const size_t length = (size_t{data[pos]} << 8) | data[pos + 1];
    pos += 2;
    // The loop condition leaves pos at most size here, so the subtraction cannot wrap. A length
    // beyond the remaining bytes ends the run, as there is no later boundary to resume from.
    if (length > size - pos || length > 0xFFFF) break;
    const uint8_t* packet = data + pos;
    pos += length;
    // Time moves on before parsing, so a packet whose header is refused still takes its 7 ms.
    clock.nowMs += 7;
    morva::RtpHeaderInfo header;
    if (!morva::RtpHeaderParser(packet, length).Parse(header, &registry)) {
      continue;
    }
    // Copied before the audio receiver sees the header, so the video receiver starts from the
    // fields as parsed.
    morva::RtpHeaderInfo copy = header;
    audio.IncomingRTPPacket(header, packet, static_cast<uint16_t>(length));
    video.IncomingRTPPacket(copy, packet, static_cast<uint16_t>(length));
  }
  morva::RtpReceiveStatistics stats;
  audio.Statistics(stats, true);
  video.Statistics(stats, true);
  return 0;
}
