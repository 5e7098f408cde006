/*
 * Implements a wave input and output API over either a sound server's streams or a shared virtual
 * audio engine. Opening a device creates a WaveStreamState, and the stream's tick callback then
 * moves data between the application's queued headers and the stream's ring, marking headers done
 * as it goes. Preparing, queuing, resetting and closing work on the same state from the
 * application's threads. Each stream has a mutex for its queues and counters, while the wave mutex
 * guards the device list, open handles, test hooks and volumes. The input tick takes the wave
 * mutex while it holds a stream's mutex, so a stream's mutex must not be taken while the wave
 * mutex is held.
 */
#include "platform/audio/waveapi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/fixturejson.h"
#include "platform/audio/audiodevicechoice.h"
#include "platform/audio/soundserver.h"
#include "platform/audio/soundserverstream.h"
#include "platform/audio/soundserverwave.h"
#include "platform/audio/virtualaudio.h"
#include "platform/audio/virtualaudiofixture.h"
#include "platform/audio/wavefixture.h"

namespace platform {

namespace {

// Every change of a header's flags: the application polls them from its own
// thread (WaveHeaderFlags).
void WaveSetFlags(WaveHeader* header, uint32_t flags) {
  // The release order lets a thread that reads the done flag with acquire order also see the data
  // and byte count written before it. The count therefore has to be stored before the flag.
  std::atomic_ref<uint32_t>(header->flags).store(flags, std::memory_order_release);
}

// The same for an input header's count (WaveHeaderBytesRecorded), written
// once its data is in place.
void WaveSetBytesRecorded(WaveHeader* header, uint32_t bytes) {
  std::atomic_ref<uint32_t>(header->bytesRecorded).store(bytes, std::memory_order_release);
}

// One open wave stream on its virtual endpoint.
struct WaveStreamState {
  // Held by the tick callback and by the calls that touch the queues, offsets or counters below.
  std::mutex mutex;
  WaveHandle handle = 0;
  bool output = true;
  uint32_t device = 0;
  WaveFormat format;
  // May differ from format.channels on a virtual endpoint; the tick then converts between mono and
  // stereo.
  uint16_t endpointChannels = 2;
  std::unique_ptr<AudioEndpointStream> stream;
  // The headers belong to the application and have to stay valid until they are marked done.
  std::deque<WaveHeader*> queue;
  // Output: headers whose data is all in the endpoint's ring, with the count
  // of frames fed when their last frame went in; they are done once the
  // endpoint has played that far.
  std::deque<std::pair<WaveHeader*, uint64_t>> draining;
  // Total frames the stream has accepted since it was opened. The marks in |draining| are values
  // of this count.
  uint64_t fedFrames = 0;
  uint32_t offset = 0;  // bytes of the front header moved so far
  uint32_t inputEnd = 0;  // bytes the front input header takes (0: unset)
  uint64_t ticks = 0;
  // Counter of the position queries.
  uint32_t counterBits = 32;
  uint32_t counterStart = 0;
  // Frames added to the reported position per tick, to imitate a counter that runs fast or, when
  // negative, slow.
  int32_t driftPerTick = 0;
};

struct WaveState {
  std::mutex mutex;
  WaveSystem system;
  std::map<WaveHandle, std::shared_ptr<WaveStreamState>> open;
  // Handles start well above small device numbers, as some calls accept either one in the same
  // argument.
  WaveHandle next = 0x2000;
  WaveTestHooks hooks;
  // Row 0 holds the output devices, 64 at most.
  uint32_t volumes[2][64] = {};
  // Null when streams come from the virtual engine.
  SoundServer* server = nullptr;
};

// The server's mixers in place of the mixer system.
void SetServerMixers(SoundServer* server) {
  std::vector<MixerControlBinding> bindings;
  const MixerSystem mixers = MixerSystemOfSoundServer(server, &bindings);
  std::string why;
  if (!SetMixerSystem(mixers, &why, std::move(bindings)))
    SoundServerLog("its mixers are refused: " + why);
}

// The machine's wave devices: the sound server's when it was chosen (with
// its mixers), else one per endpoint of the shared engine, or what the
// fixture named by $VESK_AUDIO_FIXTURE describes (with its mixers).
WaveSystem WaveSystemOfTheMachine() {
  WaveSystem system;
  // A chosen server settles the device list alone; neither the virtual endpoints nor the fixture
  // is consulted.
  if (SoundServer* server = ChosenSoundServer()) {
    SetServerMixers(server);
    return WaveSystemOfSoundServer(server);
  }
  VirtualAudioEngine* engine = SharedVirtualAudioEngine();
  for (int side = 0; side < 2; ++side) {
    for (const VirtualEndpointConfig& e : engine->Endpoints(
             side == 0 ? AudioFlow::kRender : AudioFlow::kCapture)) {
      WaveDeviceModel d;
      d.name = e.name;
      d.channels = e.channels;
      // Volume support belongs to outputs; inputs report none.
      d.support = side == 0 ? kWaveCapsVolume | kWaveCapsLrVolume : 0;
      (side == 0 ? system.outputs : system.inputs).push_back(d);
    }
  }
  const char* fixture = getenv("VESK_AUDIO_FIXTURE");
  if (fixture == nullptr || fixture[0] == '\0')
    return system;
  std::string text, why;
  MixerSystem mixers;
  // The steps stop at the first failure, whose reason is then logged. The function still returns a
  // system, so a bad fixture does not keep the program from running.
  if (!FixtureReadFile(fixture, &text, &why) ||
      !ParseWaveFixture(text, fixture, &system, &mixers, &why) ||
      !SetMixerSystem(mixers, &why)) {
    VirtualAudioLog(why);
  }
  return system;
}

// The state is made on first use, by one thread even if several arrive together, and is never
// destroyed, so late calls at exit still find it. Nothing run by the initializer may call Wave()
// again, since it would re-enter an unfinished static.
WaveState& Wave() {
  static WaveState* state = [] {
    auto* s = new WaveState();
    s->server = ChosenSoundServer();
    s->system = WaveSystemOfTheMachine();
    // Volumes start with both 16-bit halves at their maximum.
    for (auto& side : s->volumes)
      std::fill(std::begin(side), std::end(side), 0xFFFFFFFFu);
    return s;
  }();
  return *state;
}

// A handle of the other direction counts as unknown. The shared pointer keeps the state alive for
// the caller even if another thread closes the handle meanwhile.
std::shared_ptr<WaveStreamState> WaveFind(bool output, WaveHandle handle) {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  auto it = w.open.find(handle);
  if (it == w.open.end() || it->second->output != output)
    return nullptr;
  return it->second;
}

// Takes one failure of |count| when one is pending.
bool WaveTakeFailure(uint32_t WaveTestHooks::*count) {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  if (w.hooks.*count == 0)
    return false;
  --(w.hooks.*count);
  return true;
}

// |gainQ16| has 65536 for unity: 1000 at 32768 gives 500. The product is formed in 64 bits, and
// the result is clamped, so 30000 at 131072 gives 32767 where 60000 would wrap.
int16_t WaveScale(int32_t sample, uint32_t gainQ16) {
  const int64_t v = (static_cast<int64_t>(sample) * gainQ16) >> 16;
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// |frames| of the header's layout into the endpoint's, scaled by |gain|.
void WaveConvertOutput(const WaveStreamState& s, const int16_t* in,
                       uint32_t frames, uint32_t gain, int16_t* block) {
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t c = 0; c < s.endpointChannels; ++c) {
      // When the header has fewer channels than the endpoint, its last one is repeated: a mono
      // sample goes to both sides. WaveOpenOn refuses zero channels, so the subtraction cannot
      // wrap.
      const uint32_t from = std::min<uint32_t>(c, s.format.channels - 1u);
      block[f * s.endpointChannels + c] =
          WaveScale(in[f * s.format.channels + from], gain);
    }
  }
}

// Output tick: returns the headers the endpoint has played to their end and
// moves queued header data into the endpoint's ring. A header stays in the
// queue while its data waits in the ring, as the driver still holds it.
void WaveFeedOutput(WaveStreamState& s) {
  // The position also advances through underruns, when no header data was played. At position 960
  // with 160 underrun frames, 800 frames were played, and a header whose mark is 800 is done.
  const uint64_t played = s.stream->position() - s.stream->underrun_frames();
  while (!s.draining.empty() && s.draining.front().second <= played) {
    WaveHeader* done = s.draining.front().first;
    WaveSetFlags(done, (done->flags & ~kWhdrInQueue) | kWhdrDone);
    s.draining.pop_front();
  }
  const uint32_t gain = MixerSampleGainQ16(true, s.device);
  const uint32_t frameBytes = s.format.channels * 2u;
  // Room for 480 stereo frames, which is why one pass moves no more than 480.
  int16_t block[2 * 480];
  while (!s.queue.empty()) {
    const uint32_t room = s.stream->ring_frames() - s.stream->Queued();
    if (room == 0)
      break;
    WaveHeader* h = s.queue.front();
    // Whole frames left in the header. WaveQueue accepts only lengths that are a multiple of the
    // frame size, so no bytes remain over.
    const uint32_t left = (h->bufferLength - s.offset) / frameBytes;
    const uint32_t frames = std::min({room, left, 480u});
    const int16_t* in = reinterpret_cast<const int16_t*>(h->data + s.offset);
    uint32_t taken;
    if (gain == 65536 && s.format.channels == s.endpointChannels) {
      taken = s.stream->Write(in, frames);  // unity gain, same layout
    } else {
      WaveConvertOutput(s, in, frames, gain, block);
      taken = s.stream->Write(block, frames);
    }
    // What the stream did not take waits in the header for the next tick:
    // counted as fed, it would never be played, and the header never done.
    if (taken == 0)
      break;
    s.offset += taken * frameBytes;
    s.fedFrames += taken;
    // The last frame is in the ring but not yet played, so the header moves to |draining| with the
    // current total as its mark. |offset| returns to 0 for the next header.
    if (taken == left) {
      s.draining.emplace_back(h, s.fedFrames);
      s.queue.pop_front();
      s.offset = 0;
    }
  }
}

// Input tick: fills the queued headers from the endpoint's ring.
void WaveFillInput(WaveStreamState& s) {
  const uint32_t gain = MixerSampleGainQ16(false, s.device);
  const uint32_t frameBytes = s.format.channels * 2u;
  int16_t block[2 * 480];
  while (!s.queue.empty() && s.stream->Queued() > 0) {
    WaveHeader* h = s.queue.front();
    // The end is chosen once per header, when its first data arrives. Zero can mean unset because
    // a real end is at least one frame.
    if (s.inputEnd == 0) {
      s.inputEnd = h->bufferLength;
      WaveState& w = Wave();
      std::lock_guard<std::mutex> lock(w.mutex);
      if (w.hooks.partialBytes != 0) {
        // A test can have one header returned early. The size is rounded down to whole frames and
        // kept between one frame and the full buffer: 1001 bytes of mono become 1000. The hook is
        // cleared, so later headers fill normally.
        s.inputEnd = std::clamp(w.hooks.partialBytes / frameBytes * frameBytes,
                                frameBytes, h->bufferLength);
        w.hooks.partialBytes = 0;
      }
    }
    const uint32_t want = std::min((s.inputEnd - s.offset) / frameBytes, 480u);
    const uint32_t frames = s.stream->Read(block, want);
    int16_t* out = reinterpret_cast<int16_t*>(h->data + s.offset);
    if (gain == 65536 && s.format.channels == s.endpointChannels) {
      memcpy(out, block, frames * frameBytes);
    } else {
      for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < s.format.channels; ++c) {
          // Averaging two 16-bit samples in int cannot overflow: 32767 twice sums to 65534 before
          // it is halved.
          int32_t v;
          if (s.format.channels == s.endpointChannels)
            v = block[f * s.endpointChannels + c];
          else if (s.format.channels == 1)  // stereo endpoint to mono
            v = (block[2 * f] + block[2 * f + 1]) / 2;
          else  // mono endpoint to stereo
            v = block[f];
          out[f * s.format.channels + c] = WaveScale(v, gain);
        }
      }
    }
    s.offset += frames * frameBytes;
    // The byte count goes first and the done flag second, as a polling thread may read the count
    // as soon as it sees the flag.
    if (s.offset >= s.inputEnd) {
      WaveSetBytesRecorded(h, s.offset);
      WaveSetFlags(h, (h->flags & ~kWhdrInQueue) | kWhdrDone);
      s.queue.pop_front();
      s.offset = 0;
      s.inputEnd = 0;
    }
    // A short read means the ring has run dry. A partly filled header stays in front and |offset|
    // remembers where the next tick goes on.
    if (frames < want)
      break;
  }
}

