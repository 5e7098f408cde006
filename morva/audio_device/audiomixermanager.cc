/*
 * Finds the mixer line and the volume, mute and boost controls of each sound card through the
 * platform's mixer calls, then reads and sets them for one open speaker side and one open
 * microphone side. Control runs in a fixed order: enumerating a side fills its state table with
 * one slot per mixer ID, opening a side maps a wave device to a mixer ID and accepts it only if
 * its slot holds a valid line, and the volume, mute and boost calls then take the control ID from
 * that slot. The stored handle mainly tells whether a side is open, while the mixer ID addresses
 * both the table and the mixer calls. Methods that can fail return 0 on success and -1 on failure,
 * and the value accessors write their output argument only on success.
 */
#include "morva/audio_device/audiomixermanager.h"

#include <cstring>
#include <string>
#include <vector>

#include "morva/system/trace.h"

// Reads the member _id, so it works only inside member functions, or in a lambda there that
// captures this. The first argument after the level is a printf-style format, which is why fixed
// texts are often passed through "%s".
#define MIXER_TRACE(level, ...) \
  Trace::Add(level, kTraceAudioDevice, _id, __VA_ARGS__)

namespace morva {

using namespace platform;  // NOLINT: the mixer calls read as the platform's

namespace {

// The four rule lines mark nesting in the EnumerateAll dump: this one frames a mixer, the dashed
// and spaced ones divide the parts of a line, and the dotted one frames a control's values.
const char kMixerSeparator[] =
    "===============================================================";
const char kMixerDashLine[] =
    "---------------------------------------------------------------";
const char kMixerSpacedLine[] =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
const char kMixerDotLine[] =
    "...............................................................";

// A flag line: the value in hex followed by its name in parentheses, at
// most 128 characters.
std::string MixerFlagLine(const char* prefix, uint32_t value,
                          const std::string& names) {
  // snprintf cuts an overlong prefix instead of overrunning the buffer. With the prefix "media
  // device type      : ", value 1 and name "(WAVEOUT)", the result is "media device type      :
  // 0x1 (WAVEOUT)".
  char head[96];
  snprintf(head, sizeof(head), "%s0x%x ", prefix, value);
  std::string line = std::string(head) + names;
  // 127 characters and the terminator make 128 bytes. Text() replaces a string that doesn't fit
  // its buffer with an empty one, so cutting the line here keeps its start visible.
  if (line.size() > 127)
    line.resize(127);
  return line;
}

// The codes are structured: the top hex digit is the class that TraceControlType prints, and the
// next byte group gives the units. 0x50030001, for instance, is class 5 (fader) with unsigned
// units, subtype 1, which is volume.
const char* MixerControlTypeName(uint32_t type) {
  switch (type) {
    case 0x00000000: return "(CONTROLTYPE_CUSTOM)";
    case 0x10010000: return "(CONTROLTYPE_BOOLEANMETER)";
    case 0x10020000: return "(CONTROLTYPE_SIGNEDMETER)";
    case 0x10020001: return "(CONTROLTYPE_PEAKMETER)";
    case 0x10030000: return "(CONTROLTYPE_UNSIGNEDMETER)";
    case 0x20010000: return "(CONTROLTYPE_BOOLEAN)";
    case 0x20010001: return "(CONTROLTYPE_ONOFF)";
    case 0x20010002: return "(CONTROLTYPE_MUTE)";
    case 0x20010003: return "(CONTROLTYPE_MONO)";
    case 0x20010004: return "(CONTROLTYPE_LOUDNESS)";
    case 0x20010005: return "(CONTROLTYPE_STEREOENH)";
    case 0x20012277: return "(CONTROLTYPE_BASS_BOOST)";
    case 0x21010000: return "(CONTROLTYPE_BUTTON)";
    case 0x30020000: return "(CONTROLTYPE_SIGNED)";
    case 0x30030000: return "(CONTROLTYPE_UNSIGNED)";
    case 0x30040000: return "(CONTROLTYPE_DECIBELS)";
    case 0x30050000: return "(CONTROLTYPE_PERCENT)";
    case 0x40020000: return "(CONTROLTYPE_SLIDER)";
    case 0x40020001: return "(CONTROLTYPE_PAN)";
    case 0x40020002: return "(CONTROLTYPE_QSOUNDPAN)";
    case 0x50030000: return "(CONTROLTYPE_FADER)";
    case 0x50030001: return "(CONTROLTYPE_VOLUME)";
    case 0x50030002: return "(CONTROLTYPE_BASS)";
    case 0x50030003: return "(CONTROLTYPE_TREBLE)";
    case 0x50030004: return "(CONTROLTYPE_EQUALIZER)";
    case 0x61030000: return "(CONTROLTYPE_MICROTIME)";
    case 0x61030001: return "(CONTROLTYPE_MILLITIME)";
    case 0x70010000: return "(CONTROLTYPE_SINGLESELECT)";
    case 0x70010001: return "(CONTROLTYPE_MUX)";
    case 0x71010000: return "(CONTROLTYPE_MULTIPLESELECT)";
    case 0x71010001: return "(CONTROLTYPE_MIXER)";
  }
  // Reached for a code with no case above, so a driver's own control type still gets a printable
  // name. The result is a static string in either case and must not be freed.
  return "(INVALID)";
}

// Destination types count up from 0 and source types from 0x1000, so each range has its own table,
// indexed by the offset from its start. 0x1003 gives kSrc[3], "(SRC_MICROPHONE)", while 9 falls
// between the ranges and gives "(INVALID)".
const char* MixerComponentTypeName(uint32_t type) {
  static const char* const kDst[] = {
      "(DST_UNDEFINED)", "(DST_DIGITAL)",    "(DST_LINE)",
      "(DST_MONITOR)",   "(DST_SPEAKERS)",   "(DST_HEADPHONES)",
      "(DST_TELEPHONE)", "(DST_WAVEIN)",     "(DST_VOICEIN)"};
  static const char* const kSrc[] = {
      "(SRC_UNDEFINED)",   "(SRC_DIGITAL)",     "(SRC_LINE)",
      "(SRC_MICROPHONE)",  "(SRC_SYNTHESIZER)", "(SRC_COMPACTDISC)",
      "(SRC_TELEPHONE)",   "(SRC_PCSPEAKER)",   "(SRC_WAVEOUT)",
      "(SRC_AUXILIARY)",   "(SRC_ANALOG)"};
  // The bounds in both tests are the last table indexes, 8 for nine destination names and 0x100A -
  // 0x1000 = 10 for eleven source names. A name added to a table needs its bound raised too.
  if (type <= 8)
    return kDst[type];
  if (type >= 0x1000 && type <= 0x100A)
    return kSrc[type - 0x1000];
  return "(INVALID)";
}

// Drivers present the boost under different types, so either of these counts. A plain boolean
// control is too vague to be included here; EnumerateMicrophones accepts it only when it controls
// the destination line directly.
bool MixerIsMicrophoneBoost(uint32_t type) {
  return type == kCtlOnOff || type == kCtlLoudness;
}

}  // namespace

AudioMixerManager::AudioMixerManager(const int32_t id)
    : _lock(CriticalSectionWrapper::CreateCriticalSection()), _id(id) {
  MIXER_TRACE(kTraceMemory, "%s constructed",
              "morva::AudioMixerManager::AudioMixerManager");
  // Both tables start with no valid line, so opening a side fails until the matching Enumerate
  // call has filled them.
  ClearSpeakerState();
  ClearMicrophoneState();
  _textBuffer[0] = '\0';
}

AudioMixerManager::~AudioMixerManager() {
  MIXER_TRACE(kTraceMemory, "%s destructed",
              "morva::AudioMixerManager::~AudioMixerManager");
  // Close() takes the lock, so it has to run before the lock is released on the next line.
  Close();
  _lock.reset();
}

// ---------------------------------------------------------------------------
// Opening and closing

int32_t AudioMixerManager::Close() {
  MIXER_TRACE(kTraceDebugInfo, "%s", "morva::AudioMixerManager::Close");
  CriticalSectionScoped lock(_lock.get());
  if (_outputMixerHandle != 0) {
    mixerClose(_outputMixerHandle);
    // Zero marks the side as closed; without the reset a second Close would pass the same handle
    // to mixerClose again.
    _outputMixerHandle = 0;
  }
  if (_inputMixerHandle != 0) {
    mixerClose(_inputMixerHandle);
    _inputMixerHandle = 0;
  }
  return 0;
}

int32_t AudioMixerManager::CloseSpeaker() {
  MIXER_TRACE(kTraceDebugInfo, "morva::AudioMixerManager::CloseSpeaker");
  CriticalSectionScoped lock(_lock.get());
  // Unlike Close, closing a side that isn't open counts as a failure.
  if (_outputMixerHandle == 0)
    return -1;
  // Forgets the lines and controls of this mixer only. OpenSide then rejects the same mixer until
  // EnumerateSpeakers has filled the slot again. The index is in range because OpenSide stores an
  // ID only after SpeakerIsValid has accepted it.
  ClearSpeakerState(_outputMixerID);
  mixerClose(_outputMixerHandle);
  _outputMixerHandle = 0;
  return 0;
}

int32_t AudioMixerManager::CloseMicrophone() {
  MIXER_TRACE(kTraceDebugInfo, "morva::AudioMixerManager::CloseMicrophone");
  CriticalSectionScoped lock(_lock.get());
  if (_inputMixerHandle == 0)
    return -1;
  // As for the speaker, this slot becomes invalid, and EnumerateMicrophones has to run before the
  // same mixer can be opened for input again.
  ClearMicrophoneState(_inputMixerID);
  mixerClose(_inputMixerHandle);
  _inputMixerHandle = 0;
  return 0;
}

bool AudioMixerManager::SpeakerIsInitialized() const {
  MIXER_TRACE(kTraceMemory, "%s",
              "morva::AudioMixerManager::SpeakerIsInitialized");
  // A nonzero handle is the one sign that a side is open. The mixer ID can't serve for this,
  // because 0 is a valid mixer ID and the ID keeps its value after closing.
  return _outputMixerHandle != 0;
}

bool AudioMixerManager::MicrophoneIsInitialized() const {
  MIXER_TRACE(kTraceMemory, "%s",
              "morva::AudioMixerManager::MicrophoneIsInitialized");
  return _inputMixerHandle != 0;
}

// The texts and wave calls of one side.
struct MixerSideInfo {
  // Selects which handle, mixer ID and state table OpenSide works on: true for the speaker, false
  // for the microphone.
  bool output;
  uint16_t channels;
  // This text, byComm, openedDefault and notPossible are traced through "%s", so they are plain
  // text and take no arguments.
  const char* byDefault;
  const char* byComm;
  // Used directly as a format, as are openFailed, openIndexFailed, getIdFailed, mapped and
  // nowOpen. The conversions in each text must match the arguments OpenSide passes;
  // openIndexFailed, for one, takes the device index and then the error code.
  const char* byIndex;
  const char* openedDefault;
  const char* openFailed;
  const char* openIndexFailed;
  const char* getIdFailed;
  const char* mapped;
  const char* nowOpen;
  const char* notPossible;
  // The open and close functions form a pair for the same kind of wave device, and mixerId maps a
  // handle from that open function to its mixer. Mixing output and input functions in one table
  // would break the lookup.
  MmResult (*open)(WaveHandle*, uint32_t, const WaveFormat&, uint32_t);
  MmResult (*close)(WaveHandle);
  MmResult (*mixerId)(WaveHandle, uint32_t*);
};

namespace {

// The initialisers are matched to the fields by position, so a new field in the struct needs a
// value at the same place in both side tables.
const MixerSideInfo kMixerSpeakerSide = {
    true, 2,
    "AudioMixerManager::OpenSpeaker(kDefaultDevice)",
    "AudioMixerManager::OpenSpeaker(kDefaultCommunicationDevice)",
    "AudioMixerManager::OpenSpeaker(index=%d)",
    "opening default output device",
    "waveOutOpen() failed (err=%d)",
    "waveOutOpen(deviceID=%u) failed (err=%d)",
    "mixerGetID(MIXER_OBJECTF_HWAVEOUT) failed (err=%d)",
    "specified output device <=> mixer ID %u",
    "the output mixer device is now open (0x%x)",
    "it is not possible to control the speaker volume for this mixer device",
    waveOutOpen, waveOutClose, mixerGetIdOfWaveOut};

const MixerSideInfo kMixerMicrophoneSide = {
    false, 1,
    "AudioMixerManager::OpenMicrophone(kDefaultDevice)",
    "AudioMixerManager::OpenMicrophone(kDefaultCommunicationDevice)",
    "AudioMixerManager::OpenMicrophone(index=%d)",
    "opening default input device",
    "waveInOpen() failed (err=%d)",
    "waveInOpen(deviceID=%u) failed (err=%d)",
    "mixerGetID(MIXER_OBJECTF_HWAVEIN) failed (err=%d)",
    "specified input device <=> mixer ID %u",
    "the input mixer device is now open (0x%x)",
    "it is not possible to control the microphone volume for this mixer "
    "device",
    waveInOpen, waveInClose, mixerGetIdOfWaveIn};

// Describes 16-bit PCM at 48 kHz, used just to open a wave device long enough to ask for its mixer
// ID. Two channels give a block of 4 bytes and 192000 bytes per second; one channel gives 2 and
// 96000.
WaveFormat MixerProbeFormat(uint16_t channels) {
  WaveFormat f;
  f.formatTag = kWaveFormatPcm;
  f.channels = channels;
  f.samplesPerSec = 48000;
  f.bitsPerSample = 16;
  // Two bytes per 16-bit sample times the channel count. The byte rate on the next line is derived
  // from this, so the block size has to be set first.
  f.blockAlign = static_cast<uint16_t>(channels * 2);
  f.avgBytesPerSec = 48000u * f.blockAlign;
  f.extraSize = 0;
  return f;
}

}  // namespace

int32_t AudioMixerManager::OpenSpeaker(DefaultDeviceRole device) {
  // With byIndex false the trailing 0 isn't used as a device index; the role alone picks the
  // device.
  return OpenSide(kMixerSpeakerSide, false, device, 0);
}

int32_t AudioMixerManager::OpenSpeaker(uint16_t index) {
  // With byIndex true the role is ignored, so kDefaultDevice is just a filler here.
  return OpenSide(kMixerSpeakerSide, true, kDefaultDevice, index);
}

int32_t AudioMixerManager::OpenMicrophone(DefaultDeviceRole device) {
  return OpenSide(kMixerMicrophoneSide, false, device, 0);
}

int32_t AudioMixerManager::OpenMicrophone(uint16_t index) {
  return OpenSide(kMixerMicrophoneSide, true, kDefaultDevice, index);
}

// Shared by the four public open calls. It opens the wave device briefly, asks which mixer belongs
// to it, closes it again and opens that mixer. The matching Enumerate call must have run before,
// because a mixer without a recorded line is refused with -1.
int32_t AudioMixerManager::OpenSide(const MixerSideInfo& side, bool byIndex,
                                    DefaultDeviceRole device, uint16_t index) {
  if (byIndex)
    MIXER_TRACE(kTraceDebugInfo, side.byIndex, index);
  else if (device == kDefaultDevice)
    MIXER_TRACE(kTraceDebugInfo, "%s", side.byDefault);
  else if (device == kDefaultCommunicationDevice)
    MIXER_TRACE(kTraceDebugInfo, "%s", side.byComm);
  CriticalSectionScoped lock(_lock.get());
  // A reference to the member itself, so the assignments below change the state of the chosen side
  // directly.
  MixerHandle& handle = side.output ? _outputMixerHandle : _inputMixerHandle;
  // Drops the previous mixer before the new one is looked up. If the new open is then refused, the
  // side stays closed; it doesn't fall back to the earlier mixer.
  if (handle != 0) {
    mixerClose(handle);
    handle = 0;
  }
  const WaveFormat format = MixerProbeFormat(side.channels);
  WaveHandle hWave = 0;
  MmResult res;
  // The index counts wave devices, not mixers. The mixer ID belonging to it may be a different
  // number and is looked up further down.
  if (byIndex) {
    res = side.open(&hWave, index, format, 0);
    if (res != kMmOk) {
      MIXER_TRACE(kTraceWarning, side.openIndexFailed, index, res);
      TraceWaveError(res);
    }
  } else {
    if (device == kDefaultCommunicationDevice) {
      // The query flag asks whether the communication device can take this format without opening
      // it, which is why no handle is passed. The real open follows only after a positive answer;
      // otherwise the ordinary default device is used.
      res = side.open(nullptr, kWaveMapper, format,
                      kWaveMappedDefaultComm | kWaveFormatQuery);
      if (res == kMmOk) {
        res = side.open(&hWave, kWaveMapper, format, kWaveMappedDefaultComm);
        MIXER_TRACE(kTraceDebugInfo, "opening default communication device");
      } else {
        res = side.open(&hWave, kWaveMapper, format, 0);
        MIXER_TRACE(kTraceDebugInfo,
                    "unable to open default communication device => using "
                    "default instead");
      }
    } else {
      res = side.open(&hWave, kWaveMapper, format, 0);
      MIXER_TRACE(kTraceDebugInfo, "%s", side.openedDefault);
    }
    if (res != kMmOk) {
      MIXER_TRACE(kTraceWarning, side.openFailed, res);
      TraceWaveError(res);
    }
  }

  // Starts at 0 and is put back to 0 if the lookup fails, so after a failure the validity check
  // below looks at mixer 0.
  uint32_t mixerId = 0;
  const MmResult idRes = side.mixerId(hWave, &mixerId);
  if (idRes != kMmOk) {
    MIXER_TRACE(kTraceWarning, side.getIdFailed, idRes);
    mixerId = 0;
  }
  MIXER_TRACE(kTraceDebugInfo, side.mapped, mixerId);
  // The wave device was needed only to find the mixer ID, so it is released before the mixer is
  // opened. The handle is still 0 if no device was opened, and then there is nothing to close.
  if (hWave != 0)
    side.close(hWave);
  // Checks both the range of the ID and that enumeration found a usable line there. This keeps the
  // stored ID a valid index into the state table, which the accessors rely on without testing it
  // again.
  const bool valid =
      side.output ? SpeakerIsValid(mixerId) : MicrophoneIsValid(mixerId);
  if (!valid) {
    MIXER_TRACE(kTraceWarning, "%s", side.notPossible);
    return -1;
  }
  MixerHandle opened = 0;
  const MmResult openRes = mixerOpen(&opened, mixerId);
  if (openRes != kMmOk) {
    MIXER_TRACE(kTraceWarning, "mixerOpen() failed (err=%d)", openRes);
    opened = 0;
  }
  // The handle and the ID are set together under the lock, because later calls test the handle and
  // then use the ID for both the table and the mixer.
  handle = opened;
  (side.output ? _outputMixerID : _inputMixerID) = mixerId;
  if (handle != 0)
    MIXER_TRACE(kTraceDebugInfo, side.nowOpen, static_cast<unsigned>(handle));
  return 0;
}

// ---------------------------------------------------------------------------
// Enumeration

int32_t AudioMixerManager::EnumerateAll() {
  MIXER_TRACE(kTraceDebugInfo, "%s", "morva::AudioMixerManager::EnumerateAll");
  const uint32_t nDevices = mixerGetNumDevs();
  MIXER_TRACE(kTraceDebugInfo, "#mixer devices: %u", nDevices);
  for (uint32_t mixId = 0; mixId < nDevices; ++mixId) {
    MixerCaps caps;
    // A mixer that can't be queried or has no destinations is skipped without ending the dump, and
    // so are single lines that can't be read further down.
    if (mixerGetDevCaps(mixId, &caps) != kMmOk || caps.destinations == 0)
      continue;
    MIXER_TRACE(kTraceDebugInfo, "%s", kMixerSeparator);
    MIXER_TRACE(kTraceDebugInfo, "Mixer ID %u:", mixId);
    MIXER_TRACE(kTraceDebugInfo, "manufacturer ID      : %u", caps.manufacturerId);
    MIXER_TRACE(kTraceDebugInfo, "product ID           : %u", caps.productId);
    MIXER_TRACE(kTraceDebugInfo, "version of driver    : %u", caps.driverVersion);
    MIXER_TRACE(kTraceDebugInfo, "product name         : %s",
                Text(caps.productName));
    MIXER_TRACE(kTraceDebugInfo, "misc. support bits   : %u", caps.support);
    MIXER_TRACE(kTraceDebugInfo, "count of destinations: %u (+)",
                caps.destinations);
    MIXER_TRACE(kTraceDebugInfo, "%s", kMixerSeparator);
    for (uint32_t destId = 0; destId < caps.destinations; ++destId) {
      MixerLine dest;
      if (!GetDestinationLineInfo(mixId, destId, dest))
        continue;
      MIXER_TRACE(kTraceDebugInfo, "> Destination Line ID %u:", destId);
      MIXER_TRACE(kTraceDebugInfo, "%s", kMixerSpacedLine);
      MIXER_TRACE(kTraceDebugInfo, "destination line index : %u", destId);
      MIXER_TRACE(kTraceDebugInfo, "dwLineID               : %lu (unique)",
                  static_cast<unsigned long>(dest.lineId));
      TraceStatusAndSupportFlags(dest.status);
      TraceComponentType(dest.componentType);
      MIXER_TRACE(kTraceDebugInfo, "count of channels      : %u", dest.channels);
      MIXER_TRACE(kTraceDebugInfo, "# audio source lines   : %u (+)",
                  dest.connections);
      MIXER_TRACE(kTraceDebugInfo, "# controls             : %u (*)",
                  dest.controls);
      MIXER_TRACE(kTraceDebugInfo, "short name             : %s",
                  Text(dest.shortName));
      MIXER_TRACE(kTraceDebugInfo, "full name              : %s",
                  Text(dest.name));
      MIXER_TRACE(kTraceDebugInfo, "%s", kMixerSpacedLine);
      TraceTargetType(dest.targetType);
      MIXER_TRACE(kTraceDebugInfo, "target device ID       : %lu",
                  static_cast<unsigned long>(dest.targetDeviceId));
      MIXER_TRACE(kTraceDebugInfo, "manufacturer ID        : %u",
                  dest.targetManufacturerId);
      MIXER_TRACE(kTraceDebugInfo, "product ID             : %u",
                  dest.targetProductId);
      MIXER_TRACE(kTraceDebugInfo, "driver version         : %u",
                  dest.targetDriverVersion);
      MIXER_TRACE(kTraceDebugInfo, "product name           : %s",
                  Text(dest.targetName));
      MIXER_TRACE(kTraceDebugInfo, "%s", kMixerDashLine);
      // The controls of the destination come first, then each source feeding it with its own
      // controls, so the dump follows the signal tree.
      TraceLineControls(mixId, dest);
      for (uint32_t srcId = 0; srcId < dest.connections; ++srcId) {
        MixerLine src;
        if (!GetSourceLineInfo(mixId, destId, srcId, src))
          continue;
        MIXER_TRACE(kTraceDebugInfo, " >> Source Line ID %u:", srcId);
        MIXER_TRACE(kTraceDebugInfo, "destination line index : %u", destId);
        MIXER_TRACE(kTraceDebugInfo, "dwSource               : %u", srcId);
        MIXER_TRACE(kTraceDebugInfo, "dwLineID               : %lu (unique)",
                    static_cast<unsigned long>(src.lineId));
        TraceStatusAndSupportFlags(src.status);
        TraceComponentType(src.componentType);
        MIXER_TRACE(kTraceDebugInfo, "# controls             : %u (*)",
                    src.controls);
        MIXER_TRACE(kTraceDebugInfo, "full name              : %s",
                    Text(src.name));
        MIXER_TRACE(kTraceDebugInfo, "%s", kMixerSpacedLine);
        TraceTargetType(src.targetType);
        MIXER_TRACE(kTraceDebugInfo, "%s", kMixerDashLine);
        TraceLineControls(mixId, src);
      }
    }
  }
  return 0;
}

void AudioMixerManager::TraceLineControls(uint32_t mixId,
                                          const MixerLine& line) const {
  std::vector<MixerControl> controls;
  // A line without controls is common and prints nothing. Testing the count first is enough for
  // that case, and a failed read is traced by GetAllLineControls itself.
  if (line.controls == 0 || !GetAllLineControls(mixId, line, controls))
    return;
  for (uint32_t c = 0; c < controls.size(); ++c) {
    const MixerControl& ctl = controls[c];
    // The number printed here is the position in the list; the ID on the next line is the one the
    // mixer calls need.
    MIXER_TRACE(kTraceDebugInfo, " >> Control ID %u:", c);
    MIXER_TRACE(kTraceDebugInfo, "dwControlID            : %u (unique)", ctl.id);
    TraceControlType(ctl.type);
    TraceControlStatus(ctl.flags);
    MIXER_TRACE(kTraceDebugInfo, "cMultipleItems         : %u",
                ctl.multipleItems);
    MIXER_TRACE(kTraceDebugInfo, "short name             : %s",
                Text(ctl.shortName));
    MIXER_TRACE(kTraceDebugInfo, "full name              : %s", Text(ctl.name));
    // The units part of the type decides how the stored bounds are to be read. Signed bounds are
    // printed with their sign, boolean ones as unsigned numbers, and for other units no bounds are
    // printed.
    const uint32_t units = ctl.type & kCtlUnitsMask;
    if (units == kCtlUnitsSigned) {
      MIXER_TRACE(kTraceDebugInfo, "min signed value       : %d",
                  static_cast<int>(ctl.minimum));
      MIXER_TRACE(kTraceDebugInfo, "max signed value       : %d",
                  static_cast<int>(ctl.maximum));
    } else if (units == kCtlUnitsUnsigned || units == kCtlUnitsBoolean) {
      MIXER_TRACE(kTraceDebugInfo, "min unsigned value     : %u",
                  static_cast<unsigned>(ctl.minimum));
      MIXER_TRACE(kTraceDebugInfo, "max unsigned value     : %u",
                  static_cast<unsigned>(ctl.maximum));
    }
    // Type 0 is the custom type, for which no step count is printed.
    if (ctl.type != 0)
      MIXER_TRACE(kTraceDebugInfo, "cSteps                 : %u", ctl.steps);
    MIXER_TRACE(kTraceDebugInfo, "%s", kMixerDotLine);
    TraceControlValues(mixId, ctl);
    MIXER_TRACE(kTraceDebugInfo, "%s", kMixerDotLine);
  }
}

// Rebuilds the whole speaker table. For each mixer it takes the first destination that qualifies
// and records its line, volume and mute IDs. It returns 0 as soon as one mixer has a valid line,
// even if other mixers failed.
int32_t AudioMixerManager::EnumerateSpeakers() {
  MIXER_TRACE(kTraceDebugInfo, "%s", "morva::AudioMixerManager::EnumerateSpeakers");
  const uint32_t nDevices = mixerGetNumDevs();
  // The table has kMaxMixerDevices slots indexed by mixer ID, so more devices would write past its
  // end. The check stands before the clearing, so a refused call leaves the earlier table
  // untouched.
  if (nDevices > kMaxMixerDevices)
    return -1;
  MIXER_TRACE(kTraceDebugInfo, "#mixer devices: %u", nDevices);
  ClearSpeakerState();
  for (uint32_t mixId = 0; mixId < nDevices; ++mixId) {
    MixerCaps caps;
    const MmResult res = mixerGetDevCaps(mixId, &caps);
    if (res != kMmOk) {
      MIXER_TRACE(kTraceWarning, "mixerGetDevCaps() failed (err=%d)", res);
      // The slot of a failed mixer stays cleared, so OpenSide refuses that mixer while the others
      // remain usable.
      continue;
    }
    if (caps.destinations == 0)
      MIXER_TRACE(kTraceError, "invalid number of mixer destinations");
    for (uint32_t destId = 0; destId < caps.destinations; ++destId) {
      MixerLine dest;
      if (!GetDestinationLineInfo(mixId, destId, dest))
        continue;
      // A destination qualifies only if it has controls and at least one source, is active and not
      // disconnected, and leads to speakers or headphones. Each condition is needed: an active
      // headphone line with no controls, for example, would leave nothing to set.
      if (dest.controls > 0 && dest.connections > 0 &&
          (dest.status & kLineDisconnected) == 0 &&
          (dest.status & kLineActive) != 0 &&
          (dest.componentType == kDstSpeakers ||
           dest.componentType == kDstHeadphones)) {
        MIXER_TRACE(kTraceDebugInfo, "found valid speaker/headphone (name: %s, ID: %u)",
                    Text(dest.name), dest.lineId);
        _speakerState[mixId].lineId = dest.lineId;
        _speakerState[mixId].lineIsValid = true;
        std::vector<MixerControl> controls;
        // The result may be ignored because the list is empty after a failure. The line then stays
        // valid while its volume and mute controls stay marked as missing.
        GetAllLineControls(mixId, dest, controls);
        for (const MixerControl& c : controls) {
          // If a line has several controls of the same type, the last one in the list is kept,
          // because each match overwrites the one before.
          if (c.type == kCtlVolume) {
            _speakerState[mixId].volumeControlId = c.id;
            _speakerState[mixId].volumeControlIsValid = true;
            MIXER_TRACE(kTraceDebugInfo, "found volume control (name: %s, ID: %u)",
                        Text(c.name), c.id);
          } else if (c.type == kCtlMute) {
            _speakerState[mixId].muteControlId = c.id;
            _speakerState[mixId].muteControlIsValid = true;
            MIXER_TRACE(kTraceDebugInfo, "found mute control (name: %s, ID: %u)",
                        Text(c.name), c.id);
          }
        }
        // One slot holds one line, so the search ends at the first match; without the break a
        // later destination would overwrite the IDs.
        break;
      }
    }
    if (!SpeakerIsValid(mixId))
      MIXER_TRACE(kTraceDebugInfo, "unable to find a valid speaker destination line");
  }
  // Counts valid lines, not controls. Enumeration can therefore succeed for a line without volume
  // or mute, and callers find that out through the availability calls.
  if (ValidSpeakers() == 0) {
    MIXER_TRACE(kTraceWarning, "failed to locate any valid speaker line");
    return -1;
  }
  return 0;
}

// Works like EnumerateSpeakers but looks for an active wave-in destination. Where the controls sit
// depends on the driver, so the cases A to D below decide whether they are taken from the sources,
// from the source chosen by a multiplexer, or from the destination itself.
int32_t AudioMixerManager::EnumerateMicrophones() {
  MIXER_TRACE(kTraceDebugInfo, "%s",
              "morva::AudioMixerManager::EnumerateMicrophones");
  const uint32_t nDevices = mixerGetNumDevs();
  // Bounds the mixer IDs before the table is cleared or indexed, as for the speakers.
  if (nDevices > kMaxMixerDevices)
    return -1;
  MIXER_TRACE(kTraceDebugInfo, "#mixer devices: %u", nDevices);
  ClearMicrophoneState();
  for (uint32_t mixId = 0; mixId < nDevices; ++mixId) {
    MixerCaps caps;
    const MmResult res = mixerGetDevCaps(mixId, &caps);
    if (res != kMmOk) {
      MIXER_TRACE(kTraceWarning, "mixerGetDevCaps() failed (err=%d)", res);
      continue;
    }
    if (caps.destinations == 0)
      MIXER_TRACE(kTraceError, "invalid number of mixer destinations");
    // Refers to this mixer's slot, so the lambda and the cases below write straight into the
    // table.
    MicrophoneLineInfo& state = _microphoneState[mixId];
    // Takes the volume, mute and boost controls of one line.
    auto takeControls = [&](const std::vector<MixerControl>& controls,
                            bool booleanIsBoost) {
      for (const MixerControl& c : controls) {
        if (c.type == kCtlVolume) {
          state.volumeControlId = c.id;
          state.volumeControlIsValid = true;
          MIXER_TRACE(kTraceDebugInfo, "found volume control (name: %s, ID: %u)",
                      Text(c.name), c.id);
        } else if (c.type == kCtlMute) {
          state.muteControlId = c.id;
          state.muteControlIsValid = true;
          MIXER_TRACE(kTraceDebugInfo, "found mute control (name: %s, ID: %u)",
                      Text(c.name), c.id);
        } else if (MixerIsMicrophoneBoost(c.type) ||
                   (booleanIsBoost && c.type == kCtlBoolean)) {
          state.onOffControlId = c.id;
          state.onOffControlIsValid = true;
          MIXER_TRACE(kTraceDebugInfo, "found on/off control (name: %s, ID: %u)",
                      Text(c.name), c.id);
        }
      }
    };
    for (uint32_t destId = 0; destId < caps.destinations; ++destId) {
      MixerLine dest;
      if (!GetDestinationLineInfo(mixId, destId, dest))
        continue;
      // The number of controls isn't tested here, unlike for speakers, because a destination
      // without controls is handled by case A.
      if (dest.connections == 0 || (dest.status & kLineDisconnected) != 0 ||
          (dest.status & kLineActive) == 0 ||
          dest.componentType != kDstWaveIn)
        continue;
      MIXER_TRACE(kTraceDebugInfo, "found valid Wave In destination (name: %s, ID: %u)",
                  Text(dest.name), dest.lineId);
      // The destination is recorded before its controls are known, so the line counts as valid in
      // all four cases, even if no control is found later.
      state.lineId = dest.lineId;
      state.lineIsValid = true;
      std::vector<MixerControl> controls;
      GetAllLineControls(mixId, dest, controls);

      if (dest.controls == 0) {
        // A: the sources carry the controls.
        MIXER_TRACE(kTraceDebugInfo,
                    "this destination has no controls => must control source");
        // All microphone sources are visited. If several have a control of the same type, the one
        // from the last source is kept.
        for (uint32_t srcId = 0; srcId < dest.connections; ++srcId) {
          MixerLine src;
          if (!GetSourceLineInfo(mixId, destId, srcId, src))
            continue;
          if (src.componentType != kSrcMicrophone)
            continue;
          MIXER_TRACE(kTraceDebugInfo, "found microphone source ( name: %s, ID: %u)",
                      Text(src.name), srcId);
          std::vector<MixerControl> srcControls;
          GetAllLineControls(mixId, src, srcControls);
          takeControls(srcControls, false);
        }
        break;
      }
      // The list can be empty although the line reports one control, namely when reading it
      // failed. Testing that first keeps controls[0] within bounds.
      if (dest.controls == 1 && !controls.empty() &&
          controls[0].type == kCtlMux) {
        // B: a multiplexer chooses the source to control.
        uint32_t selection = 0;
        // The selection is used as the source ID in the call below. If it can't be read, the
        // search ends for this mixer without any controls, since the wrong source might be changed
        // otherwise.
        if (!GetSelectedMuxSource(mixId, controls[0].id,
                                  controls[0].multipleItems, selection)) {
          MIXER_TRACE(kTraceError, "failed to detect which source to control");
          break;
        }
        MixerLine src;
        if (GetSourceLineInfo(mixId, destId, selection, src) &&
            src.controls > 0 && (src.status & kLineDisconnected) == 0 &&
            (src.status & kLineActive) != 0) {
          // A selected source of another type is only warned about. Its controls are still used,
          // because it is the source that the multiplexer currently sends to wave-in.
          if (src.componentType != kSrcMicrophone) {
            TraceComponentType(src.componentType);
            MIXER_TRACE(kTraceWarning,
                        "the selected (to be controlled) source is not a "
                        "microphone type");
          }
          std::vector<MixerControl> srcControls;
          GetAllLineControls(mixId, src, srcControls);
          MIXER_TRACE(kTraceDebugInfo, "MUX selection is %u [0,%u]", selection,
                      controls[0].multipleItems - 1);
          takeControls(srcControls, false);
          break;
        }
        // The selected source can't be read, has no controls, or is inactive or disconnected, so
        // the search goes on with the next destination. If that one qualifies, it replaces the
        // recorded line ID.
        continue;
      }
      if (dest.connections == 1) {
        // C: one source; the destination's own controls are used.
        MixerLine src;
        // The source is read only to trace what is connected. Whatever it turns out to be, the
        // controls taken below are those of the destination.
        if (GetSourceLineInfo(mixId, destId, 0, src)) {
          if (src.componentType == kSrcMicrophone) {
            if (src.controls > 0)
              MIXER_TRACE(kTraceDebugInfo,
                          "microphone source controls will not be controlled");
            else
              MIXER_TRACE(kTraceDebugInfo,
                          "microphone source has no controls => use master "
                          "controls instead");
          } else {
            TraceComponentType(src.componentType);
            MIXER_TRACE(kTraceWarning,
                        "the connected (to be controlled) source is not a "
                        "microphone type");
          }
        }
        takeControls(controls, true);
        break;
      }
      // D: several sources and no way to tell which one is the microphone.
      MIXER_TRACE(kTraceError,
                  "failed to locate valid microphone controls for this mixer");
      break;
    }
    if (!MicrophoneIsValid(mixId))
      MIXER_TRACE(kTraceDebugInfo, "unable to find a valid microphone destination line");
  }
  if (ValidMicrophones() == 0) {
    MIXER_TRACE(kTraceWarning, "failed to locate any valid microphone line");
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Availability and values

bool AudioMixerManager::SideIsOpen(bool output) const {
  if ((output ? _outputMixerHandle : _inputMixerHandle) != 0)
    return true;
  MIXER_TRACE(kTraceWarning, output ? "no avaliable output mixer exists"
                                    : "no avaliable input mixer exists");
  return false;
}

// The flag is passed in by value, having been read from the table by the caller. On -1 the output
// argument keeps its old value, so callers have to check the result first.
int32_t AudioMixerManager::Availability(bool output, bool valid,
                                        bool& available) const {
  if (!SideIsOpen(output))
    return -1;
  available = valid;
  return 0;
}

int32_t AudioMixerManager::SpeakerVolumeIsAvailable(bool& available) {
  // The table is indexed before Availability tests the handle, so the mixer ID has to be a valid
  // index even while the side is closed.
  return Availability(true, _speakerState[_outputMixerID].volumeControlIsValid,
                      available);
}

int32_t AudioMixerManager::SpeakerMuteIsAvailable(bool& available) {
  return Availability(true, _speakerState[_outputMixerID].muteControlIsValid,
                      available);
}

int32_t AudioMixerManager::MicrophoneVolumeIsAvailable(bool& available) {
  return Availability(false,
                      _microphoneState[_inputMixerID].volumeControlIsValid,
                      available);
}

int32_t AudioMixerManager::MicrophoneMuteIsAvailable(bool& available) {
  return Availability(false, _microphoneState[_inputMixerID].muteControlIsValid,
                      available);
}

int32_t AudioMixerManager::MicrophoneBoostIsAvailable(bool& available) {
  // The boost is kept in the table as the on/off control, whichever of the accepted types it was
  // found under.
  return Availability(false,
                      _microphoneState[_inputMixerID].onOffControlIsValid,
                      available);
}

// The volume control of a side: its value written or read, or its bounds.
int32_t AudioMixerManager::WriteVolume(bool output, uint32_t volume) {
  CriticalSectionScoped lock(_lock.get());
  if (!SideIsOpen(output))
    return -1;
  return output ? (SetUnsignedControlValue(
                       _outputMixerID,
                       _speakerState[_outputMixerID].volumeControlId, volume)
                       ? 0
                       : -1)
                : (SetUnsignedControlValue(
                       _inputMixerID,
                       _microphoneState[_inputMixerID].volumeControlId, volume)
                       ? 0
                       : -1);
}

int32_t AudioMixerManager::ReadVolume(bool output, uint32_t& volume) const {
  if (!SideIsOpen(output))
    return -1;
  // The mixer is addressed by its ID and the control by the ID recorded during enumeration; the
  // open handle isn't needed for the call.
  const uint32_t mixId = output ? _outputMixerID : _inputMixerID;
  const uint32_t control = output ? _speakerState[mixId].volumeControlId
                                  : _microphoneState[mixId].volumeControlId;
  // Reading into a local keeps the caller's variable unchanged when the mixer call fails.
  uint32_t value = 0;
  if (!GetUnsignedControlValue(mixId, control, value))
    return -1;
  volume = value;
  return 0;
}

// Fetches the control's description from the mixer on each call, so the bounds and steps aren't
// cached in the state table. The control may be used only if the result is 0.
int32_t AudioMixerManager::VolumeControl(bool output,
                                         MixerControl& control) const {
  if (!SideIsOpen(output))
    return -1;
  const uint32_t mixId = output ? _outputMixerID : _inputMixerID;
  return GetLineControl(mixId,
                        output ? _speakerState[mixId].volumeControlId
                               : _microphoneState[mixId].volumeControlId,
                        control)
             ? 0
             : -1;
}

// A switch (mute or boost) of a side.
int32_t AudioMixerManager::WriteSwitch(bool output, bool valid,
                                       uint32_t control,
                                       const char* noControl, bool enable) {
  CriticalSectionScoped lock(_lock.get());
  if (!SideIsOpen(output))
    return -1;
  if (!valid) {
    MIXER_TRACE(kTraceWarning, "%s", noControl);
    return -1;
  }
  return SetBooleanControlValue(output ? _outputMixerID : _inputMixerID,
                                control, enable)
             ? 0
             : -1;
}

// The reading counterpart of WriteSwitch, with the same order of tests. The caller's flag changes
// only after a successful read.
int32_t AudioMixerManager::ReadSwitch(bool output, bool valid,
                                      uint32_t control, const char* noControl,
                                      bool& enabled) const {
  if (!SideIsOpen(output))
    return -1;
  if (!valid) {
    MIXER_TRACE(kTraceWarning, "%s", noControl);
    return -1;
  }
  bool value = false;
  if (!GetBooleanControlValue(output ? _outputMixerID : _inputMixerID, control,
                              value))
    return -1;
  enabled = value;
  return 0;
}

namespace {
// Each of these texts is shared by the setter and the getter of one switch and traced through
// "%s".
const char kMixerNoSpeakerMute[] = "it is not possible to mute this speaker line";
const char kMixerNoMicMute[] = "it is not possible to mute this microphone line";
const char kMixerNoBoost[] = "no boost control exists for this wave-in line";
}  // namespace

int32_t AudioMixerManager::SetSpeakerVolume(uint32_t volume) {
  MIXER_TRACE(kTraceDebugInfo, "AudioMixerManager::SetSpeakerVolume(volume=%u)",
              volume);
  return WriteVolume(true, volume);
}

int32_t AudioMixerManager::SpeakerVolume(uint32_t& volume) const {
  return ReadVolume(true, volume);
}

int32_t AudioMixerManager::MaxSpeakerVolume(uint32_t& maxVolume) const {
  MixerControl c;
  if (VolumeControl(true, c) != 0)
    return -1;
  // The bound is returned as an unsigned number in the control's own units, the same units that
  // SetSpeakerVolume takes.
  maxVolume = static_cast<uint32_t>(c.maximum);
  return 0;
}

int32_t AudioMixerManager::MinSpeakerVolume(uint32_t& minVolume) const {
  MixerControl c;
  if (VolumeControl(true, c) != 0)
    return -1;
  minVolume = static_cast<uint32_t>(c.minimum);
  return 0;
}

int32_t AudioMixerManager::SpeakerVolumeStepSize(uint16_t& stepSize) const {
  MixerControl c;
  if (VolumeControl(true, c) != 0)
    return -1;
  // Reports the control's steps field as it is; nothing is derived from the bounds. It is returned
  // in 16 bits, so a value above 65535 would lose its upper part.
  stepSize = static_cast<uint16_t>(c.steps);
  return 0;
}

int32_t AudioMixerManager::SetSpeakerMute(bool enable) {
  MIXER_TRACE(kTraceDebugInfo, "AudioMixerManager::SetSpeakerMute(enable=%u)",
              enable);
  // A reference into the table, valid for as long as this object lives. It supplies both the
  // control ID and the flag that tells whether the ID means anything.
  const SpeakerLineInfo& line = _speakerState[_outputMixerID];
  return WriteSwitch(true, line.muteControlIsValid, line.muteControlId,
                     kMixerNoSpeakerMute, enable);
}

int32_t AudioMixerManager::SpeakerMute(bool& enabled) const {
  const SpeakerLineInfo& line = _speakerState[_outputMixerID];
  return ReadSwitch(true, line.muteControlIsValid, line.muteControlId,
                    kMixerNoSpeakerMute, enabled);
}

int32_t AudioMixerManager::SetMicrophoneMute(bool enable) {
  MIXER_TRACE(kTraceDebugInfo, "AudioMixerManager::SetMicrophoneMute(enable=%u)",
              enable);
  const MicrophoneLineInfo& line = _microphoneState[_inputMixerID];
  return WriteSwitch(false, line.muteControlIsValid, line.muteControlId,
                     kMixerNoMicMute, enable);
}

int32_t AudioMixerManager::MicrophoneMute(bool& enabled) const {
  const MicrophoneLineInfo& line = _microphoneState[_inputMixerID];
  return ReadSwitch(false, line.muteControlIsValid, line.muteControlId,
                    kMixerNoMicMute, enabled);
}

int32_t AudioMixerManager::SetMicrophoneBoost(bool enable) {
  MIXER_TRACE(kTraceDebugInfo, "AudioMixerManager::SetMicrophoneBoost(enable=%u)",
              enable);
  // The recorded control can be an on/off, loudness or, for a destination's own controls, a
  // boolean one. All of them are written the same way, as 1 or 0.
  const MicrophoneLineInfo& line = _microphoneState[_inputMixerID];
  return WriteSwitch(false, line.onOffControlIsValid, line.onOffControlId,
                     kMixerNoBoost, enable);
}

int32_t AudioMixerManager::MicrophoneBoost(bool& enabled) const {
  const MicrophoneLineInfo& line = _microphoneState[_inputMixerID];
  return ReadSwitch(false, line.onOffControlIsValid, line.onOffControlId,
                    kMixerNoBoost, enabled);
}

int32_t AudioMixerManager::SetMicrophoneVolume(uint32_t volume) {
  return WriteVolume(false, volume);
}

int32_t AudioMixerManager::MicrophoneVolume(uint32_t& volume) const {
  // ReadVolume takes no lock itself, so the lock is taken here to keep the side from being closed
  // or reopened during the read.
  CriticalSectionScoped lock(_lock.get());
  return ReadVolume(false, volume);
}

int32_t AudioMixerManager::MaxMicrophoneVolume(uint32_t& maxVolume) const {
  MIXER_TRACE(kTraceStream, "%s", "morva::AudioMixerManager::MaxMicrophoneVolume");
  MixerControl c;
  // The first argument selects the microphone side; a closed side or a failed query ends here with
  // maxVolume unchanged.
  if (VolumeControl(false, c) != 0)
    return -1;
  maxVolume = static_cast<uint32_t>(c.maximum);
  return 0;
}

int32_t AudioMixerManager::MinMicrophoneVolume(uint32_t& minVolume) const {
  MixerControl c;
  if (VolumeControl(false, c) != 0)
    return -1;
  minVolume = static_cast<uint32_t>(c.minimum);
  return 0;
}

int32_t AudioMixerManager::MicrophoneVolumeStepSize(uint16_t& stepSize) const {
  MixerControl c;
  if (VolumeControl(false, c) != 0)
    return -1;
  // As for the speaker, this is the steps field cut to 16 bits.
  stepSize = static_cast<uint16_t>(c.steps);
  return 0;
}

// ---------------------------------------------------------------------------
// Tables

void AudioMixerManager::ClearSpeakerState() {
  for (uint32_t i = 0; i < kMaxMixerDevices; ++i)
    ClearSpeakerState(i);
}

void AudioMixerManager::ClearSpeakerState(uint32_t idx) {
  // Assigning a fresh record drops the line and control IDs together with their valid flags, so no
  // ID from an earlier enumeration can be used by mistake. The index isn't checked, so it must be
  // below kMaxMixerDevices.
  _speakerState[idx] = SpeakerLineInfo();
}

void AudioMixerManager::ClearMicrophoneState() {
  for (uint32_t i = 0; i < kMaxMixerDevices; ++i)
    ClearMicrophoneState(i);
}

void AudioMixerManager::ClearMicrophoneState(uint32_t idx) {
  // The same reset for the input side, including the boost control, with the same limit on the
  // index.
  _microphoneState[idx] = MicrophoneLineInfo();
}

bool AudioMixerManager::SpeakerIsValid(uint32_t idx) const {
  // The range test has to come first, because OpenSide passes an ID that came from the platform.
  // Short-circuiting then keeps an ID that is too large from reading past the table.
  return idx < kMaxMixerDevices && _speakerState[idx].lineIsValid;
}

// Scans the whole table instead of keeping a counter, so the result always agrees with slots
// cleared by CloseSpeaker.
uint32_t AudioMixerManager::ValidSpeakers() const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < kMaxMixerDevices; ++i)
    n += SpeakerIsValid(i) ? 1 : 0;
  return n;
}

bool AudioMixerManager::MicrophoneIsValid(uint32_t idx) const {
  // The same order of tests as in SpeakerIsValid, for the input table.
  return idx < kMaxMixerDevices && _microphoneState[idx].lineIsValid;
}

uint32_t AudioMixerManager::ValidMicrophones() const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < kMaxMixerDevices; ++i)
    n += MicrophoneIsValid(i) ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------------------
