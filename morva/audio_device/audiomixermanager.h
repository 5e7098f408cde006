// Speaker and microphone volume, mute and boost of the wave audio backend
// through the mixer devices: finds the speaker and microphone line of every
// mixer and the identifiers of their controls, maps the chosen wave device
// to its mixer and reads and writes those controls.
#ifndef MORVA_AUDIO_DEVICE_AUDIOMIXERMANAGER_H_
#define MORVA_AUDIO_DEVICE_AUDIOMIXERMANAGER_H_

#include <cstdint>
#include <memory>

#include "morva/audio_device/audiodevicedefines.h"
#include "morva/system/criticalsectionwrapper.h"
#include "platform/audio/mixerapi.h"
#include "platform/audio/waveapi.h"

namespace morva {

// Only references to this type appear in the class below, so the forward declaration is enough and
// its definition stays out of the header.
struct MixerSideInfo;

class AudioMixerManager {
 public:
  // Sizes both state arrays, which are indexed by mixer identifier, so the usable identifiers run
  // from 0 to 39.
  static constexpr uint32_t kMaxMixerDevices = 40;
  static constexpr uint32_t kMaxDumpItems = 20;

  // Each identifier is paired with a flag because 0 is both the initial value and a value an
  // identifier can hold. Test the flag, never the identifier, before using a control.
  struct SpeakerLineInfo {
    uint32_t lineId = 0;
    bool lineIsValid = false;
    uint32_t volumeControlId = 0;
    bool volumeControlIsValid = false;
    uint32_t muteControlId = 0;
    bool muteControlIsValid = false;
  };
  // Follows the same pairing of identifier and flag as the speaker entry, with one more switch
  // control. The flags are independent, so a valid line may still lack a volume, mute or on/off
  // control.
  struct MicrophoneLineInfo {
    uint32_t lineId = 0;
    bool lineIsValid = false;
    uint32_t volumeControlId = 0;
    bool volumeControlIsValid = false;
    uint32_t muteControlId = 0;
    bool muteControlIsValid = false;
    uint32_t onOffControlId = 0;
    bool onOffControlIsValid = false;
  };

  explicit AudioMixerManager(int32_t id);
  ~AudioMixerManager();
  // A copy would hold the same mixer handles as the original, and the owned lock cannot be copied
  // either.
  AudioMixerManager(const AudioMixerManager&) = delete;
  AudioMixerManager& operator=(const AudioMixerManager&) = delete;

  // Until an enumeration has filled the state arrays, all line and control flags are false and no
  // entry names a usable control.
  int32_t EnumerateAll();
  int32_t EnumerateSpeakers();
  int32_t EnumerateMicrophones();
  int32_t OpenSpeaker(DefaultDeviceRole device);
  // A plain integer argument selects this overload, since integers do not convert implicitly to an
  // enumeration. A wider value is cut to 16 bits on the way in: 65536 arrives as index 0.
  int32_t OpenSpeaker(uint16_t index);
  int32_t OpenMicrophone(DefaultDeviceRole device);
  int32_t OpenMicrophone(uint16_t index);
  int32_t SetSpeakerVolume(uint32_t volume);
  int32_t SpeakerVolume(uint32_t& volume) const;
  int32_t MaxSpeakerVolume(uint32_t& maxVolume) const;
  int32_t MinSpeakerVolume(uint32_t& minVolume) const;
  int32_t SpeakerVolumeStepSize(uint16_t& stepSize) const;
  int32_t SpeakerVolumeIsAvailable(bool& available);
  int32_t SpeakerMuteIsAvailable(bool& available);
  int32_t SetSpeakerMute(bool enable);
  int32_t SpeakerMute(bool& enabled) const;
  int32_t MicrophoneMuteIsAvailable(bool& available);
  int32_t SetMicrophoneMute(bool enable);
  int32_t MicrophoneMute(bool& enabled) const;
  int32_t MicrophoneBoostIsAvailable(bool& available);
  int32_t SetMicrophoneBoost(bool enable);
  int32_t MicrophoneBoost(bool& enabled) const;
  int32_t MicrophoneVolumeIsAvailable(bool& available);
  int32_t SetMicrophoneVolume(uint32_t volume);
  int32_t MicrophoneVolume(uint32_t& volume) const;
  int32_t MaxMicrophoneVolume(uint32_t& maxVolume) const;
  int32_t MinMicrophoneVolume(uint32_t& minVolume) const;
  int32_t MicrophoneVolumeStepSize(uint16_t& stepSize) const;
  int32_t Close();
  int32_t CloseSpeaker();
  int32_t CloseMicrophone();
  bool SpeakerIsInitialized() const;
  bool MicrophoneIsInitialized() const;