MmResult WaveStartStream(const std::shared_ptr<WaveStreamState>& s,
                         WaveHandle* handle);

// Checks the request against the device list under the wave mutex and copies what it needs, then
// opens the stream with the mutex released.
MmResult WaveOpenOn(bool output, WaveHandle* handle, uint32_t device,
                    const WaveFormat& format, uint32_t flags) {
  WaveState& w = Wave();
  WaveTestHooks hooks;
  std::string serverDevice;
  SoundServer* server = nullptr;
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    const std::vector<WaveDeviceModel>& devices =
        output ? w.system.outputs : w.system.inputs;
    if (devices.empty())
      return kMmNoDriver;
    if (device == kWaveMapper) {
      // The mapper normally means device 0. With the communications flag it means the configured
      // default, and a negative or outdated index is refused.
      if ((flags & kWaveMappedDefaultComm) != 0) {
        const int32_t comm =
            output ? w.system.defaultCommOutput : w.system.defaultCommInput;
        if (comm < 0 || static_cast<size_t>(comm) >= devices.size())
          return kMmNotSupported;
        device = static_cast<uint32_t>(comm);
      } else {
        device = 0;
      }
    } else if (device >= devices.size()) {
      return kMmBadDeviceId;
    }
    if (format.formatTag != kWaveFormatPcm || format.bitsPerSample != 16 ||
        format.channels < 1 || format.channels > devices[device].channels ||
        format.blockAlign != format.channels * 2 ||
        format.avgBytesPerSec != format.samplesPerSec * format.blockAlign)
      return kMmBadFormat;
    // A query ends before the handle is looked at, so it may pass a null |handle|.
    if ((flags & kWaveFormatQuery) != 0)
      return kMmOk;
    if (handle == nullptr)
      return kMmInvalidParam;
    hooks = w.hooks;
    server = w.server;
    if (server != nullptr)
      serverDevice = devices[device].instanceId;
  }
  auto s = std::make_shared<WaveStreamState>();
  s->output = output;
  s->device = device;
  s->format = format;
  // Kept in 16 to 32, the widths WavePositionOf can mask to.
  s->counterBits = std::clamp<uint32_t>(hooks.counterBits, 16, 32);
  s->counterStart = hooks.counterStart;
  s->driftPerTick = hooks.driftPerTick;
  if (server != nullptr) {
    // The server takes the stream's format.
    s->endpointChannels = format.channels;
    // An output ring holds a fiftieth of a second, 320 frames at 16000, to keep the delay short.
    // An input ring holds a full second, so audio survives while the application has no buffer
    // queued.
    s->stream = server->OpenStream(
        output ? AudioFlow::kRender : AudioFlow::kCapture, serverDevice,
        format.samplesPerSec, format.channels,
        output ? format.samplesPerSec / 50 : format.samplesPerSec, nullptr);
    // A server that is still connected has refused the format; otherwise there is nothing to open.
    if (!s->stream)
      return server->connected() ? kMmBadFormat : kMmNoDriver;
    return WaveStartStream(s, handle);
  }
  VirtualAudioEngine* engine = SharedVirtualAudioEngine();
  // The device number is used as an index into the engine's endpoints of that direction. The
  // device list can be replaced and may then be longer, hence the check.
  const std::vector<VirtualEndpointConfig> endpoints =
      engine->Endpoints(output ? AudioFlow::kRender : AudioFlow::kCapture);
  if (device >= endpoints.size())
    return kMmNoDriver;
  const VirtualEndpointConfig& endpoint = endpoints[device];
  // Samples are never resampled here, so the rates have to be equal.
  if (endpoint.rate != format.samplesPerSec)
    return kMmBadFormat;
  s->endpointChannels = endpoint.channels;
  // Output: one period ahead of the endpoint; input: up to a second kept
  // while no buffer is queued.
  s->stream = engine->OpenStream(
      endpoint.id, output ? endpoint.PeriodFrames() : endpoint.rate);
  if (!s->stream)
    return kMmAllocated;
  return WaveStartStream(s, handle);
}

