// The external media interface of the voice engine and the application's
// hook that may change 10 ms of audio on the way.
#ifndef MORVA_VOICE_ENGINE_VOE_EXTERNAL_MEDIA_H_
#define MORVA_VOICE_ENGINE_VOE_EXTERNAL_MEDIA_H_

#include <cstdint>

namespace morva {

class VoiceEngine;

// Where the hook sits: one channel's playout, the mixed playout, one
// channel's send signal, the mixed capture signal.
enum ProcessingTypes : int {
  kPlaybackPerChannel = 0,
  kPlaybackAllChannelsMixed = 1,
  kRecordingPerChannel = 2,
  kRecordingAllChannelsMixed = 3,
};

// May change the |length| samples per channel of |audio10ms| in place.
class ExternalMediaProcess {
 public:
  virtual void Process(int channel, ProcessingTypes type, int16_t audio10ms[], int length,
                       int samplingFreq, bool isStereo) = 0;

 protected:
  virtual ~ExternalMediaProcess() {}
};

class VoEExternalMedia {
 public:
  // The interface of |voiceEngine| with a reference taken; null for null.
  static VoEExternalMedia* GetInterface(VoiceEngine* voiceEngine);

  // Gives the reference back; the references that remain.
  virtual int Release() = 0;

  // |type| 0 and 2 hook one channel, 1 the mixed playout, 3 the microphone.
  virtual int RegisterExternalMediaProcessing(int channel, ProcessingTypes type,
                                              ExternalMediaProcess& processObject) = 0;
  virtual int DeRegisterExternalMediaProcessing(int channel, ProcessingTypes type) = 0;
  // The client takes the sound card's place on that side; set before the
  // device records (plays).
  virtual int SetExternalRecordingStatus(bool enable) = 0;
  virtual int SetExternalPlayoutStatus(bool enable) = 0;
  // 16-bit mono at 16000, 32000, 44000 or 48000 Hz, a whole number of 10 ms
  // blocks; all or nothing is sent.
  virtual int ExternalRecordingInsertData(const int16_t speechData10ms[], int lengthSamples,
                                          int samplingFreqHz, int current_delay_ms) = 0;
  // 10 ms of the mixed playout; |speechData10ms| holds samplingFreqHz / 100.
  virtual int ExternalPlayoutGetData(int16_t speechData10ms[], int samplingFreqHz,
                                     int current_delay_ms, int& lengthSamples) = 0;

 protected:
  virtual ~VoEExternalMedia() {}
};

}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_VOE_EXTERNAL_MEDIA_H_
