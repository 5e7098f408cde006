/*
 * Serves COM-style audio enumeration, volume and streaming over shared Device records, each backed
 * by the virtual engine or a sound server. An enumerator hands out devices, a device's Activate
 * makes clients and volume objects, and a client's Initialize opens the stream that its render,
 * capture and clock objects then use. Rendered samples pass through gain and channel conversion
 * into the stream; captured ones go through the conversion first. The device list and defaults lie
 * under the system's mutex, a device's changeable state under its own. SyncSoundServer keeps the
 * list in step with the server.
 */
#include "platform/audio/coreaudio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/com/comobject.h"
#include "platform/audio/soundserver.h"
#include "platform/audio/soundserverstream.h"
#include "platform/audio/voicecapturedmo.h"

namespace platform {

const CLSID CLSID_MMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID IID_IMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
// The other interfaces are known only inside this process: ids of our own.
const IID IID_IMMDeviceCollection = {
    0x7E5A0001, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x01}};
const IID IID_IMMDevice = {
    0x7E5A0002, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x02}};
const IID IID_IPropertyStore = {
    0x7E5A0003, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x03}};
const IID IID_IAudioEndpointVolume = {
    0x7E5A0004, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x04}};
const IID IID_IAudioSessionManager = {
    0x7E5A0005, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x05}};
const IID IID_ISimpleAudioVolume = {
    0x7E5A0006, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x06}};
const IID IID_IAudioClient = {
    0x7E5A0007, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x07}};
const IID IID_IAudioRenderClient = {
    0x7E5A0008, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x08}};
const IID IID_IAudioCaptureClient = {
    0x7E5A0009, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x09}};
const IID IID_IAudioClock = {
    0x7E5A000A, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x0A}};
const PROPERTYKEY PKEY_Device_FriendlyName = {
    {0x7E5A0100, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x01, 0x00}},
    14};

bool operator==(const PROPERTYKEY& a, const PROPERTYKEY& b) {
  return a.fmtid == b.fmtid && a.pid == b.pid;
}

// Searches a fixed table; a code that is not in it gives an empty string.
std::string HresultMessage(HRESULT hr) {
  struct Text {
    HRESULT hr;
    const char* text;
  };
  static const Text kTexts[] = {
      {S_OK, "The operation completed successfully."},
      {E_NOTIMPL, "Not implemented."},
      {E_NOINTERFACE, "No such interface supported."},
      {E_POINTER, "Invalid pointer."},
      {E_FAIL, "Unspecified error."},
      {E_INVALIDARG, "The parameter is incorrect."},
      {E_OUTOFMEMORY, "Not enough memory resources are available."},
      {E_NOTFOUND, "Element not found."},
      {REGDB_E_CLASSNOTREG, "Class not registered."},
      {AUDCLNT_S_BUFFER_EMPTY, "The capture buffer holds no packet."},
      {AUDCLNT_E_NOT_INITIALIZED, "The audio stream has not been initialized."},
      {AUDCLNT_E_ALREADY_INITIALIZED,
       "The audio stream has already been initialized."},
      {AUDCLNT_E_WRONG_ENDPOINT_TYPE,
       "The endpoint does not support this flow."},
      {AUDCLNT_E_DEVICE_INVALIDATED,
       "The audio endpoint device has been removed or disabled."},
      {AUDCLNT_E_NOT_STOPPED, "The audio stream was not stopped."},
      {AUDCLNT_E_BUFFER_TOO_LARGE,
       "The requested buffer is larger than the free space."},
      {AUDCLNT_E_OUT_OF_ORDER, "A buffer operation is out of order."},
      {AUDCLNT_E_UNSUPPORTED_FORMAT,
       "The requested sound format is not supported."},
      {AUDCLNT_E_INVALID_SIZE, "The buffer size is not valid."},
      {AUDCLNT_E_DEVICE_IN_USE, "The endpoint device is already in use."},
      {AUDCLNT_E_EVENTHANDLE_NOT_SET,
       "The stream has no event handle to signal."},
      {AUDCLNT_E_BUFFER_ERROR, "The endpoint buffer could not be obtained."},
  };
  for (const Text& t : kTexts) {
    if (t.hr == hr)
      return t.text;
  }
  return std::string();
}

