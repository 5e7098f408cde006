// The utility of the Core Audio and wave-audio backends: writes one line
// describing the operating system.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEUTILITYWINDOWS_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEUTILITYWINDOWS_H_

#include <cstdint>
#include <string>

#include "morva/audio_device/audiodeviceutility.h"
#include "platform/osversion.h"

namespace morva {

class AudioDeviceUtilityWindows : public AudioDeviceUtility {
 public:
  explicit AudioDeviceUtilityWindows(const int32_t id);
  ~AudioDeviceUtilityWindows() override;

  // Traces "  OS info: ..." when the system is one the line describes.
  int32_t Init() override;

  // The description of |record| (at most 256 characters); false when the
  // record is not of the NT family or older than major version 5.
  static bool GetOSDisplayString(const platform::OsVersionRecord& record,
                                 std::string* text);

 private:
  int32_t _id;
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEUTILITYWINDOWS_H_
