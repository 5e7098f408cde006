/*
 * Simulates a sound card with one playout and one recording device. Init starts two threads, each
 * paced by its own 10 ms timer, and they idle until StartRecording or StartPlayout sets a flag.
 * The recording thread then feeds a stored tone through the attached AudioDeviceBuffer to the
 * transport, and the playout thread fetches blocks and drops them. _critSect guards the flags, the
 * buffer pointer and the thread pointers, but it is released around transport calls and while a
 * thread is being stopped. A stream needs its InitPlayout or InitRecording before its start call,
 * and Terminate ends both threads.
 */
#include "morva/audio_device/audiodevicedummy.h"

#include <cstring>

#include "morva/audio_device/audiodevicebuffer.h"
#include "morva/system/trace.h"

// Reads _id from the enclosing scope, so it works only inside member functions.
#define DUMMY_TRACE(level, ...) \
  Trace::Add(level, kTraceAudioDevice, _id, __VA_ARGS__)

namespace morva {

namespace {

// One tick per 10 ms block, the pace at which the buffer expects to be served.
constexpr unsigned long kDummyTimerPeriodMs = 10;
// Upper limit for one wait, so a thread whose timer stays silent still returns from its function
// once a second.
constexpr unsigned long kDummyMaxWaitMs = 1000;

// One period of the recorded tone: 2 kHz at 16 kHz, peak 16000.
constexpr int16_t kDummyTonePeriod[8] = {0, -5000, -16000, -5000,
                                         0, 5000,  16000,  5000};

}  // namespace

AudioDeviceDummy::AudioDeviceDummy(const int32_t id)
    : AudioDeviceDummy(id, EventWrapper::Create(), EventWrapper::Create()) {}

// Takes ownership of both timers, which lets a caller supply its own events to drive the threads.
// The block is filled once here; the tone runs on without a jump between blocks as long as
// kBlockSamples is a multiple of 8.
AudioDeviceDummy::AudioDeviceDummy(const int32_t id, EventWrapper* recTimer,
                                   EventWrapper* playTimer)
    : _critSect(CriticalSectionWrapper::CreateCriticalSection()),
      _id(id),
      _recTimer(recTimer),
      _playTimer(playTimer) {
  DUMMY_TRACE(kTraceMemory, "%s created",
              "morva::AudioDeviceDummy::AudioDeviceDummy");
  for (uint32_t i = 0; i < kBlockSamples; ++i)
    _recBlock[i] = kDummyTonePeriod[i % 8];
}

// Terminate must come first: the threads use the timers and the lock, so these may go only when
// the threads have ended. Terminate itself needs the lock too.
AudioDeviceDummy::~AudioDeviceDummy() {
  DUMMY_TRACE(kTraceMemory, "%s destroyed",
              "morva::AudioDeviceDummy::~AudioDeviceDummy");
  Terminate();
  _recTimer.reset();
  _playTimer.reset();
  _critSect.reset();
}

// Keeps the pointer without owning it, so the buffer must outlive the streaming threads. It must
// not be null. Both directions are set to mono, which matches blocks of kBlockSamples single
// samples. The threads check for a missing buffer, so Init may come before this call.
void AudioDeviceDummy::AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) {
  CriticalSectionScoped lock(_critSect.get());
  _audioBuffer = audioBuffer;
  _audioBuffer->SetRecordingSampleRate(kSampleRate);
  _audioBuffer->SetPlayoutSampleRate(kSampleRate);
  _audioBuffer->SetRecordingChannels(1);
  _audioBuffer->SetPlayoutChannels(1);
}

int32_t AudioDeviceDummy::GetAudioLayer(AudioLayer* audioLayer) const {
  *audioLayer = kDummyAudio;
  return 0;
}

// Creates and starts one thread, then arms its timer. The outputs are written only when all three
// steps succeed, so after a failure the caller's thread pointer is still null and a later Init can
// try again.
int32_t AudioDeviceDummy::StartStreamThread(ThreadRunFunction func,
                                            const char* name, const char* side,
                                            EventWrapper* timer,
                                            ThreadWrapper** thread,
                                            unsigned int* threadId) {
  ThreadWrapper* created =
      ThreadWrapper::CreateThread(func, this, kRealtimePriority, name);
  if (created == nullptr) {
    DUMMY_TRACE(kTraceCritical, "  failed to create the %s audio thread", side);
    return -1;
  }
  unsigned int id = 0;
  // A thread that never started needs no Stop, only deletion.
  if (!created->Start(id)) {
    DUMMY_TRACE(kTraceCritical, "  failed to start the %s audio thread", side);
    delete created;
    return -1;
  }
  // The timer is periodic and armed last; until then the new thread just waits in WaitForTick.
  if (!timer->StartTimer(true, kDummyTimerPeriodMs)) {
    DUMMY_TRACE(kTraceCritical, "  failed to start the %s timer event", side);
    if (!created->Stop()) {
      DUMMY_TRACE(kTraceWarning, "  unable to stop the activated %s thread",
                  side);
    }
    // The wrapper waits for a thread that did not stop when it is deleted,
    // so the thread never runs on a freed object.
    delete created;
    return -1;
  }
  *thread = created;
  *threadId = id;
  return 0;
}

// Does nothing when already initialized. If the playout side fails, the recording thread stays up
// and _initialized stays false; a later Init adds only what is missing, and Terminate can still
// clean up.
int32_t AudioDeviceDummy::Init() {
  CriticalSectionScoped lock(_critSect.get());
  if (_initialized)
    return 0;
  // A recording thread left running by an earlier Init that failed on the
  // playout side is kept, not started twice: a second one would feed the
  // buffer twice as many blocks, and the first would be lost, never stopped.
  if (_recThread == nullptr &&
      StartStreamThread(RecThreadFunc, "morva_audio_module_rec_thread", "rec",
                        _recTimer.get(), &_recThread, &_recThreadId) == -1) {
    return -1;
  }
  // Needs no null check like the one above: _playThread is set only just before _initialized
  // becomes true.
  if (StartStreamThread(PlayThreadFunc, "morva_audio_module_play_thread",
                        "play", _playTimer.get(), &_playThread,
                        &_playThreadId) == -1) {
    return -1;
  }
  _initialized = true;
  return 0;
}

// Must be entered with _critSect held exactly once, and returns with it held. The pointer is taken
// out under the lock, so a second Terminate running meanwhile finds null and cannot delete the
// same thread twice.
void AudioDeviceDummy::StopStreamThread(ThreadWrapper** thread,
                                        EventWrapper* timer, const char* side) {
  ThreadWrapper* tmpThread = *thread;
  *thread = nullptr;
  if (tmpThread != nullptr) {
    // The thread takes this lock on its ticks; keeping it here while Stop waits would block the
    // very thread being waited for.
    _critSect->Leave();
    tmpThread->SetNotAlive();
    // Wakes a thread sleeping in WaitForTick so it need not wait for the next tick. The thread is
    // marked first, so that it wakes with the mark already in place.
    timer->Set();
    if (!tmpThread->Stop()) {
      DUMMY_TRACE(kTraceWarning, "  failed to close down the %s audio thread",
                  side);
    }
    // Deleting the object waits for a thread that did not stop in time, so
    // the timers and the lock it uses are still there while it runs.
    delete tmpThread;
    _critSect->Enter();
  }
  // Comes after the thread has ended, because WaitForTick can restart the timer after a wait
  // error. It also runs when there was no thread.
  timer->StopTimer();
}

int32_t AudioDeviceDummy::Terminate() {
  CriticalSectionScoped lock(_critSect.get());
  // The thread pointers are checked as well as the flag, since a half-failed Init leaves a
  // recording thread with _initialized still false.
  if (!_initialized && _recThread == nullptr && _playThread == nullptr)
    return 0;
  StopStreamThread(&_recThread, _recTimer.get(), "rec");
  StopStreamThread(&_playThread, _playTimer.get(), "play");
  _initialized = false;
  return 0;
}

bool AudioDeviceDummy::Initialized() const {
  CriticalSectionScoped lock(_critSect.get());
  return _initialized;
}

int16_t AudioDeviceDummy::PlayoutDeviceCount() {
  CriticalSectionScoped lock(_critSect.get());
  return 1;
}

int16_t AudioDeviceDummy::RecordingDeviceCount() {
  CriticalSectionScoped lock(_critSect.get());
  return 1;
}

// Index 0 is the only device. Its name is returned as all zeros over the full array; guid may be
// null, but name may not.
int32_t AudioDeviceDummy::PlayoutDeviceName(uint16_t index,
                                            char name[kAdmMaxDeviceNameSize],
                                            char guid[kAdmMaxGuidSize]) {
  if (index != 0)
    return -1;
  memset(name, 0, kAdmMaxDeviceNameSize);
  if (guid != nullptr)
    memset(guid, 0, kAdmMaxGuidSize);
  return 0;
}

int32_t AudioDeviceDummy::RecordingDeviceName(uint16_t index,
                                              char name[kAdmMaxDeviceNameSize],
                                              char guid[kAdmMaxGuidSize]) {
  // Both directions describe the same single device.
  return PlayoutDeviceName(index, name, guid);
}

// Selection by role is refused; the device can be chosen only by index 0.
int32_t AudioDeviceDummy::SetPlayoutDevice(DefaultDeviceRole) { return -1; }

// Refused from InitPlayout until StopPlayout, even if playout has not started yet.
int32_t AudioDeviceDummy::SetPlayoutDevice(uint16_t index) {
  CriticalSectionScoped lock(_critSect.get());
  if (_playIsInitialized || index != 0)
    return -1;
  return 0;
}

int32_t AudioDeviceDummy::SetRecordingDevice(DefaultDeviceRole) { return -1; }

int32_t AudioDeviceDummy::SetRecordingDevice(uint16_t index) {
  CriticalSectionScoped lock(_critSect.get());
  if (_recIsInitialized || index != 0)
    return -1;
  return 0;
}

int32_t AudioDeviceDummy::PlayoutIsAvailable(bool* available) {
  *available = true;
  return 0;
}

int32_t AudioDeviceDummy::RecordingIsAvailable(bool* available) {
  *available = true;
  return 0;
}

int32_t AudioDeviceDummy::SpeakerIsAvailable(bool* available) {
  *available = true;
  return 0;
}

int32_t AudioDeviceDummy::MicrophoneIsAvailable(bool* available) {
  *available = true;
  return 0;
}

// Repeating the call before playout starts is harmless, but it fails while playing. InitSpeaker
// takes _critSect again on the same thread, so the lock has to be recursive.
int32_t AudioDeviceDummy::InitPlayout() {
  CriticalSectionScoped lock(_critSect.get());
  if (_playing)
    return -1;
  if (!_playIsInitialized) {
    // InitSpeaker fails only while playing, which was ruled out above under the same lock; a
    // failure would be traced and not stop the initialization.
    if (InitSpeaker() == -1)
      DUMMY_TRACE(kTraceWarning, "  InitSpeaker() failed");
    _playIsInitialized = true;
  }
  return 0;
}

int32_t AudioDeviceDummy::InitRecording() {
  CriticalSectionScoped lock(_critSect.get());
  if (_recording)
    return -1;
  if (!_recIsInitialized) {
    if (InitMicrophone() == -1)
      DUMMY_TRACE(kTraceWarning, "  InitMicrophone() failed");
    _recIsInitialized = true;
  }
  return 0;
}

bool AudioDeviceDummy::PlayoutIsInitialized() const {
  CriticalSectionScoped lock(_critSect.get());
  return _playIsInitialized;
}

bool AudioDeviceDummy::RecordingIsInitialized() const {
  CriticalSectionScoped lock(_critSect.get());
  return _recIsInitialized;
}

// Only sets the flag; the thread started by Init sees it at its next tick. Without Init the call
// still succeeds, but no thread is there to act on it.
int32_t AudioDeviceDummy::StartPlayout() {
  CriticalSectionScoped lock(_critSect.get());
  if (!_playIsInitialized)
    return -1;
  _playing = true;
  return 0;
}

// Clears both flags, so InitPlayout is needed again before the next StartPlayout. It does not wait
// for a block request in progress; PlayThreadProcess rechecks _playing after that request.
int32_t AudioDeviceDummy::StopPlayout() {
  CriticalSectionScoped lock(_critSect.get());
  if (_playIsInitialized) {
    _playIsInitialized = false;
    _playing = false;
  }
  return 0;
}

bool AudioDeviceDummy::Playing() const {
  CriticalSectionScoped lock(_critSect.get());
  return _playing;
}

int32_t AudioDeviceDummy::StartRecording() {
  CriticalSectionScoped lock(_critSect.get());
  if (!_recIsInitialized)
    return -1;
  _recording = true;
  return 0;
}

// Does not wait for the recording thread: a block already on its way to the transport may still
// arrive after this returns.
int32_t AudioDeviceDummy::StopRecording() {
  CriticalSectionScoped lock(_critSect.get());
  if (_recIsInitialized) {
    _recIsInitialized = false;
    _recording = false;
  }
  return 0;
}

bool AudioDeviceDummy::Recording() const {
  CriticalSectionScoped lock(_critSect.get());
  return _recording;
}

int32_t AudioDeviceDummy::SetAGC(bool) { return -1; }

bool AudioDeviceDummy::AGC() const { return false; }

int32_t AudioDeviceDummy::SetWaveOutVolume(uint16_t, uint16_t) { return -1; }

int32_t AudioDeviceDummy::WaveOutVolume(uint16_t*, uint16_t*) const {
  return -1;
}

