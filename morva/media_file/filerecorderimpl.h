// The file recorder for the audio formats: adapts the channel count of each
// 10 ms frame to the file, encodes it with the file's codec (or resamples it
// for 16-bit linear files) and hands it to a media file module.
#ifndef MORVA_MEDIA_FILE_FILERECORDERIMPL_H_
#define MORVA_MEDIA_FILE_FILERECORDERIMPL_H_

#include <cstdint>

#include "morva/audio_processing/audio_frame.h"
#include "morva/audio_processing/spl/resampler.h"
#include "morva/media_file/audiocoder.h"
#include "morva/media_file/filerecorder.h"
#include "morva/media_file/mediafile.h"

namespace morva {

class FileRecorderImpl : public FileRecorder {
 public:
  // The room for one frame's encoded or resampled audio.
  static constexpr uint32_t kMaxAudioBufferBytes = 3840;

  FileRecorderImpl(uint32_t instanceID, FileFormat fileFormat);
  ~FileRecorderImpl() override;

  int32_t RegisterModuleFileCallback(FileCallback* callback) override;
  FileFormat RecordingFileFormat() const override;
  int32_t StartRecordingAudioFile(OutStream& destStream,
                                  const CodecInst& codecInst,
                                  uint32_t notificationMs,
                                  int32_t storageFormat = 2) override;
  int32_t StartRecordingAudioFile(const char* fileName,
                                  const CodecInst& codecInst,
                                  uint32_t notificationMs,
                                  int32_t storageFormat = 2) override;
  int32_t StopRecording() override;
  bool IsRecording() const override;
  int32_t codec_info(CodecInst& codecInst) const override;
  int32_t RecordAudioToFile(const AudioFrame& frame,
                            const int64_t* playoutTimeMs = nullptr) override;

 protected:
  int32_t WriteEncodedAudioData(const int8_t* audioBuffer,
                                uint16_t bufferLength,
                                uint16_t millisecondsOfData,
                                const int64_t* playoutTimeMs) override;
  // Registers the recorder's codec with the audio coder unless it is "L16"
  // (which is resampled, not encoded).
  int32_t SetUpAudioEncoder();
  // After the module's start (its result): sets up the encoder; on a
  // failure stops a started module again (which forgets the codec) and
  // returns the failing result.
  int32_t CompleteStart(int32_t moduleStarted);

  const uint32_t instanceID_;
  const FileFormat fileFormat_;
  MediaFile* const moduleFile_;
  CodecInst codec_info_;

 private:
  int32_t storageFormat_;
  int8_t audioBuffer_[kMaxAudioBufferBytes];
  AudioCoder audioEncoder_;
  Resampler audioResampler_;
  AudioFrame workFrame_;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_FILERECORDERIMPL_H_
