// A backend without sound hardware: one recording and one playout thread on
// 10 ms timers. Recording hands the engine a fixed tone; playout pulls 10 ms
// from the engine and drops it. 16 kHz mono both ways.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEDUMMY_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEDUMMY_H_

#include <cstdint>
#include <memory>

#include "morva/audio_device/audiodevicebackend.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/threadwrapper.h"

namespace morva {

// Imitates a sound card with two threads, one per direction, each woken by its own 10 ms timer. On
// a tick the recording side delivers a block of the tone to the attached AudioDeviceBuffer, and
// the playout side requests a block and discards it. The buffer has to be attached before
// streaming, and a direction goes through its Init call before its Start call. The streaming
// threads and the control calls share this object's state, which _critSect is there to guard.
// Stopping gives up that lock while it waits, so that a thread which needs the lock can finish its
// pass.
class AudioDeviceDummy : public AudioDeviceBackend {
 public:
  static constexpr uint32_t kSampleRate = 16000;
  // One tick's worth of samples: 160 / 16000 Hz = 10 ms. Rate, block size and timer period depend
  // on each other; changing one alone would make the stream run faster or slower than real time.
  static constexpr uint32_t kBlockSamples = 160;

  explicit AudioDeviceDummy(const int32_t id);
  // Takes the two timer events (tests pass events that answer as they need).
  AudioDeviceDummy(const int32_t id, EventWrapper* recTimer,
                   EventWrapper* playTimer);
  ~AudioDeviceDummy() override;

  int32_t GetAudioLayer(AudioLayer* audioLayer) const override;

  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override;

  int16_t PlayoutDeviceCount() override;
  int16_t RecordingDeviceCount() override;
  // Index 0 is the one device and any other index gives -1. The name and guid come back as empty
  // strings, and guid may be null when the caller does not want it.
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                            char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                              char guid[kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(DefaultDeviceRole device) override;
  // Accepts index 0 only, and only while playout is not initialised; after InitPlayout even index
  // 0 gives -1.
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetRecordingDevice(DefaultDeviceRole device) override;
  int32_t SetRecordingDevice(uint16_t index) override;

  int32_t PlayoutIsAvailable(bool* available) override;
  // Also initialises the speaker, so no separate InitSpeaker call is needed. Fails with -1 while
  // playout is running.
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool* available) override;
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;

  int32_t StartPlayout() override;
  // Stopping a side that is already stopped returns 0, so callers need not check Playing first.
  int32_t StopPlayout() override;
  bool Playing() const override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override;

  int32_t SetAGC(bool enable) override;
  bool AGC() const override;

  int32_t SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) override;
  int32_t WaveOutVolume(uint16_t* volumeLeft,
                        uint16_t* volumeRight) const override;

  int32_t SpeakerIsAvailable(bool* available) override;
  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override;
  int32_t MicrophoneIsAvailable(bool* available) override;
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override;

  int32_t SpeakerVolumeIsAvailable(bool* available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t* volume) const override;
  int32_t MaxSpeakerVolume(uint32_t* maxVolume) const override;
  int32_t MinSpeakerVolume(uint32_t* minVolume) const override;
  int32_t SpeakerVolumeStepSize(uint16_t* stepSize) const override;

  int32_t MicrophoneVolumeIsAvailable(bool* available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t* volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const override;
  int32_t MinMicrophoneVolume(uint32_t* minVolume) const override;
  int32_t MicrophoneVolumeStepSize(uint16_t* stepSize) const override;

  int32_t SpeakerMuteIsAvailable(bool* available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool* enabled) const override;
  int32_t MicrophoneMuteIsAvailable(bool* available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool* enabled) const override;

  int32_t MicrophoneBoostIsAvailable(bool* available) override;
  int32_t SetMicrophoneBoost(bool enable) override;
  int32_t MicrophoneBoost(bool* enabled) const override;

  int32_t StereoPlayoutIsAvailable(bool* available) override;
  // The format is fixed at mono, so a request for stereo fails with -1.
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool* enabled) const override;
  int32_t StereoRecordingIsAvailable(bool* available) override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool* enabled) const override;

  int32_t SetPlayoutBuffer(const PlayoutBufferType type,
                           uint16_t sizeMS) override;
  int32_t PlayoutBuffer(PlayoutBufferType* type,
                        uint16_t* sizeMS) const override;
  int32_t PlayoutDelay(uint16_t* delayMS) const override;
  int32_t RecordingDelay(uint16_t* delayMS) const override;
  int32_t CPULoad(uint16_t* load) const override;

  bool PlayoutWarning() const override;
  bool PlayoutError() const override;
  bool RecordingWarning() const override;
  bool RecordingError() const override;
  void ClearPlayoutWarning() override;
  void ClearPlayoutError() override;
  void ClearRecordingWarning() override;
  void ClearRecordingError() override;

  // Also tells the buffer the fixed format, so that it reports 16000 Hz and one channel from then
  // on.
  void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) override;

  // One pass of each thread's run function (tests call them directly).
  bool RecThreadProcess();
  // Returns true after a failed wait as well, having restarted the timer, so one bad wait does not
  // count as the end of the stream.
  bool PlayThreadProcess();

 private:
  // Static, because a member function with a hidden this pointer does not fit a plain thread
  // callback; the object has to arrive through obj.
  static bool RecThreadFunc(void* obj);
  static bool PlayThreadFunc(void* obj);

  // Creates and starts one streaming thread with its timer; -1 on failure.
  int32_t StartStreamThread(ThreadRunFunction func, const char* name,
                            const char* side, EventWrapper* timer,
                            ThreadWrapper** thread, unsigned int* threadId);
  // Ends one streaming thread; called with the lock held, which it leaves
  // while it waits.
  void StopStreamThread(ThreadWrapper** thread, EventWrapper* timer,
                        const char* side);
  // Waits for one tick of |timer|; true when it was signalled.
  bool WaitForTick(EventWrapper* timer);

  // Not owned: the caller keeps the buffer alive for as long as the threads may use it.
  AudioDeviceBuffer* _audioBuffer = nullptr;
  std::unique_ptr<CriticalSectionWrapper> _critSect;
  int32_t _id;

  // Owned here, including events passed in through the three-argument constructor, so the caller
  // must not delete those. A thread waits on its timer, which therefore has to outlive the thread.
  std::unique_ptr<EventWrapper> _recTimer;
  std::unique_ptr<EventWrapper> _playTimer;
  // Plain pointers: destroying the members does not end a thread. That is the work of
  // StopStreamThread, which takes the pointer's address.
  ThreadWrapper* _recThread = nullptr;
  ThreadWrapper* _playThread = nullptr;
  unsigned int _recThreadId = 0;
  unsigned int _playThreadId = 0;

  bool _initialized = false;
  bool _recording = false;
  bool _playing = false;
  bool _recIsInitialized = false;
  bool _playIsInitialized = false;
  bool _speakerIsInitialized = false;
  bool _microphoneIsInitialized = false;

  // One block of mono 16-bit samples, 160 * 2 = 320 bytes.
  int16_t _recBlock[kBlockSamples];
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEDUMMY_H_
