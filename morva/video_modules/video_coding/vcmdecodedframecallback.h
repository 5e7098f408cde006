// Takes the pictures a decoder gives: reports the decode time to the timing
// and hands each picture with its render time to the owner's callback.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMDECODEDFRAMECALLBACK_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMDECODEDFRAMECALLBACK_H_

#include <cstdint>
#include <memory>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/video_modules/video_coding/vcmclock.h"
#include "morva/video_modules/video_coding/vcmtimestampmap.h"
#include "morva/video_modules/video_coding/vcmtiming.h"
#include "morva/video_modules/video_coding/videocodecinterface.h"
#include "morva/video_modules/video_coding/videocodingdefines.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace morva {

// What is known of a frame sent to a decoder.
struct VCMFrameInformation {
  int64_t renderTimeMs = -1;
  int64_t decodeStartTimeMs = -1;
};

class VCMDecodedFrameCallback : public DecodedImageCallback {
 public:
  VCMDecodedFrameCallback(VCMTiming& timing, VCMClock* clock);
  ~VCMDecodedFrameCallback() override;

  VCMDecodedFrameCallback(const VCMDecodedFrameCallback&) = delete;
  VCMDecodedFrameCallback& operator=(const VCMDecodedFrameCallback&) = delete;

  void SetUserReceiveCallback(VCMReceiveCallback* receiveCallback);

  // -1 when the picture's time stamp is not mapped.
  int32_t Decoded(RawImage& decodedImage) override;
  int32_t ReceivedDecodedReferenceFrame(uint64_t pictureId) override;
  int32_t ReceivedDecodedFrame(uint64_t pictureId) override;

  uint64_t LastReceivedPictureId() const;

  // The record of the frame with |timestamp| until its picture comes.
  int32_t Map(uint32_t timestamp, VCMFrameInformation* frameInfo);
  // -1 when it is not mapped.
  int32_t Pop(uint32_t timestamp);

 private:
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  VCMClock* clock_;
  VideoFrame frame_;
  VCMReceiveCallback* receiveCallback_;
  VCMTiming& timing_;
  VCMTimestampMap timestampMap_;
  uint64_t lastReceivedPictureId_;
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMDECODEDFRAMECALLBACK_H_
