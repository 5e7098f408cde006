/*
 * Implements a COM-style capture object that reads one capture endpoint and hands out 16-bit mono
 * pieces. A caller writes properties through the property store, sets the output type, allocates
 * resources, which opens and starts the stream, and then calls ProcessOutput repeatedly until it
 * frees the resources. DmoPropertyStore keeps no values of its own; it forwards to the
 * VoiceCaptureDmo it holds a reference to. The registered class factory builds each object over
 * the installed CoreAudioSystem, and a process-wide mutex guards that pointer, the registration
 * cookie and the pointer to the newest object.
 */
#include "platform/audio/voicecapturedmo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/comobject.h"

namespace platform {

const CLSID CLSID_CWMAudioAEC = {
    0x745057C7, 0xF353, 0x4F2D, {0xA7, 0xEE, 0x58, 0x43, 0x44, 0x77, 0x73, 0x0E}};
const GUID MFPKEY_WMAAECMA_SET = {
    0x6F52C567, 0x0360, 0x4BD2, {0x96, 0x17, 0xCC, 0xBF, 0x14, 0x21, 0xC9, 0x39}};
// Ids known only inside this process.
const IID IID_IMediaObject = {
    0x7E5A0011, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x11}};
const IID IID_IMediaBuffer = {
    0x7E5A0012, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x12}};
const GUID MEDIATYPE_Audio = {
    0x7E5A0013, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x13}};
const GUID MEDIASUBTYPE_PCM = {
    0x7E5A0014, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x14}};
const GUID FORMAT_WaveFormatEx = {
    0x7E5A0015, 0x5E3B, 0x4C1A, {0x9D, 0x10, 0x56, 0x65, 0x73, 0x6B, 0x00, 0x15}};

// The structure is cleared before the allocation and cbFormat is set after it, so a failed
// allocation leaves a null block with a size of 0. With |format_bytes| of 0 no block is allocated
// and the call succeeds.
HRESULT MoInitMediaType(DMO_MEDIA_TYPE* type, uint32_t format_bytes) {
  if (type == nullptr)
    return E_POINTER;
  memset(type, 0, sizeof(*type));
  if (format_bytes > 0) {
    type->pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(format_bytes));
    if (type->pbFormat == nullptr)
      return E_OUTOFMEMORY;
    memset(type->pbFormat, 0, format_bytes);
  }
  type->cbFormat = format_bytes;
  return S_OK;
}

// Frees what the structure points to, not the structure itself. The block pointer is cleared, so a
// second call passes null to CoTaskMemFree, which ignores it.
HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* type) {
  if (type == nullptr)
    return E_POINTER;
  CoTaskMemFree(type->pbFormat);
  type->pbFormat = nullptr;
  type->cbFormat = 0;
  SafeRelease(&type->pUnk);
  return S_OK;
}

namespace {

constexpr uint32_t kDmoRate = 16000;
// 160 frames at 16000 per second last 10 ms and take 320 bytes as 16-bit mono.
constexpr uint32_t kDmoPieceFrames = 160;

// Guards the three globals below. It is not recursive, and the constructor and destructor of
// VoiceCaptureDmo take it, so neither may run while it is held.
std::mutex g_dmo_mutex;
CoreAudioSystem* g_dmo_system = nullptr;
uint32_t g_dmo_cookie = 0;
// Holds no reference; the object's destructor clears it.
IMediaObject* g_dmo_last = nullptr;

class VoiceCaptureDmo;

class DmoPropertyStore : public ComObject<IPropertyStore, IID_IPropertyStore> {
 public:
  explicit DmoPropertyStore(VoiceCaptureDmo* dmo);
  HRESULT GetCount(uint32_t* count) override;
  HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) override;
  HRESULT SetValue(const PROPERTYKEY& key, const PROPVARIANT& value) override;
  HRESULT Commit() override { return S_OK; }

 private:
  ~DmoPropertyStore() override;
  VoiceCaptureDmo* dmo_;
};

