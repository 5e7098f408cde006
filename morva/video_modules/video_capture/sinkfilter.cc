#include "morva/video_modules/video_capture/sinkfilter.h"

#include <chrono>
#include <thread>

#include "morva/system/ticktime.h"
#include "morva/system/trace.h"
#include "platform/clock.h"
#include "platform/threads.h"

namespace morva {
namespace videocapturemodule {

using platform::CMediaType;
using platform::HRESULT;

const platform::CLSID CLSID_SINKFILTER = {
    0x88cdbbdc, 0xa73b, 0x4afa, {0xac, 0xbf, 0x15, 0xd5, 0xe2, 0xce, 0x12, 0xc3}};

namespace {

// The rows of the formats offered: compression, bits, bytes per pixel x2.
struct SinkOffer {
  uint32_t compression;
  uint16_t bits;
  uint32_t bytesTimesTwo;  // image bytes = width * height * this / 2
  bool rgb24;
};
constexpr SinkOffer kSinkOffers[] = {
    {platform::MakeFourcc('I', '4', '2', '0'), 12, 3, false},
    {platform::MakeFourcc('Y', 'U', 'Y', '2'), 16, 4, false},
    {platform::BI_RGB, 24, 6, true},
    {platform::MakeFourcc('U', 'Y', 'V', 'Y'), 16, 4, false},
    {platform::MakeFourcc('M', 'J', 'P', 'G'), 12, 3, false},
};

// The rawType the rules give |subtype| with |compression|; -1 for none.
int SinkRawType(const platform::GUID& subtype, uint32_t compression) {
  using platform::FourccSubtype;
  using platform::MakeFourcc;
  if (subtype == FourccSubtype(MakeFourcc('M', 'J', 'P', 'G')) &&
      compression == MakeFourcc('M', 'J', 'P', 'G'))
    return kVideoMJPEG;
  if (subtype == FourccSubtype(MakeFourcc('I', '4', '2', '0')) &&
      compression == MakeFourcc('I', '4', '2', '0'))
    return kVideoI420;
  if (subtype == FourccSubtype(MakeFourcc('Y', 'U', 'Y', '2')) &&
      compression == MakeFourcc('Y', 'U', 'Y', '2'))
    return kVideoYUY2;
  if (subtype == FourccSubtype(MakeFourcc('U', 'Y', 'V', 'Y')) &&
      compression == MakeFourcc('U', 'Y', 'V', 'Y'))
    return kVideoUYVY;
  if (subtype == FourccSubtype(MakeFourcc('H', 'D', 'Y', 'C')))
    return kVideoUYVY;
  if (subtype == platform::MEDIASUBTYPE_RGB24 && compression == platform::BI_RGB)
    return kVideoRGB24;
  return -1;
}

// The capture time of |sample| in the module's milliseconds: now less the
// age of the instant its source stamped it with (a graph camera's frames
// carry their buffer's time), or 0 (now) for a sample without one.
int64_t SampleCaptureTime(platform::IMediaSample* sample) {
  int64_t stamped_ns = 0;
  if (sample->GetCaptureTime(&stamped_ns) != platform::S_OK || stamped_ns <= 0)
    return 0;
  const int64_t age_ms = platform::RealMonotonicMillis() - stamped_ns / 1000000;
  if (age_ms < 0)
    return 0;
  const int64_t at = TickTime::Now() - age_ms;
  return at > 0 ? at : 0;
}

}  // namespace

CaptureInputPin::CaptureInputPin(int32_t moduleId, const char16_t* objectName,
                                 CaptureSinkFilter* filter,
                                 platform::CCritSec* lock, HRESULT* hr,
                                 const char16_t* name)
    : CBaseInputPin(objectName, filter, lock, hr, name),
      _moduleId(moduleId),
      _threadHandle(0) {}

HRESULT CaptureInputPin::GetMediaType(int position, CMediaType* pmt) {
  _threadHandle = 0;
  if (position < 0)
    return platform::E_INVALIDARG;
  auto* pvi = reinterpret_cast<platform::VIDEOINFOHEADER*>(
      pmt->AllocFormatBuffer(sizeof(platform::VIDEOINFOHEADER)));
  if (pvi == nullptr) {
    Trace::Add(kTraceDebugInfo, kTraceVideoCapture, _moduleId,
               "CheckMediaType VIDEOINFOHEADER is NULL. Returning...Line:%d\n",
               __LINE__);
    return platform::E_OUTOFMEMORY;
  }
  pvi->bmiHeader.biSize = sizeof(platform::BITMAPINFOHEADER);
  pvi->bmiHeader.biPlanes = 1;
  pvi->bmiHeader.biClrImportant = 0;
  pvi->bmiHeader.biClrUsed = 0;
  // A requested rate of 0 offers a duration of 0: any rate.
  if (_requestedCapability.maxFPS != 0)
    pvi->AvgTimePerFrame = 10000000 / _requestedCapability.maxFPS;
  pmt->SetType(&platform::MEDIATYPE_Video);
  pmt->SetFormatType(&platform::FORMAT_VideoInfo);
  pmt->SetTemporalCompression(false);

  // Raw capture does not offer I420 first.
  int32_t positionOffset = 1;
  if (_requestedCapability.codecType != kVideoCodecUnknown)
    positionOffset = 0;
  const int index = position + positionOffset;
  if (index >= static_cast<int>(sizeof(kSinkOffers) / sizeof(kSinkOffers[0])))
    return platform::VFW_S_NO_MORE_ITEMS;
  const SinkOffer& offer = kSinkOffers[index];
  const int32_t width = _requestedCapability.width;
  const int32_t height = _requestedCapability.height;
  pvi->bmiHeader.biCompression = offer.compression;
  pvi->bmiHeader.biBitCount = offer.bits;
  pvi->bmiHeader.biWidth = width;
  pvi->bmiHeader.biHeight = height;
  const int64_t image = static_cast<int64_t>(width) * height *
                        static_cast<int64_t>(offer.bytesTimesTwo) / 2;
  pvi->bmiHeader.biSizeImage = static_cast<uint32_t>(image);
  const platform::GUID subtype =
      offer.rgb24 ? platform::MEDIASUBTYPE_RGB24
                  : platform::FourccSubtype(offer.compression);
  pmt->SetSubtype(&subtype);
  pmt->SetSampleSize(pvi->bmiHeader.biSizeImage);
  Trace::Add(kTraceDebugInfo, kTraceVideoCapture, _moduleId,
             "GetMediaType position %d, width %d, height %d, biCompression "
             "0x%x",
             position, static_cast<int>(width), static_cast<int>(height),
             static_cast<unsigned int>(offer.compression));
  return platform::S_OK;
}

int CaptureInputPin::TakeBitmap(const platform::GUID& subType,
                                const platform::BITMAPINFOHEADER& bitmap) {
  Trace::Add(kTraceDebugInfo, kTraceVideoCapture, _moduleId,
             "CheckMediaType width:%d height:%d Compression:0x%x\n",
             static_cast<int>(bitmap.biWidth), static_cast<int>(bitmap.biHeight),
             static_cast<unsigned int>(bitmap.biCompression));
  _resultingCapability.width = bitmap.biWidth;
  // Bottom-up RGB24 is handed on with a negative height.
  const int64_t absHeight = bitmap.biHeight < 0
                                ? -static_cast<int64_t>(bitmap.biHeight)
                                : bitmap.biHeight;
  if (subType == platform::MEDIASUBTYPE_RGB24 && bitmap.biHeight > 0)
    _resultingCapability.height = -bitmap.biHeight;
  else
    _resultingCapability.height =
        static_cast<int32_t>(absHeight > INT32_MAX ? INT32_MAX : absHeight);
  const int rawType = SinkRawType(subType, bitmap.biCompression);
  if (rawType >= 0)
    _resultingCapability.rawType = static_cast<RawVideoType>(rawType);
  return rawType;
}

HRESULT CaptureInputPin::CheckMediaType(const CMediaType* pMediaType) {
  _threadHandle = 0;
  if (*pMediaType->Type() != platform::MEDIATYPE_Video ||
      *pMediaType->Subtype() == platform::GUID_NULL) {
    return platform::E_INVALIDARG;
  }
  const platform::GUID subType = *pMediaType->Subtype();
  if (*pMediaType->FormatType() == platform::FORMAT_VideoInfo) {
    if (pMediaType->Format() == nullptr ||
        pMediaType->FormatLength() < sizeof(platform::VIDEOINFOHEADER)) {
      return platform::E_INVALIDARG;
    }
    const auto* pvi =
        reinterpret_cast<const platform::VIDEOINFOHEADER*>(pMediaType->Format());
    const int rawType = TakeBitmap(subType, pvi->bmiHeader);
    if (rawType >= 0) {
      if (rawType == kVideoYUY2) {
        // The camera needs a moment after the format is set.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
      }
      return platform::S_OK;
    }
  }
  if (*pMediaType->FormatType() == platform::FORMAT_VideoInfo2) {
    if (pMediaType->Format() == nullptr ||
        pMediaType->FormatLength() < sizeof(platform::VIDEOINFOHEADER2)) {
      return platform::E_INVALIDARG;
    }
    const auto* pvi = reinterpret_cast<const platform::VIDEOINFOHEADER2*>(
        pMediaType->Format());
    if (TakeBitmap(subType, pvi->bmiHeader) >= 0)
      return platform::S_OK;
  }
  return platform::E_INVALIDARG;
}

HRESULT CaptureInputPin::Receive(platform::IMediaSample* pIMediaSample) {
  CaptureSinkFilter* filter = static_cast<CaptureSinkFilter*>(m_pFilter);
  if (_threadHandle == 0) {
    // The first sample after a negotiation: the delivering thread is the
    // capture thread.
    _threadHandle = platform::CurrentThreadId();
    platform::SetThreadPriority(_threadHandle, platform::ThreadPriority::kHigh);
    platform::SetCurrentThreadName("capture_thread");
  }
  filter->LockReceive();
  HRESULT hr = CBaseInputPin::Receive(pIMediaSample);
  if (platform::Succeeded(hr)) {
    const int32_t length = pIMediaSample->GetActualDataLength();
    unsigned char* pBuffer = nullptr;
    if (platform::S_OK != pIMediaSample->GetPointer(&pBuffer)) {
      filter->UnlockReceive();
      return platform::S_FALSE;
    }
    // A sample that says when its source captured it (a graph camera's
    // frames carry their buffer's time) is handed over with that instant,
    // as the kit's capture takes it; the others with 0, to be stamped now.
    // The design hands every sample over to be stamped now, which makes a
    // graph camera's frame as late as its way through the graph and the
    // streaming thread, and its time another than the kit's for the same
    // frame.
    if (filter->State() == platform::State_Running)
      filter->ProcessCapturedFrame(pBuffer, length, _resultingCapability,
                                   SampleCaptureTime(pIMediaSample));
  }
  filter->UnlockReceive();
  return hr;
}

HRESULT CaptureInputPin::SetMatchingMediaType(
    const VideoCaptureCapability& capability) {
  _requestedCapability = capability;
  _resultingCapability = VideoCaptureCapability();
  return platform::S_OK;
}

CaptureSinkFilter::CaptureSinkFilter(const char16_t* name, HRESULT* phr,
                                     VideoCaptureInput& captureObserver,
                                     int32_t moduleId)
    : CBaseFilter(name, &m_crtFilter, CLSID_SINKFILTER),
      m_pInput(nullptr),
      _captureObserver(captureObserver),
      _moduleId(moduleId) {
  HRESULT hr = platform::S_OK;
  m_pInput = new CaptureInputPin(moduleId, u"VideoCaptureInputPin", this,
                                 &m_crtFilter, &hr, u"VideoCapture");
  if (platform::Failed(hr)) {
    delete m_pInput;
    m_pInput = nullptr;
  }
  if (phr)
    *phr = m_pInput ? hr : platform::E_OUTOFMEMORY;
}

CaptureSinkFilter::~CaptureSinkFilter() { delete m_pInput; }

platform::CBasePin* CaptureSinkFilter::GetPin(int index) {
  platform::CAutoLock lock(&m_crtFilter);
  return index == 0 ? m_pInput : nullptr;
}

HRESULT CaptureSinkFilter::Pause() {
  platform::CAutoLock lock(&m_crtFilter);
  if (m_State == platform::State_Stopped) {
    // Paused, and at once running when nothing is connected.
    m_State = platform::State_Paused;
    if (m_pInput && m_pInput->IsConnected())
      m_pInput->Active();
    if (m_pInput && !m_pInput->IsConnected())
      m_State = platform::State_Running;
  } else if (m_State == platform::State_Running) {
    m_State = platform::State_Paused;
  }
  return platform::S_OK;
}

HRESULT CaptureSinkFilter::Stop() {
  m_crtRecv.Lock();
  m_crtFilter.Lock();
  m_State = platform::State_Stopped;
  if (m_pInput)
    m_pInput->Inactive();
  m_crtFilter.Unlock();
  m_crtRecv.Unlock();
  return platform::S_OK;
}

HRESULT CaptureSinkFilter::SetMatchingMediaType(
    const VideoCaptureCapability& capability) {
  m_crtRecv.Lock();
  m_crtFilter.Lock();
  HRESULT hr = platform::E_UNEXPECTED;
  if (m_pInput)
    hr = m_pInput->SetMatchingMediaType(capability);
  m_crtFilter.Unlock();
  m_crtRecv.Unlock();
  return hr;
}

void CaptureSinkFilter::ProcessCapturedFrame(
    unsigned char* pBuffer, int32_t length,
    const VideoCaptureCapability& frameInfo, int64_t captureTime) {
  // Called on the streaming thread with the receive lock held.
  _captureObserver.IncomingFrame(pBuffer, length, frameInfo, captureTime);
}

}  // namespace videocapturemodule
}  // namespace morva
