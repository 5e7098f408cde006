/*
 * Carries audio blocks between the device's streaming threads and the engine's AudioTransport. For
 * capture, SetRecordedBlock stores a block and DeliverRecordedBlock hands it on with the delays
 * and microphone level; for playout, RequestPlayoutBlock has the transport fill the buffer and
 * GetPlayoutData copies it out. _critSect guards the formats, counts and files, while _critSectCb
 * guards the callback pointer and is held during the callback. A block can also be written to a
 * file on its way in either direction.
 */
#include "morva/audio_device/audiodevicebuffer.h"

#include <algorithm>
#include <cstring>

#include "morva/system/trace.h"

namespace morva {

// Both file objects live as long as this one, so the code below asks Open() and needs no null
// checks.
AudioDeviceBuffer::AudioDeviceBuffer()
    : _critSect(CriticalSectionWrapper::CreateCriticalSection()),
      _critSectCb(CriticalSectionWrapper::CreateCriticalSection()),
      _inputFile(FileWrapper::Create()),
      _outputFile(FileWrapper::Create()) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id, "%s created",
             "morva::AudioDeviceBuffer::AudioDeviceBuffer");
}

AudioDeviceBuffer::~AudioDeviceBuffer() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id, "%s destroyed",
             "morva::AudioDeviceBuffer::~AudioDeviceBuffer");
  {
    // The inner scope ends before the locks are destroyed; a scoped lock still alive at that point
    // would release a section that is gone.
    CriticalSectionScoped lock(_critSect.get());
    _inputFile->Flush();
    _inputFile->CloseFile();
    _inputFile.reset();
    _outputFile->Flush();
    _outputFile->CloseFile();
    _outputFile.reset();
  }
  _critSect.reset();
  _critSectCb.reset();
}

int32_t AudioDeviceBuffer::SetId(int32_t id) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id,
             "AudioDeviceBuffer::SetId(id=%d)", id);
  _id = id;
  return 0;
}

int32_t AudioDeviceBuffer::RegisterAudioCallback(
    AudioTransport* audioCallback) {
  // The callbacks run under this same lock, so the call waits for one in progress on another
  // thread. Once it returns, the previous transport is not called again from here.
  CriticalSectionScoped lock(_critSectCb.get());
  _ptrCbAudioTransport = audioCallback;
  return 0;
}

// Only traces; the format, the counts and the buffer keep their values.
int32_t AudioDeviceBuffer::InitPlayout() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id, "%s",
             "morva::AudioDeviceBuffer::InitPlayout");
  return 0;
}

int32_t AudioDeviceBuffer::InitRecording() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id, "%s",
             "morva::AudioDeviceBuffer::InitRecording");
  return 0;
}

int32_t AudioDeviceBuffer::SetRecordingSampleRate(uint32_t fsHz) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id,
             "AudioDeviceBuffer::SetRecordingSampleRate(fsHz=%u)", fsHz);
  CriticalSectionScoped lock(_critSect.get());
  _recSampleRate = fsHz;
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutSampleRate(uint32_t fsHz) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id,
             "AudioDeviceBuffer::SetPlayoutSampleRate(fsHz=%u)", fsHz);
  CriticalSectionScoped lock(_critSect.get());
  _playSampleRate = fsHz;
  return 0;
}

int32_t AudioDeviceBuffer::RecordingSampleRate() const {
  // The rate is atomic and read without the lock, so it may change between this call and a read of
  // the channel count.
  return static_cast<int32_t>(_recSampleRate.load());
}

int32_t AudioDeviceBuffer::PlayoutSampleRate() const {
  return static_cast<int32_t>(_playSampleRate.load());
}

