// The multimedia device interfaces of the audio backends, over the virtual
// audio engine: the device enumerator and its endpoint collections, devices
// with their property stores, endpoint volumes, audio sessions with their
// simple volumes, and the shared-mode event-driven audio client with its
// render client, capture client and clock.
//
// A CoreAudioSystem holds the endpoints (each one a virtual endpoint plus the
// id string, friendly name, state, hardware-support mask, volume range,
// accepted formats, buffer, latency and period of a device), the default
// endpoint of each flow and role, and the volumes. Installing it registers
// the device enumerator class in the process's class table, so clients
// create the enumerator by class id; removing it revokes the class.
//
// Volumes act on the samples: what a capture client reads is scaled by its
// endpoint's master scalar (silent while muted); what a render client plays
// is scaled by its session volume (silent while the endpoint is muted).
//
// A system may also serve the devices of the machine's sound server
// (AttachSoundServer): its microphones and speakers are endpoints whose id
// string is the server's name and whose friendly name is the server's
// description, the server's defaults are the defaults of every role, and
// the endpoints follow the server's changes. Their streams run on the
// server at the client's format, the server converting; their endpoint
// volume and mute are the server's device volume (the scalar 1.0 is 100 %)
// and mute, applied by the server; the session volume stays this
// process's, on the samples. A device that goes stays an endpoint, not
// present, and its streams fail with AUDCLNT_E_DEVICE_INVALIDATED.
#ifndef PLATFORM_AUDIO_COREAUDIO_H_
#define PLATFORM_AUDIO_COREAUDIO_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/comauto.h"
#include "platform/audio/virtualaudio.h"
#include "platform/waitableevent.h"

namespace platform {

class SoundServer;

using REFERENCE_TIME = int64_t;  // 100-ns units
using BOOL = int32_t;

// Results of the audio interfaces.
inline constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = 0x08890001;
inline constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED =
    static_cast<HRESULT>(0x88890001u);
inline constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED =
    static_cast<HRESULT>(0x88890002u);
inline constexpr HRESULT AUDCLNT_E_WRONG_ENDPOINT_TYPE =
    static_cast<HRESULT>(0x88890003u);
inline constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED =
    static_cast<HRESULT>(0x88890004u);
inline constexpr HRESULT AUDCLNT_E_NOT_STOPPED =
    static_cast<HRESULT>(0x88890005u);
inline constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE =
    static_cast<HRESULT>(0x88890006u);
inline constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER =
    static_cast<HRESULT>(0x88890007u);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT =
    static_cast<HRESULT>(0x88890008u);
inline constexpr HRESULT AUDCLNT_E_INVALID_SIZE =
    static_cast<HRESULT>(0x88890009u);
inline constexpr HRESULT AUDCLNT_E_DEVICE_IN_USE =
    static_cast<HRESULT>(0x8889000Au);
inline constexpr HRESULT AUDCLNT_E_BUFFER_ERROR =
    static_cast<HRESULT>(0x88890018u);
inline constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET =
    static_cast<HRESULT>(0x88890014u);
inline constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490u);

// The message of |hr| (the texts of this platform's own codes and the
// common ones); empty for an unknown code.
std::string HresultMessage(HRESULT hr);

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

inline constexpr uint32_t DEVICE_STATE_ACTIVE = 0x1;
inline constexpr uint32_t DEVICE_STATE_DISABLED = 0x2;
inline constexpr uint32_t DEVICE_STATE_NOTPRESENT = 0x4;
inline constexpr uint32_t DEVICE_STATE_UNPLUGGED = 0x8;
inline constexpr uint32_t DEVICE_STATEMASK_ALL = 0xF;

inline constexpr uint32_t ENDPOINT_HARDWARE_SUPPORT_VOLUME = 0x1;
inline constexpr uint32_t ENDPOINT_HARDWARE_SUPPORT_MUTE = 0x2;
inline constexpr uint32_t ENDPOINT_HARDWARE_SUPPORT_METER = 0x4;

inline constexpr uint32_t STGM_READ = 0;