// Hands |s| its tick and a handle.
MmResult WaveStartStream(const std::shared_ptr<WaveStreamState>& s,
                         WaveHandle* handle) {
  WaveState& w = Wave();
  const bool output = s->output;
  WaveStreamState* raw = s.get();
  // The callback keeps a raw pointer because the state owns the stream; a shared pointer would
  // form a cycle that never frees. It stays valid because WaveCloseOf removes the callback before
  // letting go of the state.
  s->stream->SetTickCallback([raw] {
    std::lock_guard<std::mutex> lock(raw->mutex);
    ++raw->ticks;
    if (raw->output)
      WaveFeedOutput(*raw);
    else
      WaveFillInput(*raw);
  });
  // Output runs from the moment it is opened, while input waits for waveInStart.
  if (output)
    s->stream->Start();
  // The handle is published last, so no other thread can find a stream that is not yet set up.
  std::lock_guard<std::mutex> lock(w.mutex);
  s->handle = w.next++;
  *handle = s->handle;
  w.open[s->handle] = s;
  return kMmOk;
}

MmResult WaveCloseOf(bool output, WaveHandle handle) {
  std::shared_ptr<WaveStreamState> s = WaveFind(output, handle);
  if (!s)
    return kMmInvalidHandle;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    // Headers still waiting or still playing keep the stream open. The application resets it or
    // waits for them first.
    if (!s->queue.empty() || !s->draining.empty())
      return kMmStillPlaying;
  }
  {
    WaveState& w = Wave();
    std::lock_guard<std::mutex> lock(w.mutex);
    // Removed before the stream is torn down, so new calls with this handle find nothing.
    w.open.erase(handle);
  }
  // Outside every lock: waits for a running tick callback.
  s->stream->SetTickCallback(nullptr);
  s->stream->Stop();
  s->stream.reset();
  return kMmOk;
}

