// The file player for AVI files: reads the video chunks, decodes them (or
// takes raw I420 pictures as they are), tells its owner when the next
// picture is due and, unless playing video only, delivers the file's audio
// like the audio player. Pictures are paced at the codec's nominal frame
// rate, against the clock for video only and against the audio delivered
// otherwise.
#ifndef MORVA_MEDIA_FILE_VIDEOFILEPLAYERIMPL_H_
#define MORVA_MEDIA_FILE_VIDEOFILEPLAYERIMPL_H_

#include <cstdint>
#include <memory>

#include "morva/media_file/encodedvideoframe.h"
#include "morva/media_file/fileplayerimpl.h"
#include "morva/media_file/framescaler.h"
#include "morva/media_file/videocoder.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class VideoFilePlayerImpl : public FilePlayerImpl {
 public:
  VideoFilePlayerImpl(uint32_t instanceID, FileFormat fileFormat);
  ~VideoFilePlayerImpl() override;

  int32_t TimeUntilNextVideoFrame() override;
  int32_t StartPlayingVideoFile(const char* fileName, bool loop,
                                bool videoOnly) override;
  int32_t StopPlayingFile() override;
  int32_t video_codec_info(VideoCodec& videoCodecInst) const override;
  int32_t GetVideoFromFile(VideoFrame& videoFrame) override;
  int32_t GetVideoFromFile(VideoFrame& videoFrame, uint32_t outWidth,
                           uint32_t outHeight) override;

 private:
  int32_t SetUpVideoDecoder();
  // The waiting chunk as a picture; the lock is held.
  int32_t GetVideoFromFileLocked(VideoFrame& videoFrame);

  std::unique_ptr<VideoCoder> videoDecoder_;
  VideoCodec videoCodec_;
  uint32_t decodedVideoFrames_;
  std::unique_ptr<EncodedVideoFrame> encodedData_;
  std::unique_ptr<FrameScaler> frameScaler_;
  std::unique_ptr<CriticalSectionWrapper> critSec_;
  int64_t startTime_;
  int64_t accumulatedRenderTimeMs_;
  uint32_t frameLengthMS_;
  uint32_t numberOfFramesRead_;
  bool videoOnly_;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_VIDEOFILEPLAYERIMPL_H_
