// The media file module over one file utility per played or recorded file.
// The file lock guards the state, the utility and the streams; the callback
// lock the callback and every call of it, made after the file lock is
// released, so a callback may call back into the module.
#ifndef MORVA_MEDIA_FILE_MEDIAFILEIMPL_H_
#define MORVA_MEDIA_FILE_MEDIAFILEIMPL_H_

#include "morva/media_file/mediafile.h"

namespace morva {

// Forward declarations are enough here because the class holds only pointers to these two types.
// Code that deletes them or calls through them needs the full definitions, since deleting an
// incomplete type can skip its destructor.
class CriticalSectionWrapper;
class ModuleFileUtility;

// The public start, read and write calls come in audio, video and stream variants, while the
// private section declares shared forms that take the differences as flags such as video,
// videoOnly and ownsStream. A new variant should fit those forms, so that locking and state
// changes stay in one place.
class MediaFileImpl : public MediaFile {
 public:
  explicit MediaFileImpl(int32_t id);
  ~MediaFileImpl() override;

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  // The length is a non-const reference, so the call can change it. Pass a fresh variable holding
  // the buffer size each time, not a shared constant or a count left over from the previous read.
  int32_t PlayoutAudioData(uint8_t* audioBuffer,
                           size_t& dataLengthInBytes) override;
  int32_t PlayoutAVIVideoData(uint8_t* videoBuffer,
                              size_t& dataLengthInBytes) override;
  // One length serves both channel buffers, so each must be large enough for it.
  int32_t PlayoutStereoData(uint8_t* audioBufferLeft, uint8_t* audioBufferRight,
                            size_t& dataLengthInBytes) override;
  int32_t StartPlayingAudioFile(const char* fileName,
                                uint32_t notificationTimeMs, bool loop,
                                FileFormat format, const CodecInst* codecInst,
                                uint32_t startPointMs,
                                uint32_t stopPointMs) override;
  int32_t StartPlayingVideoFile(const char* fileName, bool loop,
                                bool videoOnly, FileFormat format) override;
  int32_t StartPlayingAudioStream(InStream& stream, uint32_t notificationTimeMs,
                                  FileFormat format, const CodecInst* codecInst,
                                  uint32_t startPointMs,
                                  uint32_t stopPointMs) override;
  int32_t StopPlaying() override;
  bool IsPlaying() override;
  // A const method can still take the file lock, because constness covers the pointer _crit and
  // not the object it points to.
  int32_t PlayoutPositionMs(uint32_t& positionMs) const override;

  int32_t IncomingAudioData(const uint8_t* audioBuffer,
                            size_t bufferLength) override;
  int32_t IncomingAVIVideoData(const uint8_t* videoBuffer,
                               size_t bufferLength) override;
  int32_t StartRecordingAudioFile(const char* fileName, FileFormat format,
                                  const CodecInst* codecInst,
                                  uint32_t notificationTimeMs,
                                  uint32_t maxSizeBytes) override;
  int32_t StartRecordingVideoFile(const char* fileName, FileFormat format,
                                  const CodecInst* codecInst,
                                  const VideoCodec& videoCodecInst,
                                  bool videoOnly) override;
  int32_t StartRecordingAudioStream(OutStream& stream, FileFormat format,
                                    const CodecInst* codecInst,
                                    uint32_t notificationTimeMs) override;
  int32_t StopRecording() override;
  bool IsRecording() override;
  int32_t RecordDurationMs(uint32_t& durationMs) override;

  bool IsStereo() override;
  // With the callback lock held across each call, replacing the callback has to wait for a call
  // running on another thread. The old object must therefore stay alive until this returns.
  int32_t SetModuleFileCallback(FileCallback* callback) override;
  int32_t FileDurationMs(const char* fileName, uint32_t& durationMs,
                         FileFormat format, uint32_t freqInHz) override;
  int32_t codec_info(CodecInst& codecInst) const override;
  int32_t VideoCodecInst(VideoCodec& codecInst) const override;

 private:
  // A null-terminated name fits with at most 511 characters, as the last place goes to the
  // terminator.
  static constexpr size_t kFileNameSize = 512;

  int32_t PlayoutData(uint8_t* buffer, size_t& dataLengthInBytes, bool video);
  int32_t IncomingData(const uint8_t* buffer, size_t bufferLength, bool video);
  // Takes the union of the audio and video file parameters. The video variant has no notification
  // time, codec or start and stop points, so its caller must supply values for them.
  int32_t StartPlayingFile(const char* fileName, uint32_t notificationTimeMs,
                           bool loop, bool videoOnly, FileFormat format,
                           const CodecInst* codecInst, uint32_t startPointMs,
                           uint32_t stopPointMs);
  // Here loop comes before notificationTimeMs, the reverse of StartPlayingFile. Swapped arguments
  // still compile: 500 and true would arrive as loop = true and a notification time of 1 ms.
  int32_t StartPlayingStream(InStream& stream, const char* fileName,
                             bool loop, uint32_t notificationTimeMs,
                             FileFormat format, const CodecInst* codecInst,
                             uint32_t startPointMs, uint32_t stopPointMs,
                             bool videoOnly, bool ownsStream);
  // The video codec is a reference and cannot be null, so an audio-only recording still has to
  // pass a VideoCodec object.
  int32_t StartRecordingFile(const char* fileName, FileFormat format,
                             const CodecInst* codecInst,
                             const VideoCodec& videoCodecInst,
                             uint32_t notificationTimeMs,
                             uint32_t maxSizeBytes, bool videoOnly);
  // No size limit is passed here, so maxSizeBytes from StartRecordingFile has to be applied
  // outside this call.
  int32_t StartRecordingStream(OutStream& stream, const char* fileName,
                               FileFormat format, const CodecInst* codecInst,
                               const VideoCodec& videoCodecInst,
                               uint32_t notificationTimeMs, bool videoOnly,
                               bool ownsStream);
  // Calls of the callback after a read or a write, under the callback lock.
  void PlayCallbacks(int32_t bytesRead, uint32_t positionMs, bool notify);
  void SetFileName(const char* fileName);
  const char* FileNameForTrace() const;
  // The static checks have no object, so they cannot read members directly and can run on the
  // arguments before the file lock is taken.
  static bool ValidFileName(const char* fileName);
  static bool ValidFileFormat(FileFormat format, const CodecInst* codecInst);
  static bool ValidFilePositions(uint32_t startPointMs, uint32_t stopPointMs);
  static bool ValidFrequency(uint32_t frequency);
  static void ClearCodec(CodecInst* codec);

  int32_t _id;
  // Members are initialised in declaration order, whatever order a constructor's initialiser list
  // uses.
  CriticalSectionWrapper* _crit;
  CriticalSectionWrapper* _callbackCrit;
  ModuleFileUtility* _ptrFileUtilityObj;
  CodecInst codec_info_;
  InStream* _ptrInStream;
  OutStream* _ptrOutStream;
  FileFormat _fileFormat;
  // A 32-bit millisecond count wraps after 4294967295 ms, about 49.7 days.
  uint32_t _recordDurationMs;
  uint32_t _playoutPositionMs;
  uint32_t _notificationMs;
  bool _playingActive;
  bool _recordingActive;
  bool _isStereo;
  bool _openFile;
  // A pointer into this array is stable only while the file lock is held, since SetFileName can
  // rewrite the text.
  char _fileName[kFileNameSize];
  // Belongs to the callback lock, so holding _crit alone is not enough to read or replace it.
  FileCallback* _ptrCallback;
};

}  // namespace morva

#endif  // MORVA_MEDIA_FILE_MEDIAFILEIMPL_H_
