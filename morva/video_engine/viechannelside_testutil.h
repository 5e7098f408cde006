// Test support: one video channel over an encoder of its own in a channel
// group, assembled as the channel manager does, and a link that hands one
// channel's packets to another channel's external input.
#ifndef MORVA_VIDEO_ENGINE_VIECHANNELSIDE_TESTUTIL_H_
#define MORVA_VIDEO_ENGINE_VIECHANNELSIDE_TESTUTIL_H_

#include <memory>

#include "morva/rtp_rtcp/transport.h"
#include "morva/system/processthread.h"
#include "morva/video_engine/bitratecontroller.h"
#include "morva/video_engine/channelgroup.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/vieencoder.h"

namespace morva {

struct ViEChannelSide {
  ViEChannelSide(int channelId, ProcessThread& thread)
      : group(&thread),
        encoder(0, channelId, 1, thread, group.GetBitrateController()) {
    encoderReady = encoder.Init();
    channel = std::make_unique<ViEChannel>(
        channelId, 0, 1, thread, &encoder,
        group.GetBitrateController()->CreateRtcpBandwidthObserver(),
        group.GetRembObserver(), encoder.SendRtpRtcpModule());
    initResult = channel->Init();
    group.AddChannel(channelId);
  }
  ChannelGroup group;
  ViEEncoder encoder;
  std::unique_ptr<ViEChannel> channel;
  bool encoderReady = false;
  int32_t initResult = -1;
};

// Must outlive the channels that send through it.
class ViEChannelLink : public Transport {
 public:
  int SendPacket(int, const void* data, int length) override {
    if (to)
      to->ReceivedRTPPacket(data, length);
    return length;
  }
  int SendRTCPPacket(int, const void* data, int length) override {
    if (to)
      to->ReceivedRTCPPacket(data, length);
    return length;
  }
  ViEChannel* to = nullptr;
};

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIECHANNELSIDE_TESTUTIL_H_