int32_t AudioDeviceBuffer::SetRecordingChannels(uint8_t channels) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id,
             "AudioDeviceBuffer::SetRecordingChannels(channels=%u)", channels);
  CriticalSectionScoped lock(_critSect.get());
  _recChannels = channels;
  // Bytes of one frame over all channels, at 16 bits each: 2 for mono, 4 for stereo.
  _recBytesPerSample = static_cast<uint8_t>(2 * channels);
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutChannels(uint8_t channels) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id,
             "AudioDeviceBuffer::SetPlayoutChannels(channels=%u)", channels);
  CriticalSectionScoped lock(_critSect.get());
  _playChannels = channels;
  _playBytesPerSample = static_cast<uint8_t>(2 * channels);
  return 0;
}

uint8_t AudioDeviceBuffer::RecordingChannels() const {
  CriticalSectionScoped lock(_critSect.get());
  return _recChannels;
}

uint8_t AudioDeviceBuffer::PlayoutChannels() const {
  CriticalSectionScoped lock(_critSect.get());
  return _playChannels;
}

int32_t AudioDeviceBuffer::SetRecordingChannel(
    const RecordingChannelChoice channel) {
  CriticalSectionScoped lock(_critSect.get());
  // A mono stream has no side to choose, so the channel count must be set before this call.
  if (_recChannels == 1)
    return -1;
  _recChannel = channel;
  // One side of a stereo block leaves 2 bytes per frame, both sides 4. SetRecordedBlock sizes the
  // block by this value.
  _recBytesPerSample = channel == kBothChannels ? 4 : 2;
  return 0;
}

int32_t AudioDeviceBuffer::RecordingChannel(
    RecordingChannelChoice* channel) const {
  CriticalSectionScoped lock(_critSect.get());
  *channel = _recChannel;
  return 0;
}

int32_t AudioDeviceBuffer::SetCurrentMicrophoneLevel(uint32_t level) {
  // Kept until the next DeliverRecordedBlock, which passes it to the transport.
  _currentMicLevel = level;
  return 0;
}

// The level from the last delivery the transport did not answer with -1.
uint32_t AudioDeviceBuffer::NewMicrophoneLevel() const { return _newMicLevel; }

int32_t AudioDeviceBuffer::SetDelaysAndDrift(uint32_t playDelayMS,
                                             uint32_t recDelayMS,
                                             int32_t clockDrift) {
  // A long delay is traced but still stored: 200 + 150 gives a warning and is used as 350.
  if (playDelayMS + recDelayMS > 300) {
    Trace::Add(kTraceWarning, kTraceUtility, _id,
               "too long delay (play:%i rec:%i)", static_cast<int>(playDelayMS),
               static_cast<int>(recDelayMS));
  }
  _playDelayMS = playDelayMS;
  _recDelayMS = recDelayMS;
  _clockDrift = clockDrift;
  return 0;
}

// |nSamples| counts frames. When one side is chosen, |audioBuffer| must still hold both, 2 *
// nSamples values, as the side is picked out here.
int32_t AudioDeviceBuffer::SetRecordedBlock(const void* audioBuffer,
                                            uint32_t nSamples) {
  CriticalSectionScoped lock(_critSect.get());
  if (_recBytesPerSample == 0)
    return -1;
  // Multiplied in 64 bits so that a huge count cannot wrap under the limit: 2^30 frames of 4 bytes
  // would come out as 0 in 32 bits.
  const uint64_t size = static_cast<uint64_t>(nSamples) * _recBytesPerSample;
  if (size > kMaxBufferSizeBytes || audioBuffer == nullptr) {
    // Nothing of a refused block may reach the engine: with the counts of
    // the block before kept, the delivery that follows would hand the
    // engine that older block again as if it were new.
    _recSamples = 0;
    _recSize = 0;
    return -1;
  }
  _recSamples = nSamples;
  _recSize = static_cast<uint32_t>(size);
  if (_recChannel == kBothChannels) {
    memcpy(_recBuffer, audioBuffer, _recSize);
  } else {
    const int16_t* in = static_cast<const int16_t*>(audioBuffer);
    // Samples are interleaved left first: offset 1 reads values 1, 3, 5 for the right side, offset
    // 0 reads 0, 2, 4.
    const uint32_t offset = _recChannel == kRightChannelOnly ? 1 : 0;
    for (uint32_t i = 0; i < nSamples; ++i)
      _recBuffer[i] = in[2 * i + offset];
  }
  // Written after the side is picked, so the file holds what the engine gets.
  if (_inputFile->Open())
    _inputFile->Write(_recBuffer, static_cast<int>(_recSize));
  return 0;
}