// Returns the bytes written, terminator included, or 0 with the reason in *error, which a success
// leaves untouched. Nothing is written to out unless the whole text fits, so a caller never sees a
// truncated string.
int WideToUtf8(const char16_t* wide, char* out, int out_bytes,
               uint32_t* error) {
  constexpr uint32_t kInsufficientBuffer = 122;
  constexpr uint32_t kInvalidParameter = 87;
  if (wide == nullptr || out == nullptr || out_bytes <= 0) {
    *error = kInvalidParameter;
    return 0;
  }
  std::string text;
  for (size_t i = 0; wide[i] != 0; ++i) {
    uint32_t c = wide[i];
    // A high surrogate needs a low one after it. Reading wide[i + 1] stays inside the string,
    // since at worst it is the terminator, which fails the range test. Example: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80.
    if (c >= 0xD800 && c < 0xDC00) {
      const uint32_t low = wide[i + 1];
      if (low < 0xDC00 || low >= 0xE000) {
        *error = kInvalidParameter;
        return 0;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c < 0xE000) {
      *error = kInvalidParameter;
      return 0;
    }
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // The terminator needs room too: "abc" takes 4 bytes.
  if (text.size() + 1 > static_cast<size_t>(out_bytes)) {
    *error = kInsufficientBuffer;
    return 0;
  }
  memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size() + 1);
}

// The lead byte tells how many bytes follow and which of its bits count. E2 82 AC, for instance,
// starts as 2 and becomes 0x82, then 0x20AC. A continuation byte where a lead byte is due turns
// into U+FFFD. There is no error return, so callers should pass well-formed UTF-8.
std::u16string Utf8ToWide(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t b = static_cast<uint8_t>(utf8[i]);
    uint32_t c = b;
    size_t extra = 0;
    if (b >= 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else if (b >= 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if (b >= 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if (b >= 0x80) {
      c = 0xFFFD;
    }
    ++i;
    // The size check ends a sequence cut off at the end of the string without reading past it.
    for (size_t k = 0; k < extra && i < utf8.size(); ++k, ++i)
      c = (c << 6) | (static_cast<uint8_t>(utf8[i]) & 0x3F);
    // Characters beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
    // upper part gives D83D and whose low ten bits give DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// malloc(0) may return null, which callers would take for a lack of memory, so at least one byte
// is asked for.
void* CoTaskMemAlloc(size_t bytes) { return malloc(bytes == 0 ? 1 : bytes); }
void CoTaskMemFree(void* memory) { free(memory); }

void PropVariantInit(PROPVARIANT* value) {
  memset(value, 0, sizeof(*value));
}

// Frees the string a value owns and then zeroes the value, so that clearing it a second time does
// not free the same memory again.
HRESULT PropVariantClear(PROPVARIANT* value) {
  if (value == nullptr)
    return E_POINTER;
  if (value->vt == VT_LPWSTR)
    CoTaskMemFree(value->pwszVal);
  PropVariantInit(value);
  return S_OK;
}

namespace {

// The caller owns the copy and frees it with CoTaskMemFree; null means no memory was left.
char16_t* CoreAudioWideCopy(const std::string& utf8) {
  const std::u16string wide = Utf8ToWide(utf8);
  char16_t* out = static_cast<char16_t*>(
      CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
  if (out != nullptr) {
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = 0;
  }
  return out;
}

// Describes 16-bit PCM with the derived fields PlainPcm checks: 48000 Hz stereo has blocks of 4
// bytes and 192000 bytes a second. The caller frees it with CoTaskMemFree.
WAVEFORMATEX* CoreAudioNewFormat(uint32_t rate, uint16_t channels) {
  WAVEFORMATEX* f =
      static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (f == nullptr)
    return nullptr;
  f->wFormatTag = WAVE_FORMAT_PCM;
  f->nChannels = channels;
  f->nSamplesPerSec = rate;
  f->nBlockAlign = static_cast<uint16_t>(channels * 2);
  f->nAvgBytesPerSec = rate * f->nBlockAlign;
  f->wBitsPerSample = 16;
  f->cbSize = 0;
  return f;
}

uint64_t CoreAudioNow100ns() { return MonotonicNanos() / 100; }

// Guards the installed system and the cookie of its class registration, which change together. The
// pointer does not own the system.
std::mutex g_core_install_mutex;
CoreAudioSystem* g_core_system = nullptr;
uint32_t g_core_cookie = 0;

}  // namespace

// One endpoint's state, shared by the interface objects made for it. The mutex guards info.state,
// the volumes, the mutes and the fault. The rest of info, and the engine and server pointers, are
// filled in before the device enters the list and are read without a lock, so they must not change
// afterwards.
struct CoreAudioSystem::Device {
  CoreAudioEndpoint info;
  mutable std::mutex mutex;
  float volume = 1.0f;
  bool mute = false;
  float sessionVolume = 1.0f;
  bool sessionMute = false;
  CoreAudioFault fault = CoreAudioFault::kNone;
  // Set by AddEndpoints, and left null for a device that SyncSoundServer makes. Initialize decides
  // between the two by testing server.
  VirtualAudioEngine* engine = nullptr;
  // A device of the sound server: streams, endpoint volume and mute there.
  SoundServer* server = nullptr;

  EDataFlow flow() const {
    return info.stream.flow == AudioFlow::kRender ? eRender : eCapture;
  }
  uint32_t State() const {
    std::lock_guard<std::mutex> lock(mutex);
    return info.state;
  }
  CoreAudioFault Fault() const {
    std::lock_guard<std::mutex> lock(mutex);
    return fault;
  }
  bool Accepts(uint32_t rate, uint16_t channels) const {
    // The server converts what a stream has into what its device takes.
    if (server != nullptr)
      return rate >= 8000 && rate <= 96000 && (channels == 1 || channels == 2);
    // Without a list of formats a virtual device takes just its own rate and channel count.
    if (info.formats.empty())
      return rate == info.stream.rate && channels == info.stream.channels;
    return std::find(info.formats.begin(), info.formats.end(),
                     std::make_pair(rate, channels)) != info.formats.end();
  }
  // Render gain from the session volume and the endpoint mute; capture gain
  // from the endpoint scalar and mute.
  // The server applies its own device volume and mute.
  float Gain() const {
    std::lock_guard<std::mutex> lock(mutex);
    // A virtual endpoint's mute and the session's mute both silence rendering. For a server device
    // only the session's settings count here, because applying the server's mute or volume again
    // would change the level twice.
    if (info.stream.flow == AudioFlow::kRender)
      return ((mute && server == nullptr) || sessionMute) ? 0.0f
                                                          : sessionVolume;
    if (server != nullptr)
      return 1.0f;
    return mute ? 0.0f : volume;
  }
};

namespace {

using Device = CoreAudioSystem::Device;

// Expects a gain of 0 to 1, so a scaled sample stays within 16 bits. A gain of 1 leaves the
// samples untouched. lrint rounds to the nearest integer instead of cutting off: 101 at 0.75 is
// 75.75 and becomes 76.
void CoreAudioScale(int16_t* samples, size_t count, float gain) {
  if (gain >= 1.0f)
    return;
  for (size_t i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>(std::lrint(samples[i] * gain));
}

// Copies |frames| frames from |in_channels| to |out_channels| (1 or 2):
// mono is doubled, stereo averaged.
void CoreAudioConvertChannels(const int16_t* in, uint16_t in_channels,
                              int16_t* out, uint16_t out_channels,
                              uint32_t frames) {
  // The two buffers must not overlap: memcpy forbids it, and doubling mono in place would
  // overwrite samples not yet read.
  if (in_channels == out_channels) {
    memcpy(out, in, size_t{frames} * in_channels * sizeof(int16_t));
  } else if (in_channels == 1) {
    for (uint32_t i = 0; i < frames; ++i)
      out[2 * i] = out[2 * i + 1] = in[i];
  } else {
    // The sum is computed as int, so two samples of 32767 add up to 65534 without overflow and
    // average to 32767. The division cuts toward zero.
    for (uint32_t i = 0; i < frames; ++i)
      out[i] = static_cast<int16_t>((in[2 * i] + in[2 * i + 1]) / 2);
  }
}

// Declared ahead because the three service classes below point to it; their members are defined
// after it, where its methods are known.
class CoreAudioClient;

class CoreRenderClient : public ComObject<IAudioRenderClient, IID_IAudioRenderClient> {
 public:
  explicit CoreRenderClient(CoreAudioClient* client);
  HRESULT GetBuffer(uint32_t frames, uint8_t** data) override;
  HRESULT ReleaseBuffer(uint32_t frames, uint32_t flags) override;

 private:
  ~CoreRenderClient() override;
  CoreAudioClient* client_;
};

class CoreCaptureClient
    : public ComObject<IAudioCaptureClient, IID_IAudioCaptureClient> {
 public:
  explicit CoreCaptureClient(CoreAudioClient* client);
  HRESULT GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags,
                    uint64_t* device_position,
                    uint64_t* counter_position) override;
  HRESULT ReleaseBuffer(uint32_t frames) override;
  HRESULT GetNextPacketSize(uint32_t* frames) override;

 private:
  ~CoreCaptureClient() override;
  CoreAudioClient* client_;
};

class CoreAudioClockImpl : public ComObject<IAudioClock, IID_IAudioClock> {
 public:
  explicit CoreAudioClockImpl(CoreAudioClient* client);
  HRESULT GetFrequency(uint64_t* frequency) override;
  HRESULT GetPosition(uint64_t* position, uint64_t* counter_position) override;

 private:
  ~CoreAudioClockImpl() override;
  CoreAudioClient* client_;
};

// One client's stream on one device. A null stream_ means not initialized; once Initialize has set
// it, it stays set until the destructor. The service objects come from GetService, which insists
// on a stream, so the Render, Capture and Position methods use stream_ without testing it. mutex_
// makes calls from different threads take turns.
class CoreAudioClient : public ComObject<IAudioClient, IID_IAudioClient> {
 public:
  explicit CoreAudioClient(std::shared_ptr<Device> device)
      : device_(std::move(device)) {}

  // The null check on format must come before PlainPcm, which reads through it. A refused or
  // failed call leaves stream_ null, so the client may try again with another format or buffer.
  HRESULT Initialize(AUDCLNT_SHAREMODE mode, uint32_t flags,
                     REFERENCE_TIME buffer_duration, REFERENCE_TIME,
                     const WAVEFORMATEX* format, const GUID*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (format == nullptr)
      return E_POINTER;
    if (stream_)
      return AUDCLNT_E_ALREADY_INITIALIZED;
    if (device_->State() != DEVICE_STATE_ACTIVE)
      return AUDCLNT_E_DEVICE_INVALIDATED;
    if (mode != AUDCLNT_SHAREMODE_SHARED ||
        device_->Fault() == CoreAudioFault::kInitializeFails ||
        !PlainPcm(format) ||
        !device_->Accepts(format->nSamplesPerSec, format->nChannels)) {
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    const VirtualEndpointConfig& ep = device_->info.stream;
    // A server stream runs at the client's format.
    SoundServer* server = device_->server;
    // With a server, the stream has the client's own layout and the channel conversion is a plain
    // copy. A virtual stream keeps the endpoint's layout. No resampling is needed there, because
    // Accepts takes only the endpoint's rate or a listed format, and CheckCoreAudioEndpoints
    // requires listed formats to have that rate.
    rate_ = server ? format->nSamplesPerSec : ep.rate;
    endpointChannels_ = server ? format->nChannels : ep.channels;
    // Whole frames per millisecond times the period: with 10 ms, 48000 Hz gives 480 frames and
    // 44100 Hz gives 440.
    period_ = rate_ / 1000 * ep.periodMs;
    // The buffer is the largest of the device's bufferMs, the requested duration and two periods.
    // Durations count 100 ns units: at 48000 Hz, 1000000 (100 ms) is 4800 frames, while a request
    // of 0 with a bufferMs of 20 gives 960. The 64-bit arithmetic keeps the products from
    // overflowing.
    uint64_t frames = uint64_t{rate_} * device_->info.bufferMs / 1000;
    if (buffer_duration > 0) {
      frames = std::max<uint64_t>(
          frames, static_cast<uint64_t>(buffer_duration) * rate_ / 10000000);
    }
    frames = std::max<uint64_t>(frames, 2 * period_);
    // More than two seconds is refused, which is 96000 frames at 48000 Hz.
    if (frames > uint64_t{rate_} * 2)
      return AUDCLNT_E_BUFFER_TOO_LARGE;
    std::string error;
    if (server != nullptr) {
      SoundServer::Device present;
      if (!server->FindDevice(ep.flow, ep.id, &present))
        return AUDCLNT_E_DEVICE_INVALIDATED;
      stream_ = server->OpenStream(ep.flow, ep.id, rate_, format->nChannels,
                                   static_cast<uint32_t>(frames), &error);
      if (!stream_) {
        // The device can go between the first lookup and the open, so a second lookup tells a
        // vanished device from a format the server would not take.
        return server->FindDevice(ep.flow, ep.id, &present)
                   ? AUDCLNT_E_UNSUPPORTED_FORMAT
                   : AUDCLNT_E_DEVICE_INVALIDATED;
      }
    } else {
      stream_ = device_->engine->OpenStream(
          ep.id, static_cast<uint32_t>(frames), &error);
      if (!stream_)
        return AUDCLNT_E_DEVICE_IN_USE;
    }
    flags_ = flags;
    channels_ = format->nChannels;
    bufferFrames_ = static_cast<uint32_t>(frames);
    // Two samples a frame, enough for mono or stereo on either side of the conversion. The longest
    // packet CaptureGetBuffer takes is one and a half periods, which fits because the buffer holds
    // at least two.
    scratch_.assign(size_t{bufferFrames_} * 2, 0);
    convert_.assign(size_t{bufferFrames_} * 2, 0);
    packet_.assign(size_t{bufferFrames_} * 2, 0);
    return S_OK;
  }

  HRESULT GetBufferSize(uint32_t* frames) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames == nullptr)
      return E_POINTER;
    if (!stream_)
      return AUDCLNT_E_NOT_INITIALIZED;
    *frames = bufferFrames_;
    return S_OK;
  }

  // Answers in 100 ns units: a measured 12500000 ns reads as 125000, and a latencyMs of 10 as
  // 100000. A server stream with no positive measurement yet falls back to the device's latencyMs.
  HRESULT GetStreamLatency(REFERENCE_TIME* latency) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (latency == nullptr)
      return E_POINTER;
    if (!stream_)
      return AUDCLNT_E_NOT_INITIALIZED;
    // A server's own figure once it has one.
    const int64_t measured = stream_->EndpointLatencyNanos();
    *latency = device_->server != nullptr && measured > 0
                   ? measured / 100
                   : REFERENCE_TIME{device_->info.latencyMs} * 10000;
    return S_OK;
  }

  HRESULT GetCurrentPadding(uint32_t* frames) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames == nullptr)
      return E_POINTER;
    if (!stream_)
      return AUDCLNT_E_NOT_INITIALIZED;
    // A failed stream moves no more audio, so its count would no longer change; the error tells
    // the client that the endpoint is gone.
    if (stream_->Failed())
      return AUDCLNT_E_DEVICE_INVALIDATED;
    *frames = stream_->Queued();
    return S_OK;
  }

  // Works before Initialize and without the client's lock, since it reads fixed fields of the
  // device. S_FALSE comes with the device's own format in *closest, which the caller frees with
  // CoTaskMemFree. A caller that passes no closest gets an error for the same format.
  HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format,
                            WAVEFORMATEX** closest) override {
    if (format == nullptr)
      return E_POINTER;
    if (closest != nullptr)
      *closest = nullptr;
    if (mode != AUDCLNT_SHAREMODE_SHARED || !PlainPcm(format))
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    if (device_->Accepts(format->nSamplesPerSec, format->nChannels))
      return S_OK;
    if (closest != nullptr) {
      *closest = CoreAudioNewFormat(device_->info.stream.rate,
                                    device_->info.stream.channels);
      return S_FALSE;
    }
    return AUDCLNT_E_UNSUPPORTED_FORMAT;
  }

  // The format is the device's own, not the one the client initialized with; the caller frees it
  // with CoTaskMemFree.
  HRESULT GetMixFormat(WAVEFORMATEX** format) override {
    if (format == nullptr)
      return E_POINTER;
    *format = CoreAudioNewFormat(device_->info.stream.rate,
                                 device_->info.stream.channels);
    return *format ? S_OK : E_OUTOFMEMORY;
  }

  // Either pointer may be null, but not both. The two periods are the same, in 100 ns units: 10 ms
  // reads as 100000.
  HRESULT GetDevicePeriod(REFERENCE_TIME* default_period,
                          REFERENCE_TIME* minimum_period) override {
    if (default_period == nullptr && minimum_period == nullptr)
      return E_POINTER;
    const REFERENCE_TIME period =
        REFERENCE_TIME{device_->info.stream.periodMs} * 10000;
    if (default_period)
      *default_period = period;
    if (minimum_period)
      *minimum_period = period;
    return S_OK;
  }

  // A client that asked for event callbacks must call SetEventHandle first, or it would wait for
  // an event that nobody sets. When the stream refuses to start, Failed() tells a lost endpoint
  // from other reasons.
  HRESULT Start() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_)
      return AUDCLNT_E_NOT_INITIALIZED;
    if ((flags_ & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) && event_ == nullptr)
      return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    if (stream_->running())
      return AUDCLNT_E_NOT_STOPPED;
    if (stream_->Start())
      return S_OK;
    return stream_->Failed() ? AUDCLNT_E_DEVICE_INVALIDATED : E_FAIL;
  }

  HRESULT Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_)
      return AUDCLNT_E_NOT_INITIALIZED;
    if (!stream_->running())
      return S_FALSE;
    stream_->Stop();
    return S_OK;
  }

  HRESULT Reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_)
      return AUDCLNT_E_NOT_INITIALIZED;
    if (stream_->running())
      return AUDCLNT_E_NOT_STOPPED;
    // Frames captured before the reset are read into packet_ and dropped, up to a buffer at a time
    // until none are left, so the next packets hold newer audio.
    if (device_->info.stream.flow == AudioFlow::kCapture) {
      while (stream_->Read(packet_.data(), bufferFrames_) > 0) {
      }
    }
    return S_OK;
  }

  // Needs the stream, since the callback is installed on it. The event is not owned and must
  // outlive the client or its replacement by another call.
  HRESULT SetEventHandle(WaitableEvent* event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (event == nullptr)
      return E_INVALIDARG;
    if (!stream_)
      return AUDCLNT_E_NOT_INITIALIZED;
    event_ = event;
    std::shared_ptr<Device> device = device_;
    // Runs on the endpoint's thread. It holds the device rather than the client, and it must not
    // take mutex_: SetTickCallback waits for a running callback while the client holds that lock.
    // The fault is read at each tick, so setting it silences a stream that is already running.
    stream_->SetTickCallback([device, event] {
      if (device->Fault() != CoreAudioFault::kStopsSignalling)
        event->Set();
    });
    return S_OK;
  }

  // Makes a new object on each call; render and capture services are limited to endpoints of their
  // own flow, while the clock works for both.
  HRESULT GetService(REFIID iid, void** service) override {
    if (service == nullptr)
      return E_POINTER;
    *service = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_)
      return AUDCLNT_E_NOT_INITIALIZED;
    const bool render = device_->info.stream.flow == AudioFlow::kRender;
    if (iid == IID_IAudioRenderClient) {
      if (!render)
        return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
      *service = static_cast<IAudioRenderClient*>(new CoreRenderClient(this));
    } else if (iid == IID_IAudioCaptureClient) {
      if (render)
        return AUDCLNT_E_WRONG_ENDPOINT_TYPE;
      *service = static_cast<IAudioCaptureClient*>(new CoreCaptureClient(this));
    } else if (iid == IID_IAudioClock) {
      *service = static_cast<IAudioClock*>(new CoreAudioClockImpl(this));
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }

  // Render client.
  HRESULT RenderGetBuffer(uint32_t frames, uint8_t** data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (data == nullptr)
      return E_POINTER;
    // One buffer may be out at a time, and pending_ is its size. Asking for 0 frames leaves
    // pending_ at 0, so no release is owed.
    if (pending_ != 0)
      return AUDCLNT_E_OUT_OF_ORDER;
    if (stream_->Failed())
      return AUDCLNT_E_DEVICE_INVALIDATED;
    // The request must fit the free space: with a buffer of 960 frames and 480 queued, up to 480
    // are granted. The inner min keeps the unsigned subtraction from wrapping if the stream
    // reports more than the buffer holds.
    if (frames > bufferFrames_ - std::min(bufferFrames_, stream_->Queued()))
      return AUDCLNT_E_BUFFER_TOO_LARGE;
    pending_ = frames;
    *data = reinterpret_cast<uint8_t*>(scratch_.data());
    return S_OK;
  }

  // The client may release fewer frames than it asked for, or 0 to give the buffer up unplayed. A
  // count above the granted one is refused and leaves the buffer pending, so the client can
  // release it again with a valid count.
  HRESULT RenderReleaseBuffer(uint32_t frames, uint32_t flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames > pending_)
      return AUDCLNT_E_INVALID_SIZE;
    pending_ = 0;
    if (frames == 0)
      return S_OK;
    const uint16_t ec = endpointChannels_;
    const size_t count = size_t{frames} * channels_;
    // The buffer still holds whatever was in it before, so a block flagged as silent is zeroed
    // here instead of relying on the client.
    if (flags & AUDCLNT_BUFFERFLAGS_SILENT)
      std::fill(scratch_.begin(), scratch_.begin() + count, 0);
    // The gain is read once for each block. A volume change is heard from the next released block
    // on, and frames already queued keep the old level.
    CoreAudioScale(scratch_.data(), count, device_->Gain());
    CoreAudioConvertChannels(scratch_.data(), channels_, convert_.data(), ec,
                             frames);
    stream_->Write(convert_.data(), frames);
    written_ += frames;
    return S_OK;
  }

  // Capture client.
  HRESULT CaptureGetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags,
                           uint64_t* device_position,
                           uint64_t* counter_position) {
    // The outputs are cleared before any other check, so an empty or failed call leaves a null
    // pointer, no frames and no flags.
    std::lock_guard<std::mutex> lock(mutex_);
    if (data == nullptr || frames == nullptr || flags == nullptr)
      return E_POINTER;
    *data = nullptr;
    *frames = 0;
    *flags = 0;
    const CoreAudioFault fault = device_->Fault();
    if (fault == CoreAudioFault::kGetBufferFails)
      return AUDCLNT_E_BUFFER_ERROR;
    if (pending_ != 0)
      return AUDCLNT_E_OUT_OF_ORDER;
    if (stream_->Failed())
      return AUDCLNT_E_DEVICE_INVALIDATED;
    // Packets are whole periods. With a period of 480 frames and 700 queued, one packet of 480 is
    // taken and 220 frames wait for more. The kLongPackets fault asks for 720 instead.
    const uint32_t period = period_;
    const uint32_t want =
        fault == CoreAudioFault::kLongPackets ? period + period / 2 : period;
    // Must be read before Read takes frames out, because the age below counts from the packet's
    // first, oldest frame.
    const uint32_t queued = stream_->Queued();
    if (queued < want)
      return AUDCLNT_S_BUFFER_EMPTY;
    const uint16_t ec = endpointChannels_;
    const uint32_t got = stream_->Read(convert_.data(), want);
    CoreAudioConvertChannels(convert_.data(), ec, packet_.data(), channels_,
                             got);
    CoreAudioScale(packet_.data(), size_t{got} * channels_, device_->Gain());
    // How long ago the packet's first frame was captured: the frames
    // before it in the ring, and what the endpoint took to deliver them (a
    // sound server's monitor hears audio before it is played: less).
    const uint64_t now = CoreAudioNow100ns();
    // In 100 ns units: 960 frames queued at 48000 Hz make 200000, and an endpoint latency of 5 ms
    // adds 50000, so the packet began 25 ms ago. A negative latency shortens the age, but not
    // below 0.
    const uint64_t age = static_cast<uint64_t>(std::max<int64_t>(
        int64_t{queued} * 10000000 / rate_ + stream_->EndpointLatencyNanos() / 100, 0));
    // The position is that of the packet's first frame, so it is stored before read_ moves on: the
    // first packet reports 0, and the next one the length of the first.
    if (device_position)
      *device_position = read_;
    if (counter_position)
      *counter_position = now > age ? now - age : 0;
    read_ += got;
    pending_ = got;
    *data = reinterpret_cast<uint8_t*>(packet_.data());
    *frames = got;
    // This fault changes the flag alone; the captured samples are still handed out.
    if (fault == CoreAudioFault::kSilentPackets)
      *flags = AUDCLNT_BUFFERFLAGS_SILENT;
    return S_OK;
  }

  // Takes either the whole packet or 0. Any other count is refused and the packet stays pending,
  // which blocks the next CaptureGetBuffer.
  HRESULT CaptureReleaseBuffer(uint32_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames != 0 && frames != pending_)
      return AUDCLNT_E_INVALID_SIZE;
    pending_ = 0;
    return S_OK;
  }

  // Reports a packet once a full period is ready, the same threshold CaptureGetBuffer uses without
  // a fault; fewer frames read as 0.
  HRESULT NextPacketSize(uint32_t* frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames == nullptr)
      return E_POINTER;
    const uint32_t period = period_;
    *frames = stream_->Queued() >= period ? period : 0;
    return S_OK;
  }

  // Clock.
  uint64_t Frequency() const { return rate_ ? rate_ : device_->info.stream.rate; }
  // Counted in frames, the unit of Frequency(), so a position of 96000 at 48000 Hz means two
  // seconds.
  uint64_t Position() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_->device_position();
  }

 private:
  // Clearing the callback first makes sure the endpoint's thread is no longer setting the client's
  // event when the stream goes.
  ~CoreAudioClient() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stream_)
      stream_->SetTickCallback(nullptr);
    stream_.reset();
  }

  // Accepts 16-bit PCM, mono or stereo, with derived fields that agree: 44100 Hz stereo must say 4
  // bytes a block and 176400 bytes a second. The buffers and the channel conversion rely on this.
  static bool PlainPcm(const WAVEFORMATEX* f) {
    return f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16 &&
           (f->nChannels == 1 || f->nChannels == 2) &&
           f->nBlockAlign == f->nChannels * 2 &&
           f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
  }

  std::shared_ptr<Device> device_;
  std::mutex mutex_;
  std::unique_ptr<AudioEndpointStream> stream_;
  // Not owned; kept so that Start can tell whether a handle was set.
  WaitableEvent* event_ = nullptr;
  uint32_t flags_ = 0;
  // The client's channel count, while endpointChannels_ is the stream's; the conversion runs
  // between these two.
  uint16_t channels_ = 0;
  // The stream's rate, channels and period.
  uint32_t rate_ = 0;
  uint16_t endpointChannels_ = 0;
  uint32_t period_ = 0;
  uint32_t bufferFrames_ = 0;
  // Frames handed to the client and not yet released; 0 means no buffer is out. One field serves
  // both directions, as a client is either render or capture.
  uint32_t pending_ = 0;
  uint64_t written_ = 0;
  uint64_t read_ = 0;
  // Render samples in the client's layout; the client writes straight into this memory between
  // GetBuffer and ReleaseBuffer.
  std::vector<int16_t> scratch_;
  // Samples in the stream's layout, on their way to Write or just back from Read.
  std::vector<int16_t> convert_;
  // The captured packet in the client's layout. The client reads it in place until it releases it,
  // and Reset uses it as a dump.
  std::vector<int16_t> packet_;
};

