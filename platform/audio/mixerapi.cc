/*
 * Keeps one process-wide mixer model and answers the mixer calls from it. SetMixerSystem validates
 * a model, then swaps it in together with its device bindings and forgets the open handles. The
 * queries look up a mixer by index, then a line or control by id, and copy the result out. Control
 * values live in the model unless a binding sends the read or write to a real device.
 * MixerSampleGainQ16 turns the volume, mute and boost values of the model into one scale for the
 * samples. A single mutex guards all of this state.
 */
#include "platform/audio/mixerapi.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace platform {

namespace {

// Guards the model, the bindings, the open handles and the handle counter together. It is not
// recursive, so code that holds it must not call a public function that locks it again, such as
// CurrentMixerSystem.
std::mutex& MixerMutex() {
  static std::mutex mutex;
  return mutex;
}

// Made on first use and never deleted, so a call during the destruction of static objects still
// finds it. Use the reference only while holding MixerMutex.
MixerSystem& MixerState() {
  static MixerSystem* system = new MixerSystem();
  return *system;
}

// The controls of real devices in the system in place.
std::vector<MixerControlBinding>& MixerBindings() {
  static auto* bindings = new std::vector<MixerControlBinding>();
  return *bindings;
}

// Open handles: each maps to the mixer it was opened on.
std::vector<std::pair<MixerHandle, uint32_t>>& OpenMixers() {
  static auto* open = new std::vector<std::pair<MixerHandle, uint32_t>>();
  return *open;
}

// Starts above 0, which means no mixer, and is not reset when the system changes, so an old handle
// does not match a newly opened one.
MixerHandle g_next_mixer_handle = 0x1000;

// Leaves the destination and source indices alone, as they are the caller's input. The two counts
// come from the vector sizes; |controls| is the exact count that mixerGetLineControls asks for.
void CopyLine(const MixerLineModel& from, MixerLine* to) {
  to->lineId = from.lineId;
  to->status = from.status;
  to->componentType = from.componentType;
  to->channels = from.channels;
  to->connections = static_cast<uint32_t>(from.sources.size());
  to->controls = static_cast<uint32_t>(from.controls.size());
  to->shortName = from.shortName;
  to->name = from.name;
  to->targetType = from.targetType;
  to->targetDeviceId = from.targetDeviceId;
  to->targetManufacturerId = from.targetManufacturerId;
  to->targetProductId = from.targetProductId;
  to->targetDriverVersion = from.targetDriverVersion;
  to->targetName = from.targetName;
}

// Applies |fn| to every line of |mixer| until it answers true.
template <typename Fn>
bool ForEachMixerLine(MixerModel& mixer, Fn fn) {
  // Each destination comes before its own sources, and the walk goes no deeper than that. Lookups
  // built on it return the first match in this order.
  for (MixerLineModel& dst : mixer.destinations) {
    if (fn(dst))
      return true;
    for (MixerLineModel& src : dst.sources)
      if (fn(src))
        return true;
  }
  return false;
}

const MixerLineModel* FindLine(MixerModel& mixer, uint32_t lineId) {
  const MixerLineModel* found = nullptr;
  ForEachMixerLine(mixer, [&](MixerLineModel& line) {
    if (line.lineId != lineId)
      return false;
    found = &line;
    return true;
  });
  return found;
}

// The pointer leads into |mixer|, so it holds only under the mutex and until the system is
// replaced. The same goes for FindLine.
MixerControlModel* FindControl(MixerModel& mixer, uint32_t controlId) {
  MixerControlModel* found = nullptr;
  ForEachMixerLine(mixer, [&](MixerLineModel& line) {
    for (MixerControlModel& c : line.controls) {
      if (c.id == controlId) {
        found = &c;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Control ids are unique only within one mixer, so both numbers are needed for a match.
const MixerControlBinding* FindBinding(uint32_t mixerId, uint32_t controlId) {
  for (const MixerControlBinding& b : MixerBindings()) {
    if (b.mixer == mixerId && b.control == controlId)
      return &b;
  }
  return nullptr;
}

// A control that is not a list has 0 here but still holds one value: 0 gives 1, and 4 gives 4.
uint32_t ItemCount(const MixerControlModel& c) {
  return c.multipleItems == 0 ? 1 : c.multipleItems;
}

MixerControl ToControl(const MixerControlModel& c) {
  return {c.id,        c.type, c.flags, c.multipleItems, c.shortName, c.name,
          c.minimum, c.maximum, c.steps};
}

}  // namespace

// |code| is a plain integer, so a value without a case falls out of the switch: 7 gives "unknown
// error 7".
std::string MmErrorText(MmResult code) {
  switch (code) {
    case kMmOk: return "no error";
    case kMmError: return "unspecified error";
    case kMmBadDeviceId: return "the device identifier is out of range";
    case kMmAllocated: return "the device is already in use";
    case kMmInvalidHandle: return "the handle is not valid";
    case kMmNoDriver: return "no device driver is present";
    case kMmNotSupported: return "the function is not supported";
    case kMmInvalidFlag: return "a flag is not valid";
    case kMmInvalidParam: return "a parameter is not valid";
    case kMmBadFormat: return "the wave format is not supported";
    case kMmStillPlaying: return "buffers are still queued";
    case kMmUnprepared: return "the header is not prepared";
    case kMmInvalidLine: return "the mixer line is not valid";
    case kMmInvalidControl: return "the mixer control is not valid";
  }
  return "unknown error " + std::to_string(code);
}

// Stops at the first problem found. |error| is written without a null check, which is why
// SetMixerSystem passes its own string when the caller gave none.
bool ValidateMixerSystem(const MixerSystem& system, std::string* error) {
  for (size_t m = 0; m < system.mixers.size(); ++m) {
    // A fresh set for each mixer: two mixers may use the same control id, two lines of one mixer
    // may not.
    std::set<uint32_t> ids;
    // ForEachMixerLine takes a mixer it may change, so the walk over the const system needs a
    // copy.
    MixerModel copy = system.mixers[m];
    std::string problem;
    ForEachMixerLine(copy, [&](MixerLineModel& line) {
      for (const MixerControlModel& c : line.controls) {
        if (!ids.insert(c.id).second) {
          problem = "control id " + std::to_string(c.id) + " used twice";
          return true;
        }
        // The value calls copy up to ItemCount values without looking at the vector's size, so the
        // two must agree. A list of 3 items needs 3 values; a plain control needs 1, as the
        // default {0} has.
        if (c.values.size() != ItemCount(c)) {
          problem = "control " + std::to_string(c.id) + " has " +
                    std::to_string(c.values.size()) + " values for " +
                    std::to_string(ItemCount(c)) + " items";
          return true;
        }
      }
      return false;
    });
    if (!problem.empty()) {
      *error = "mixer " + std::to_string(m) + ": " + problem;
      return false;
    }
  }
  for (int side = 0; side < 2; ++side) {
    const std::vector<int32_t>& map =
        side == 0 ? system.waveOutMixer : system.waveInMixer;
    for (size_t i = 0; i < map.size(); ++i) {
      // With two mixers, -1, 0 and 1 pass while -2 and 2 are refused. MixerSampleGainQ16 relies on
      // this when it indexes the mixers without a check of its own.
      if (map[i] < -1 || map[i] >= static_cast<int32_t>(system.mixers.size())) {
        *error = std::string(side == 0 ? "wave output " : "wave input ") +
                 std::to_string(i) + " names missing mixer " +
                 std::to_string(map[i]);
        return false;
      }
    }
  }
  return true;
}

bool SetMixerSystem(const MixerSystem& system, std::string* error,
                    std::vector<MixerControlBinding> bindings) {
  std::string local;
  // Runs before the lock and before any change, so a refused system leaves the old one, its
  // bindings and its handles in place.
  if (!ValidateMixerSystem(system, error ? error : &local))
    return false;
  std::lock_guard<std::mutex> lock(MixerMutex());
  // Model and bindings change under one lock, so no call can pair new mixers with old bindings.
  MixerState() = system;
  MixerBindings() = std::move(bindings);
  // Handles from the old system are gone after this; mixerClose answers kMmInvalidHandle for them.
  OpenMixers().clear();
  return true;
}

MixerSystem CurrentMixerSystem() {
  std::lock_guard<std::mutex> lock(MixerMutex());
  return MixerState();
}

uint32_t mixerGetNumDevs() {
  std::lock_guard<std::mutex> lock(MixerMutex());
  return static_cast<uint32_t>(MixerState().mixers.size());
}

MmResult mixerGetDevCaps(uint32_t mixerId, MixerCaps* caps) {
  std::lock_guard<std::mutex> lock(MixerMutex());
  // The identifier is checked before the pointer, so a bad identifier with a null |caps| gives
  // kMmBadDeviceId.
  if (mixerId >= MixerState().mixers.size())
    return kMmBadDeviceId;
  if (caps == nullptr)
    return kMmInvalidParam;
  const MixerModel& m = MixerState().mixers[mixerId];
  *caps = {m.manufacturerId, m.productId, m.driverVersion, m.name, m.support,
           static_cast<uint32_t>(m.destinations.size())};
  return kMmOk;
}

MmResult mixerGetLineInfo(uint32_t mixerId, MixerLine* line, uint32_t flags) {
  std::lock_guard<std::mutex> lock(MixerMutex());
  if (mixerId >= MixerState().mixers.size())
    return kMmBadDeviceId;
  if (line == nullptr)
    return kMmInvalidParam;
  MixerModel& m = MixerState().mixers[mixerId];
  // A source is addressed through its destination, so this index must be valid for both kinds of
  // query. It is also checked before the flags.
  if (line->destination >= m.destinations.size())
    return kMmInvalidLine;
  const MixerLineModel& dst = m.destinations[line->destination];
  if (flags == kMixerLineDestination) {
    CopyLine(dst, line);
    return kMmOk;
  }
  if (flags != kMixerLineSource)
    return kMmInvalidFlag;
  if (line->source >= dst.sources.size())
    return kMmInvalidLine;
  CopyLine(dst.sources[line->source], line);
  return kMmOk;
}

MmResult mixerGetLineControls(uint32_t mixerId, uint32_t lineId,
                              uint32_t count, MixerControl* controls) {
  std::lock_guard<std::mutex> lock(MixerMutex());
  if (mixerId >= MixerState().mixers.size())
    return kMmBadDeviceId;
  const MixerLineModel* line = FindLine(MixerState().mixers[mixerId], lineId);
  if (line == nullptr)
    return kMmInvalidLine;
  // The count must match exactly, and 0 is refused even for a line that has no controls.
  if (count == 0 || count != line->controls.size() || controls == nullptr)
    return kMmInvalidParam;
  for (uint32_t i = 0; i < count; ++i)
    controls[i] = ToControl(line->controls[i]);
  return kMmOk;
}

MmResult mixerGetLineControlById(uint32_t mixerId, uint32_t controlId,
                                 MixerControl* control) {
  std::lock_guard<std::mutex> lock(MixerMutex());
  if (mixerId >= MixerState().mixers.size())
    return kMmBadDeviceId;
  const MixerControlModel* c =
      FindControl(MixerState().mixers[mixerId], controlId);
  if (c == nullptr)
    return kMmInvalidControl;
  if (control == nullptr)
    return kMmInvalidParam;
  *control = ToControl(*c);
  return kMmOk;
}

MmResult mixerGetControlDetails(uint32_t mixerId, uint32_t controlId,
                                uint32_t items, int64_t* values) {
  // A unique_lock rather than a lock_guard, because the path to a real device lets go of it early.
  std::unique_lock<std::mutex> lock(MixerMutex());
  if (mixerId >= MixerState().mixers.size())
    return kMmBadDeviceId;
  const MixerControlModel* c =
      FindControl(MixerState().mixers[mixerId], controlId);
  if (c == nullptr)
    return kMmInvalidControl;
  if (values == nullptr || items == 0 || items > ItemCount(*c))
    return kMmInvalidParam;
  if (const MixerControlBinding* b = FindBinding(mixerId, controlId)) {
    // Outside the lock: the device may take its time.
    const std::function<bool(int64_t*)> read = b->read;
    // The function was copied first because SetMixerSystem may replace the bindings once the lock
    // is gone. Neither |b| nor |c| may be used after this.
    lock.unlock();
    // A binding without a read function counts as a device that cannot be reached.
    return read && read(values) ? kMmOk : kMmError;
  }
  // Asking for fewer items than the control has gives the leading ones.
  std::copy(c->values.begin(), c->values.begin() + items, values);
  return kMmOk;
}

MmResult mixerSetControlDetails(uint32_t mixerId, uint32_t controlId,
                                uint32_t items, const int64_t* values) {
  std::unique_lock<std::mutex> lock(MixerMutex());
  if (mixerId >= MixerState().mixers.size())
    return kMmBadDeviceId;
  MixerControlModel* c = FindControl(MixerState().mixers[mixerId], controlId);
  if (c == nullptr)
    return kMmInvalidControl;
  if (values == nullptr || items == 0 || items > ItemCount(*c))
    return kMmInvalidParam;
  // Every value is checked before one is stored or sent, so a refused call changes nothing. Both
  // bounds are allowed values.
  for (uint32_t i = 0; i < items; ++i) {
    if (values[i] < c->minimum || values[i] > c->maximum)
      return kMmInvalidParam;
  }
  if (const MixerControlBinding* b = FindBinding(mixerId, controlId)) {
    const std::function<bool(int64_t)> write = b->write;
    lock.unlock();
    // A bound control has one item, so only the first value goes out. The model's own value is not
    // updated, and reads go to the device as well.
    return write && write(values[0]) ? kMmOk : kMmError;
  }
  std::copy(values, values + items, c->values.begin());
  return kMmOk;
}

// Opening reserves nothing: a mixer can have several handles at once, and the other calls take the
// mixer's identifier instead of a handle.
MmResult mixerOpen(MixerHandle* handle, uint32_t mixerId) {
  std::lock_guard<std::mutex> lock(MixerMutex());
  if (handle == nullptr)
    return kMmInvalidParam;
  if (mixerId >= MixerState().mixers.size())
    return kMmBadDeviceId;
  *handle = g_next_mixer_handle++;
  OpenMixers().emplace_back(*handle, mixerId);
  return kMmOk;
}

MmResult mixerClose(MixerHandle handle) {
  std::lock_guard<std::mutex> lock(MixerMutex());
  auto& open = OpenMixers();
  auto it = std::find_if(open.begin(), open.end(),
                         [&](const auto& p) { return p.first == handle; });
  if (it == open.end())
    return kMmInvalidHandle;
  open.erase(it);
  return kMmOk;
}

MmResult mixerGetIdOfWaveDevice(bool output, uint32_t index,
                                uint32_t* mixerId) {
  std::lock_guard<std::mutex> lock(MixerMutex());
  const std::vector<int32_t>& map =
      output ? MixerState().waveOutMixer : MixerState().waveInMixer;
  // An index past the map and an entry of -1 both mean no mixer, and |*mixerId| is then left
  // untouched.
  if (index >= map.size() || map[index] < 0)
    return kMmNoDriver;
  *mixerId = static_cast<uint32_t>(map[index]);
  return kMmOk;
}

uint32_t MixerSampleGainQ16(bool output, uint32_t index) {
  std::lock_guard<std::mutex> lock(MixerMutex());
  const std::vector<int32_t>& map =
      output ? MixerState().waveOutMixer : MixerState().waveInMixer;
  if (index >= map.size() || map[index] < 0)
    return 65536;
  const uint32_t mixerId = static_cast<uint32_t>(map[index]);
  MixerModel& mixer = MixerState().mixers[mixerId];
  // Starts at 65536, which is a scale of 1. It needs 64 bits: after one boost, 655360 times a
  // volume of 65535 no longer fits in 32.
  uint64_t gain = 65536;
  auto apply = [&](const MixerLineModel& line) {
    for (const MixerControlModel& c : line.controls) {
      if (FindBinding(mixerId, c.id) != nullptr)
        continue;  // the device applies it
      // The volume counts from the control's minimum: at 32768 in 0..65535 the gain goes from
      // 65536 to 32768. An empty range is skipped, which also avoids dividing by zero. A set mute
      // makes the gain 0, and it stays 0 because the other steps only multiply. Boosts count for
      // input devices alone; ten times the amplitude is +20 dB.
      if (c.type == kCtlVolume && c.maximum > c.minimum)
        gain = gain * static_cast<uint64_t>(c.values[0] - c.minimum) /
               static_cast<uint64_t>(c.maximum - c.minimum);
      else if (c.type == kCtlMute && c.values[0] != 0)
        gain = 0;
      else if (!output && (c.type == kCtlOnOff || c.type == kCtlLoudness) &&
               c.values[0] != 0)
        gain *= 10;
    }
  };
  for (const MixerLineModel& dst : mixer.destinations) {
    const bool match =
        output ? (dst.componentType == kDstSpeakers ||
                  dst.componentType == kDstHeadphones)
               : dst.componentType == kDstWaveIn;
    // A disconnected line does not end the search: with the speakers disconnected, headphones
    // further down the list can still match.
    if (!match || (dst.status & kLineDisconnected) != 0)
      continue;
    apply(dst);
    // For input, the microphone sources under the destination add their controls on top of the
    // destination's own.
    if (!output) {
      for (const MixerLineModel& src : dst.sources)
        if (src.componentType == kSrcMicrophone)
          apply(src);
    }
    // Only the first connected match counts. Without one the gain stays 65536.
    break;
  }
  // Boosts multiply up: five of them at full volume give 6553600000, which is cut to the largest
  // 32-bit value instead of wrapping.
  return static_cast<uint32_t>(std::min<uint64_t>(gain, 0xFFFFFFFFu));
}

}  // namespace platform
