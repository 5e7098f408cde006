// The utility of the dummy backend.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEUTILITYDUMMY_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEUTILITYDUMMY_H_

#include <cstdint>
#include <memory>

#include "morva/audio_device/audiodeviceutility.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class AudioDeviceUtilityDummy : public AudioDeviceUtility {
 public:
  explicit AudioDeviceUtilityDummy(const int32_t id);
  ~AudioDeviceUtilityDummy() override;

  // Traces "  OS info: Dummy".
  int32_t Init() override;

 private:
  std::unique_ptr<CriticalSectionWrapper> _critSect;
  int32_t _id;
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEUTILITYDUMMY_H_