// The reference keeps the client and its stream alive while this object exists, even after the
// application has let go of the client itself; the destructor gives it back.
CoreRenderClient::CoreRenderClient(CoreAudioClient* client) : client_(client) {
  client_->AddRef();
}
CoreRenderClient::~CoreRenderClient() { client_->Release(); }
HRESULT CoreRenderClient::GetBuffer(uint32_t frames, uint8_t** data) {
  return client_->RenderGetBuffer(frames, data);
}
HRESULT CoreRenderClient::ReleaseBuffer(uint32_t frames, uint32_t flags) {
  return client_->RenderReleaseBuffer(frames, flags);
}

CoreCaptureClient::CoreCaptureClient(CoreAudioClient* client)
    : client_(client) {
  client_->AddRef();
}
CoreCaptureClient::~CoreCaptureClient() { client_->Release(); }
HRESULT CoreCaptureClient::GetBuffer(uint8_t** data, uint32_t* frames,
                                     uint32_t* flags, uint64_t* device_position,
                                     uint64_t* counter_position) {
  return client_->CaptureGetBuffer(data, frames, flags, device_position,
                                   counter_position);
}
HRESULT CoreCaptureClient::ReleaseBuffer(uint32_t frames) {
  return client_->CaptureReleaseBuffer(frames);
}
HRESULT CoreCaptureClient::GetNextPacketSize(uint32_t* frames) {
  return client_->NextPacketSize(frames);
}