// Mixer access

bool AudioMixerManager::GetDestinationLineInfo(uint32_t mixId, uint32_t destId,
                                               MixerLine& line) const {
  // Clears what the caller's record held before, then sets the destination index, which is the key
  // for this kind of query. The line must not be used when the method returns false.
  line = MixerLine();
  line.destination = destId;
  const MmResult res = mixerGetLineInfo(mixId, &line, kMixerLineDestination);
  if (res != kMmOk) {
    MIXER_TRACE(kTraceWarning,
                "mixerGetLineInfo(MIXER_GETLINEINFOF_DESTINATION) failed (err=%d)",
                res);
    return false;
  }
  return true;
}

bool AudioMixerManager::GetSourceLineInfo(uint32_t mixId, uint32_t destId,
                                          uint32_t srcId, MixerLine& line) const {
  line = MixerLine();
  // A source is identified by both numbers, since source indexes start at 0 again for each
  // destination.
  line.destination = destId;
  line.source = srcId;
  const MmResult res = mixerGetLineInfo(mixId, &line, kMixerLineSource);
  if (res != kMmOk) {
    MIXER_TRACE(kTraceWarning,
                "mixerGetLineInfo(MIXER_GETLINEINFOF_SOURCE) failed (err=%d)",
                res);
    return false;
  }
  return true;
}

