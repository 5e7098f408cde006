// Values shared by the audio device module, its backends and the voice
// engine. The numbers are fixed: callers pass them as plain integers.
#ifndef MORVA_AUDIO_DEVICE_AUDIODEVICEDEFINES_H_
#define MORVA_AUDIO_DEVICE_AUDIODEVICEDEFINES_H_

#include <cstdint>

namespace morva {

// Device names and identifiers cross the API as UTF-8 arrays of this size.
constexpr uint32_t kAdmMaxDeviceNameSize = 128;
constexpr uint32_t kAdmMaxGuidSize = 128;
// Longest file name of a raw recording, terminator included.
constexpr uint32_t kAdmMaxFileNameSize = 512;

enum AudioLayer : int32_t {
  kPlatformDefaultAudio = 0,
  kWindowsWaveAudio = 1,
  kWindowsCoreAudio = 2,
  kLinuxAlsaAudio = 3,
  kDummyAudio = 5,
};

enum AudioDeviceError : int32_t {
  kRecordingError = 0,
  kPlayoutError = 1,
};

enum AudioDeviceWarning : int32_t {
  kRecordingWarning = 0,
  kPlayoutWarning = 1,
};

enum DefaultDeviceRole : int32_t {
  kDefaultCommunicationDevice = -1,
  kDefaultDevice = -2,
};

enum PlayoutBufferType : int32_t {
  kFixedPlayoutBuffer = 0,
  kAdaptivePlayoutBuffer = 1,
};

enum RecordingChannelChoice : int32_t {
  kLeftChannelOnly = 0,
  kRightChannelOnly = 1,
  kBothChannels = 2,
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIODEVICEDEFINES_H_