CoreAudioClockImpl::CoreAudioClockImpl(CoreAudioClient* client)
    : client_(client) {
  client_->AddRef();
}
CoreAudioClockImpl::~CoreAudioClockImpl() { client_->Release(); }
HRESULT CoreAudioClockImpl::GetFrequency(uint64_t* frequency) {
  if (frequency == nullptr)
    return E_POINTER;
  *frequency = client_->Frequency();
  return S_OK;
}
// The counter is optional and uses the same 100 ns clock as the capture timestamps. It is read
// right after the position, so the two belong closely together.
HRESULT CoreAudioClockImpl::GetPosition(uint64_t* position,
                                        uint64_t* counter_position) {
  if (position == nullptr)
    return E_POINTER;
  *position = client_->Position();
  if (counter_position)
    *counter_position = CoreAudioNow100ns();
  return S_OK;
}

// The volume and mute fields behind the volume interfaces.
HRESULT CoreSetLevel(Device* d, bool failing, float Device::*field,
                     float level) {
  if (failing)
    return E_FAIL;
  // Written as a negated range test so that NaN, which fails both comparisons, is refused as well.
  if (!(level >= 0.0f && level <= 1.0f))
    return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(d->mutex);
  d->*field = level;
  return S_OK;
}

HRESULT CoreGetLevel(Device* d, bool failing, float Device::*field,
                     float* level) {
  if (level == nullptr)
    return E_POINTER;
  if (failing)
    return E_FAIL;
  std::lock_guard<std::mutex> lock(d->mutex);
  *level = d->*field;
  return S_OK;
}

