// A voice media channel of the voice engine adapter fed from the network:
// RTP and RTCP packets (routed by their SSRC to a conference receive stream
// or the default channel) and the RED parameter of a remote description.
// The first byte picks which; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "morva/voice_engine/testing/virtual_audio_devices.h"
#include "vesk/base/buffer.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/morvavoiceengine.h"
#include "vesk/session/phone/morvavoicemediachannel.h"

namespace {

struct VoiceChannelFuzzRig {
  VoiceChannelFuzzRig() {
    vesk_base::LogMessage::LogToDebug(vesk_base::kLogSeverityNone);
    engine.SetLogging(4, "");
    engine.Init();
    channel.reset(static_cast<phone::MorvaVoiceMediaChannel*>(engine.CreateChannel()));
    if (!channel) return;
    phone::AudioOptions options;
    options.conference_mode.Set(true);
    channel->SetOptions(options);
    channel->SetRecvCodecs({phone::AudioCodec(0, "PCMU", 8000, 0, 1, 0),
                            phone::AudioCodec(126, "telephone-event", 8000, 0, 1, 0)});
    channel->AddRecvStream(phone::StreamParams::CreateLegacy(0x01020304));
    channel->SetPlayout(true);
  }
  morva::voe_test::VirtualAudioDevices devices;
  phone::MorvaVoiceEngine engine;
  std::unique_ptr<phone::MorvaVoiceMediaChannel> channel;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VoiceChannelFuzzRig* rig = new VoiceChannelFuzzRig();
  if (!rig->channel || size < 1) return 0;
  vesk_base::Buffer packet(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      rig->channel->OnPacketReceived(&packet);
      break;
    case 1:
      rig->channel->OnRtcpReceived(&packet);
      break;
    default: {
      phone::AudioCodec red(127, "red", 8000, 0, 1, 0);
      red.params[""] = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
      rig->channel->SetSendCodecs({red, phone::AudioCodec(0, "PCMU", 8000, 0, 1, 0)});
      break;
    }
  }
  return 0;
}
