// The machine's mixer devices and the wave devices they serve, as the wave
// audio backend sees them: mixers with capabilities, destination lines with
// their source lines, controls on each line (type, bounds, steps, item
// values), and the wave-device -> mixer mapping.
//
// The model is process-wide. A test or a fixture sets it with
// SetMixerSystem(); calls address mixers by identifier (0 .. count - 1).
// Every call returns an MmResult (kMmOk or one of the codes below).
#ifndef PLATFORM_AUDIO_MIXERAPI_H_
#define PLATFORM_AUDIO_MIXERAPI_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

using MmResult = uint32_t;
constexpr MmResult kMmOk = 0;
constexpr MmResult kMmError = 1;
constexpr MmResult kMmBadDeviceId = 2;
constexpr MmResult kMmAllocated = 4;
constexpr MmResult kMmInvalidHandle = 5;
constexpr MmResult kMmNoDriver = 6;
constexpr MmResult kMmNotSupported = 8;
constexpr MmResult kMmInvalidFlag = 10;
constexpr MmResult kMmInvalidParam = 11;
constexpr MmResult kMmBadFormat = 32;
constexpr MmResult kMmStillPlaying = 33;
constexpr MmResult kMmUnprepared = 34;
constexpr MmResult kMmInvalidLine = 1024;
constexpr MmResult kMmInvalidControl = 1025;
// Our own text for |code| (never empty).
std::string MmErrorText(MmResult code);

// Line status flags.
constexpr uint32_t kLineActive = 0x1;
constexpr uint32_t kLineDisconnected = 0x8000;
constexpr uint32_t kLineSource = 0x80000000u;
// Component types.
constexpr uint32_t kDstSpeakers = 4;
constexpr uint32_t kDstHeadphones = 5;
constexpr uint32_t kDstWaveIn = 7;
constexpr uint32_t kSrcMicrophone = 0x1003;
// Control types and units.
constexpr uint32_t kCtlBoolean = 0x20010000;
constexpr uint32_t kCtlOnOff = 0x20010001;
constexpr uint32_t kCtlMute = 0x20010002;
constexpr uint32_t kCtlLoudness = 0x20010004;
constexpr uint32_t kCtlVolume = 0x50030001;
constexpr uint32_t kCtlMux = 0x70010001;
constexpr uint32_t kCtlUnitsMask = 0x00FF0000;
constexpr uint32_t kCtlUnitsBoolean = 0x00010000;
constexpr uint32_t kCtlUnitsSigned = 0x00020000;
constexpr uint32_t kCtlUnitsUnsigned = 0x00030000;
// Control flags.
constexpr uint32_t kCtlUniform = 0x1;
constexpr uint32_t kCtlMultiple = 0x2;
constexpr uint32_t kCtlDisabled = 0x80000000u;

struct MixerControlModel {
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t multipleItems = 0;  // item count of a list control, else 0
  std::string shortName;
  std::string name;
  int64_t minimum = 0;  // signed or unsigned by the control's units
  int64_t maximum = 65535;
  uint32_t steps = 0;
  // One value per item (at least one).
  std::vector<int64_t> values = {0};
};

// A control of a real device (one item): its value is read and written
// there rather than in the model's values, and the device applies it, not
// the samples (MixerSampleGainQ16). Each answers false when the device
// cannot be reached.
struct MixerControlBinding {
  uint32_t mixer = 0;
  uint32_t control = 0;
  std::function<bool(int64_t* value)> read;
  std::function<bool(int64_t value)> write;
};

struct MixerLineModel {
  uint32_t lineId = 0;
  uint32_t status = kLineActive;
  uint32_t componentType = 0;
  uint32_t channels = 1;
  std::string shortName;
  std::string name;
  uint32_t targetType = 0;
  uint32_t targetDeviceId = 0;
  uint16_t targetManufacturerId = 0;
  uint16_t targetProductId = 0;
  uint32_t targetDriverVersion = 0;
  std::string targetName;
  std::vector<MixerControlModel> controls;
  std::vector<MixerLineModel> sources;  // destinations only
};

