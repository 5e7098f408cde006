// Video media channels of the video engine adapter fed from the network:
// RTP and RTCP packets into channels with 0 to 3 receive streams, in
// conference mode and out of it. The first byte picks the channel (its low
// three bits) and RTP or RTCP (bit 3); the rest is the packet.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vesk/base/buffer.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/morvavideoengine.h"
#include "vesk/session/phone/morvavideomediachannel.h"

namespace {

struct Vp8ChannelFuzzRig {
  Vp8ChannelFuzzRig() {
    vesk_base::LogMessage::LogToDebug(vesk_base::kLogSeverityNone);
    engine.SetLogging(4, "");
    if (!engine.Init()) return;
    const std::vector<phone::VideoCodec> codecs = {
        phone::VideoCodec(100, "VP8", 640, 360, 30, 0), phone::VideoCodec(116, "red", 0, 0, 0, 0),
        phone::VideoCodec(117, "ulpfec", 0, 0, 0, 0)};
    for (int i = 0; i < 8; ++i) {
      std::unique_ptr<phone::MorvaVideoMediaChannel> channel(engine.CreateChannel(nullptr));
      if (!channel) return;
      if (i & 4) channel->SetOptions(phone::VideoMediaChannel::OPT_CONFERENCE);
      channel->SetRecvCodecs(codecs);
      for (int s = 0; s < (i & 3); ++s) {
        channel->AddRecvStream(phone::StreamParams::CreateLegacy(1111 + 1111 * s));
      }
      channel->AddSendStream(phone::StreamParams::CreateLegacy(5000 + i));
      channel->SetSendCodecs(codecs);
      channel->SetRender(true);
      channels.push_back(std::move(channel));
    }
  }
  phone::MorvaVideoEngine engine;
  std::vector<std::unique_ptr<phone::MorvaVideoMediaChannel>> channels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Vp8ChannelFuzzRig* rig = new Vp8ChannelFuzzRig();
  if (rig->channels.size() != 8 || size < 1) return 0;
  phone::MorvaVideoMediaChannel* channel = rig->channels[data[0] & 7].get();
  vesk_base::Buffer packet(data + 1, size - 1);
  if (data[0] & 8) {
    channel->OnRtcpReceived(&packet);
  } else {
    channel->OnPacketReceived(&packet);
  }
  return 0;
}
