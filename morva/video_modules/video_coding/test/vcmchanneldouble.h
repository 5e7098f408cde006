// For tests and tools: the video engine's channel as a receiving coding
// module sees it. It hands RTP payloads to the module, renders decoded
// frames into a sink, and turns key-frame, slice-loss, retransmission and
// reference requests into the RTP/RTCP module's messages when it has one.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMCHANNELDOUBLE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMCHANNELDOUBLE_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {
namespace vcmtest {

class ChannelDouble : public VCMFrameTypeCallback,
                      public VCMPacketRequestCallback,
                      public VCMReceiveStatisticsCallback,
                      public VCMReceiveCallback,
                      public RtpData {
 public:
  explicit ChannelDouble(int32_t id = -1) : id_(id) {}
  ~ChannelDouble() override = default;

  // Where requests go; none: they only count.
  void SetRtpRtcp(RtpRtcp* rtpRtcp) { rtpRtcp_ = rtpRtcp; }
  // Where received payloads go.
  void SetVcm(VideoCodingModule* vcm) { vcm_ = vcm; }
  // Gets every frame handed to render, on the decoding thread.
  void SetRenderSink(std::function<void(const VideoFrame&)> sink);
  // The answer to key-frame and slice-loss requests without RTP module.
  void SetRequestResult(int32_t result) { requestResult_ = result; }

  int32_t RequestKeyFrame() override;
  int32_t SliceLossIndicationRequest(uint64_t pictureId) override;
  int32_t ResendPackets(const uint16_t* sequenceNumbers,
                        uint16_t length) override;
  int32_t ReceiveStatistics(uint32_t bitRate, uint32_t frameRate) override;
  int32_t FrameToRender(VideoFrame& videoFrame) override;
  int32_t ReceivedDecodedReferenceFrame(uint64_t pictureId) override;
  int32_t OnReceivedPayloadData(const uint8_t* payload, uint16_t length,
                                const RtpHeaderInfo& header) override;

  struct Record {
    int keyFrameRequests = 0;
    std::vector<uint64_t> sliceLossPictureIds;
    std::vector<std::vector<uint16_t>> resendLists;
    std::vector<std::pair<uint32_t, uint32_t>> receiveStatistics;
    std::vector<uint64_t> referencePictureIds;
    int framesRendered = 0;
  };
  // What was asked of the channel so far.
  Record Recorded() const;
  void ClearRecord();

 private:
  int32_t id_;
  RtpRtcp* rtpRtcp_ = nullptr;
  VideoCodingModule* vcm_ = nullptr;
  int32_t requestResult_ = 0;
  mutable std::mutex mutex_;
  std::function<void(const VideoFrame&)> renderSink_;
  Record record_;
};

}  // namespace vcmtest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMCHANNELDOUBLE_H_