MmResult WaveDeviceOf(bool output, WaveHandle handle, uint32_t* device) {
  std::shared_ptr<WaveStreamState> s = WaveFind(output, handle);
  if (!s)
    return kMmInvalidHandle;
  *device = s->device;
  return kMmOk;
}

MmResult WaveCapsOf(bool output, uintptr_t device, WaveCaps* caps) {
  // |device| may also be an open handle of this direction, which is looked up first. WaveFind
  // takes the wave mutex itself, so this has to come before the lock below.
  if (std::shared_ptr<WaveStreamState> s = WaveFind(output, device))
    device = s->device;
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  const std::vector<WaveDeviceModel>& devices =
      output ? w.system.outputs : w.system.inputs;
  if (device >= devices.size())
    return kMmBadDeviceId;
  if (caps == nullptr)
    return kMmInvalidParam;
  const WaveDeviceModel& d = devices[device];
  *caps = {d.manufacturerId, d.productId, d.driverVersion, d.name,
           d.formats,        d.channels,  output ? d.support : 0};
  return kMmOk;
}

// Answers two messages about the device's instance id: an application asks for the size, then
// passes a buffer of at least that size. Devices without an id support neither.
MmResult WaveMessageOf(bool output, uint32_t device, uint32_t message,
                       uintptr_t param1, uintptr_t param2) {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  const std::vector<WaveDeviceModel>& devices =
      output ? w.system.outputs : w.system.inputs;
  if (device >= devices.size())
    return kMmBadDeviceId;
  const std::string& id = devices[device].instanceId;
  if (id.empty())
    return kMmNotSupported;
  if (message == kDrvQueryFunctionInstanceIdSize) {
    if (param1 == 0)
      return kMmInvalidParam;
    *reinterpret_cast<uint32_t*>(param1) =
        static_cast<uint32_t>(id.size() + 1);
    return kMmOk;
  }
  if (message == kDrvQueryFunctionInstanceId) {
    if (param1 == 0 || param2 < id.size() + 1)
      return kMmInvalidParam;
    memcpy(reinterpret_cast<char*>(param1), id.c_str(), id.size() + 1);
    return kMmOk;
  }
  return kMmNotSupported;
}

