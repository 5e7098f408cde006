// The file recorder: writes the engines' 10 ms audio frames into a media
// file or stream, adapting the channel count to the file and encoding (or
// resampling) the audio for it. The AVI form also records video.
#ifndef MORVA_MEDIA_FILE_FILERECORDER_H_
#define MORVA_MEDIA_FILE_FILERECORDER_H_

#include <cstdint>

#include "morva/media_file/mediafiledefines.h"
#include "morva/rtp_rtcp/codecinst.h"
#include "morva/rtp_rtcp/videocodec.h"

namespace morva {

class AudioFrame;
class VideoFrame;

class FileRecorder {
 public:
  // A recorder for |fileFormat|, owned by the caller; null for a format no
  // recorder serves.
  static FileRecorder* CreateFileRecorder(uint32_t instanceID,
                                          FileFormat fileFormat);
  static void DestroyFileRecorder(FileRecorder* recorder);

  virtual int32_t RegisterModuleFileCallback(FileCallback* callback) = 0;
  virtual FileFormat RecordingFileFormat() const = 0;
  // |storageFormat| is kept and handed to the encoder.
  virtual int32_t StartRecordingAudioFile(OutStream& destStream,
                                          const CodecInst& codecInst,
                                          uint32_t notificationMs,
                                          int32_t storageFormat = 2) = 0;
  virtual int32_t StartRecordingAudioFile(const char* fileName,
                                          const CodecInst& codecInst,
                                          uint32_t notificationMs,
                                          int32_t storageFormat = 2) = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool IsRecording() const = 0;
  virtual int32_t codec_info(CodecInst& codecInst) const = 0;
  // |playoutTimeMs|, when given, is the frame's playout time.
  virtual int32_t RecordAudioToFile(const AudioFrame& frame,
                                    const int64_t* playoutTimeMs = nullptr) = 0;

  // Video, for the AVI form only.
  virtual int32_t StartRecordingVideoFile(const char* /*fileName*/,
                                          const CodecInst& /*audioCodecInst*/,
                                          const VideoCodec& /*videoCodecInst*/,
                                          int32_t /*storageFormat*/ = 2,
                                          bool /*videoOnly*/ = false) {
    return -1;
  }
  virtual int32_t RecordVideoToFile(const VideoFrame& /*videoFrame*/) {
    return -1;
  }

  virtual ~FileRecorder() {}

 protected:
  // Hands encoded (or resampled) audio of |millisecondsOfData| to the file.
  virtual int32_t WriteEncodedAudioData(const int8_t* audioBuffer,
                                        uint16_t bufferLength,
                                        uint16_t millisecondsOfData,
                                        const int64_t* playoutTimeMs) = 0;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_FILERECORDER_H_