// S_FALSE when the flag already had that value.
HRESULT CoreSetFlag(Device* d, bool failing, bool Device::*field, BOOL value) {
  // The simulated failure is checked before the lock, so a failing call leaves the flag as it was.
  if (failing)
    return E_FAIL;
  std::lock_guard<std::mutex> lock(d->mutex);
  const bool was = d->*field;
  d->*field = value != 0;
  return was == d->*field ? S_FALSE : S_OK;
}

HRESULT CoreGetFlag(Device* d, bool failing, bool Device::*field,
                    BOOL* value) {
  if (value == nullptr)
    return E_POINTER;
  if (failing)
    return E_FAIL;
  std::lock_guard<std::mutex> lock(d->mutex);
  *value = d->*field ? 1 : 0;
  return S_OK;
}

// For a server device each call asks or changes the server itself, so changes made elsewhere show
// at once, and a device that has gone gives AUDCLNT_E_DEVICE_INVALIDATED. For a virtual device the
// level and mute live in the Device record. The kEndpointVolumeFails fault is looked at on the
// virtual path alone.
class CoreEndpointVolume
    : public ComObject<IAudioEndpointVolume, IID_IAudioEndpointVolume> {
 public:
  explicit CoreEndpointVolume(std::shared_ptr<Device> device)
      : device_(std::move(device)) {}

  HRESULT GetChannelCount(uint32_t* count) override {
    if (count == nullptr)
      return E_POINTER;
    *count = device_->info.stream.channels;
    return S_OK;
  }
  HRESULT SetMasterVolumeLevelScalar(float level, const GUID*) override {
    if (device_->server != nullptr) {
      // Refuses NaN too. A level of 0.5 then becomes half of kNormVolume, rounded to the nearest
      // unit.
      if (!(level >= 0.0f && level <= 1.0f))
        return E_INVALIDARG;
      return device_->server->SetVolume(
                 device_->info.stream.flow, device_->info.stream.id,
                 static_cast<uint32_t>(
                     std::lrint(level * SoundServer::kNormVolume)))
                 ? S_OK
                 : AUDCLNT_E_DEVICE_INVALIDATED;
    }
    return CoreSetLevel(device_.get(), Failing(), &Device::volume, level);
  }
  HRESULT GetMasterVolumeLevelScalar(float* level) override {
    if (device_->server != nullptr) {
      if (level == nullptr)
        return E_POINTER;
      SoundServer::Device d;
      if (!ServerDevice(&d))
        return AUDCLNT_E_DEVICE_INVALIDATED;
      // Above 100 % reads as the top of the scale.
      *level = std::min(1.0f, static_cast<float>(d.volume) /
                                  SoundServer::kNormVolume);
      return S_OK;
    }
    return CoreGetLevel(device_.get(), Failing(), &Device::volume, level);
  }
  HRESULT SetMute(BOOL mute, const GUID*) override {
    if (device_->server != nullptr) {
      SoundServer::Device d;
      if (!ServerDevice(&d))
        return AUDCLNT_E_DEVICE_INVALIDATED;
      // The server's current flag is compared first, to give S_FALSE for no change just as
      // CoreSetFlag does for a virtual device.
      if (d.mute == (mute != 0))
        return S_FALSE;
      return device_->server->SetMute(device_->info.stream.flow,
                                      device_->info.stream.id, mute != 0)
                 ? S_OK
                 : AUDCLNT_E_DEVICE_INVALIDATED;
    }
    return CoreSetFlag(device_.get(), Failing(), &Device::mute, mute);
  }
  HRESULT GetMute(BOOL* mute) override {
    if (device_->server != nullptr) {
      if (mute == nullptr)
        return E_POINTER;
      SoundServer::Device d;
      if (!ServerDevice(&d))
        return AUDCLNT_E_DEVICE_INVALIDATED;
      *mute = d.mute ? 1 : 0;
      return S_OK;
    }
    return CoreGetFlag(device_.get(), Failing(), &Device::mute, mute);
  }
  // A range of -60 to 0 dB in steps of 1.5 dB has 60 / 1.5 + 1 = 41 steps, and a level of 0.5 is
  // step 20 of 0 to 40. An increment of 0 gives one step, number 0, and avoids dividing by zero.
  HRESULT GetVolumeStepInfo(uint32_t* step, uint32_t* step_count) override {
    if (step == nullptr || step_count == nullptr)
      return E_POINTER;
    const CoreAudioEndpoint& i = device_->info;
    *step_count = i.incrementDb > 0
                      ? static_cast<uint32_t>((i.maxDb - i.minDb) /
                                              i.incrementDb) + 1
                      : 1;
    float level = 0.0f;
    if (device_->server != nullptr) {
      if (GetMasterVolumeLevelScalar(&level) != S_OK)
        return AUDCLNT_E_DEVICE_INVALIDATED;
    } else {
      std::lock_guard<std::mutex> lock(device_->mutex);
      level = device_->volume;
    }
    *step = static_cast<uint32_t>(level * (*step_count - 1));
    return S_OK;
  }
  HRESULT GetVolumeRange(float* min_db, float* max_db,
                         float* increment_db) override {
    if (min_db == nullptr || max_db == nullptr || increment_db == nullptr)
      return E_POINTER;
    *min_db = device_->info.minDb;
    *max_db = device_->info.maxDb;
    *increment_db = device_->info.incrementDb;
    return S_OK;
  }
  HRESULT QueryHardwareSupport(uint32_t* mask) override {
    if (mask == nullptr)
      return E_POINTER;
    *mask = device_->info.hardwareSupport;
    return S_OK;
  }

 private:
  bool Failing() const {
    return device_->Fault() == CoreAudioFault::kEndpointVolumeFails;
  }
  bool ServerDevice(SoundServer::Device* d) const {
    return device_->server->FindDevice(device_->info.stream.flow,
                                       device_->info.stream.id, d);
  }
  std::shared_ptr<Device> device_;
};