  // What the enumerations found (tests and diagnostics).
  const SpeakerLineInfo& SpeakerState(uint32_t mixerId) const {
    // Returns a reference to the live entry, not a snapshot, so later changes to the state show
    // through it. The lock is not taken here, and mixerId must be below kMaxMixerDevices.
    return _speakerState[mixerId];
  }
  const MicrophoneLineInfo& MicrophoneState(uint32_t mixerId) const {
    // The same preconditions hold as for SpeakerState.
    return _microphoneState[mixerId];
  }

 private:
  void ClearSpeakerState();
  void ClearSpeakerState(uint32_t idx);
  void ClearMicrophoneState();
  void ClearMicrophoneState(uint32_t idx);
  bool SpeakerIsValid(uint32_t idx) const;
  uint32_t ValidSpeakers() const;
  bool MicrophoneIsValid(uint32_t idx) const;
  uint32_t ValidMicrophones() const;

  bool GetDestinationLineInfo(uint32_t mixId, uint32_t destId,
                              platform::MixerLine& line) const;
  // A source line is addressed within a destination line, so srcId has meaning only together with
  // destId.
  bool GetSourceLineInfo(uint32_t mixId, uint32_t destId, uint32_t srcId,
                         platform::MixerLine& line) const;
  // Reads all |line.controls| controls of |line| into |controls|.
  bool GetAllLineControls(uint32_t mixId, const platform::MixerLine& line,
                          std::vector<platform::MixerControl>& controls) const;
  bool GetLineControl(uint32_t mixId, uint32_t dwControlID,
                      platform::MixerControl& control) const;
  // The dump of one line's controls and of one control's current values.
  void TraceLineControls(uint32_t mixId, const platform::MixerLine& line) const;
  void TraceControlValues(uint32_t mixId,
                          const platform::MixerControl& control) const;
  bool GetUnsignedControlValue(uint32_t mixId, uint32_t dwControlID,
                               uint32_t& dwValue) const;
  // Const covers only the members of this object; the call still changes a setting of the device.
  bool SetUnsignedControlValue(uint32_t mixId, uint32_t dwControlID,
                               uint32_t dwValue) const;
  bool SetBooleanControlValue(uint32_t mixId, uint32_t dwControlID,
                              bool value) const;
  bool GetBooleanControlValue(uint32_t mixId, uint32_t dwControlID,
                              bool& value) const;
  bool GetSelectedMuxSource(uint32_t mixId, uint32_t dwControlID,
                            uint32_t cMultipleItems, uint32_t& index) const;

  void TraceStatusAndSupportFlags(uint32_t fdwLine) const;
  void TraceTargetType(uint32_t dwType) const;
  void TraceComponentType(uint32_t dwComponentType) const;
  void TraceControlType(uint32_t dwControlType) const;
  void TraceControlStatus(uint32_t fdwControl) const;
  void TraceWaveError(platform::MmResult error) const;
  // |text| bounded to the conversion buffer: longer text becomes empty.
  const char* Text(const std::string& text) const;

  // Opens the mixer of the wave device chosen by index or role.
  int32_t OpenSide(const MixerSideInfo& side, bool byIndex,
                   DefaultDeviceRole device, uint16_t index);
  // True when that side's mixer is open; else the warning line.
  bool SideIsOpen(bool output) const;
  // The caller passes in the validity flag of the control, so one method can answer for volume,
  // mute and boost on either side.
  int32_t Availability(bool output, bool valid, bool& available) const;
  int32_t WriteVolume(bool output, uint32_t volume);
  int32_t ReadVolume(bool output, uint32_t& volume) const;
  int32_t VolumeControl(bool output, platform::MixerControl& control) const;
  // Taking the control identifier and its flag as arguments lets one routine serve different
  // on/off controls.
  int32_t WriteSwitch(bool output, bool valid, uint32_t control,
                      const char* noControl, bool enable);
  int32_t ReadSwitch(bool output, bool valid, uint32_t control,
                     const char* noControl, bool& enabled) const;

  // Held by pointer, so const methods can still enter it: the constness of the manager does not
  // extend to the object pointed to.
  std::unique_ptr<CriticalSectionWrapper> _lock;
  int32_t _id;
  platform::MixerHandle _outputMixerHandle = 0;
  // An identifier of 0 is also a valid array index, so it cannot tell whether a mixer is open.
  uint32_t _outputMixerID = 0;
  platform::MixerHandle _inputMixerHandle = 0;
  uint32_t _inputMixerID = 0;
  // Speaker and microphone results are kept apart because one mixer may have both lines; the same
  // index in the two arrays means the same mixer.
  SpeakerLineInfo _speakerState[kMaxMixerDevices];
  MicrophoneLineInfo _microphoneState[kMaxMixerDevices];
  // Mutable so that the const Text and trace methods can write to it. The 256 bytes hold at most
  // 255 characters and the terminator. There is one buffer per object, so a second conversion
  // overwrites the first; use each result before converting the next string.
  mutable char _textBuffer[256];
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_AUDIOMIXERMANAGER_H_
