/*
 * Records audio frames through a media file module. A start stores the codec, starts the module
 * and then readies the encoder; a stop clears the codec again. In between, RecordAudioToFile
 * matches the channel count, encodes or resamples into audioBuffer_ and passes the bytes to
 * WriteEncodedAudioData. A codec_info_ with plfreq 0 is the mark for "not turned on" that both the
 * frame path and the codec query test. audioBuffer_ and workFrame_ are reused by each frame
 * without a lock, so calls that record frames must not overlap.
 */
#include "morva/media_file/filerecorderimpl.h"

#include <cstring>

#include "morva/system/trace.h"

namespace morva {

FileRecorderImpl::FileRecorderImpl(uint32_t instanceID, FileFormat fileFormat)
    : instanceID_(instanceID),
      fileFormat_(fileFormat),
      moduleFile_(MediaFile::CreateMediaFile(static_cast<int32_t>(instanceID))),
      codec_info_(),
      storageFormat_(2),
      audioBuffer_(),
      audioEncoder_(instanceID) {
  codec_info_ = CodecInst();
}

FileRecorderImpl::~FileRecorderImpl() { DestroyModule(moduleFile_); }

FileFormat FileRecorderImpl::RecordingFileFormat() const { return fileFormat_; }

int32_t FileRecorderImpl::RegisterModuleFileCallback(FileCallback* callback) {
  // Both starts make the same null test. The stop and IsRecording do not, so they rely on a module
  // being there.
  if (moduleFile_ == nullptr)
    return -1;
  return moduleFile_->SetModuleFileCallback(callback);
}

int32_t FileRecorderImpl::StartRecordingAudioFile(const char* fileName,
                                                  const CodecInst& codecInst,
                                                  uint32_t notificationMs,
                                                  int32_t storageFormat) {
  if (moduleFile_ == nullptr)
    return -1;
  // Stored before the start because SetUpAudioEncoder reads both members, and kept even if the
  // module then refuses.
  codec_info_ = codecInst;
  storageFormat_ = storageFormat;
  // The AVI recorder has started the module with its video already.
  const int32_t started =
      fileFormat_ == kFileFormatAvi
          ? 0
          : moduleFile_->StartRecordingAudioFile(fileName, fileFormat_,
                                                 &codecInst, notificationMs, 0);
  // For AVI |started| is 0, so CompleteStart goes straight to the encoder.
  const int32_t result = CompleteStart(started);
  if (result != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
               "FileRecorder::StartRecording() failed to initialize file %s "
               "for recording.",
               fileName);
    return result;
  }
  return 0;
}

int32_t FileRecorderImpl::StartRecordingAudioFile(OutStream& destStream,
                                                  const CodecInst& codecInst,
                                                  uint32_t notificationMs,
                                                  int32_t storageFormat) {
  if (moduleFile_ == nullptr)
    return -1;
  codec_info_ = codecInst;
  storageFormat_ = storageFormat;
  // The module keeps a pointer to |destStream|, which must therefore outlive the recording.
  const int32_t started = moduleFile_->StartRecordingAudioStream(
      destStream, fileFormat_, &codecInst, notificationMs);
  const int32_t result = CompleteStart(started);
  if (result != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
               "FileRecorder::StartRecording() failed to initialize outStream "
               "for recording.");
    return result;
  }
  return 0;
}

int32_t FileRecorderImpl::CompleteStart(int32_t moduleStarted) {
  // The encoder is set up only behind a started module; otherwise the module's own result is
  // passed on.
  const int32_t result = moduleStarted != 0 ? moduleStarted : SetUpAudioEncoder();
  if (result == 0)
    return 0;
  // A module that had started stops again, which also clears the codec. One
  // that refused the start keeps the recorder's codec; later frames then fail
  // in the module, which is not recording.
  if (IsRecording())
    StopRecording();
  return result;
}

int32_t FileRecorderImpl::StopRecording() {
  // Clearing the codec first makes later frames stop at the plfreq test in RecordAudioToFile
  // instead of reaching the module.
  codec_info_ = CodecInst();
  return moduleFile_->StopRecording();
}

