/*
 * Plays an audio file or stream in 10 ms steps. A start opens the source in the media file module,
 * copies the module's codec into codec_ and prepares the decoder if the frames need one. Later
 * requests read raw samples directly, or one encoded frame for several requests, into workFrame_;
 * from there the audio passes the resampler and then the volume factor. codec_.plfreq doubles as
 * the started flag: it is 0 until a start has taken a codec, and audio requests fail while it is
 * 0.
 */
#include "morva/media_file/fileplayerimpl.h"

#include <cstring>

#include "morva/system/trace.h"

namespace morva {

namespace {

// The largest encoded frame read at once, and the raw PCM read: 10 ms of
// the work frame's samples.
constexpr size_t kFilePlayerMaxEncodedBytes = 3840;
// The module may fill this many bytes of workFrame_.data_, so that array must hold at least 7680 /
// 2 = 3840 samples.
constexpr size_t kFilePlayerMaxPcmBytes = 7680;

}  // namespace

FilePlayerImpl::FilePlayerImpl(uint32_t instanceID, FileFormat fileFormat)
    : instanceID_(instanceID),
      fileFormat_(fileFormat),
      fileModule_(MediaFile::CreateMediaFile(static_cast<int32_t>(instanceID))),
      decodedLengthInMS_(0),
      audioDecoder_(instanceID),
      codec_(),
      numberOf10MsPerFrame_(0),
      numberOf10MsInDecoder_(0),
      scaling_(1.0f) {
  // Zero means not started; Frequency() and Get10msAudioFromFile() both test for it.
  codec_.plfreq = 0;
}

// The module was created in the constructor and belongs to this player alone, so it is released
// here.
FilePlayerImpl::~FilePlayerImpl() { DestroyModule(fileModule_); }

// The rate is the frequency times 16 bits, for example 8000 * 16 = 128000. Both StartPlayingFile()
// forms call this for every format, so the last branch also runs for formats that then ignore the
// result.
CodecInst FilePlayerImpl::RawPcmCodec(FileFormat format) {
  CodecInst codec;
  codec.pltype = 93;
  std::strncpy(codec.plname, "L16", sizeof(codec.plname) - 1);
  codec.channels = 1;
  if (format == kFileFormatPcm8kHz) {
    codec.plfreq = 8000;
    codec.pacsize = 80;
    codec.rate = 128000;
  } else if (format == kFileFormatPcm32kHz) {
    codec.plfreq = 32000;
    codec.pacsize = 160;
    codec.rate = 512000;
  } else {
    codec.plfreq = 16000;
    codec.pacsize = 160;
    codec.rate = 256000;
  }
  return codec;
}

int32_t FilePlayerImpl::Frequency() const {
  if (codec_.plfreq == 0)
    return -1;
  // Frequencies the resampler cannot reach from every rate are delivered
  // from the nearest one it handles.
  if (codec_.plfreq == 11000)
    return 16000;
  // A codec at 44000 Hz is thus reported as 32000, while 8000 or 32000 falls through and is
  // returned unchanged.
  if (codec_.plfreq == 22000 || codec_.plfreq == 44000 ||
      codec_.plfreq == 48000)
    return 32000;
  return codec_.plfreq;
}

int32_t FilePlayerImpl::AudioCodecInst(CodecInst& audioCodec) const {
  audioCodec = codec_;
  return 0;
}

int32_t FilePlayerImpl::Get10msAudioFromFile(int16_t* outBuffer,
                                             int& lengthInSamples,
                                             int frequencyInHz) {
  if (codec_.plfreq == 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
               "FilePlayerImpl::Get10msAudioFromFile() playing not started!"
               " codecFreq = %d, wantedFreq = %d",
               codec_.plfreq, frequencyInHz);
    return -1;
  }
  // The output buffer has room for kMaxOutputSamples. A request for 192000 Hz needs 192000 / 100 =
  // 1920 samples and passes; 480000 Hz needs 4800 and is refused before the file is read.
  if (frequencyInHz <= 0 || frequencyInHz / 100 > kMaxOutputSamples) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
               "FilePlayerImpl::Get10msAudioFromFile() wanted frequency %d"
               " out of range",
               frequencyInHz);
    return -1;
  }

  AudioFrame& unresampledAudioFrame = workFrame_;
  if (DecodesFrames()) {
    // One encoded frame spans several 10 ms units: read the next one only
    // when the decoder has played out the previous one.
    int8_t encodedBuffer[kFilePlayerMaxEncodedBytes];
    // Stays 0 on calls that read no new frame; the decoder then gets no input and has to supply
    // the 10 ms from what it already holds.
    size_t encodedLengthInBytes = 0;
    // The counter is raised before the test. With 3 units per frame, calls 1 and 2 read nothing
    // and call 3 reads the first frame, then call 6 the next. With 0 or 1 units, each call reads.
    if (++numberOf10MsInDecoder_ >= numberOf10MsPerFrame_) {
      numberOf10MsInDecoder_ = 0;
      encodedLengthInBytes = sizeof(encodedBuffer);
      if (fileModule_->PlayoutAudioData(
              reinterpret_cast<uint8_t*>(encodedBuffer),
              encodedLengthInBytes) == -1) {
        return -1;
      }
    }
    if (audioDecoder_.Decode(unresampledAudioFrame,
                             static_cast<uint32_t>(frequencyInHz),
                             encodedBuffer,
                             static_cast<int32_t>(encodedLengthInBytes)) ==
        -1) {
      return -1;
    }
  } else {
    // Passed by reference: the room in bytes on the way in, the bytes actually read on the way
    // out.
    size_t lengthInBytes = kFilePlayerMaxPcmBytes;
    if (fileModule_->PlayoutAudioData(
            reinterpret_cast<uint8_t*>(unresampledAudioFrame.data_),
            lengthInBytes) == -1) {
      return -1;
    }
    // An empty read is a success with no samples, so callers must check lengthInSamples as well as
    // the return value.
    if (lengthInBytes == 0) {
      lengthInSamples = 0;
      return 0;
    }
    // Two bytes make one 16-bit sample: 320 bytes are 160 samples, or 10 ms at 16000 Hz. Raw data
    // carries no description, so rate and channel count are filled in here for the resampler.
    unresampledAudioFrame.samples_per_channel_ =
        static_cast<int>(lengthInBytes >> 1);
    unresampledAudioFrame.sample_rate_hz_ = codec_.plfreq;
    unresampledAudioFrame.num_channels_ = 1;
  }

  // The caller may ask for a different frequency on each call, and the decoder sets its own
  // frame's rate, so the pair of rates is checked every time before Push().
  if (resampler_.ResetIfNeeded(unresampledAudioFrame.sample_rate_hz_,
                               frequencyInHz,
                               Resampler::kSynchronousMono) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
               "FilePlayerImpl::Get10msAudioFromFile() unexpected codec");
    // Silence rather than nothing, so the caller's timing holds.
    lengthInSamples = frequencyInHz / 100;
    std::memset(outBuffer, 0, lengthInSamples * sizeof(int16_t));
    return 0;
  }
  int outLen = 0;
  if (resampler_.Push(unresampledAudioFrame.data_,
                      unresampledAudioFrame.samples_per_channel_, outBuffer,
                      kMaxOutputSamples, outLen) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
               "FilePlayerImpl::Get10msAudioFromFile() resampling failed");
    return -1;
  }
  lengthInSamples = outLen;

  if (scaling_ != 1.0f) {
    for (int i = 0; i < outLen; i++) {
      // Loud samples scaled up saturate rather than wrap around.
      float scaled = scaling_ * static_cast<float>(outBuffer[i]);
      if (scaled > 32767.0f)
        scaled = 32767.0f;
      else if (scaled < -32768.0f)
        scaled = -32768.0f;
      // The cast drops the fraction toward zero, so 1001 scaled by 0.5 gives 500. The clamp must
      // come first, because converting an out-of-range float to int16_t is undefined.
      outBuffer[i] = static_cast<int16_t>(scaled);
    }
  }
  // Reached only when audio came through the resampler; the empty read and the silence path return
  // earlier.
  decodedLengthInMS_ += 10;
  return 0;
}