MmResult WavePrepare(bool output, WaveHandle handle, WaveHeader* header,
                     bool prepare) {
  std::shared_ptr<WaveStreamState> s = WaveFind(output, handle);
  if (!s)
    return kMmInvalidHandle;
  if (header == nullptr || header->data == nullptr)
    return kMmInvalidParam;
  std::lock_guard<std::mutex> lock(s->mutex);
  // Unpreparing a header the stream still holds is refused, since the tick would go on using its
  // data.
  if (!prepare && (header->flags & kWhdrInQueue) != 0)
    return kMmStillPlaying;
  WaveSetFlags(header, prepare ? (header->flags | kWhdrPrepared)
                               : (header->flags & ~kWhdrPrepared));
  return kMmOk;
}

MmResult WaveQueue(bool output, WaveHandle handle, WaveHeader* header) {
  std::shared_ptr<WaveStreamState> s = WaveFind(output, handle);
  if (!s)
    return kMmInvalidHandle;
  if (header == nullptr)
    return kMmInvalidParam;
  // An injected failure is taken before the header is changed, so the application can queue the
  // same header again.
  if (WaveTakeFailure(output ? &WaveTestHooks::failWrites
                             : &WaveTestHooks::failAddBuffers))
    return kMmError;
  std::lock_guard<std::mutex> lock(s->mutex);
  if ((header->flags & kWhdrPrepared) == 0)
    return kMmUnprepared;
  if ((header->flags & kWhdrInQueue) != 0)
    return kMmStillPlaying;
  const uint32_t frameBytes = s->format.channels * 2u;
  // Both ticks count on whole, non-empty buffers. A leftover part of a frame could never be moved,
  // and the header would never finish.
  if (header->bufferLength == 0 || header->bufferLength % frameBytes != 0)
    return kMmInvalidParam;
  // Clearing the done flag lets an application reuse a header without preparing it again.
  WaveSetFlags(header, (header->flags & ~kWhdrDone) | kWhdrInQueue);
  if (!output)
    WaveSetBytesRecorded(header, 0);
  s->queue.push_back(header);
  // Feeding at once puts the data in the ring without waiting for the next tick.
  if (output)
    WaveFeedOutput(*s);
  return kMmOk;
}

