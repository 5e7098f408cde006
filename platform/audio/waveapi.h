// Waveform-audio devices of the machine as the wave audio backend sees
// them: output and input devices with capabilities, the wave mapper (which
// stands for the default device, or with kWaveMappedDefaultComm for the
// default communication device), and stream handles on them.
#ifndef PLATFORM_AUDIO_WAVEAPI_H_
#define PLATFORM_AUDIO_WAVEAPI_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/mixerapi.h"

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

class SoundServer;
// Puts the devices and mixers of |server| (not owned) in place of the wave
// system and the mixer system; null forgets the server. While a server is
// set, streams open on its devices (named by their instance ids). The
// machine's wave system is the chosen sound server's when one was chosen
// (audiodevicechoice.h).
void SetWaveSoundServer(SoundServer* server);
// Brings the wave system and mixers in line with the server's devices now.
void SyncWaveSoundServer();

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

// --- Capabilities and driver messages ----------------------------------

struct WaveCaps {
  uint16_t manufacturerId;
  uint16_t productId;
  uint32_t driverVersion;
  std::string productName;
  uint32_t formats;
  uint16_t channels;
  uint32_t support;  // outputs only
};
constexpr uint32_t kWaveFormat48Stereo16 = 0x8000;
constexpr uint32_t kWaveFormat48Mono16 = 0x4000;
constexpr uint32_t kWaveCapsVolume = 0x4;
constexpr uint32_t kWaveCapsLrVolume = 0x8;

// |device| is an index or a handle of an open stream.
MmResult waveOutGetDevCaps(uintptr_t device, WaveCaps* caps);
MmResult waveInGetDevCaps(uintptr_t device, WaveCaps* caps);

// Driver messages: the size in bytes (terminator included) of the
// function-instance identifier, and the identifier itself into |buffer|.
constexpr uint32_t kDrvQueryFunctionInstanceId = 0x811;
constexpr uint32_t kDrvQueryFunctionInstanceIdSize = 0x812;
MmResult waveOutMessage(uint32_t device, uint32_t message, uintptr_t param1,
                        uintptr_t param2);
MmResult waveInMessage(uint32_t device, uint32_t message, uintptr_t param1,
                       uintptr_t param2);

// --- Streams -------------------------------------------------------------
//
// An open stream runs on the virtual audio endpoint of its device (wave
// output i is the i-th render endpoint of the shared engine, input i the
// i-th capture endpoint), or on the sound server's device, at the stream's
// format. Output headers written are played in order; input
// headers added are filled in order once the stream is started. Samples
// pass through the mixer gain of the device (MixerSampleGainQ16).

constexpr uint32_t kWhdrDone = 0x1;
constexpr uint32_t kWhdrPrepared = 0x2;
constexpr uint32_t kWhdrInQueue = 0x10;

struct WaveHeader {
  char* data = nullptr;
  uint32_t bufferLength = 0;
  uint32_t bytesRecorded = 0;
  uint32_t flags = 0;
  uint32_t loops = 0;
};

// A queued header's flags and an input header's bytesRecorded change on the
// stream's own thread (kWhdrDone as it is played or filled) while the
// application may poll them: a poll reads them through these. Once either
// shows the header done, its data is the application's again.
inline uint32_t WaveHeaderFlags(const WaveHeader& header) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(header.flags))
      .load(std::memory_order_acquire);
}
inline uint32_t WaveHeaderBytesRecorded(const WaveHeader& header) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(header.bytesRecorded))
      .load(std::memory_order_acquire);
}

MmResult waveOutPrepareHeader(WaveHandle handle, WaveHeader* header);
MmResult waveOutUnprepareHeader(WaveHandle handle, WaveHeader* header);
MmResult waveOutWrite(WaveHandle handle, WaveHeader* header);
// Returns every queued header as done.
MmResult waveOutReset(WaveHandle handle);
// Sample frames played since the stream opened (through the counter
// width, start and drift of the test hooks).
MmResult waveOutGetPosition(WaveHandle handle, uint32_t* samples);
// |device| an index or a handle; left in the low 16 bits, right above.
MmResult waveOutSetVolume(uintptr_t device, uint32_t volume);
MmResult waveOutGetVolume(uintptr_t device, uint32_t* volume);

MmResult waveInPrepareHeader(WaveHandle handle, WaveHeader* header);
MmResult waveInUnprepareHeader(WaveHandle handle, WaveHeader* header);
MmResult waveInAddBuffer(WaveHandle handle, WaveHeader* header);
MmResult waveInStart(WaveHandle handle);
MmResult waveInStop(WaveHandle handle);
MmResult waveInReset(WaveHandle handle);
MmResult waveInGetPosition(WaveHandle handle, uint32_t* samples);

// Test hooks of the streams opened from now on (or, for the failure
// counts, from now on on all streams).
struct WaveTestHooks {
  uint32_t counterBits = 32;   // width of the position counters
  uint32_t counterStart = 0;   // value of a new stream's position counter
  int32_t driftPerTick = 0;    // frames the position gains per tick
  uint32_t partialBytes = 0;   // the next input buffer ends after this many
  uint32_t failWrites = 0;     // waveOutWrite calls that fail next
  uint32_t failAddBuffers = 0; // waveInAddBuffer calls that fail next
  uint32_t failPositions = 0;  // position queries that fail next
};
void SetWaveTestHooks(const WaveTestHooks& hooks);
WaveTestHooks CurrentWaveTestHooks();

}  // namespace platform

#endif  // PLATFORM_AUDIO_WAVEAPI_H_