int32_t FilePlayerImpl::RegisterModuleFileCallback(FileCallback* callback) {
  return fileModule_->SetModuleFileCallback(callback);
}

// A factor outside 0.0 to 2.0 leaves the previous one in force. NaN fails both comparisons and is
// refused too.
int32_t FilePlayerImpl::SetAudioScaling(float scaleFactor) {
  if (scaleFactor >= 0.0f && scaleFactor <= 2.0f) {
    scaling_ = scaleFactor;
    return 0;
  }
  Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
             "FilePlayerImpl::SetAudioScaling() not allowed scale factor");
  return -1;
}

bool FilePlayerImpl::IsRawPcm() const {
  return fileFormat_ == kFileFormatPcm16kHz || fileFormat_ == kFileFormatPcm8kHz ||
         fileFormat_ == kFileFormatPcm32kHz;
}

// Runs after the module has opened the source. If the decoder cannot be set up, the module is
// already playing, so the stop is needed to halt it and to clear codec_.
int32_t FilePlayerImpl::CompleteStart(float volumeScaling, bool applyScaling) {
  if (applyScaling)
    SetAudioScaling(volumeScaling);
  if (SetUpAudioDecoder() == -1) {
    StopPlayingFile();
    return -1;
  }
  return 0;
}

int32_t FilePlayerImpl::StartPlayingFile(const char* fileName, bool loop,
                                         uint32_t startPositionMs,
                                         float volumeScaling,
                                         uint32_t notificationMs,
                                         uint32_t stopPositionMs,
                                         const CodecInst* codecInst) {
  // Raw PCM is played with the player's own codec, a pre-encoded file with
  // the caller's from its start; the other formats name their codec.
  const CodecInst codecInstL16 = RawPcmCodec(fileFormat_);
  const bool preEncoded = fileFormat_ == kFileFormatPreEncoded;
  const CodecInst* codec =
      IsRawPcm() ? &codecInstL16 : (preEncoded ? codecInst : nullptr);
  if (preEncoded) {
    startPositionMs = 0;
    stopPositionMs = 0;
  }
  if (fileModule_->StartPlayingAudioFile(fileName, notificationMs, loop,
                                         fileFormat_, codec, startPositionMs,
                                         stopPositionMs) == -1) {
    if (preEncoded) {
      Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
                 "FilePlayerImpl::StartPlayingPreEncodedFile() failed to "
                 "initialize pre-encoded file %s playout.",
                 fileName);
    } else {
      Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
                 "FilePlayerImpl::StartPlayingFile() failed to initialize "
                 "file %s playout.",
                 fileName);
    }
    return -1;
  }
  // A pre-encoded file ignores volumeScaling and keeps the factor that was set before.
  return CompleteStart(volumeScaling, !preEncoded);
}