// Returns false both for a line without controls and for a failed call, and leaves the list empty
// in both cases. Callers that only loop over the list can therefore ignore the result.
bool AudioMixerManager::GetAllLineControls(uint32_t mixId,
                                           const MixerLine& line,
                                           std::vector<MixerControl>& controls) const {
  controls.clear();
  if (line.controls == 0)
    return false;
  // Sized from the count the mixer reports for the line.
  controls.resize(line.controls);
  const MmResult res =
      mixerGetLineControls(mixId, line.lineId, line.controls, controls.data());
  if (res != kMmOk) {
    MIXER_TRACE(kTraceWarning,
                "mixerGetLineControls(MIXER_GETLINECONTROLSF_ALL) failed  (err=%d)",
                res);
    // The list was already resized to hold blank entries. Removing them keeps callers from taking
    // those for real controls.
    controls.clear();
    return false;
  }
  return true;
}

bool AudioMixerManager::GetLineControl(uint32_t mixId, uint32_t dwControlID,
                                       MixerControl& control) const {
  // Finds the control by its ID alone, so no line is needed. The caller's record may be used only
  // when the result is true.
  const MmResult res = mixerGetLineControlById(mixId, dwControlID, &control);
  if (res != kMmOk) {
    MIXER_TRACE(kTraceWarning,
                "mixerGetLineControls(MIXER_GETLINECONTROLSF_ONEBYID) failed (err=%d)",
                res);
    return false;
  }
  return true;
}