// Meant to be called once after each SetRecordedBlock: the counts are not cleared here, so a
// second call would deliver the same block again.
int32_t AudioDeviceBuffer::DeliverRecordedBlock() {
  // The block and its counts are written by the capture thread, which is
  // also the one delivering; the format lock is left before the callback
  // lock is taken (the two are never held together).
  uint32_t samples;
  uint8_t bytesPerSample;
  uint8_t channels;
  {
    CriticalSectionScoped formatLock(_critSect.get());
    samples = _recSamples;
    bytesPerSample = _recBytesPerSample;
    channels = _recChannels;
  }
  const uint32_t rate = _recSampleRate;
  // A refused block has a count of 0 and ends here, as does a format that is not set.
  if (rate == 0 || samples == 0 || bytesPerSample == 0 || channels == 0)
    return -1;
  CriticalSectionScoped lock(_critSectCb.get());
  // Having no transport is traced but not an error: the block is dropped and 0 returned.
  if (_ptrCbAudioTransport == nullptr) {
    Trace::Add(kTraceWarning, kTraceAudioDevice, _id,
               "failed to deliver recorded data (AudioTransport does not "
               "exist)");
    return 0;
  }
  uint32_t newMicLevel = 0;
  const uint32_t totalDelayMS = _playDelayMS + _recDelayMS;
  const int32_t res = _ptrCbAudioTransport->RecordedDataIsAvailable(
      _recBuffer, samples, bytesPerSample, channels, rate, totalDelayMS,
      _clockDrift, _currentMicLevel, newMicLevel);
  // On -1 the earlier level stays. Otherwise the new one is taken, which is 0 if the transport did
  // not write it. The return value is 0 in both cases.
  if (res != -1)
    _newMicLevel = newMicLevel;
  return 0;
}

// First half of a playout step, with GetPlayoutData as the second. Returns the samples the
// transport supplied, 0 without a transport, and -1 for an unset format or an oversized request.
int32_t AudioDeviceBuffer::RequestPlayoutBlock(uint32_t nSamples) {
  uint8_t bytesPerSample;
  uint8_t channels;
  uint32_t rate;
  {
    CriticalSectionScoped lock(_critSect.get());
    bytesPerSample = _playBytesPerSample;
    channels = _playChannels;
    rate = _playSampleRate;
    if (bytesPerSample == 0 || channels == 0 || rate == 0)
      return -1;
    // An oversized request keeps its counts, so that the copy that follows
    // refuses it with its own trace rather than handing out nothing.
    const uint64_t size = static_cast<uint64_t>(nSamples) * bytesPerSample;
    _playSamples = nSamples;
    // Capped rather than cut to 32 bits, since a wrapped size could look small enough to pass the
    // check in GetPlayoutData.
    _playSize = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    // Nothing counts as delivered until the transport has answered, so an early return below makes
    // the copy that follows pure silence.
    _playDelivered = 0;
    if (size > kMaxBufferSizeBytes) return -1;
  }

  uint32_t delivered = 0;
  {
    CriticalSectionScoped lock(_critSectCb.get());
    if (_ptrCbAudioTransport == nullptr) {
      Trace::Add(kTraceWarning, kTraceAudioDevice, _id,
                 "failed to feed data to playout (AudioTransport does not "
                 "exist)");
      return 0;
    }
    // The format lock is free during this call, so the transport can query the format without a
    // deadlock. A failure is traced only; whatever count it set is still used.
    if (_ptrCbAudioTransport->NeedMorePlayData(nSamples, bytesPerSample,
                                               channels, rate, _playBuffer,
                                               delivered) != 0) {
      Trace::Add(kTraceError, kTraceAudioDevice, _id,
                 "NeedMorePlayData() failed");
    }
  }
  // Keeps the filled part within the requested size, on which the padding in GetPlayoutData
  // relies.
  if (delivered > nSamples)
    delivered = nSamples;
  CriticalSectionScoped lock(_critSect.get());
  // Another request may have replaced the counts during the callback. The result is recorded only
  // if the sample count is still the one asked for here.
  if (_playSamples == nSamples)
    _playDelivered = delivered;
  return static_cast<int32_t>(delivered);
}