int32_t AudioDeviceDummy::InitSpeaker() {
  CriticalSectionScoped lock(_critSect.get());
  if (_playing)
    return -1;
  _speakerIsInitialized = true;
  return 0;
}

bool AudioDeviceDummy::SpeakerIsInitialized() const {
  CriticalSectionScoped lock(_critSect.get());
  return _speakerIsInitialized;
}

int32_t AudioDeviceDummy::InitMicrophone() {
  CriticalSectionScoped lock(_critSect.get());
  if (_recording)
    return -1;
  _microphoneIsInitialized = true;
  return 0;
}

bool AudioDeviceDummy::MicrophoneIsInitialized() const {
  CriticalSectionScoped lock(_critSect.get());
  return _microphoneIsInitialized;
}

// What the dummy cannot do: queries answer "not available", operations fail.
#define DUMMY_NOT_AVAILABLE(Name)                    \
  int32_t AudioDeviceDummy::Name(bool* available) { \
    *available = false;                              \
    return 0;                                        \
  }

// These queries return 0 because the question itself was answered; the matching setters and
// getters below return -1.
DUMMY_NOT_AVAILABLE(SpeakerVolumeIsAvailable)
DUMMY_NOT_AVAILABLE(MicrophoneVolumeIsAvailable)
DUMMY_NOT_AVAILABLE(SpeakerMuteIsAvailable)
DUMMY_NOT_AVAILABLE(MicrophoneMuteIsAvailable)
DUMMY_NOT_AVAILABLE(MicrophoneBoostIsAvailable)
DUMMY_NOT_AVAILABLE(StereoPlayoutIsAvailable)
DUMMY_NOT_AVAILABLE(StereoRecordingIsAvailable)

#undef DUMMY_NOT_AVAILABLE

int32_t AudioDeviceDummy::SetSpeakerVolume(uint32_t) { return -1; }
int32_t AudioDeviceDummy::SpeakerVolume(uint32_t*) const { return -1; }
int32_t AudioDeviceDummy::MaxSpeakerVolume(uint32_t*) const { return -1; }
int32_t AudioDeviceDummy::MinSpeakerVolume(uint32_t*) const { return -1; }
int32_t AudioDeviceDummy::SpeakerVolumeStepSize(uint16_t*) const { return -1; }

int32_t AudioDeviceDummy::SetMicrophoneVolume(uint32_t volume) {
  DUMMY_TRACE(kTraceStream, "AudioDeviceDummy::SetMicrophoneVolume(volume=%u)",
              volume);
  return -1;
}

int32_t AudioDeviceDummy::MicrophoneVolume(uint32_t*) const { return -1; }

int32_t AudioDeviceDummy::MaxMicrophoneVolume(uint32_t*) const {
  DUMMY_TRACE(kTraceStream, "%s", "morva::AudioDeviceDummy::MaxMicrophoneVolume");
  return -1;
}

int32_t AudioDeviceDummy::MinMicrophoneVolume(uint32_t*) const { return -1; }
int32_t AudioDeviceDummy::MicrophoneVolumeStepSize(uint16_t*) const {
  return -1;
}

int32_t AudioDeviceDummy::SetSpeakerMute(bool) { return -1; }
int32_t AudioDeviceDummy::SpeakerMute(bool*) const { return -1; }
int32_t AudioDeviceDummy::SetMicrophoneMute(bool) { return -1; }
int32_t AudioDeviceDummy::MicrophoneMute(bool*) const { return -1; }
int32_t AudioDeviceDummy::SetMicrophoneBoost(bool) { return -1; }
int32_t AudioDeviceDummy::MicrophoneBoost(bool*) const { return -1; }

// Turning stereo off succeeds because the device is mono anyway; only turning it on fails.
int32_t AudioDeviceDummy::SetStereoPlayout(bool enable) {
  return enable ? -1 : 0;
}

int32_t AudioDeviceDummy::StereoPlayout(bool* enabled) const {
  *enabled = false;
  return 0;
}

int32_t AudioDeviceDummy::SetStereoRecording(bool enable) {
  return enable ? -1 : 0;
}

int32_t AudioDeviceDummy::StereoRecording(bool* enabled) const {
  *enabled = false;
  return 0;
}

// Accepts any setting and ignores it; PlayoutBuffer keeps reporting an adaptive buffer of 0 ms.
int32_t AudioDeviceDummy::SetPlayoutBuffer(const PlayoutBufferType, uint16_t) {
  return 0;
}

int32_t AudioDeviceDummy::PlayoutBuffer(PlayoutBufferType* type,
                                        uint16_t* sizeMS) const {
  *type = kAdaptivePlayoutBuffer;
  *sizeMS = 0;
  return 0;
}