enum AUDCLNT_SHAREMODE {
  AUDCLNT_SHAREMODE_SHARED = 0,
  AUDCLNT_SHAREMODE_EXCLUSIVE = 1
};
inline constexpr uint32_t AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
inline constexpr uint32_t AUDCLNT_STREAMFLAGS_NOPERSIST = 0x00080000;
inline constexpr uint32_t AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1;
inline constexpr uint32_t AUDCLNT_BUFFERFLAGS_SILENT = 0x2;
inline constexpr uint32_t AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR = 0x4;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)

// UTF-16 to UTF-8 into |out| of |out_bytes| bytes, terminated: the bytes
// written with the terminator, or 0 with |*error| set (122 when the text does
// not fit, 87 for bad arguments or a broken surrogate pair).
int WideToUtf8(const char16_t* wide, char* out, int out_bytes,
               uint32_t* error);
std::u16string Utf8ToWide(const std::string& utf8);

// Memory handed between components (formats, id strings).
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* memory);

struct PROPERTYKEY {
  GUID fmtid;
  uint32_t pid;
};
bool operator==(const PROPERTYKEY& a, const PROPERTYKEY& b);


struct PROPVARIANT {
  uint16_t vt;
  union {
    int32_t lVal;
    int16_t boolVal;
    char16_t* pwszVal;
  };
};
void PropVariantInit(PROPVARIANT* value);
// Frees a string value and empties |value|.
HRESULT PropVariantClear(PROPVARIANT* value);

// The friendly name of a device in its property store.
extern const PROPERTYKEY PKEY_Device_FriendlyName;

class IPropertyStore : public IUnknown {
 public:
  virtual HRESULT GetCount(uint32_t* count) = 0;
  virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;
  virtual HRESULT SetValue(const PROPERTYKEY& key,
                           const PROPVARIANT& value) = 0;
  virtual HRESULT Commit() = 0;
};

class IMMDevice;
class IMMDeviceCollection : public IUnknown {
 public:
  virtual HRESULT GetCount(uint32_t* count) = 0;
  virtual HRESULT Item(uint32_t index, IMMDevice** device) = 0;
};

class IMMDevice : public IUnknown {
 public:
  // |iid|: IID_IAudioClient, IID_IAudioEndpointVolume or
  // IID_IAudioSessionManager.
  virtual HRESULT Activate(REFIID iid, uint32_t cls_context, void* params,
                           void** object) = 0;
  virtual HRESULT OpenPropertyStore(uint32_t access,
                                    IPropertyStore** store) = 0;
  // The id string, freed by the caller with CoTaskMemFree.
  virtual HRESULT GetId(char16_t** id) = 0;
  virtual HRESULT GetState(uint32_t* state) = 0;
};

class IMMDeviceEnumerator : public IUnknown {
 public:
  virtual HRESULT EnumAudioEndpoints(EDataFlow flow, uint32_t state_mask,
                                     IMMDeviceCollection** devices) = 0;
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role,
                                          IMMDevice** endpoint) = 0;
};

class IAudioEndpointVolume : public IUnknown {
 public:
  virtual HRESULT GetChannelCount(uint32_t* count) = 0;
  virtual HRESULT SetMasterVolumeLevelScalar(float level,
                                             const GUID* context) = 0;
  virtual HRESULT GetMasterVolumeLevelScalar(float* level) = 0;
  virtual HRESULT SetMute(BOOL mute, const GUID* context) = 0;
  virtual HRESULT GetMute(BOOL* mute) = 0;
  virtual HRESULT GetVolumeStepInfo(uint32_t* step, uint32_t* step_count) = 0;
  virtual HRESULT GetVolumeRange(float* min_db, float* max_db,
                                 float* increment_db) = 0;
  virtual HRESULT QueryHardwareSupport(uint32_t* mask) = 0;
};

class ISimpleAudioVolume : public IUnknown {
 public:
  virtual HRESULT SetMasterVolume(float level, const GUID* context) = 0;
  virtual HRESULT GetMasterVolume(float* level) = 0;
  virtual HRESULT SetMute(BOOL mute, const GUID* context) = 0;
  virtual HRESULT GetMute(BOOL* mute) = 0;
};