int32_t FilePlayerImpl::StartPlayingFile(InStream& sourceStream,
                                         uint32_t startPositionMs,
                                         float volumeScaling,
                                         uint32_t notificationMs,
                                         uint32_t stopPositionMs,
                                         const CodecInst* codecInst) {
  // The codec is chosen as in the file form: the built-in one for raw PCM, the caller's for
  // pre-encoded data, null otherwise.
  const CodecInst codecInstL16 = RawPcmCodec(fileFormat_);
  const bool preEncoded = fileFormat_ == kFileFormatPreEncoded;
  const CodecInst* codec =
      IsRawPcm() ? &codecInstL16 : (preEncoded ? codecInst : nullptr);
  if (preEncoded) {
    startPositionMs = 0;
    stopPositionMs = 0;
  }
  if (fileModule_->StartPlayingAudioStream(sourceStream, notificationMs,
                                           fileFormat_, codec, startPositionMs,
                                           stopPositionMs) == -1) {
    Trace::Add(preEncoded ? kTraceWarning : kTraceError, kTraceVoice,
               static_cast<int32_t>(instanceID_),
               "FilePlayerImpl::StartPlayingFile() failed to initialize "
               "stream playout.");
    return -1;
  }
  return CompleteStart(volumeScaling, true);
}

void FilePlayerImpl::ClearAudioState() {
  codec_ = CodecInst();
  numberOf10MsPerFrame_ = 0;
  numberOf10MsInDecoder_ = 0;
}

// Clearing codec_ makes later audio requests fail until the next start. The return value is the
// module's alone.
int32_t FilePlayerImpl::StopPlayingFile() {
  ClearAudioState();
  return fileModule_->StopPlaying();
}

bool FilePlayerImpl::IsPlayingFile() const { return fileModule_->IsPlaying(); }

int32_t FilePlayerImpl::GetPlayoutPosition(uint32_t& durationMs) {
  return fileModule_->PlayoutPositionMs(durationMs);
}

bool FilePlayerImpl::DecodesFrames() const {
  // The recorder encodes every frame of a pre-encoded file, "L16" too (in
  // network byte order): such frames are decoded again.
  return !IsLinearPcm16(codec_) || fileFormat_ == kFileFormatPreEncoded;
}

// codec_ must be filled first, since DecodesFrames() looks at it. On failure it may already hold
// the new codec; CompleteStart() clears it again.
int32_t FilePlayerImpl::SetUpAudioDecoder() {
  if (fileModule_->codec_info(codec_) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
               "FilePlayerImpl::StartPlayingFile() failed to retrieve Codec "
               "info of file data.");
    return -1;
  }
  if (DecodesFrames() && audioDecoder_.SetDecodeCodec(codec_, 2) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
               "FilePlayerImpl::StartPlayingFile() codec %s not supported",
               codec_.plname);
    return -1;
  }
  // pacsize counts samples, so 240 at 8000 Hz gives 240 / 80 = 3 units of 10 ms. Below 100 Hz the
  // inner division would yield 0, hence the guard.
  numberOf10MsPerFrame_ =
      codec_.plfreq >= 100 ? codec_.pacsize / (codec_.plfreq / 100) : 0;
  numberOf10MsInDecoder_ = 0;
  return 0;
}

}  // namespace morva