// |audioBuffer| must have room for the whole block requested, not just for the samples delivered.
int32_t AudioDeviceBuffer::GetPlayoutData(void* audioBuffer) {
  CriticalSectionScoped lock(_critSect.get());
  if (_playSize > kMaxBufferSizeBytes) {
    Trace::Add(kTraceError, kTraceUtility, _id,
               "_playSize %i exceeds kMaxBufferSizeBytes in "
               "AudioDeviceBuffer::GetPlayoutData",
               static_cast<int>(_playSize));
    return -1;
  }
  // What the transport did not fill is silence, never an older block: the
  // buffer keeps the last block's samples, which would otherwise play again
  // after the new ones.
  const uint32_t filled = _playDelivered * _playBytesPerSample;
  // With 480 stereo frames requested and 320 delivered, 1280 of 1920 bytes are filled and the last
  // 640 are zeroed.
  if (filled < _playSize)
    memset(reinterpret_cast<uint8_t*>(_playBuffer) + filled, 0,
           _playSize - filled);
  memcpy(audioBuffer, _playBuffer, _playSize);
  // Comes after the padding, so the file includes the silence that was played.
  if (_outputFile->Open())
    _outputFile->Write(_playBuffer, static_cast<int>(_playSize));
  // The count requested, with silence included; the count the transport supplied was returned by
  // RequestPlayoutBlock.
  return static_cast<int32_t>(_playSamples);
}

// Closes a recording in progress before opening the new one, so it can be called again to change
// files. The lock keeps the streaming threads from writing to the file during the change. Returns
// the result of the open.
int32_t AudioDeviceBuffer::StartFileRecording(FileWrapper* file,
                                              const char* fileName,
                                              const char* function) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id, "%s", function);
  CriticalSectionScoped lock(_critSect.get());
  file->Flush();
  file->CloseFile();
  return file->OpenFile(fileName, false, false, false);
}

// Returns 0 in every case. The lock makes it wait for a write in progress, so the file is not
// closed in the middle of a block.
int32_t AudioDeviceBuffer::StopFileRecording(FileWrapper* file,
                                             const char* function) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, _id, "%s", function);
  CriticalSectionScoped lock(_critSect.get());
  file->Flush();
  file->CloseFile();
  return 0;
}

// Records the captured side, from the next accepted SetRecordedBlock on.
int32_t AudioDeviceBuffer::StartInputFileRecording(
    const char fileName[kAdmMaxFileNameSize]) {
  return StartFileRecording(_inputFile.get(), fileName,
                            "morva::AudioDeviceBuffer::StartInputFileRecording");
}

int32_t AudioDeviceBuffer::StopInputFileRecording() {
  return StopFileRecording(_inputFile.get(),
                           "morva::AudioDeviceBuffer::StopInputFileRecording");
}

// Records the playout side, from the next GetPlayoutData on, which writes even when no transport
// is registered.
int32_t AudioDeviceBuffer::StartOutputFileRecording(
    const char fileName[kAdmMaxFileNameSize]) {
  return StartFileRecording(
      _outputFile.get(), fileName,
      "morva::AudioDeviceBuffer::StartOutputFileRecording");
}

int32_t AudioDeviceBuffer::StopOutputFileRecording() {
  return StopFileRecording(_outputFile.get(),
                           "morva::AudioDeviceBuffer::StopOutputFileRecording");
}

}  // namespace morva
