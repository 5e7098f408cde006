// Packets from the network through the receive side of the media path: the
// RTCP and SSRC demultiplexers, SRTP unprotection of an active filter and
// the data media channel's packet reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vesk/base/buffer.h"
#include "vesk/session/phone/rtcpmuxfilter.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/srtpfilter.h"
#include "vesk/session/phone/ssrcmuxfilter.h"

// The SRTP library's crypto provider keeps what it sets up for the life of
// the process; only leaks of our own code count.
extern "C" const char* __lsan_default_suppressions() { return "leak:libnss3.so\n"; }

namespace {

struct MediaPacketTarget {
  MediaPacketTarget() {
    const char kKey[] = "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR";
    srtp.SetOffer({phone::CryptoParams(1, phone::kCsAesCm128HmacSha1_80, kKey,
                                       "")},
                  phone::SrtpFilter::CS_LOCAL);
    srtp.SetAnswer({phone::CryptoParams(1, phone::kCsAesCm128HmacSha1_80,
                                        kKey, "")},
                   phone::SrtpFilter::CS_REMOTE);
    mux.SetOffer(true, phone::SrtpFilter::CS_LOCAL);
    ssrc.AddStream(phone::StreamParams::CreateLegacy(0x01020304));
    channel.reset(static_cast<phone::RtpDataMediaChannel*>(
        engine.CreateChannel()));
    channel->SetRecvCodecs(engine.data_codecs());
    channel->AddRecvStream(phone::StreamParams::CreateLegacy(0x01020304));
    channel->SetReceive(true);
  }
  phone::SrtpFilter srtp;
  phone::RtcpMuxFilter mux;
  phone::SsrcMuxFilter ssrc;
  phone::RtpDataEngine engine;
  std::unique_ptr<phone::RtpDataMediaChannel> channel;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MediaPacketTarget* target = new MediaPacketTarget();
  if (size > 2048) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const bool rtcp = target->mux.DemuxRtcp(bytes, size);
  target->ssrc.DemuxPacket(bytes, size, rtcp);
  std::vector<char> copy(bytes, bytes + size);
  int out = 0;
  if (rtcp) {
    target->srtp.UnprotectRtcp(copy.data(), static_cast<int>(size), &out);
  } else {
    target->srtp.UnprotectRtp(copy.data(), static_cast<int>(size), &out);
  }
  vesk_base::Buffer packet(bytes, size);
  target->channel->OnPacketReceived(&packet);
  return 0;
}
