// The voice engine's side of the 10 ms audio hand-over. The device buffer
// calls it from the device's streaming threads.
#ifndef MORVA_AUDIO_DEVICE_AUDIOTRANSPORT_H_
#define MORVA_AUDIO_DEVICE_AUDIOTRANSPORT_H_

#include <cstdint>

namespace morva {

class AudioTransport {
 public:
  // One recorded block of |nSamples| sample frames of interleaved 16-bit PCM.
  // The engine writes |newMicLevel| = 0 to keep the level, else the level the
  // device is to be set to. 0, or -1 on failure.
  virtual int32_t RecordedDataIsAvailable(
      const void* audioSamples, const uint32_t nSamples,
      const uint8_t nBytesPerSample, const uint8_t nChannels,
      const uint32_t samplesPerSec, const uint32_t totalDelayMS,
      const int32_t clockDrift, const uint32_t currentMicLevel,
      uint32_t& newMicLevel) = 0;

  // Fills |audioSamples| with up to |nSamples| sample frames of the mixed
  // playout audio and reports the frames written in |nSamplesOut|.
  virtual int32_t NeedMorePlayData(const uint32_t nSamples,
                                   const uint8_t nBytesPerSample,
                                   const uint8_t nChannels,
                                   const uint32_t samplesPerSec,
                                   void* audioSamples,
                                   uint32_t& nSamplesOut) = 0;

 protected:
  virtual ~AudioTransport() {}
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIOTRANSPORT_H_
