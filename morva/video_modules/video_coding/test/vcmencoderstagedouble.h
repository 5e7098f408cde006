// For tests and tools: the video engine's encoder stage as a sending coding
// module sees it. Encoded frames go to the RTP/RTCP module (or a sink),
// FEC requests become its FEC parameters and are answered with its sent
// rates, key-frame requests from the peer reach the module, and the quality
// mode's settings and the send statistics are kept.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMENCODERSTAGEDOUBLE_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMENCODERSTAGEDOUBLE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "morva/rtp_rtcp/rtcpreceiverobservers.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"

namespace morva {
namespace vcmtest {

// One encoded frame as the packetiser got it.
struct SentFrame {
  FrameType frameType = kFrameEmpty;
  uint8_t payloadType = 0;
  uint32_t timeStamp = 0;
  std::vector<uint8_t> payload;
  size_t fragments = 0;
  bool hasVideoHeader = false;
  RtpModuleVideoHeader videoHeader;
};

struct QmSettings {
  uint32_t frameRate = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

class EncoderStageDouble : public VCMSendStatisticsCallback,
                           public VCMPacketizationCallback,
                           public VCMProtectionCallback,
                           public VCMQMSettingsCallback,
                           public RtcpIntraFrameObserver {
 public:
  using PayloadSink = std::function<int32_t(const SentFrame&)>;

  explicit EncoderStageDouble(int32_t id = -1) : id_(id) {}
  ~EncoderStageDouble() override = default;

  void SetRtpRtcp(RtpRtcp* rtpRtcp) { rtpRtcp_ = rtpRtcp; }
  // Gets key-frame requests from the peer.
  void SetVcm(VideoCodingModule* vcm) { vcm_ = vcm; }
  // Without RTP module, sent frames go here (and are kept).
  void SetPayloadSink(PayloadSink sink);
  void SetPaused(bool paused) { paused_ = paused; }
  // After each key frame the next frame from the camera is dropped.
  void SetDropFrameAfterKeyFrame(bool enable) { dropAfterKeyFrame_ = enable; }
  // Whether the next frame is to be dropped; clears the mark.
  bool TakeDropNextFrame();
  // What the RTP/RTCP module reports sent; used without one (bit/s).
  void SetSentRates(uint32_t videoBps, uint32_t nackBps, uint32_t fecBps);

  int32_t SendStatistics(uint32_t bitRate, uint32_t frameRate) override;
  int32_t SendData(FrameType frameType, uint8_t payloadType, uint32_t timeStamp,
                   const uint8_t* payloadData, uint32_t payloadSize,
                   const RTPFragmentationHeader* fragmentation,
                   const RtpModuleVideoHeader* videoHeader) override;
  int32_t ProtectionRequest(const FecProtectionParams* deltaParams,
                            const FecProtectionParams* keyParams,
                            uint32_t* sentVideoRateBps,
                            uint32_t* sentNackRateBps,
                            uint32_t* sentFecRateBps) override;
  int32_t SetVideoQMSettings(uint32_t frameRate, uint32_t width,
                             uint32_t height) override;
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override;
  void OnReceivedSliceLossIndication(uint32_t ssrc, uint8_t pictureId) override;
  void OnReceivedReferencePictureSelection(uint32_t ssrc,
                                           uint64_t pictureId) override;

  struct Record {
    std::vector<SentFrame> frames;  // kept without RTP module
    int framesSent = 0;
    std::vector<std::pair<uint32_t, uint32_t>> sendStatistics;
    int protectionRequests = 0;
    FecProtectionParams lastDelta;
    FecProtectionParams lastKey;
    std::vector<QmSettings> qmSettings;
    int intraFrameRequests = 0;
    std::vector<uint8_t> sliceLossPictureIds;
    std::vector<uint64_t> referencePictureIds;
  };
  Record Recorded() const;
  void ClearRecord();

 private:
  int32_t id_;
  RtpRtcp* rtpRtcp_ = nullptr;
  VideoCodingModule* vcm_ = nullptr;
  std::atomic<bool> paused_{false};
  std::atomic<bool> dropAfterKeyFrame_{false};
  uint32_t sentRates_[3] = {0, 0, 0};
  mutable std::mutex mutex_;
  PayloadSink sink_;
  bool dropNextFrame_ = false;
  Record record_;
};

}  // namespace vcmtest
}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_TEST_VCMENCODERSTAGEDOUBLE_H_