// Session volume and mute are stored on the Device, so clients of the same endpoint share them;
// Gain applies them to render streams, server ones included.
class CoreSimpleVolume
    : public ComObject<ISimpleAudioVolume, IID_ISimpleAudioVolume> {
 public:
  explicit CoreSimpleVolume(std::shared_ptr<Device> device)
      : device_(std::move(device)) {}
  HRESULT SetMasterVolume(float level, const GUID*) override {
    return CoreSetLevel(device_.get(), Failing(), &Device::sessionVolume, level);
  }
  HRESULT GetMasterVolume(float* level) override {
    return CoreGetLevel(device_.get(), Failing(), &Device::sessionVolume, level);
  }
  HRESULT SetMute(BOOL mute, const GUID*) override {
    return CoreSetFlag(device_.get(), Failing(), &Device::sessionMute, mute);
  }
  HRESULT GetMute(BOOL* mute) override {
    return CoreGetFlag(device_.get(), Failing(), &Device::sessionMute, mute);
  }

 private:
  bool Failing() const {
    return device_->Fault() == CoreAudioFault::kSessionVolumeFails;
  }
  std::shared_ptr<Device> device_;
};

class CoreSessionManager
    : public ComObject<IAudioSessionManager, IID_IAudioSessionManager> {
 public:
  explicit CoreSessionManager(std::shared_ptr<Device> device)
      : device_(std::move(device)) {}
  HRESULT GetSimpleAudioVolume(const GUID* session, uint32_t,
                               ISimpleAudioVolume** volume) override {
    if (volume == nullptr)
      return E_POINTER;
    *volume = nullptr;
    // The default session, named by null or GUID_NULL, is the one that exists; other sessions are
    // refused.
    if (session != nullptr && *session != GUID_NULL)
      return E_INVALIDARG;
    *volume = new CoreSimpleVolume(device_);
    return S_OK;
  }

 private:
  std::shared_ptr<Device> device_;
};

class CorePropertyStore : public ComObject<IPropertyStore, IID_IPropertyStore> {
 public:
  explicit CorePropertyStore(std::shared_ptr<Device> device)
      : device_(std::move(device)) {}
  HRESULT GetCount(uint32_t* count) override {
    if (count == nullptr)
      return E_POINTER;
    *count = device_->info.hasFriendlyName ? 1 : 0;
    return S_OK;
  }
  HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override {
    if (value == nullptr)
      return E_POINTER;
    // The value starts out empty, and vt is set after the copy has succeeded, so the caller can
    // pass it to PropVariantClear whether or not memory ran out. The caller owns the string.
    PropVariantInit(value);
    if (key == PKEY_Device_FriendlyName && device_->info.hasFriendlyName) {
      value->pwszVal = CoreAudioWideCopy(device_->info.friendlyName);
      if (value->pwszVal == nullptr)
        return E_OUTOFMEMORY;
      value->vt = VT_LPWSTR;
    }
    // A missing property reads as an empty value.
    return S_OK;
  }
  HRESULT SetValue(const PROPERTYKEY&, const PROPVARIANT&) override {
    return E_NOTIMPL;  // the store is opened for reading
  }
  HRESULT Commit() override { return E_NOTIMPL; }

 private:
  std::shared_ptr<Device> device_;
};