void AudioMixerManager::TraceControlValues(uint32_t mixId,
                                           const MixerControl& control) const {
  uint32_t items = control.multipleItems;
  // Limits the request to the size of the fixed array below, so a control with more items is
  // printed only in part, after a warning.
  if (items > kMaxDumpItems) {
    MIXER_TRACE(kTraceWarning, "cMultipleItems > %d", kMaxDumpItems);
    items = kMaxDumpItems;
  }
  const uint32_t units = control.type & kCtlUnitsMask;
  const bool hasValues = units == kCtlUnitsSigned ||
                         units == kCtlUnitsUnsigned ||
                         units == kCtlUnitsBoolean;
  // Zero-filled, so the values are defined even for units that are asked without a buffer; the
  // last branch of the loop then prints 0 for them.
  int64_t values[kMaxDumpItems] = {};
  // Controls of other units are asked without a value buffer.
  const MmResult res = mixerGetControlDetails(
      mixId, control.id, items == 0 ? 1 : items, hasValues ? values : nullptr);
  if (res != kMmOk) {
    MIXER_TRACE(kTraceWarning,
                "mixerGetControlDetails(MIXER_GETCONTROLDETAILSF_VALUE) failed (err=%d)",
                res);
    return;
  }
  // Uses the same count as the request above: a control that reports 0 multiple items still has a
  // single value, so 0 becomes 1.
  for (uint32_t i = 0; i < (items == 0 ? 1 : items); ++i) {
    if (units == kCtlUnitsSigned)
      MIXER_TRACE(kTraceDebugInfo, "signed value           : %d",
                  static_cast<int>(values[i]));
    else if (units == kCtlUnitsUnsigned)
      MIXER_TRACE(kTraceDebugInfo, "unsigned value         : %u",
                  static_cast<unsigned>(values[i]));
    else
      MIXER_TRACE(kTraceDebugInfo, "boolean value          : %u",
                  static_cast<unsigned>(values[i]));
  }
}

