// RED packets carrying media and parity from a peer, fed one after the
// other into the receive side of forward error correction. The input is a
// run of packets, each preceded by its length in two bytes.

#include <cstddef>
#include <cstdint>

#include "morva/rtp_rtcp/receiverfec.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"

namespace {

class FuzzFecSink : public morva::RecoveredPacketReceiver {
 public:
  int32_t OnRecoveredPacket(const morva::RtpHeaderInfo& header,
                            const uint8_t* payload, uint16_t length) override {
    // Everything handed back lies inside one packet buffer.
    if (header.headerLength + size_t{length} > 1500) __builtin_trap();
    uint32_t sum = 0;
    for (uint16_t i = 0; i < length; ++i) sum += payload[i];
    return sum == 0xFFFFFFFFu ? -1 : 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFecSink sink;
  morva::ReceiverFEC receiver(0, &sink);
  receiver.SetPayloadTypeFEC(97);
  size_t pos = 0;
  while (pos + 2 <= size) {
    const size_t length = (size_t{data[pos]} << 8) | data[pos + 1];
    pos += 2;
    if (length > size - pos) break;
    const uint8_t* packet = data + pos;
    pos += length;
    morva::RtpHeaderInfo header;
    if (!morva::RtpHeaderParser(packet, length).Parse(header, nullptr) ||
        header.headerLength > length || length - header.headerLength > 0xFFFF) {
      continue;
    }
    bool isFec = false;
    if (receiver.AddReceivedFECPacket(
            header, packet, static_cast<uint16_t>(length - header.headerLength),
            isFec) == 0) {
      receiver.ProcessReceivedFEC();
    }
  }
  return 0;
}