struct MixerModel {
  uint16_t manufacturerId = 0;
  uint16_t productId = 0;
  uint32_t driverVersion = 0;
  std::string name;
  uint32_t support = 0;
  std::vector<MixerLineModel> destinations;
};

struct MixerSystem {
  std::vector<MixerModel> mixers;
  // Mixer identifier of each wave output and input device by index; a
  // device without an entry, or with -1, has no mixer.
  std::vector<int32_t> waveOutMixer;
  std::vector<int32_t> waveInMixer;
};

// Checks |system|: control ids unique per mixer, item values matching the
// item count, mapped mixers existing. False with |*error| otherwise.
bool ValidateMixerSystem(const MixerSystem& system, std::string* error);
// Puts |system| in place (all or nothing, after validation), with the
// controls of |bindings| on real devices.
bool SetMixerSystem(const MixerSystem& system, std::string* error,
                    std::vector<MixerControlBinding> bindings = {});
MixerSystem CurrentMixerSystem();

// --- The calls of the mixer interface ------------------------------------

struct MixerCaps {
  uint16_t manufacturerId;
  uint16_t productId;
  uint32_t driverVersion;
  std::string productName;
  uint32_t support;
  uint32_t destinations;
};

struct MixerLine {
  // In: the destination index, and for a source query the source index.
  uint32_t destination = 0;
  uint32_t source = 0;
  // Out:
  uint32_t lineId = 0;
  uint32_t status = 0;
  uint32_t componentType = 0;
  uint32_t channels = 0;
  uint32_t connections = 0;  // source lines of a destination
  uint32_t controls = 0;
  std::string shortName;
  std::string name;
  uint32_t targetType = 0;
  uint32_t targetDeviceId = 0;
  uint16_t targetManufacturerId = 0;
  uint16_t targetProductId = 0;
  uint32_t targetDriverVersion = 0;
  std::string targetName;
};

struct MixerControl {
  uint32_t id;
  uint32_t type;
  uint32_t flags;
  uint32_t multipleItems;
  std::string shortName;
  std::string name;
  int64_t minimum;
  int64_t maximum;
  uint32_t steps;
};

constexpr uint32_t kMixerLineDestination = 0x0;
constexpr uint32_t kMixerLineSource = 0x1;

using MixerHandle = uintptr_t;  // 0 is no mixer

uint32_t mixerGetNumDevs();
MmResult mixerGetDevCaps(uint32_t mixerId, MixerCaps* caps);
// |flags| kMixerLineDestination or kMixerLineSource.
MmResult mixerGetLineInfo(uint32_t mixerId, MixerLine* line, uint32_t flags);
// All controls of line |lineId|: |count| must be the line's control count
// and |controls| hold that many.
MmResult mixerGetLineControls(uint32_t mixerId, uint32_t lineId,
                              uint32_t count, MixerControl* controls);
MmResult mixerGetLineControlById(uint32_t mixerId, uint32_t controlId,
                                 MixerControl* control);
// The control's values: |items| values (its item count, or 1), one channel.
MmResult mixerGetControlDetails(uint32_t mixerId, uint32_t controlId,
                                uint32_t items, int64_t* values);
MmResult mixerSetControlDetails(uint32_t mixerId, uint32_t controlId,
                                uint32_t items, const int64_t* values);
MmResult mixerOpen(MixerHandle* handle, uint32_t mixerId);
MmResult mixerClose(MixerHandle handle);
// Mixer of wave device |index|, output or input.
MmResult mixerGetIdOfWaveDevice(bool output, uint32_t index,
                                uint32_t* mixerId);

// Scale of the samples through wave device |index|: the line of its mixer
// of the matching kind (speakers/headphones, or the wave-in destination and
// its microphone sources) applies its volume (value / maximum), mute and
// boost (+20 dB), but for controls a real device applies. Q16; 65536 when
// the device has no mixer.
uint32_t MixerSampleGainQ16(bool output, uint32_t index);

}  // namespace platform

#endif  // PLATFORM_AUDIO_MIXERAPI_H_
