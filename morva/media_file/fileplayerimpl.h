// The file player for the audio formats: a media file module reads the
// file, an audio coder decodes encoded frames, a resampler brings the audio
// to the caller's frequency and a volume factor scales it.
#ifndef MORVA_MEDIA_FILE_FILEPLAYERIMPL_H_
#define MORVA_MEDIA_FILE_FILEPLAYERIMPL_H_

#include <atomic>
#include <cstdint>

#include "morva/audio_processing/audio_frame.h"
#include "morva/audio_processing/spl/resampler.h"
#include "morva/media_file/audiocoder.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/mediafile.h"

namespace morva {

class FilePlayerImpl : public FilePlayer {
 public:
  // The room of Get10msAudioFromFile's output, in samples.
  static constexpr int kMaxOutputSamples = 1920;

  FilePlayerImpl(uint32_t instanceID, FileFormat fileFormat);
  ~FilePlayerImpl() override;

  int32_t Get10msAudioFromFile(int16_t* outBuffer, int& lengthInSamples,
                               int frequencyInHz) override;
  int32_t RegisterModuleFileCallback(FileCallback* callback) override;
  int32_t StartPlayingFile(InStream& sourceStream, uint32_t startPositionMs,
                           float volumeScaling, uint32_t notificationMs,
                           uint32_t stopPositionMs = 0,
                           const CodecInst* codecInst = nullptr) override;
  int32_t StartPlayingFile(const char* fileName, bool loop,
                           uint32_t startPositionMs, float volumeScaling,
                           uint32_t notificationMs,
                           uint32_t stopPositionMs = 0,
                           const CodecInst* codecInst = nullptr) override;
  int32_t StopPlayingFile() override;
  bool IsPlayingFile() const override;
  int32_t GetPlayoutPosition(uint32_t& durationMs) override;
  int32_t AudioCodecInst(CodecInst& audioCodec) const override;
  int32_t Frequency() const override;
  int32_t SetAudioScaling(float scaleFactor) override;

 protected:
  // Takes the module's codec as the player's and sets up its decoding.
  int32_t SetUpAudioDecoder();
  // Forgets the codec and the frame counters.
  void ClearAudioState();

  const uint32_t instanceID_;
  const FileFormat fileFormat_;
  MediaFile* const fileModule_;
  // Milliseconds of audio delivered; the video form paces its pictures by it
  // from another thread.
  std::atomic<uint32_t> decodedLengthInMS_;

 private:
  bool IsRawPcm() const;
  // Applies the volume factor when asked and sets up decoding; a failure
  // stops the player.
  int32_t CompleteStart(float volumeScaling, bool applyScaling);
  // Whether the file's frames go through the audio coder.
  bool DecodesFrames() const;
  // The codec that the raw PCM formats are played with.
  static CodecInst RawPcmCodec(FileFormat format);

  AudioCoder audioDecoder_;
  CodecInst codec_;
  int32_t numberOf10MsPerFrame_;
  int32_t numberOf10MsInDecoder_;
  Resampler resampler_;
  float scaling_;
  AudioFrame workFrame_;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_FILEPLAYERIMPL_H_
