/*
 * Models the wave devices of a machine in one process-wide state guarded by a mutex, and keeps the
 * list of streams opened on them. The output and input functions differ only in a flag they pass
 * to shared helpers. Opening settles the device, checks the format and records a handle; closing
 * and the ID queries search that list, and the mixer queries first turn the handle into a device
 * index. No samples pass through here.
 */
#include "platform/waveapi.h"

#include <mutex>

namespace platform {

namespace {

struct WaveOpenStream {
  WaveHandle handle;
  bool output;
  uint32_t device;
};

struct WaveState {
  std::mutex mutex;
  WaveSystem system;
  std::vector<WaveOpenStream> open;
  WaveHandle next = 0x2000;
};

// Built once, on the first call, which C++ makes thread-safe for a local static. The state is
// never deleted, so it stays usable while other statics are destroyed at exit.
WaveState& Wave() {
  static WaveState* state = [] {
    auto* s = new WaveState();
    s->system.outputs.push_back({"Virtual Speakers", 1, 1, 1, 0xC000, 2, 0xC, ""});
    s->system.inputs.push_back({"Virtual Microphone", 1, 2, 1, 0xC000, 2, 0, ""});
    return s;
  }();
  return *state;
}

MmResult WaveOpenOn(bool output, WaveHandle* handle, uint32_t device,
                    const WaveFormat& format, uint32_t flags) {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  const std::vector<WaveDeviceModel>& devices =
      output ? w.system.outputs : w.system.inputs;
  if (devices.empty())
    return kMmNoDriver;
  // The mapper is replaced by a real index here, so the stream record and the ID queries give the
  // device behind it and not kWaveMapper.
  if (device == kWaveMapper) {
    if ((flags & kWaveMappedDefaultComm) != 0) {
      const int32_t comm =
          output ? w.system.defaultCommOutput : w.system.defaultCommInput;
      // The sign is tested first, since -1 cast to size_t would be a huge index.
      if (comm < 0 || static_cast<size_t>(comm) >= devices.size())
        return kMmNotSupported;
      device = static_cast<uint32_t>(comm);
    } else {
      device = 0;
    }
  } else if (device >= devices.size()) {
    return kMmBadDeviceId;
  }
  // The derived fields must agree with the others: stereo at 48000 Hz needs blockAlign 4 and
  // avgBytesPerSec 192000.
  if (format.formatTag != kWaveFormatPcm || format.bitsPerSample != 16 ||
      format.channels < 1 || format.channels > devices[device].channels ||
      format.blockAlign != format.channels * 2 ||
      format.avgBytesPerSec != format.samplesPerSec * format.blockAlign)
    return kMmBadFormat;
  // A query ends before the handle is looked at, so it may pass a null handle and leaves no stream
  // behind.
  if ((flags & kWaveFormatQuery) != 0)
    return kMmOk;
  if (handle == nullptr)
    return kMmInvalidParam;
  *handle = w.next++;
  w.open.push_back({*handle, output, device});
  return kMmOk;
}

MmResult WaveCloseOf(bool output, WaveHandle handle) {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (auto it = w.open.begin(); it != w.open.end(); ++it) {
    // Both directions draw handles from one counter, so the direction is compared too: an input
    // handle given to waveOutClose is invalid.
    if (it->handle == handle && it->output == output) {
      w.open.erase(it);
      return kMmOk;
    }
  }
  return kMmInvalidHandle;
}

MmResult WaveDeviceOf(bool output, WaveHandle handle, uint32_t* device) {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (const WaveOpenStream& s : w.open) {
    if (s.handle == handle && s.output == output) {
      *device = s.device;
      return kMmOk;
    }
  }
  return kMmInvalidHandle;
}

}  // namespace

void SetWaveSystem(const WaveSystem& system) {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  // Only the devices are replaced; streams already open keep the index they were recorded with.
  w.system = system;
}

WaveSystem CurrentWaveSystem() {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  // The copy is made under the lock, so callers can read it without holding one.
  return w.system;
}

uint32_t waveOutGetNumDevs() {
  return static_cast<uint32_t>(CurrentWaveSystem().outputs.size());
}
uint32_t waveInGetNumDevs() {
  return static_cast<uint32_t>(CurrentWaveSystem().inputs.size());
}

MmResult waveOutOpen(WaveHandle* handle, uint32_t device,
                     const WaveFormat& format, uint32_t flags) {
  return WaveOpenOn(true, handle, device, format, flags);
}
MmResult waveInOpen(WaveHandle* handle, uint32_t device,
                    const WaveFormat& format, uint32_t flags) {
  return WaveOpenOn(false, handle, device, format, flags);
}
MmResult waveOutClose(WaveHandle handle) { return WaveCloseOf(true, handle); }
MmResult waveInClose(WaveHandle handle) { return WaveCloseOf(false, handle); }
MmResult waveOutGetID(WaveHandle handle, uint32_t* device) {
  return WaveDeviceOf(true, handle, device);
}
MmResult waveInGetID(WaveHandle handle, uint32_t* device) {
  return WaveDeviceOf(false, handle, device);
}

MmResult mixerGetIdOfWaveOut(WaveHandle handle, uint32_t* mixerId) {
  uint32_t device = 0;
  const MmResult r = WaveDeviceOf(true, handle, &device);
  // WaveDeviceOf has released the mutex by now, so the mixer is called without it.
  return r != kMmOk ? r : mixerGetIdOfWaveDevice(true, device, mixerId);
}
MmResult mixerGetIdOfWaveIn(WaveHandle handle, uint32_t* mixerId) {
  uint32_t device = 0;
  const MmResult r = WaveDeviceOf(false, handle, &device);
  return r != kMmOk ? r : mixerGetIdOfWaveDevice(false, device, mixerId);
}

}  // namespace platform