bool FileRecorderImpl::IsRecording() const {
  return moduleFile_->IsRecording();
}

int32_t FileRecorderImpl::codec_info(CodecInst& codecInst) const {
  // |codecInst| is left untouched on failure.
  if (codec_info_.plfreq == 0)
    return -1;
  codecInst = codec_info_;
  return 0;
}

int32_t FileRecorderImpl::SetUpAudioEncoder() {
  // The pre-encoded format goes through the coder even for linear codecs. RecordAudioToFile
  // repeats this same condition, and the two must stay equal, or frames would be sent to a coder
  // that was never given a codec.
  if (fileFormat_ == kFileFormatPreEncoded || !IsLinearPcm16(codec_info_)) {
    if (audioEncoder_.SetEncodeCodec(codec_info_, storageFormat_) == -1) {
      Trace::Add(kTraceError, kTraceVoice, static_cast<int32_t>(instanceID_),
                 "FileRecorder::StartRecording() codec %s not supported",
                 codec_info_.plname);
      return -1;
    }
  }
  return 0;
}

int32_t FileRecorderImpl::RecordAudioToFile(const AudioFrame& incomingAudioFrame,
                                            const int64_t* playoutTimeMs) {
  if (codec_info_.plfreq == 0) {
    Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
               "FileRecorder::RecordAudioToFile() recording audio is not "
               "turned on");
    return -1;
  }
  const AudioFrame* ptrAudioFrame = &incomingAudioFrame;
  // Samples are counted per channel while data_ interleaves the channels, so the size test below
  // multiplies by the channel count before the loops index data_.
  const int samplesPerChannel = incomingAudioFrame.samples_per_channel_;
  if (samplesPerChannel < 0 ||
      samplesPerChannel * incomingAudioFrame.num_channels_ >
          AudioFrame::kMaxAudioFrameSizeSamples) {
    return -1;
  }
  // Adapt the channel count to the file's.
  if (incomingAudioFrame.num_channels_ == 2 && !moduleFile_->IsStereo()) {
    // The incoming frame is const, so the mix goes to workFrame_. It gets just the fields that the
    // coder and resampler paths need, along with the timestamp.
    workFrame_.num_channels_ = 1;
    workFrame_.samples_per_channel_ = samplesPerChannel;
    workFrame_.sample_rate_hz_ = incomingAudioFrame.sample_rate_hz_;
    workFrame_.timestamp_ = incomingAudioFrame.timestamp_;
    for (int i = 0; i < samplesPerChannel; i++) {
      // The sum is formed in int, so two samples of 32767 give 65535 >> 1 = 32767 and still fit 16
      // bits. The added 1 rounds a half upwards: 1 and 2 give 2.
      workFrame_.data_[i] = static_cast<int16_t>(
          (incomingAudioFrame.data_[2 * i] +
           incomingAudioFrame.data_[2 * i + 1] + 1) >>
          1);
    }
    ptrAudioFrame = &workFrame_;
  } else if (incomingAudioFrame.num_channels_ == 1 && moduleFile_->IsStereo()) {
    // Doubling the channels doubles the room needed in data_, which the first size test did not
    // cover for a mono frame.
    if (2 * samplesPerChannel > AudioFrame::kMaxAudioFrameSizeSamples)
      return -1;
    workFrame_.num_channels_ = 2;
    workFrame_.samples_per_channel_ = samplesPerChannel;
    workFrame_.sample_rate_hz_ = incomingAudioFrame.sample_rate_hz_;
    workFrame_.timestamp_ = incomingAudioFrame.timestamp_;
    for (int i = 0; i < samplesPerChannel; i++) {
      workFrame_.data_[2 * i] = incomingAudioFrame.data_[i];
      workFrame_.data_[2 * i + 1] = incomingAudioFrame.data_[i];
    }
    ptrAudioFrame = &workFrame_;
  }

  uint32_t encodedLenInBytes = 0;
  const bool encoded =
      fileFormat_ == kFileFormatPreEncoded || !IsLinearPcm16(codec_info_);
  if (encoded) {
    // Goes in as the capacity of audioBuffer_ and comes back as the bytes produced, which is 0
    // while the coder is still collecting frames for a packet.
    encodedLenInBytes = sizeof(audioBuffer_);
    if (audioEncoder_.Encode(*ptrAudioFrame, audioBuffer_,
                             encodedLenInBytes) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
                 "FileRecorder::RecordAudioToFile() codec %s not supported or "
                 "failed to encode stream",
                 codec_info_.plname);
      return -1;
    }
  } else {
    const int type = ptrAudioFrame->num_channels_ == 2
                         ? Resampler::kSynchronousStereo
                         : Resampler::kSynchronousMono;
    // Called for each frame since the sender may change its rate or channel count in
    // mid-recording.
    if (audioResampler_.ResetIfNeeded(ptrAudioFrame->sample_rate_hz_,
                                      codec_info_.plfreq, type) != 0) {
      Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
                 "FileRecorder::RecordAudioToFile() cannot resample from %d "
                 "to %d Hz",
                 ptrAudioFrame->sample_rate_hz_, codec_info_.plfreq);
      return -1;
    }
    // The buffer holds 3840 bytes: half as many samples. The resampled
    // output is bounded by that room, which an unbounded one could pass.
    int outLen = 0;
    if (audioResampler_.Push(
            ptrAudioFrame->data_,
            ptrAudioFrame->samples_per_channel_ * ptrAudioFrame->num_channels_,
            reinterpret_cast<int16_t*>(audioBuffer_),
            static_cast<int>(sizeof(audioBuffer_) / sizeof(int16_t)),
            outLen) != 0) {
      Trace::Add(kTraceWarning, kTraceVoice, static_cast<int32_t>(instanceID_),
                 "FileRecorder::RecordAudioToFile() resampling failed");
      return -1;
    }
    // |outLen| counts 16-bit samples over both channels, hence two bytes each: 80 mono samples
    // become 160 bytes.
    encodedLenInBytes = static_cast<uint32_t>(outLen) * 2;
  }

  // A frame that only fills up a packet is a success with nothing to write yet. The module would
  // refuse a length of 0.
  if (encodedLenInBytes == 0)
    return 0;
  // An encoded payload carries a whole packet, which may span several
  // frames: the AVI recorder paces the video by these milliseconds, and
  // counted as one frame's 10 ms the audio would fall behind the video.
  const int freqKHz = encoded ? codec_info_.plfreq / 1000
                              : ptrAudioFrame->sample_rate_hz_ / 1000;
  const int samples =
      encoded ? codec_info_.pacsize : ptrAudioFrame->samples_per_channel_;
  // A PCMU packet of 160 samples at 8 kHz gives 160 / 8 = 20 ms. A linear frame of 320 samples at
  // 32 kHz gives 320 / 32 = 10 ms, taken at the frame's own rate because resampling keeps the
  // duration. A rate below 1000 Hz gives 0 instead of a division by zero.
  const uint16_t msOfData =
      static_cast<uint16_t>(freqKHz > 0 ? samples / freqKHz : 0);
  // The narrowing of the length loses nothing, as audioBuffer_ holds 3840 bytes.
  if (WriteEncodedAudioData(audioBuffer_,
                            static_cast<uint16_t>(encodedLenInBytes), msOfData,
                            playoutTimeMs) == -1) {
    return -1;
  }
  return 0;
}

int32_t FileRecorderImpl::WriteEncodedAudioData(
    const int8_t* audioBuffer, uint16_t bufferLength,
    uint16_t /*millisecondsOfData*/, const int64_t* /*playoutTimeMs*/) {
  // The time arguments go unused here: the module works out the duration from the codec and the
  // bytes.
  return moduleFile_->IncomingAudioData(
      reinterpret_cast<const uint8_t*>(audioBuffer), bufferLength);
}

}  // namespace morva