// Returns every header to the application at once, marked done, whether it was waiting, partly
// moved or still playing.
MmResult WaveResetOf(bool output, WaveHandle handle) {
  std::shared_ptr<WaveStreamState> s = WaveFind(output, handle);
  if (!s)
    return kMmInvalidHandle;
  // Called before the stream's mutex is taken, because the tick callback takes that mutex too.
  if (!output)
    s->stream->Stop();
  std::lock_guard<std::mutex> lock(s->mutex);
  for (auto& d : s->draining)
    WaveSetFlags(d.first, (d.first->flags & ~kWhdrInQueue) | kWhdrDone);
  s->draining.clear();
  for (WaveHeader* h : s->queue) {
    // Only the front header can be partly filled; it reports what it has, such as 320 of 640
    // bytes. The others keep the 0 that WaveQueue stored.
    if (!output && h == s->queue.front())
      WaveSetBytesRecorded(h, s->offset);
    WaveSetFlags(h, (h->flags & ~kWhdrInQueue) | kWhdrDone);
  }
  s->queue.clear();
  s->offset = 0;
  s->inputEnd = 0;
  return kMmOk;
}

// Reports the frames moved so far as a counter of limited width, with the start value and drift
// that the hooks set at open.
MmResult WavePositionOf(bool output, WaveHandle handle, uint32_t* samples) {
  std::shared_ptr<WaveStreamState> s = WaveFind(output, handle);
  if (!s)
    return kMmInvalidHandle;
  if (samples == nullptr)
    return kMmInvalidParam;
  if (WaveTakeFailure(&WaveTestHooks::failPositions))
    return kMmError;
  std::lock_guard<std::mutex> lock(s->mutex);
  uint64_t moved = s->stream->position();
  if (output)
    moved -= s->stream->underrun_frames();
  const int64_t drift = static_cast<int64_t>(s->ticks) * s->driftPerTick;
  // A negative drift becomes a huge unsigned number, but the sum wraps back to the right value.
  // With 16 bits, a start of 65530 and 10 frames moved, 65540 is masked to 4.
  const uint64_t value = s->counterStart + moved + static_cast<uint64_t>(drift);
  const uint64_t mask =
      s->counterBits >= 32 ? 0xFFFFFFFFull : (1ull << s->counterBits) - 1;
  *samples = static_cast<uint32_t>(value & mask);
  return kMmOk;
}

