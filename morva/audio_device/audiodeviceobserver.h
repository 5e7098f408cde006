// Receives the run-time errors and warnings of the audio device, reported
// from the module's periodic processing.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEOBSERVER_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEOBSERVER_H_

#include "morva/audio_device/audiodevicedefines.h"

namespace morva {

class AudioDeviceObserver {
 public:
  virtual void OnErrorIsReported(const AudioDeviceError error) = 0;
  virtual void OnWarningIsReported(const AudioDeviceWarning warning) = 0;

 protected:
  virtual ~AudioDeviceObserver() {}
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEOBSERVER_H_