bool AudioMixerManager::GetUnsignedControlValue(uint32_t mixId,
                                                uint32_t dwControlID,
                                                uint32_t& dwValue) const {
  // The mixer calls exchange 64-bit values, one per item, which has room for both signed and
  // unsigned 32-bit readings. The count of 1 matches this single variable.
  int64_t value = 0;
  const MmResult res = mixerGetControlDetails(mixId, dwControlID, 1, &value);
  if (res != kMmOk) {
    MIXER_TRACE(kTraceWarning,
                "mixerGetControlDetails(MIXER_GETCONTROLDETAILSF_VALUE) failed (err=%d)",
                res);
    return false;
  }
  dwValue = static_cast<uint32_t>(value);
  return true;
}

bool AudioMixerManager::SetUnsignedControlValue(uint32_t mixId,
                                                uint32_t dwControlID,
                                                uint32_t dwValue) const {
  MIXER_TRACE(kTraceStream,
              "AudioMixerManager::SetUnsignedControlValue(mixId=%u, "
              "dwControlID=%d, dwValue=%d)",
              mixId, dwControlID, dwValue);
  // Widening from unsigned keeps large values positive: 65535 stays 65535, and nothing is
  // sign-extended.
  const int64_t value = dwValue;
  const MmResult res = mixerSetControlDetails(mixId, dwControlID, 1, &value);
  if (res != kMmOk) {
    MIXER_TRACE(kTraceWarning,
                "mixerSetControlDetails(MIXER_GETCONTROLDETAILSF_VALUE) failed (err=%d)",
                res);
    return false;
  }
  return true;
}

