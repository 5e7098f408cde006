// RTP headers, VP8 payload descriptors and compound RTCP packets from a peer.

#include <cstddef>
#include <cstdint>

#include "morva/rtp_rtcp/rtcpreader.h"
#include "morva/rtp_rtcp/rtpextensionregistry.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/vp8payloadparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::RtpHeaderParser parser(data, size);
  if (parser.IsRtcp()) {
    for (bool reduced : {false, true}) {
      morva::RtcpReader reader(data, size, reduced);
      size_t guard = 0;
      for (auto kind = reader.Begin(); kind != morva::RtcpElementKind::kNone;
           kind = reader.Iterate()) {
        // Every element consumes bytes, so the walk is bounded by the size.
        if (++guard > size) __builtin_trap();
        (void)reader.LengthLeft();
      }
    }
    return 0;
  }
  morva::RtpExtensionRegistry registry;
  registry.Register(morva::kRtpExtensionTransmissionTimeOffset, 1);
  registry.Register(morva::kRtpExtensionAudioLevel, 3);
  morva::RtpHeaderInfo header;
  if (!parser.Parse(header, &registry) || header.headerLength > size) return 0;
  morva::Vp8PayloadInfo info;
  morva::Vp8PayloadParser(-1, data + header.headerLength,
                          size - header.headerLength, morva::kRtpVideoVp8)
      .Parse(info);
  return 0;
}
