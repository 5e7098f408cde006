// The media file module: plays or records one media file or stream at a
// time for the voice and video engines. Playing, its owner pulls 10 ms of
// audio (or one video chunk) per call; recording, it pushes encoded or raw
// data in. The module does no coding, mixing or timing: it checks requests,
// keeps the state of the current file and tells a registered callback when
// a notification time is reached and when a file ends.
//
// All operations return 0 for success and -1 for failure unless said
// otherwise; failures are traced under the "FILE" module.
#ifndef MORVA_MEDIA_FILE_MEDIAFILE_H_
#define MORVA_MEDIA_FILE_MEDIAFILE_H_

#include <cstddef>
#include <cstdint>

#include "morva/media_file/mediafiledefines.h"
#include "morva/rtp_rtcp/codecinst.h"
#include "morva/rtp_rtcp/videocodec.h"
#include "morva/system/module.h"

namespace morva {

class MediaFile : public Module {
 public:
  // A new module whose trace lines carry |id|, owned by the caller; its
  // destructor stops playing or recording.
  static MediaFile* CreateMediaFile(int32_t id);
  ~MediaFile() override {}

  // Playing. |dataLengthInBytes| is the buffer's capacity on entry and the
  // bytes read on return; 0 with the result 0 at the end of the file, which
  // also stops playing and calls PlayFileEnded.
  virtual int32_t PlayoutAudioData(uint8_t* audioBuffer,
                                   size_t& dataLengthInBytes) = 0;
  virtual int32_t PlayoutAVIVideoData(uint8_t* videoBuffer,
                                      size_t& dataLengthInBytes) = 0;
  // A stereo WAV file split into two buffers; the length is per buffer.
  virtual int32_t PlayoutStereoData(uint8_t* audioBufferLeft,
                                    uint8_t* audioBufferRight,
                                    size_t& dataLengthInBytes) = 0;

  // |codecInst| may be null except for the pre-encoded and raw PCM formats
  // (its frequency picks the PCM rate). A stop point of 0 plays to the end;
  // otherwise it lies at least 20 ms after the start point.
  virtual int32_t StartPlayingAudioFile(const char* fileName,
                                        uint32_t notificationTimeMs = 0,
                                        bool loop = false,
                                        FileFormat format = kFileFormatPcm16kHz,
                                        const CodecInst* codecInst = nullptr,
                                        uint32_t startPointMs = 0,
                                        uint32_t stopPointMs = 0) = 0;
  virtual int32_t StartPlayingVideoFile(const char* fileName, bool loop,
                                        bool videoOnly, FileFormat format) = 0;
  virtual int32_t StartPlayingAudioStream(InStream& stream,
                                          uint32_t notificationTimeMs = 0,
                                          FileFormat format = kFileFormatPcm16kHz,
                                          const CodecInst* codecInst = nullptr,
                                          uint32_t startPointMs = 0,
                                          uint32_t stopPointMs = 0) = 0;
  virtual int32_t StopPlaying() = 0;
  virtual bool IsPlaying() = 0;
  // 0 and -1 with a position of 0 when not playing.
  virtual int32_t PlayoutPositionMs(uint32_t& positionMs) const = 0;

  // Recording. A write that cannot be completed ends the recording and
  // calls RecordFileEnded.
  virtual int32_t IncomingAudioData(const uint8_t* audioBuffer,
                                    size_t bufferLength) = 0;
  virtual int32_t IncomingAVIVideoData(const uint8_t* videoBuffer,
                                       size_t bufferLength) = 0;
  // |maxSizeBytes| 0: no limit.
  virtual int32_t StartRecordingAudioFile(const char* fileName,
                                          FileFormat format,
                                          const CodecInst* codecInst,
                                          uint32_t notificationTimeMs = 0,
                                          uint32_t maxSizeBytes = 0) = 0;
  virtual int32_t StartRecordingVideoFile(const char* fileName,
                                          FileFormat format,
                                          const CodecInst* codecInst,
                                          const VideoCodec& videoCodecInst,
                                          bool videoOnly = false) = 0;
  virtual int32_t StartRecordingAudioStream(OutStream& stream,
                                            FileFormat format,
                                            const CodecInst* codecInst,
                                            uint32_t notificationTimeMs = 0) = 0;
  // Completes WAV and AVI files; -1 also when that fails.
  virtual int32_t StopRecording() = 0;
  virtual bool IsRecording() = 0;
  // 0 and -1 with a duration of 0 when not recording.
  virtual int32_t RecordDurationMs(uint32_t& durationMs) = 0;

  // True when the current codec has two channels.
  virtual bool IsStereo() = 0;
  // |callback| may be null; it is not owned.
  virtual int32_t SetModuleFileCallback(FileCallback* callback) = 0;
  // The playing time of a file; |freqInHz| must be 8000, 16000 or 32000.
  virtual int32_t FileDurationMs(const char* fileName, uint32_t& durationMs,
                                 FileFormat format,
                                 uint32_t freqInHz = 16000) = 0;
  // The codec of the current file.
  virtual int32_t codec_info(CodecInst& codecInst) const = 0;
  // The video codec of the AVI file being played.
  virtual int32_t VideoCodecInst(VideoCodec& codecInst) const = 0;

 protected:
  MediaFile() {}
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_MEDIAFILE_H_