bool AudioMixerManager::SetBooleanControlValue(uint32_t mixId,
                                               uint32_t dwControlID,
                                               bool value) const {
  MIXER_TRACE(kTraceDebugInfo,
              "AudioMixerManager::SetBooleanControlValue(mixId=%u, "
              "dwControlID=%d, value=%d)",
              mixId, dwControlID, value);
  // The mixer takes numbers, so the flag is sent as exactly 1 or 0.
  const int64_t v = value ? 1 : 0;
  const MmResult res = mixerSetControlDetails(mixId, dwControlID, 1, &v);
  if (res != kMmOk) {
    MIXER_TRACE(kTraceWarning,
                "mixerSetControlDetails(MIXER_GETCONTROLDETAILSF_VALUE) failed (err=%d)",
                res);
    return false;
  }
  return true;
}

bool AudioMixerManager::GetBooleanControlValue(uint32_t mixId,
                                               uint32_t dwControlID,
                                               bool& value) const {
  int64_t v = 0;
  const MmResult res = mixerGetControlDetails(mixId, dwControlID, 1, &v);
  if (res != kMmOk) {
    MIXER_TRACE(kTraceWarning,
                "mixerGetControlDetails(MIXER_GETCONTROLDETAILSF_VALUE) failed (err=%d)",
                res);
    return false;
  }
  // Any nonzero reading counts as on, so a driver doesn't have to report exactly 1.
  value = v != 0;
  return true;
}

