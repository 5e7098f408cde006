// Encodes raw video frames into encoded-frame records and decodes records
// back into raw frames, through a video coding module of its own. No lock:
// its owner serialises the calls.
#ifndef MORVA_MEDIA_FILE_VIDEOCODER_H_
#define MORVA_MEDIA_FILE_VIDEOCODER_H_

#include <cstdint>

#include "morva/media_file/encodedvideoframe.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"

namespace morva {

class VideoCoder : public VCMPacketizationCallback, public VCMReceiveCallback {
 public:
  explicit VideoCoder(uint32_t instanceID);
  ~VideoCoder() override;
  VideoCoder(const VideoCoder&) = delete;
  VideoCoder& operator=(const VideoCoder&) = delete;

  int32_t ResetDecoder();
  int32_t SetEncodeCodec(VideoCodec& videoCodecInst, uint32_t numberOfCores,
                         uint32_t maxPayloadSize);
  // A payload type of 0 is looked up by the codec's name.
  int32_t SetDecodeCodec(VideoCodec& videoCodecInst, int32_t numberOfCores);

  // The payload type of the module's codec of that name; 255 for none.
  uint8_t PayloadType(const char* payloadName);

  int32_t Decode(VideoFrame& decodedVideo,
                 const EncodedVideoFrame& encodedData);
  // |videoEncodedData| keeps a payload size of 0 when the module drops the
  // frame.
  int32_t Encode(const VideoFrame& videoFrame,
                 EncodedVideoFrame& videoEncodedData);

 private:
  int32_t FrameToRender(VideoFrame& videoFrame) override;
  int32_t SendData(FrameType frameType, uint8_t payloadType,
                   uint32_t timeStamp, const uint8_t* payloadData,
                   uint32_t payloadSize,
                   const RTPFragmentationHeader* fragmentationHeader,
                   const RtpModuleVideoHeader* videoHeader) override;

  VideoCodingModule* vcm_;
  VideoFrame* decodedVideo_;
  EncodedVideoFrame* videoEncodedData_;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_VIDEOCODER_H_
