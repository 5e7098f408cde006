// Arbitrary RTP and RTCP into a receiving video channel with an external
// transport: NACK on, REMB receiver, the VP8 and I420 decoders registered,
// its decoding thread running over whatever becomes a frame.
//
// Input: records of a kind byte (low bit 0: RTP, 1: RTCP), a 16-bit
// big-endian length (cut to what is left) and the packet.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "morva/system/processthread.h"
#include "morva/video_engine/viechannelside_testutil.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"

namespace {

// Where the channel's own RTCP goes: nowhere.
class VieChannelFuzzSink : public morva::Transport {
 public:
  int SendPacket(int, const void*, int length) override { return length; }
  int SendRTCPPacket(int, const void*, int length) override { return length; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<morva::ProcessThread> thread(
      morva::ProcessThread::CreateProcessThread());
  thread->Start();
  {
    morva::ViEChannelSide side(1, *thread);
    morva::ViEChannel& channel = *side.channel;
    morva::VideoCodec i420;
    morva::VideoCodingModule::CodecByType(morva::kVideoCodecI420, &i420);
    channel.SetReceiveCodec(i420);
    channel.SetNACKStatus(true);
    side.group.SetChannelRembStatus(1, false, true, &channel, nullptr);
    VieChannelFuzzSink sink;
    channel.RegisterSendTransport(sink);
    channel.StartReceive();
    size_t pos = 0;
    while (pos + 3 <= size) {
      const bool rtcp = (data[pos] & 1) != 0;
      size_t length = static_cast<size_t>(data[pos + 1] << 8 | data[pos + 2]);
      pos += 3;
      if (length > size - pos)
        length = size - pos;
      if (rtcp)
        channel.ReceivedRTCPPacket(data + pos, static_cast<int32_t>(length));
      else
        channel.ReceivedRTPPacket(data + pos, static_cast<int32_t>(length));
      pos += length;
    }
    channel.StopReceive();
    side.group.SetChannelRembStatus(1, false, false, &channel, nullptr);
  }
  thread->Stop();
  return 0;
}
