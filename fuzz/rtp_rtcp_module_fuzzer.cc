// Any packet from the network through the module's entry point: RTP into
// the receivers, RTCP into the RTCP receiver, with answers going out.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morva/rtp_rtcp/modulertprtcpimpl.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtptesttransport.h"

namespace {

class FuzzSink : public morva::RtpData {
 public:
  int32_t OnReceivedPayloadData(const uint8_t*, uint16_t,
                                const morva::RtpHeaderInfo&) override {
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4000) return 0;
  morva::RtpTestClock clock;
  morva::RtpTestTransport transport;
  FuzzSink sink;
  morva::ModuleRtpRtcpImpl::Configuration c;
  c.audio = (data[0] & 1) != 0;
  c.clock = &clock;
  c.outgoingTransport = &transport;
  c.incomingData = &sink;
  morva::ModuleRtpRtcpImpl module(c);
  module.SetRTCPStatus(morva::kRtcpCompound);
  module.SetNACKStatus(morva::kNackRtcp);
  module.SetStorePacketsStatus(true, 100);
  if (c.audio) {
    morva::CodecInst codec;
    std::strcpy(codec.plname, "PCMU");
    codec.pltype = 0;
    codec.plfreq = 8000;
    codec.channels = 1;
    module.RegisterReceivePayload(codec);
  } else {
    morva::VideoCodec codec;
    std::strcpy(codec.plName, "VP8");
    codec.plType = 100;
    module.RegisterReceivePayload(codec);
  }
  // The rest is a sequence of packets, each behind a 2-byte length.
  size_t pos = 1;
  while (pos + 2 <= size) {
    const size_t n = (size_t{data[pos]} << 8 | data[pos + 1]) % 1600;
    pos += 2;
    if (pos + n > size) break;
    module.IncomingPacket(data + pos, static_cast<uint16_t>(n));
    pos += n;
    clock.nowMs += 20;
    module.Process();
  }
  return 0;
}
