// The small companion of a backend: writes what it knows about the system.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEUTILITY_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEUTILITY_H_

#include <cstdint>

namespace morva {

class AudioDeviceUtility {
 public:
  virtual int32_t Init() = 0;
  virtual ~AudioDeviceUtility() {}
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEUTILITY_H_