// mutex_ guards the properties and the stream, as property calls and ProcessOutput may come from
// different threads. |system_| is a plain pointer, so the system has to outlive the objects made
// over it.
class VoiceCaptureDmo : public ComObject<IMediaObject, IID_IMediaObject> {
 public:
  explicit VoiceCaptureDmo(CoreAudioSystem* system) : system_(system) {
    std::lock_guard<std::mutex> lock(g_dmo_mutex);
    g_dmo_last = this;
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    // Each query makes a fresh store, but all stores of one object share its props_, so a value
    // set through one is seen through the others.
    if (object != nullptr && riid == IID_IPropertyStore) {
      *object = static_cast<IPropertyStore*>(new DmoPropertyStore(this));
      return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
  }

  HRESULT SetOutputType(uint32_t stream, const DMO_MEDIA_TYPE* type,
                        uint32_t) override {
    if (stream != 0)
      return DMO_E_INVALIDSTREAMINDEX;
    if (type == nullptr)
      return E_POINTER;
    const WAVEFORMATEX* f = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    // The size and null checks come before the reads through |f|, and the short-circuit order
    // makes those reads valid. The only format that passes is 16000 Hz, mono, 16 bits, with a
    // block of 2 bytes and 32000 bytes per second. As there is just one, a flag is enough to
    // remember it.
    if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
        type->formattype != FORMAT_WaveFormatEx ||
        type->cbFormat < sizeof(WAVEFORMATEX) || f == nullptr ||
        f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels != 1 ||
        f->nSamplesPerSec != kDmoRate || f->wBitsPerSample != 16 ||
        f->nBlockAlign != 2 || f->nAvgBytesPerSec != 2 * kDmoRate) {
      return DMO_E_TYPE_NOT_ACCEPTED;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    typeSet_ = true;
    return S_OK;
  }

  HRESULT AllocateStreamingResources() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!typeSet_)
      return DMO_E_TYPE_NOT_SET;
    // A second call while the stream is open succeeds and changes nothing.
    if (stream_)
      return S_OK;
    // For example, 0x00010002 picks render endpoint 1 and capture endpoint 2. Without the property
    // both indexes are 0. The value is read only here, so a later change takes effect after the
    // resources are freed and allocated again.
    const auto it = props_.find(4);
    const uint32_t indexes =
        it != props_.end() && it->second.vt == VT_I4
            ? static_cast<uint32_t>(it->second.lVal)
            : 0;
    const std::vector<std::string> mics =
        system_->Ids(eCapture, DEVICE_STATE_ACTIVE);
    const std::vector<std::string> speakers =
        system_->Ids(eRender, DEVICE_STATE_ACTIVE);
    // An empty list fails even for index 0. The render index is only checked for range; no render
    // stream is opened.
    if ((indexes & 0xFFFF) >= mics.size() || (indexes >> 16) >= speakers.size())
      return E_INVALIDARG;
    CoreAudioEndpoint ep;
    if (!system_->Endpoint(mics[indexes & 0xFFFF], &ep))
      return E_INVALIDARG;
    // Nothing here resamples, so the endpoint has to run at the output rate already.
    if (ep.stream.rate != kDmoRate)
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    // The ring holds ten pieces, 1600 frames or 100 ms, which is how late the caller may be.
    stream_ = system_->engine()->OpenStream(ep.stream.id, 10 * kDmoPieceFrames);
    if (!stream_)
      return AUDCLNT_E_DEVICE_IN_USE;
    micId_ = ep.stream.id;
    channels_ = ep.stream.channels;
    // Two samples per frame, so that a piece from a stereo endpoint fits too.
    piece_.assign(size_t{kDmoPieceFrames} * 2, 0);
    return stream_->Start() ? S_OK : E_FAIL;
  }

  // The accepted type and the properties stay, so resources can be allocated again without setting
  // them anew.
  HRESULT FreeStreamingResources() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_.reset();
    return S_OK;
  }

  // Delivers a full piece or nothing. Data is written from the start of the caller's buffer,
  // whatever length it had.
  HRESULT ProcessOutput(uint32_t, uint32_t count,
                        DMO_OUTPUT_DATA_BUFFER* buffers,
                        uint32_t* status) override {
    if (buffers == nullptr || status == nullptr)
      return E_POINTER;
    if (count != 1 || buffers[0].pBuffer == nullptr)
      return E_INVALIDARG;
    *status = 0;
    buffers[0].dwStatus = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_)
      return DMO_E_TYPE_NOT_SET;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
    IMediaBuffer* out = buffers[0].pBuffer;
    HRESULT hr = out->GetBufferAndLength(&data, &length);
    if (Failed(hr) || Failed(hr = out->GetMaxLength(&capacity)))
      return hr;
    // S_FALSE means there is no output this time: the buffer holds less than 320 bytes or fewer
    // than 160 frames are waiting. The queued audio stays for a later call.
    if (capacity < 2 * kDmoPieceFrames || stream_->Queued() < kDmoPieceFrames)
      return S_FALSE;
    const uint32_t got = stream_->Read(piece_.data(), kDmoPieceFrames);
    // Mute and volume are read for every piece, so a change is heard from the next one on.
    const float gain = system_->EndpointMute(micId_)
                           ? 0.0f
                           : system_->EndpointVolume(micId_);
    int16_t* pcm = reinterpret_cast<int16_t*>(data);
    for (uint32_t i = 0; i < got; ++i) {
      // Stereo frames are averaged: 100 and 300 give 200, which a gain of 0.5 turns into 100.
      const int v = channels_ == 2
                        ? (piece_[2 * i] + piece_[2 * i + 1]) / 2
                        : piece_[i];
      pcm[i] = static_cast<int16_t>(std::lrint(v * gain));
    }
    out->SetLength(got * 2);
    // Tells the caller to call again at once. With 400 frames queued, the first call leaves 240
    // and sets the flag; the second leaves 80 and does not.
    if (stream_->Queued() >= kDmoPieceFrames)
      buffers[0].dwStatus = DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    return S_OK;
  }

  // Property store.
  HRESULT Get(const PROPERTYKEY& key, PROPVARIANT* value) {
    if (value == nullptr)
      return E_POINTER;
    PropVariantInit(value);
    if (key.fmtid != MFPKEY_WMAAECMA_SET)
      return S_OK;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = props_.find(key.pid);
    if (it != props_.end())
      *value = it->second;
    return S_OK;
  }
  HRESULT Set(const PROPERTYKEY& key, const PROPVARIANT& value) {
    // Integers and booleans own no memory, so props_ and Get can copy them by plain assignment.
    if (key.fmtid != MFPKEY_WMAAECMA_SET ||
        (value.vt != VT_I4 && value.vt != VT_BOOL)) {
      return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    props_[key.pid] = value;
    return S_OK;
  }
  uint32_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(props_.size());
  }

 private:
  ~VoiceCaptureDmo() override {
    std::lock_guard<std::mutex> lock(g_dmo_mutex);
    // An older object that dies after a newer one was made must leave the newer one's pointer in
    // place.
    if (g_dmo_last == this)
      g_dmo_last = nullptr;
  }

  CoreAudioSystem* system_;
  std::mutex mutex_;
  std::map<uint32_t, PROPVARIANT> props_;
  bool typeSet_ = false;
  std::unique_ptr<VirtualAudioStream> stream_;
  std::string micId_;
  uint16_t channels_ = 1;
  std::vector<int16_t> piece_;
};

