// Waveform-audio devices of the machine as the wave audio backend sees
// them: output and input devices with capabilities, the wave mapper (which
// stands for the default device, or with kWaveMappedDefaultComm for the
// default communication device), and stream handles on them.
#ifndef PLATFORM_WAVEAPI_H_
#define PLATFORM_WAVEAPI_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mixerapi.h"

namespace platform {

constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;
// Open flags.
constexpr uint32_t kWaveFormatQuery = 0x1;
constexpr uint32_t kWaveMappedDefaultComm = 0x10;
constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
  uint16_t formatTag = kWaveFormatPcm;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

struct WaveDeviceModel {
  std::string name;
  uint16_t manufacturerId = 0;
  uint16_t productId = 0;
  uint32_t driverVersion = 0;
  uint32_t formats = 0x8000 | 0x4000;
  uint16_t channels = 2;
  uint32_t support = 0;  // 0x4 volume, 0x8 separate left/right volume
  std::string instanceId;  // empty: the driver answers no identifier
};

struct WaveSystem {
  std::vector<WaveDeviceModel> outputs;
  std::vector<WaveDeviceModel> inputs;
  // Index the mapper takes for the default communication device; -1 when
  // the mapper knows none.
  int32_t defaultCommOutput = 0;
  int32_t defaultCommInput = 0;
};
void SetWaveSystem(const WaveSystem& system);
WaveSystem CurrentWaveSystem();

using WaveHandle = uintptr_t;  // 0 is no stream

uint32_t waveOutGetNumDevs();
uint32_t waveInGetNumDevs();
// Opens (or with kWaveFormatQuery only checks) |format| on device |device|
// or the mapper. The format must be 16-bit PCM with 1 or 2 channels.
MmResult waveOutOpen(WaveHandle* handle, uint32_t device,
                     const WaveFormat& format, uint32_t flags);
MmResult waveInOpen(WaveHandle* handle, uint32_t device,
                    const WaveFormat& format, uint32_t flags);
MmResult waveOutClose(WaveHandle handle);
MmResult waveInClose(WaveHandle handle);
// Device index behind an open stream.
MmResult waveOutGetID(WaveHandle handle, uint32_t* device);
MmResult waveInGetID(WaveHandle handle, uint32_t* device);
// The mixer of the device of an open stream.
MmResult mixerGetIdOfWaveOut(WaveHandle handle, uint32_t* mixerId);
MmResult mixerGetIdOfWaveIn(WaveHandle handle, uint32_t* mixerId);

}  // namespace platform

#endif  // PLATFORM_WAVEAPI_H_