// |device| resolved by WaveVolumeDevice; called with the wave lock held.
MmResult WaveVolumeOf(uintptr_t device, uint32_t** slot) {
  WaveState& w = Wave();
  // The second limit is the length of a row in |volumes|, which a device list could exceed.
  if (device >= w.system.outputs.size() || device >= 64)
    return kMmBadDeviceId;
  if ((w.system.outputs[device].support & kWaveCapsVolume) == 0)
    return kMmNotSupported;
  *slot = &w.volumes[0][device];
  return kMmOk;
}

// Turns an open output handle into its device number and passes other values through. It takes the
// wave mutex through WaveFind, so callers run it before they lock.
uintptr_t WaveVolumeDevice(uintptr_t device) {
  if (std::shared_ptr<WaveStreamState> s = WaveFind(true, device))
    return s->device;
  return device;
}

}  // namespace

// Replaces the device list only. Streams that are already open keep their own device number,
// format and stream.
void SetWaveSystem(const WaveSystem& system) {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.system = system;
}

void SetWaveSoundServer(SoundServer* server) {
  {
    // This block releases the wave mutex before SyncWaveSoundServer takes it again.
    WaveState& w = Wave();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.server = server;
  }
  SyncWaveSoundServer();
}

void SyncWaveSoundServer() {
  WaveState& w = Wave();
  SoundServer* server;
  {
    // The pointer is copied so that the server is asked for its devices without the wave mutex
    // held; the lock returns just to store the answer. Without a server the current device list
    // stays.
    std::lock_guard<std::mutex> lock(w.mutex);
    server = w.server;
  }
  if (server == nullptr)
    return;
  SetServerMixers(server);
  const WaveSystem system = WaveSystemOfSoundServer(server);
  std::lock_guard<std::mutex> lock(w.mutex);
  w.system = system;
}

// Returns a copy, so the caller can read it without the lock while another thread replaces the
// list.
WaveSystem CurrentWaveSystem() {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.system;
}

// The counter settings reach only streams opened afterwards, as WaveOpenOn copies them. The
// failure counts and the partial size are read at each use and also affect open streams.
void SetWaveTestHooks(const WaveTestHooks& hooks) {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.hooks = hooks;
}

