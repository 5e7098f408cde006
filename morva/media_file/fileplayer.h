// The file player: turns a media file or stream into 10 ms of 16-bit mono
// audio at the frequency its caller asks for, decoding and resampling what
// the file holds. The AVI form also delivers video.
#ifndef MORVA_MEDIA_FILE_FILEPLAYER_H_
#define MORVA_MEDIA_FILE_FILEPLAYER_H_

#include <cstdint>

#include "morva/media_file/mediafiledefines.h"
#include "morva/rtp_rtcp/codecinst.h"
#include "morva/rtp_rtcp/videocodec.h"

namespace morva {

class VideoFrame;

class FilePlayer {
 public:
  // A player for |fileFormat|, owned by the caller; null for a format no
  // player serves.
  static FilePlayer* CreateFilePlayer(uint32_t instanceID,
                                      FileFormat fileFormat);
  static void DestroyFilePlayer(FilePlayer* player);

  virtual int32_t Get10msAudioFromFile(int16_t* outBuffer,
                                       int& lengthInSamples,
                                       int frequencyInHz) = 0;
  virtual int32_t RegisterModuleFileCallback(FileCallback* callback) = 0;
  virtual int32_t StartPlayingFile(InStream& sourceStream,
                                   uint32_t startPositionMs,
                                   float volumeScaling,
                                   uint32_t notificationMs,
                                   uint32_t stopPositionMs = 0,
                                   const CodecInst* codecInst = nullptr) = 0;
  virtual int32_t StartPlayingFile(const char* fileName, bool loop,
                                   uint32_t startPositionMs,
                                   float volumeScaling,
                                   uint32_t notificationMs,
                                   uint32_t stopPositionMs = 0,
                                   const CodecInst* codecInst = nullptr) = 0;
  virtual int32_t StopPlayingFile() = 0;
  virtual bool IsPlayingFile() const = 0;
  virtual int32_t GetPlayoutPosition(uint32_t& durationMs) = 0;
  virtual int32_t AudioCodecInst(CodecInst& audioCodec) const = 0;
  // The frequency at which the player best delivers audio, or -1.
  virtual int32_t Frequency() const = 0;
  // 0.0 to 2.0.
  virtual int32_t SetAudioScaling(float scaleFactor) = 0;

  // Video, for the AVI form only.
  virtual int32_t TimeUntilNextVideoFrame() { return -1; }
  virtual int32_t StartPlayingVideoFile(const char* /*fileName*/,
                                        bool /*loop*/, bool /*videoOnly*/) {
    return -1;
  }
  virtual int32_t video_codec_info(VideoCodec& /*videoCodecInst*/) const {
    return -1;
  }
  virtual int32_t GetVideoFromFile(VideoFrame& /*videoFrame*/,
                                   uint32_t /*outWidth*/,
                                   uint32_t /*outHeight*/) {
    return -1;
  }
  virtual int32_t GetVideoFromFile(VideoFrame& /*videoFrame*/) { return -1; }

  virtual ~FilePlayer() {}
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_FILEPLAYER_H_
