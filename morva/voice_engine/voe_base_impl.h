// The engine's part behind the base interface: one of the fourteen parts of
// the engine object, sharing its data and its reference count
// (VoiceEngineImpl gives Release). It is also what the audio device module
// calls: the 10 ms capture and playout blocks (AudioTransport) and the
// device's run-time errors and warnings (AudioDeviceObserver). A device
// side runs while at least one channel needs it.
#ifndef MORVA_VOICE_ENGINE_VOE_BASE_IMPL_H_
#define MORVA_VOICE_ENGINE_VOE_BASE_IMPL_H_

#include <cstdint>
#include <memory>

#include "morva/audio_device/audiodeviceobserver.h"
#include "morva/audio_device/audiotransport.h"
#include "morva/audio_processing/audio_frame.h"
#include "morva/system/criticalsectionwrapper.h"
#include "morva/voice_engine/voe_base.h"

namespace morva {

namespace voe {
class SharedData;
}  // namespace voe

class VoEBaseImpl : public VoEBase, public AudioTransport, public AudioDeviceObserver {
 public:
  int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) override;
  int DeRegisterVoiceEngineObserver() override;
  int Init(AudioDeviceModule* external_adm = nullptr) override;
  int Terminate() override;
  int MaxNumOfChannels() override;
  int CreateChannel() override;
  int DeleteChannel(int channel) override;
  int SetLocalReceiver(int channel, int port, int RTCPport = kVoEDefault,
                       const char ipAddr[64] = nullptr,
                       const char multiCastAddr[64] = nullptr) override;
  int GetLocalReceiver(int channel, int& port, int& RTCPport, char ipAddr[64]) override;
  int SetSendDestination(int channel, int port, const char ipAddr[64], int sourcePort = kVoEDefault,
                         int RTCPport = kVoEDefault) override;
  int GetSendDestination(int channel, int& port, char ipAddr[64], int& sourcePort,
                         int& RTCPport) override;
  int StartReceive(int channel) override;
  int StopListen(int channel) override;
  int StartPlayout(int channel) override;
  int StopPlayout(int channel) override;
  int StartSend(int channel) override;
  int StopSend(int channel) override;
  int GetVersion(char version[1024]) override;
  int LastError() override;
  int SetOnHoldStatus(int channel, bool enable, OnHoldModes mode = kHoldSendAndPlay) override;
  int GetOnHoldStatus(int channel, bool& enabled, OnHoldModes& mode) override;
  int SetJitBufPlayoutMode(int channel, JitBufModes mode) override;
  int GetJitBufPlayoutMode(int channel, JitBufModes& mode) override;
  int SetJitBufBGNMode(int channel, JitBufBgnModes mode) override;
  int GetJitBufBGNMode(int channel, JitBufBgnModes& mode) override;

  // AudioTransport: the device's capture and render threads.
  int32_t RecordedDataIsAvailable(const void* audioSamples, const uint32_t nSamples,
                                  const uint8_t nBytesPerSample, const uint8_t nChannels,
                                  const uint32_t samplesPerSec, const uint32_t totalDelayMS,
                                  const int32_t clockDrift, const uint32_t currentMicLevel,
                                  uint32_t& newMicLevel) override;
  int32_t NeedMorePlayData(const uint32_t nSamples, const uint8_t nBytesPerSample,
                           const uint8_t nChannels, const uint32_t samplesPerSec,
                           void* audioSamples, uint32_t& nSamplesOut) override;

  // AudioDeviceObserver: the process thread.
  void OnErrorIsReported(const AudioDeviceError error) override;
  void OnWarningIsReported(const AudioDeviceWarning warning) override;

 protected:
  explicit VoEBaseImpl(voe::SharedData* shared);
  ~VoEBaseImpl() override;

 private:
  int32_t TerminateInternal();
  // The channel's deletion and the device sides it leaves unused.
  int32_t DeleteChannelInternal(int channel);
  // The device sides: started for the first user, stopped after the last.
  int32_t StartPlayoutDevice();
  int32_t StopPlayoutDevice();
  int32_t StartSendDevice();
  int32_t StopSendDevice();
  // Init's steps 7 and 8: the device defaults and the audio processing.
  void SetDeviceDefaults();
  int32_t InitAudioProcessing();
  // The observer's code for a device error or warning; 0 and no trace for
  // a value outside 0 and 1.
  void ReportDeviceEvent(bool error, int32_t value);

  VoiceEngineObserver* voice_engine_observer_ = nullptr;
  std::unique_ptr<CriticalSectionWrapper> callback_crit_sect_;
  bool voice_engine_observer_registered_ = false;
  // The capture thread's gain-control loop: the last level handed to the
  // engine (0..255) and the last volume the device reported.
  uint16_t old_voe_mic_level_ = 0;
  uint32_t old_mic_level_ = 0;
  AudioFrame audio_frame_;
  voe::SharedData* const shared_;
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_BASE_IMPL_H_