WaveTestHooks CurrentWaveTestHooks() {
  WaveState& w = Wave();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.hooks;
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
  // The handle is first turned into its device number, and an unknown handle's error is returned
  // without asking the mixers.
  return r != kMmOk ? r : mixerGetIdOfWaveDevice(true, device, mixerId);
}
MmResult mixerGetIdOfWaveIn(WaveHandle handle, uint32_t* mixerId) {
  uint32_t device = 0;
  const MmResult r = WaveDeviceOf(false, handle, &device);
  return r != kMmOk ? r : mixerGetIdOfWaveDevice(false, device, mixerId);
}

MmResult waveOutGetDevCaps(uintptr_t device, WaveCaps* caps) {
  return WaveCapsOf(true, device, caps);
}
MmResult waveInGetDevCaps(uintptr_t device, WaveCaps* caps) {
  return WaveCapsOf(false, device, caps);
}
MmResult waveOutMessage(uint32_t device, uint32_t message, uintptr_t param1,
                        uintptr_t param2) {
  return WaveMessageOf(true, device, message, param1, param2);
}
MmResult waveInMessage(uint32_t device, uint32_t message, uintptr_t param1,
                       uintptr_t param2) {
  return WaveMessageOf(false, device, message, param1, param2);
}

MmResult waveOutPrepareHeader(WaveHandle handle, WaveHeader* header) {
  return WavePrepare(true, handle, header, true);
}
MmResult waveOutUnprepareHeader(WaveHandle handle, WaveHeader* header) {
  return WavePrepare(true, handle, header, false);
}
MmResult waveOutWrite(WaveHandle handle, WaveHeader* header) {
  return WaveQueue(true, handle, header);
}
MmResult waveOutReset(WaveHandle handle) { return WaveResetOf(true, handle); }
MmResult waveOutGetPosition(WaveHandle handle, uint32_t* samples) {
  return WavePositionOf(true, handle, samples);
}
MmResult waveOutSetVolume(uintptr_t device, uint32_t volume) {
  // Resolved ahead of the lock, because WaveVolumeDevice takes the same non-recursive mutex.
  device = WaveVolumeDevice(device);
  std::lock_guard<std::mutex> lock(Wave().mutex);
  uint32_t* slot = nullptr;
  const MmResult r = WaveVolumeOf(device, &slot);
  // The value belongs to the device, so it outlasts the handle it was set through and is shared by
  // all streams on that device.
  if (r == kMmOk)
    *slot = volume;
  return r;
}
MmResult waveOutGetVolume(uintptr_t device, uint32_t* volume) {
  if (volume == nullptr)
    return kMmInvalidParam;
  device = WaveVolumeDevice(device);
  std::lock_guard<std::mutex> lock(Wave().mutex);
  uint32_t* slot = nullptr;
  const MmResult r = WaveVolumeOf(device, &slot);
  if (r == kMmOk)
    *volume = *slot;
  return r;
}

MmResult waveInPrepareHeader(WaveHandle handle, WaveHeader* header) {
  return WavePrepare(false, handle, header, true);
}
MmResult waveInUnprepareHeader(WaveHandle handle, WaveHeader* header) {
  return WavePrepare(false, handle, header, false);
}
MmResult waveInAddBuffer(WaveHandle handle, WaveHeader* header) {
  return WaveQueue(false, handle, header);
}
MmResult waveInStart(WaveHandle handle) {
  std::shared_ptr<WaveStreamState> s = WaveFind(false, handle);
  if (!s)
    return kMmInvalidHandle;
  // Headers may be queued before or after this call. Those queued earlier are filled from the
  // first tick that has data.
  s->stream->Start();
  return kMmOk;
}
// Queued headers stay with the stream, the front one with its partial data, and filling resumes
// after another waveInStart. It takes waveInReset to hand them back.
MmResult waveInStop(WaveHandle handle) {
  std::shared_ptr<WaveStreamState> s = WaveFind(false, handle);
  if (!s)
    return kMmInvalidHandle;
  s->stream->Stop();
  return kMmOk;
}
MmResult waveInReset(WaveHandle handle) { return WaveResetOf(false, handle); }
MmResult waveInGetPosition(WaveHandle handle, uint32_t* samples) {
  return WavePositionOf(false, handle, samples);
}

}  // namespace platform