class IAudioSessionManager : public IUnknown {
 public:
  // The volume of this process's session on the device (|session| null or
  // GUID_NULL: the default session).
  virtual HRESULT GetSimpleAudioVolume(const GUID* session,
                                       uint32_t cross_process,
                                       ISimpleAudioVolume** volume) = 0;
};

class IAudioClient : public IUnknown {
 public:
  virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, uint32_t flags,
                             REFERENCE_TIME buffer_duration,
                             REFERENCE_TIME periodicity,
                             const WAVEFORMATEX* format,
                             const GUID* session) = 0;
  virtual HRESULT GetBufferSize(uint32_t* frames) = 0;
  virtual HRESULT GetStreamLatency(REFERENCE_TIME* latency) = 0;
  virtual HRESULT GetCurrentPadding(uint32_t* frames) = 0;
  // S_OK when |format| is taken as it is; S_FALSE with |*closest| (freed by
  // the caller) when a near format would be; AUDCLNT_E_UNSUPPORTED_FORMAT.
  virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode,
                                    const WAVEFORMATEX* format,
                                    WAVEFORMATEX** closest) = 0;
  virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
  virtual HRESULT GetDevicePeriod(REFERENCE_TIME* default_period,
                                  REFERENCE_TIME* minimum_period) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT SetEventHandle(WaitableEvent* event) = 0;
  // IID_IAudioRenderClient, IID_IAudioCaptureClient or IID_IAudioClock.
  virtual HRESULT GetService(REFIID iid, void** service) = 0;
};

class IAudioRenderClient : public IUnknown {
 public:
  virtual HRESULT GetBuffer(uint32_t frames, uint8_t** data) = 0;
  virtual HRESULT ReleaseBuffer(uint32_t frames, uint32_t flags) = 0;
};

class IAudioCaptureClient : public IUnknown {
 public:
  virtual HRESULT GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags,
                            uint64_t* device_position,
                            uint64_t* counter_position) = 0;
  virtual HRESULT ReleaseBuffer(uint32_t frames) = 0;
  virtual HRESULT GetNextPacketSize(uint32_t* frames) = 0;
};

class IAudioClock : public IUnknown {
 public:
  virtual HRESULT GetFrequency(uint64_t* frequency) = 0;
  virtual HRESULT GetPosition(uint64_t* position,
                              uint64_t* counter_position) = 0;
};

extern const CLSID CLSID_MMDeviceEnumerator;
extern const IID IID_IMMDeviceEnumerator;
extern const IID IID_IMMDeviceCollection;
extern const IID IID_IMMDevice;
extern const IID IID_IPropertyStore;
extern const IID IID_IAudioEndpointVolume;
extern const IID IID_IAudioSessionManager;
extern const IID IID_ISimpleAudioVolume;
extern const IID IID_IAudioClient;
extern const IID IID_IAudioRenderClient;
extern const IID IID_IAudioCaptureClient;
extern const IID IID_IAudioClock;

// One device of the system.
struct CoreAudioEndpoint {
  VirtualEndpointConfig stream;  // flow, rate, channels, period, sink, source
  std::string idString;          // the device's id string
  bool hasFriendlyName = true;
  std::string friendlyName;
  uint32_t state = DEVICE_STATE_ACTIVE;
  uint32_t hardwareSupport = ENDPOINT_HARDWARE_SUPPORT_VOLUME |
                             ENDPOINT_HARDWARE_SUPPORT_MUTE |
                             ENDPOINT_HARDWARE_SUPPORT_METER;
  float minDb = -96.0f;
  float maxDb = 0.0f;
  float incrementDb = 1.5f;
  // The (rate, channels) pairs IsFormatSupported takes exactly; empty means
  // the endpoint's own rate and channel count. Rates must be the endpoint's.
  std::vector<std::pair<uint32_t, uint16_t>> formats;
  uint32_t bufferMs = 20;
  uint32_t latencyMs = 10;
};