bool AudioMixerManager::GetSelectedMuxSource(uint32_t mixId,
                                             uint32_t dwControlID,
                                             uint32_t cMultipleItems,
                                             uint32_t& index) const {
  // Index 0 is also the answer when the control has no items or none of them is selected; both
  // cases return true. Only a failed mixer call returns false.
  index = 0;
  if (cMultipleItems == 0)
    return true;
  // Sized from the item count the mixer reports.
  std::vector<int64_t> values(cMultipleItems);
  const MmResult res =
      mixerGetControlDetails(mixId, dwControlID, cMultipleItems, values.data());
  if (res != kMmOk) {
    MIXER_TRACE(kTraceWarning,
                "mixerGetControlDetails(MIXER_GETCONTROLDETAILSF_VALUE) failed (err=%d)",
                res);
    return false;
  }
  for (uint32_t i = 0; i < cMultipleItems; ++i) {
    if (values[i] > 0) {
      // The items are taken to be in the reverse order of the source lines, so the position is
      // mirrored. With 4 items and values 0, 0, 1, 0 the loop stops at i = 2 and gives 4 - 1 - 2 =
      // 1, so source 1 is used.
      index = cMultipleItems - 1 - i;
      break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Trace helpers

const char* AudioMixerManager::Text(const std::string& text) const {
  // A text as long as the buffer would leave no room for the terminator, hence >= and not >. Such
  // a text is replaced with an empty one instead of being cut.
  if (text.size() >= sizeof(_textBuffer)) {
    _textBuffer[0] = '\0';
  } else {
    memcpy(_textBuffer, text.c_str(), text.size() + 1);
  }
  return _textBuffer;
}

void AudioMixerManager::TraceStatusAndSupportFlags(uint32_t fdwLine) const {
  const char* name = "(INVALID)";
  // Compares the whole value, not single bits, so just these four values get a name. Another
  // combination, such as 0x8001, is shown as "(INVALID)", with the hex value still telling which
  // bits were set.
  if (fdwLine == 0x1)
    name = "(ACTIVE DESTINATION)";
  else if (fdwLine == 0x8000)
    name = "(DISCONNECTED)";
  else if (fdwLine == 0x80000000u)
    name = "(INACTIVE SOURCE)";
  else if (fdwLine == 0x80000001u)
    name = "(ACTIVE SOURCE)";
  MIXER_TRACE(kTraceDebugInfo, "%s",
              Text(MixerFlagLine("status & support flags : ", fdwLine, name)));
}

void AudioMixerManager::TraceTargetType(uint32_t dwType) const {
  static const char* const kNames[] = {"(UNDEFINED)", "(WAVEOUT)", "(WAVEIN)",
                                       "(MIDIOUT)", "(MIDIIN)"};
  MIXER_TRACE(kTraceDebugInfo, "%s",
              Text(MixerFlagLine("media device type      : ", dwType,
                                 dwType <= 4 ? kNames[dwType] : "(INVALID)")));
}

void AudioMixerManager::TraceComponentType(uint32_t dwComponentType) const {
  MIXER_TRACE(kTraceDebugInfo, "%s",
              Text(MixerFlagLine("component type         : ", dwComponentType,
                                 MixerComponentTypeName(dwComponentType))));
}

void AudioMixerManager::TraceControlType(uint32_t dwControlType) const {
  static const char* const kClasses[] = {
      "(CT_CLASS_CUSTOM)", "(CT_CLASS_METER)", "(CT_CLASS_SWITCH)",
      "(CT_CLASS_NUMBER)", "(CT_CLASS_SLIDER)", "(CT_CLASS_FADER)",
      "(CT_CLASS_TIME)",   "(CT_CLASS_LIST)"};
  // The class is the top four bits of the type. For 0x50030001 the shift gives 5,
  // "(CT_CLASS_FADER)", and shifting back prints the class as 0x50000000; the second trace then
  // shows the full code as "(CONTROLTYPE_VOLUME)".
  const uint32_t cls = dwControlType >> 28;
  MIXER_TRACE(kTraceDebugInfo, "%s",
              Text(MixerFlagLine("class type             : ", cls << 28,
                                 cls <= 7 ? kClasses[cls] : "(INVALID)")));
  MIXER_TRACE(kTraceDebugInfo, "%s",
              Text(MixerFlagLine("control type           : ", dwControlType,
                                 MixerControlTypeName(dwControlType))));
}

void AudioMixerManager::TraceControlStatus(uint32_t fdwControl) const {
  // The flags are independent, so the names of all that are set are joined; with none set only the
  // hex value is printed. Even all three names fit: 25 characters of prefix, at most 11 for the
  // value and 56 for the names make 92, below the cut at 127.
  std::string names;
  if ((fdwControl & kCtlDisabled) != 0)
    names += "(CONTROLF_DISABLED)";
  if ((fdwControl & kCtlMultiple) != 0)
    names += "(CONTROLF_MULTIPLE)";
  if ((fdwControl & kCtlUniform) != 0)
    names += "(CONTROLF_UNIFORM)";
  MIXER_TRACE(kTraceDebugInfo, "%s",
              Text(MixerFlagLine("control support flags  : ", fdwControl,
                                 names)));
}

void AudioMixerManager::TraceWaveError(MmResult error) const {
  // Adds the readable text for a wave error code. OpenSide calls it right after tracing the
  // number, so the two appear together.
  MIXER_TRACE(kTraceWarning, "Error details: %s", Text(MmErrorText(error)));
}

}  // namespace morva