// Agrees with the zero delays that RecThreadProcess reports to the buffer.
int32_t AudioDeviceDummy::PlayoutDelay(uint16_t* delayMS) const {
  *delayMS = 0;
  return 0;
}

int32_t AudioDeviceDummy::RecordingDelay(uint16_t* delayMS) const {
  *delayMS = 0;
  return 0;
}

int32_t AudioDeviceDummy::CPULoad(uint16_t* load) const {
  *load = 0;
  return 0;
}

// Warnings and errors are never raised here; failures are only traced, so the clearing methods
// have nothing to reset.
bool AudioDeviceDummy::PlayoutWarning() const { return false; }
bool AudioDeviceDummy::PlayoutError() const { return false; }
bool AudioDeviceDummy::RecordingWarning() const { return false; }
bool AudioDeviceDummy::RecordingError() const { return false; }
void AudioDeviceDummy::ClearPlayoutWarning() {}
void AudioDeviceDummy::ClearPlayoutError() {}
void AudioDeviceDummy::ClearRecordingWarning() {}
void AudioDeviceDummy::ClearRecordingError() {}

// Static entry point for the thread wrapper; obj is the this pointer that StartStreamThread passed
// to CreateThread.
bool AudioDeviceDummy::RecThreadFunc(void* obj) {
  return static_cast<AudioDeviceDummy*>(obj)->RecThreadProcess();
}

bool AudioDeviceDummy::PlayThreadFunc(void* obj) {
  return static_cast<AudioDeviceDummy*>(obj)->PlayThreadProcess();
}

// Returns true only for a signaled event. The Set call in StopStreamThread counts as a tick as
// well, so a thread being stopped may handle one more block.
bool AudioDeviceDummy::WaitForTick(EventWrapper* timer) {
  switch (timer->Wait(kDummyMaxWaitMs)) {
    case kEventSignaled:
      return true;
    case kEventError:
      DUMMY_TRACE(kTraceWarning,
                  "EventWrapper::Wait() failed => restarting timer");
      // Rearms the timer, since a failed wait may otherwise mean no further ticks. This tick is
      // skipped.
      timer->StopTimer();
      timer->StartTimer(true, kDummyTimerPeriodMs);
      return false;
    case kEventTimeout:
      return false;
  }
  return false;
}

// Returns true on each path, even without a tick, so the thread is ended by StopStreamThread and
// not by its own result.
bool AudioDeviceDummy::RecThreadProcess() {
  if (!WaitForTick(_recTimer.get()))
    return true;
  // Enter and Leave are explicit because the lock has to be dropped before the delivery; both
  // branches leave it once.
  _critSect->Enter();
  if (_recording && _audioBuffer != nullptr) {
    _audioBuffer->SetRecordedBlock(_recBlock, kBlockSamples);
    // Set before the delivery, which passes these values to the transport along with the block.
    _audioBuffer->SetDelaysAndDrift(0, 0, 0);
    // Copied while locked, because AttachAudioBuffer may replace the member once the lock is free.
    AudioDeviceBuffer* buffer = _audioBuffer;
    // The transport runs engine code of unknown length. Holding the lock meanwhile would stall
    // calls such as StopRecording, and would deadlock if the engine waited for one of them.
    _critSect->Leave();
    buffer->DeliverRecordedBlock();
  } else {
    _critSect->Leave();
  }
  return true;
}

bool AudioDeviceDummy::PlayThreadProcess() {
  if (!WaitForTick(_playTimer.get()))
    return true;
  // The scoped lock leaves once on return, so the manual Leave below must be matched by an Enter
  // before any later return.
  CriticalSectionScoped lock(_critSect.get());
  if (!_playing || _audioBuffer == nullptr)
    return true;
  AudioDeviceBuffer* buffer = _audioBuffer;
  _critSect->Leave();
  // The result is not checked here: after a refused request GetPlayoutData returns -1, which is
  // traced below.
  buffer->RequestPlayoutBlock(kBlockSamples);
  _critSect->Enter();
  // StopPlayout may have run while the lock was free; the requested block is then dropped.
  if (!_playing)
    return true;
  int16_t playBlock[kBlockSamples];
  // The copy is discarded, as there is no speaker, but it completes the hand-over and lets an
  // output recording run. A transport that delivers too few frames still gives the full count,
  // padded with silence.
  const int32_t samples = buffer->GetPlayoutData(playBlock);
  if (samples != static_cast<int32_t>(kBlockSamples)) {
    DUMMY_TRACE(kTraceError, "  invalid number of output samples(%d)",
                static_cast<int>(samples));
  }
  return true;
}

}  // namespace morva