class CoreDevice : public ComObject<IMMDevice, IID_IMMDevice> {
 public:
  explicit CoreDevice(std::shared_ptr<Device> device)
      : device_(std::move(device)) {}
  // Each call makes a new object on the same Device. Two clients thus get a stream each, while a
  // volume set through one object is seen through the others. A capture endpoint has no session
  // manager, in line with Gain, which uses the session settings for render alone.
  HRESULT Activate(REFIID iid, uint32_t, void*, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    *object = nullptr;
    // Volumes of present but inactive endpoints can be read; streams and
    // sessions need an active one.
    if (device_->State() != DEVICE_STATE_ACTIVE &&
        iid != IID_IAudioEndpointVolume) {
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    if (iid == IID_IAudioClient) {
      *object = static_cast<IAudioClient*>(new CoreAudioClient(device_));
    } else if (iid == IID_IAudioEndpointVolume) {
      *object =
          static_cast<IAudioEndpointVolume*>(new CoreEndpointVolume(device_));
    } else if (iid == IID_IAudioSessionManager) {
      if (device_->flow() != eRender)
        return E_NOINTERFACE;
      *object =
          static_cast<IAudioSessionManager*>(new CoreSessionManager(device_));
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  HRESULT OpenPropertyStore(uint32_t, IPropertyStore** store) override {
    if (store == nullptr)
      return E_POINTER;
    *store = new CorePropertyStore(device_);
    return S_OK;
  }
  // Gives idString, the public id, which for a virtual endpoint may differ from the stream.id that
  // Find searches by. The caller frees it with CoTaskMemFree.
  HRESULT GetId(char16_t** id) override {
    if (id == nullptr)
      return E_POINTER;
    *id = CoreAudioWideCopy(device_->info.idString);
    return *id ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetState(uint32_t* state) override {
    if (state == nullptr)
      return E_POINTER;
    *state = device_->State();
    return S_OK;
  }

 private:
  std::shared_ptr<Device> device_;
};

// A snapshot: the count and the order stay as they were when it was made, even if the system's
// list changes, and the shared pointers keep removed devices alive.
class CoreCollection
    : public ComObject<IMMDeviceCollection, IID_IMMDeviceCollection> {
 public:
  explicit CoreCollection(std::vector<std::shared_ptr<Device>> devices)
      : devices_(std::move(devices)) {}
  HRESULT GetCount(uint32_t* count) override {
    if (count == nullptr)
      return E_POINTER;
    *count = static_cast<uint32_t>(devices_.size());
    return S_OK;
  }
  HRESULT Item(uint32_t index, IMMDevice** device) override {
    if (device == nullptr)
      return E_POINTER;
    *device = nullptr;
    if (index >= devices_.size())
      return E_INVALIDARG;
    *device = new CoreDevice(devices_[index]);
    return S_OK;
  }

 private:
  std::vector<std::shared_ptr<Device>> devices_;
};

class CoreEnumerator
    : public ComObject<IMMDeviceEnumerator, IID_IMMDeviceEnumerator> {
 public:
  // The system is not owned and must outlive the enumerator.
  explicit CoreEnumerator(CoreAudioSystem* system) : system_(system) {}
  HRESULT EnumAudioEndpoints(EDataFlow flow, uint32_t state_mask,
                             IMMDeviceCollection** devices) override {
    if (devices == nullptr)
      return E_POINTER;
    *devices = nullptr;
    // An empty state mask or one with unknown bits is an error, not an empty result.
    if (flow > eAll || (state_mask & ~DEVICE_STATEMASK_ALL) != 0 ||
        state_mask == 0) {
      return E_INVALIDARG;
    }
    std::vector<std::shared_ptr<Device>> list;
    // For eAll the render devices come before the capture devices.
    for (EDataFlow f : {eRender, eCapture}) {
      if (flow != eAll && flow != f)
        continue;
      for (const std::string& id : system_->Ids(f, state_mask))
        list.push_back(system_->Find(id));
    }
    *devices = new CoreCollection(std::move(list));
    return S_OK;
  }
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role,
                                  IMMDevice** endpoint) override {
    if (endpoint == nullptr)
      return E_POINTER;
    *endpoint = nullptr;
    // Checked here because DefaultId uses flow and role as array indexes.
    if (flow == eAll || flow < eRender || role < eConsole ||
        role > eCommunications) {
      return E_INVALIDARG;
    }
    // A default that was set but is not active gives E_NOTFOUND; no other device takes its place.
    // The first active device is used when no default is set at all, which DefaultId sees to.
    std::shared_ptr<Device> device = system_->Find(system_->DefaultId(flow, role));
    if (!device || device->State() != DEVICE_STATE_ACTIVE)
      return E_NOTFOUND;
    *endpoint = new CoreDevice(device);
    return S_OK;
  }

 private:
  CoreAudioSystem* system_;
};

// The factory registered by InstallCoreAudioSystem. It looks the system up when called, and
// reports the class as unregistered if none is installed by then.
IUnknown* MakeCoreEnumerator(HRESULT* hr) {
  CoreAudioSystem* system = InstalledCoreAudioSystem();
  if (system == nullptr) {
    *hr = REGDB_E_CLASSNOTREG;
    return nullptr;
  }
  return static_cast<IMMDeviceEnumerator*>(new CoreEnumerator(system));
}

}  // namespace

CoreAudioSystem::CoreAudioSystem(VirtualAudioEngine* engine)
    : engine_(engine) {}

// The listener captures this object, so it must be gone before the members are destroyed. It is
// removed outside the lock, because a running call takes serverMutex_ in SyncSoundServer and
// removal under the lock could wait for it forever. A system that is still installed then
// withdraws itself, so no new enumerator finds it.
CoreAudioSystem::~CoreAudioSystem() {
  SoundServer* server;
  int listener;
  {
    std::lock_guard<std::mutex> lock(serverMutex_);
    server = server_;
    listener = serverListener_;
    server_ = nullptr;
  }
  if (server != nullptr)
    server->RemoveListener(listener);
  if (InstalledCoreAudioSystem() == this)
    InstallCoreAudioSystem(nullptr);
}

// Stops at the first bad endpoint and names it in *error, which may be null. An id string is
// compared with those of the endpoints before it, so each pair is checked once. A bufferMs of 1 to
// 1000 is accepted.
bool CheckCoreAudioEndpoints(const std::vector<CoreAudioEndpoint>& endpoints,
                             std::string* error) {
  for (size_t i = 0; i < endpoints.size(); ++i) {
    const CoreAudioEndpoint& e = endpoints[i];
    const std::string who = "endpoint \"" + e.stream.id + "\": ";
    std::string why;
    if (e.idString.empty())
      why = "no id string";
    else if ((e.state & ~DEVICE_STATEMASK_ALL) != 0 || e.state == 0)
      why = "unknown state bits";
    else if (e.minDb > e.maxDb)
      why = "volume range minimum above maximum";
    else if (e.incrementDb < 0)
      why = "negative volume increment";
    else if (e.bufferMs == 0 || e.bufferMs > 1000 || e.latencyMs > 1000)
      why = "buffer or latency out of range";
    for (const auto& f : e.formats) {
      if (f.first != e.stream.rate || (f.second != 1 && f.second != 2))
        why = "a format must have the endpoint's rate and 1 or 2 channels";
    }
    for (size_t k = 0; k < i && why.empty(); ++k) {
      if (endpoints[k].idString == e.idString)
        why = "id string used twice";
    }
    if (!why.empty()) {
      if (error)
        *error = who + why;
      return false;
    }
  }
  return true;
}

// The whole list is checked, and then accepted by the engine, before the first device is added, so
// a refusal leaves the device list as it was. engine_has_them skips the engine's step for
// endpoints it already serves.
bool CoreAudioSystem::AddEndpoints(
    const std::vector<CoreAudioEndpoint>& endpoints, std::string* error,
    bool engine_has_them) {
  if (!CheckCoreAudioEndpoints(endpoints, error))
    return false;
  std::vector<VirtualEndpointConfig> configs;
  for (const CoreAudioEndpoint& e : endpoints)
    configs.push_back(e.stream);
  if (!engine_has_them && !engine_->AddEndpoints(configs, error))
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const CoreAudioEndpoint& e : endpoints) {
    auto d = std::make_shared<Device>();
    d->info = e;
    d->engine = engine_;
    devices_.push_back(std::move(d));
  }
  return true;
}

bool CoreAudioSystem::SetDefault(EDataFlow flow, ERole role,
                                 const std::string& id) {
  // Looked up before the lock below is taken: Find locks the same mutex, which is not recursive.
  std::shared_ptr<Device> d = Find(id);
  if (!d || d->flow() != flow || role < eConsole || role > eCommunications)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  defaults_[flow][role] = id;
  return true;
}

// The loop indexes double as EDataFlow and ERole values. An empty id leaves its role alone, and
// one that SetDefault refuses is passed over without stopping the rest.
void CoreAudioSystem::SetDefaults(const CoreAudioDefaults& defaults) {
  for (int flow = 0; flow < 2; ++flow) {
    for (int role = 0; role < 3; ++role) {
      if (!defaults.ids[flow][role].empty()) {
        SetDefault(static_cast<EDataFlow>(flow), static_cast<ERole>(role),
                   defaults.ids[flow][role]);
      }
    }
  }
}

// A default that was set wins, whatever its state; otherwise the first active device in list order
// is taken. The lock ends before Ids is called, as that takes it too.
std::string CoreAudioSystem::DefaultId(EDataFlow flow, ERole role) const {
  if (flow != eRender && flow != eCapture)
    return std::string();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!defaults_[flow][role].empty())
      return defaults_[flow][role];
  }
  std::vector<std::string> ids = Ids(flow, DEVICE_STATE_ACTIVE);
  return ids.empty() ? std::string() : ids[0];
}

void CoreAudioSystem::SetState(const std::string& id, uint32_t state) {
  if (std::shared_ptr<Device> d = Find(id)) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->info.state = state;
  }
}

// The fault is read afresh by the calls it affects, so it also works on streams that are already
// open. An unknown id is ignored.
void CoreAudioSystem::SetFault(const std::string& id, CoreAudioFault fault) {
  if (std::shared_ptr<Device> d = Find(id)) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->fault = fault;
  }
}

CoreAudioFault CoreAudioSystem::Fault(const std::string& id) const {
  std::shared_ptr<Device> d = Find(id);
  return d ? d->Fault() : CoreAudioFault::kNone;
}

// A server's volume is asked for live and, unlike in GetMasterVolumeLevelScalar, is not capped:
// 150 % reads as 1.5. A device the server no longer has reads as 0.
float CoreAudioSystem::EndpointVolume(const std::string& id) const {
  std::shared_ptr<Device> d = Find(id);
  if (!d)
    return 0.0f;
  SoundServer::Device present;
  if (d->server != nullptr)
    return d->server->FindDevice(d->info.stream.flow, id, &present)
               ? static_cast<float>(present.volume) / SoundServer::kNormVolume
               : 0.0f;
  std::lock_guard<std::mutex> lock(d->mutex);
  return d->volume;
}

