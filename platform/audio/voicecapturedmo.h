// The voice-capture media object of the device system: a capture object
// that takes its audio from a chosen capture endpoint while it listens to a
// chosen render endpoint, and hands it out as 16 kHz mono in 10 ms pieces.
//
// This stand-in cancels no echo: it delivers the capture endpoint's audio as
// it is (scaled by the endpoint's volume). Its property store keeps what the
// caller writes; property 4 of the voice-capture set picks the endpoints
// (render index << 16 | capture index, in the active lists). A capture
// endpoint that cannot run at 16 kHz mono fails the resource allocation.
#ifndef PLATFORM_AUDIO_VOICECAPTUREDMO_H_
#define PLATFORM_AUDIO_VOICECAPTUREDMO_H_

#include <cstdint>

#include "platform/com/com.h"
#include "platform/audio/coreaudio.h"

namespace platform {

class IMediaBuffer : public IUnknown {
 public:
  virtual HRESULT SetLength(uint32_t length) = 0;
  virtual HRESULT GetMaxLength(uint32_t* max_length) = 0;
  virtual HRESULT GetBufferAndLength(uint8_t** buffer, uint32_t* length) = 0;
};

struct DMO_OUTPUT_DATA_BUFFER {
  IMediaBuffer* pBuffer;
  uint32_t dwStatus;
  int64_t rtTimestamp;
  int64_t rtTimelength;
};
inline constexpr uint32_t DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE = 0x01000000;

struct DMO_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  uint32_t lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  uint32_t cbFormat;
  uint8_t* pbFormat;
};

// Allocates |format_bytes| of format block; E_OUTOFMEMORY.
HRESULT MoInitMediaType(DMO_MEDIA_TYPE* type, uint32_t format_bytes);
HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* type);

inline constexpr HRESULT DMO_E_TYPE_NOT_SET = static_cast<HRESULT>(0x80040205u);
inline constexpr HRESULT DMO_E_TYPE_NOT_ACCEPTED =
    static_cast<HRESULT>(0x8004020Au);
inline constexpr HRESULT DMO_E_INVALIDSTREAMINDEX =
    static_cast<HRESULT>(0x80040201u);

class IMediaObject : public IUnknown {
 public:
  virtual HRESULT SetOutputType(uint32_t stream, const DMO_MEDIA_TYPE* type,
                                uint32_t flags) = 0;
  virtual HRESULT AllocateStreamingResources() = 0;
  virtual HRESULT FreeStreamingResources() = 0;
  virtual HRESULT ProcessOutput(uint32_t flags, uint32_t count,
                                DMO_OUTPUT_DATA_BUFFER* buffers,
                                uint32_t* status) = 0;
};

extern const CLSID CLSID_CWMAudioAEC;
extern const IID IID_IMediaObject;
extern const IID IID_IMediaBuffer;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIASUBTYPE_PCM;
extern const GUID FORMAT_WaveFormatEx;
// The voice-capture property set.
extern const GUID MFPKEY_WMAAECMA_SET;

// Registers (or with null revokes) the object's class over |system|.
void InstallVoiceCaptureDmo(CoreAudioSystem* system);

// Test hook: the object made last while it lives (a new reference), or null.
IMediaObject* LastVoiceCaptureDmoForTesting();

}  // namespace platform

#endif  // PLATFORM_AUDIO_VOICECAPTUREDMO_H_