enum class CoreAudioFault {
  kNone,
  kStopsSignalling,   // the stream's event is never set
  kGetBufferFails,    // capture GetBuffer answers AUDCLNT_E_BUFFER_ERROR
  kSilentPackets,     // capture packets flagged silent
  kLongPackets,       // capture packets of 1.5 periods
  kInitializeFails,   // Initialize answers AUDCLNT_E_UNSUPPORTED_FORMAT
  kSessionVolumeFails,  // the session's volume reads fail
  kEndpointVolumeFails, // the endpoint volume's set and get fail
};

// The default endpoints a fixture names.
struct CoreAudioDefaults {
  std::string ids[2][3];  // [flow][role]; empty: the first active endpoint
};

class CoreAudioSystem {
 public:
  // Endpoints are checked (see CheckCoreAudioEndpoints) and added to
  // |engine| (not owned; it must outlive the system).
  CoreAudioSystem(VirtualAudioEngine* engine);
  ~CoreAudioSystem();

  // With |engine_has_them| the virtual endpoints are in the engine already.
  bool AddEndpoints(const std::vector<CoreAudioEndpoint>& endpoints,
                    std::string* error, bool engine_has_them = false);
  // The default of |flow| for |role| (by endpoint id); false when no
  // endpoint has that id.
  bool SetDefault(EDataFlow flow, ERole role, const std::string& id);
  void SetDefaults(const CoreAudioDefaults& defaults);
  // Without an explicit default, the first active endpoint of the flow.
  std::string DefaultId(EDataFlow flow, ERole role) const;

  void SetState(const std::string& id, uint32_t state);
  void SetFault(const std::string& id, CoreAudioFault fault);
  CoreAudioFault Fault(const std::string& id) const;

  // Volumes as the interfaces hold them.
  float EndpointVolume(const std::string& id) const;
  bool EndpointMute(const std::string& id) const;
  float SessionVolume(const std::string& id) const;

  VirtualAudioEngine* engine() const { return engine_; }
  // A copy of endpoint |id|'s description; false when there is none.
  bool Endpoint(const std::string& id, CoreAudioEndpoint* out) const;

  // The endpoints of |flow| whose state is in |mask|, in the order added.
  std::vector<std::string> Ids(EDataFlow flow, uint32_t mask) const;

  // Serves the devices of |server| (not owned) from now on, beside any
  // virtual endpoints; null stops following it. The server must outlive the
  // system or be detached first. Without |follow_events| the endpoints
  // change only on SyncSoundServer (the device choice calls it).
  void AttachSoundServer(SoundServer* server, bool follow_events = true);
  // Brings the endpoints in line with the server's devices now (the
  // server's events do it by themselves).
  void SyncSoundServer();

  struct Device;
  std::shared_ptr<Device> Find(const std::string& id) const;

 private:
  VirtualAudioEngine* engine_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Device>> devices_;
  std::string defaults_[2][3];
  std::mutex serverMutex_;
  SoundServer* server_ = nullptr;
  int serverListener_ = 0;
};

// Checks |endpoints| as a set: states, volume ranges, formats, unique ids.
bool CheckCoreAudioEndpoints(const std::vector<CoreAudioEndpoint>& endpoints,
                             std::string* error);

// Makes |system| (not owned) the one the enumerator class and the
// voice-capture object class serve and registers both; null revokes them. Creating the enumerator without a
// system fails with REGDB_E_CLASSNOTREG.
void InstallCoreAudioSystem(CoreAudioSystem* system);
CoreAudioSystem* InstalledCoreAudioSystem();

// The system of the process: made on first use, and installed, over the
// devices chosen (audiodevicechoice.h): the chosen sound server's, or the
// shared virtual engine's from the fixture of $VESK_AUDIO_FIXTURE (or the
// default endpoints). Null when the fixture's device part is refused
// (logged).
CoreAudioSystem* SharedCoreAudioSystem();

}  // namespace platform

#endif  // PLATFORM_AUDIO_COREAUDIO_H_