bool CoreAudioSystem::EndpointMute(const std::string& id) const {
  std::shared_ptr<Device> d = Find(id);
  if (!d)
    return false;
  SoundServer::Device present;
  if (d->server != nullptr)
    return d->server->FindDevice(d->info.stream.flow, id, &present) &&
           present.mute;
  std::lock_guard<std::mutex> lock(d->mutex);
  return d->mute;
}

float CoreAudioSystem::SessionVolume(const std::string& id) const {
  std::shared_ptr<Device> d = Find(id);
  if (!d)
    return 0.0f;
  std::lock_guard<std::mutex> lock(d->mutex);
  return d->sessionVolume;
}

bool CoreAudioSystem::Endpoint(const std::string& id,
                               CoreAudioEndpoint* out) const {
  std::shared_ptr<Device> d = Find(id);
  if (!d)
    return false;
  std::lock_guard<std::mutex> lock(d->mutex);
  *out = d->info;
  return true;
}

// Copies the list first, so mutex_ is not held while the devices are locked one by one. The ids
// keep the list's order, on which the fallback in DefaultId depends.
std::vector<std::string> CoreAudioSystem::Ids(EDataFlow flow,
                                              uint32_t mask) const {
  std::vector<std::shared_ptr<Device>> devices;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    devices = devices_;
  }
  std::vector<std::string> ids;
  for (const auto& d : devices) {
    if (d->flow() == flow && (d->State() & mask) != 0)
      ids.push_back(d->info.stream.id);
  }
  return ids;
}

// Replaces the server, or detaches it when given null. With follow_events false no listener is
// added and the caller has to call SyncSoundServer itself after changes, as RelayAudioDeviceChange
// does.
void CoreAudioSystem::AttachSoundServer(SoundServer* server,
                                        bool follow_events) {
  SoundServer* old;
  int old_listener;
  {
    std::lock_guard<std::mutex> lock(serverMutex_);
    old = server_;
    old_listener = serverListener_;
    server_ = server;
    serverListener_ = 0;
  }
  // Outside the lock: a running listener call takes it.
  if (old != nullptr)
    old->RemoveListener(old_listener);
  if (server != nullptr && follow_events) {
    const int id = server->AddListener([this] { SyncSoundServer(); });
    std::lock_guard<std::mutex> lock(serverMutex_);
    serverListener_ = id;
  }
  // Brings in the devices already present; with a null server it removes those of the old one.
  SyncSoundServer();
}

void CoreAudioSystem::SyncSoundServer() {
  // Held to the end so that two syncs cannot interleave and an older snapshot cannot overwrite a
  // newer one. Locks are taken in the order serverMutex_, mutex_, device mutex, and other code
  // must keep to that order.
  std::lock_guard<std::mutex> sync(serverMutex_);
  SoundServer* server = server_;
  std::vector<SoundServer::Device> present;
  std::string defaults[2];
  if (server != nullptr) {
    for (AudioFlow flow : {AudioFlow::kRender, AudioFlow::kCapture}) {
      std::vector<SoundServer::Device> d = server->Devices(flow);
      present.insert(present.end(), d.begin(), d.end());
      defaults[flow == AudioFlow::kRender ? 0 : 1] =
          server->DefaultDevice(flow);
    }
  }
  // Taken after the server has been asked, so lookups by other threads are not held up by its
  // answers.
  std::lock_guard<std::mutex> lock(mutex_);
  // Endpoints of another server, or of none, go.
  std::vector<std::shared_ptr<Device>> kept;
  for (auto& d : devices_) {
    if (d->server == nullptr || d->server == server)
      kept.push_back(d);
  }
  devices_ = std::move(kept);
  for (auto& d : devices_) {
    if (d->server == nullptr)
      continue;
    const bool here = std::any_of(
        present.begin(), present.end(), [&](const SoundServer::Device& p) {
          return p.name == d->info.stream.id && p.flow == d->info.stream.flow;
        });
    // A device that went away stays in the list as not present, so its id can still be found and
    // it can become active again.
    if (!here) {
      std::lock_guard<std::mutex> state(d->mutex);
      d->info.state = DEVICE_STATE_NOTPRESENT;
    }
  }
  for (const SoundServer::Device& p : present) {
    auto at = std::find_if(devices_.begin(), devices_.end(), [&](auto& d) {
      return d->server != nullptr && d->info.stream.id == p.name;
    });
    // An unchanged device is made active again and keeps its session volume and mute. If its flow,
    // name, rate or channels differ, it is replaced rather than edited, because those fields are
    // read without a lock.
    if (at != devices_.end() && (*at)->info.stream.flow == p.flow &&
        (*at)->info.friendlyName == p.description &&
        (*at)->info.stream.rate == p.rate &&
        (*at)->info.stream.channels == p.channels) {
      std::lock_guard<std::mutex> state((*at)->mutex);
      (*at)->info.state = DEVICE_STATE_ACTIVE;
      continue;
    }
    // New, or changed: a fresh device (clients keep the one they hold).
    auto d = std::make_shared<Device>();
    d->info.stream.id = p.name;
    d->info.stream.name = p.description;
    d->info.stream.flow = p.flow;
    d->info.stream.rate = p.rate;
    d->info.stream.channels = p.channels;
    d->info.idString = p.name;
    d->info.friendlyName = p.description;
    d->info.hardwareSupport =
        ENDPOINT_HARDWARE_SUPPORT_VOLUME | ENDPOINT_HARDWARE_SUPPORT_MUTE;
    // Two periods, as a virtual device's: what the server needs beyond them
    // its stream keeps itself (soundserverlatency.h).
    d->info.bufferMs = 20;
    d->server = server;
    // Replacing in place keeps the order of the list, and with it which device comes first.
    if (at != devices_.end())
      *at = std::move(d);
    else
      devices_.push_back(std::move(d));
  }
  // The server's defaults hold for every role; without a server, a
  // default that named one of its devices goes.
  for (int flow = 0; flow < 2; ++flow) {
    // The server's default counts only if it is among the devices present in the same flow.
    // Otherwise the entry is cleared and DefaultId falls back to the first active device.
    const bool known = std::any_of(
        present.begin(), present.end(), [&](const SoundServer::Device& p) {
          return p.name == defaults[flow] &&
                 (p.flow == AudioFlow::kRender) == (flow == 0);
        });
    for (int role = 0; role < 3; ++role) {
      std::string& id = defaults_[flow][role];
      if (server != nullptr) {
        id = known ? defaults[flow] : std::string();
      } else if (std::none_of(devices_.begin(), devices_.end(),
                              [&](auto& d) { return d->info.stream.id == id; })) {
        id.clear();
      }
    }
  }
}

// Searches by stream.id and takes mutex_, so callers must not hold it. The shared pointer keeps
// the device usable even if a sync drops it from the list right after.
std::shared_ptr<CoreAudioSystem::Device> CoreAudioSystem::Find(
    const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& d : devices_) {
    if (d->info.stream.id == id)
      return d;
  }
  return nullptr;
}

// The pointer and the class registration change under one lock, so they stay in step; null
// withdraws both. The voice capture object is installed after the lock is released, so that step
// can call InstalledCoreAudioSystem without a deadlock.
void InstallCoreAudioSystem(CoreAudioSystem* system) {
  {
    std::lock_guard<std::mutex> lock(g_core_install_mutex);
    g_core_system = system;
    ReplaceClassRegistration(CLSID_MMDeviceEnumerator, CLSCTX_ALL,
                             system ? MakeCoreEnumerator : nullptr,
                             &g_core_cookie);
  }
  InstallVoiceCaptureDmo(system);
}

CoreAudioSystem* InstalledCoreAudioSystem() {
  std::lock_guard<std::mutex> lock(g_core_install_mutex);
  return g_core_system;
}

}  // namespace platform