DmoPropertyStore::DmoPropertyStore(VoiceCaptureDmo* dmo) : dmo_(dmo) {
  // Keeps the object alive while a store is held, even after the caller has released the object
  // itself.
  dmo_->AddRef();
}
DmoPropertyStore::~DmoPropertyStore() { dmo_->Release(); }
HRESULT DmoPropertyStore::GetCount(uint32_t* count) {
  if (count == nullptr)
    return E_POINTER;
  *count = dmo_->Count();
  return S_OK;
}
HRESULT DmoPropertyStore::GetValue(const PROPERTYKEY& key, PROPVARIANT* value) {
  return dmo_->Get(key, value);
}
HRESULT DmoPropertyStore::SetValue(const PROPERTYKEY& key,
                                   const PROPVARIANT& value) {
  return dmo_->Set(key, value);
}

IUnknown* MakeVoiceCaptureDmo(HRESULT* hr) {
  CoreAudioSystem* system;
  {
    // The lock ends with this block because the constructor called below takes the same mutex and
    // would deadlock.
    std::lock_guard<std::mutex> lock(g_dmo_mutex);
    system = g_dmo_system;
  }
  if (system == nullptr) {
    *hr = REGDB_E_CLASSNOTREG;
    return nullptr;
  }
  return static_cast<IMediaObject*>(new VoiceCaptureDmo(system));
}

}  // namespace

// A null |system| passes a null factory, which revokes the class. Objects made earlier keep the
// system they were built over.
void InstallVoiceCaptureDmo(CoreAudioSystem* system) {
  std::lock_guard<std::mutex> lock(g_dmo_mutex);
  g_dmo_system = system;
  ReplaceClassRegistration(CLSID_CWMAudioAEC, CLSCTX_INPROC_SERVER,
                           system ? MakeVoiceCaptureDmo : nullptr,
                           &g_dmo_cookie);
}

IMediaObject* LastVoiceCaptureDmoForTesting() {
  std::lock_guard<std::mutex> lock(g_dmo_mutex);
  // The reference is added under the lock, and the caller has to release it.
  if (g_dmo_last != nullptr)
    g_dmo_last->AddRef();
  return g_dmo_last;
}

}  // namespace platform
