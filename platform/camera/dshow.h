// The capture-graph object model the camera code is written against: class
// and interface ids, media types with their video format blocks, and the
// interfaces of device enumeration, filters, pins, stream configuration,
// the filter graph and media samples. Over it sit the base classes
// (basefilter.h, baseinputpin.h, baseoutputpin.h, mediatype.h) and the
// virtual cameras of $VESK_CAMERA_FIXTURE (cameraclasses.h).
#ifndef PLATFORM_CAMERA_DSHOW_H_
#define PLATFORM_CAMERA_DSHOW_H_

#include <cstdint>
#include <mutex>

#include "platform/com/com.h"
#include "platform/com/comauto.h"
#include "platform/audio/coreaudio.h"  // CoTaskMemAlloc, UTF-16 conversions

namespace platform {

using REFERENCE_TIME = int64_t;  // 100 ns units

// Results of the graph.
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
inline constexpr HRESULT VFW_S_CANT_CUE = 0x00040268;
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED =
    static_cast<HRESULT>(0x80040204u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED =
    static_cast<HRESULT>(0x8004022Au);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
// The device is held by another program.
inline constexpr HRESULT HRESULT_ERROR_BUSY = static_cast<HRESULT>(0x800700AAu);
inline constexpr HRESULT HRESULT_TOO_MANY_OPEN_FILES =
    static_cast<HRESULT>(0x80070004u);

// Class ids of the components the camera layer registers in the process.
extern const CLSID CLSID_SystemDeviceEnum;
extern const CLSID CLSID_VideoInputDeviceCategory;
extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_DVVideoCodec;

extern const IID IID_ICreateDevEnum;
extern const IID IID_IEnumMoniker;
extern const IID IID_IMoniker;
extern const IID IID_IPropertyBag;
extern const IID IID_IBaseFilter;
extern const IID IID_IEnumPins;
extern const IID IID_IPin;
extern const IID IID_IMemInputPin;
extern const IID IID_IMediaSample;
extern const IID IID_IFilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IAMStreamConfig;
extern const IID IID_IAMVideoControl;
extern const IID IID_IAMExtDevice;
extern const IID IID_IKsPropertySet;
extern const IID IID_ISpecifyPropertyPages;

extern const GUID MEDIATYPE_Video;
extern const GUID FORMAT_VideoInfo;
extern const GUID FORMAT_VideoInfo2;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID MEDIASUBTYPE_RGB565;
extern const GUID PIN_CATEGORY_CAPTURE;
extern const GUID PIN_CATEGORY_PREVIEW;
extern const GUID AMPROPSETID_Pin;
inline constexpr uint32_t AMPROPERTY_PIN_CATEGORY = 0;

// A four-character code, first character in the low byte.
constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
// The standard subtype of a FOURCC: {fourcc-0000-0010-8000-00AA00389B71}.
constexpr GUID FourccSubtype(uint32_t fourcc) {
  return GUID{fourcc, 0x0000, 0x0010,
              {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The FOURCC of such a subtype, 0 for another one.
uint32_t SubtypeFourcc(const GUID& subtype);

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

inline constexpr uint32_t BI_RGB = 0;

struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // RGB: positive bottom up
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;  // FOURCC, or BI_RGB
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  uint32_t dwBitRate;
  uint32_t dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

inline constexpr uint32_t AMINTERLACE_IsInterlaced = 0x1;

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  uint32_t dwBitRate;
  uint32_t dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  uint32_t dwInterlaceFlags;
  uint32_t dwCopyProtectFlags;
  uint32_t dwPictAspectRatioX;
  uint32_t dwPictAspectRatioY;
  uint32_t dwControlFlags;
  uint32_t dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  int32_t bFixedSizeSamples;
  int32_t bTemporalCompression;
  uint32_t lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  uint32_t cbFormat;
  uint8_t* pbFormat;  // CoTaskMemAlloc'ed
};

// Frees the format block (and the interface) of |type|, not |type| itself.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees the format block and the record (made by CreateMediaType).
void DeleteMediaType(AM_MEDIA_TYPE* type);
// A deep copy into |target|; E_OUTOFMEMORY when the block cannot be had.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A new record (CoTaskMemAlloc) with a deep copy, or null.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// A recursive lock in the style of the base classes.
class CCritSec {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};
class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};

class IPropertyBag : public IUnknown {
 public:
  // VT_BSTR values; the caller clears |value|.
  virtual HRESULT Read(const char16_t* name, VARIANT* value,
                       void* errorLog) = 0;
};

class IMoniker : public IUnknown {
 public:
  virtual HRESULT BindToStorage(void* context, IMoniker* left, REFIID riid,
                                void** object) = 0;
  virtual HRESULT BindToObject(void* context, IMoniker* left, REFIID riid,
                               void** object) = 0;
};

class IEnumMoniker : public IUnknown {
 public:
  virtual HRESULT Next(uint32_t count, IMoniker** monikers,
                       uint32_t* fetched) = 0;
  virtual HRESULT Reset() = 0;
};

class ICreateDevEnum : public IUnknown {
 public:
  // S_FALSE and no enumerator when the category has no device.
  virtual HRESULT CreateClassEnumerator(REFCLSID category,
                                        IEnumMoniker** enumerator,
                                        uint32_t flags) = 0;
};

class IMediaSample : public IUnknown {
 public:
  virtual HRESULT GetPointer(uint8_t** buffer) = 0;
  virtual int32_t GetSize() = 0;
  virtual int32_t GetActualDataLength() = 0;
  // The instant its source captured the picture, in nanoseconds of
  // CLOCK_MONOTONIC; S_FALSE (and 0) when the source gave none.
  virtual HRESULT GetCaptureTime(int64_t* monotonic_ns) = 0;
};

class IBaseFilter;
class IFilterGraph;

class IPin : public IUnknown {
 public:
  // An output pin connects itself to |receivePin| (a type of its choice
  // when |type| is null).
  virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector,
                                    const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
};

class IMemInputPin : public IUnknown {
 public:
  virtual HRESULT Receive(IMediaSample* sample) = 0;
};

class IEnumPins : public IUnknown {
 public:
  virtual HRESULT Next(uint32_t count, IPin** pins, uint32_t* fetched) = 0;
  virtual HRESULT Reset() = 0;
};

class IBaseFilter : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(uint32_t milliseconds, FILTER_STATE* state) = 0;
  virtual HRESULT EnumPins(IEnumPins** pins) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph,
                                  const char16_t* name) = 0;
};

class IFilterGraph : public IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT ConnectDirect(IPin* out, IPin* in,
                                const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;
};

class IGraphBuilder : public IFilterGraph {};

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(int32_t milliseconds, FILTER_STATE* state) = 0;
};

class IAMStreamConfig : public IUnknown {
 public:
  // The format the pin connects with from now on.
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT GetNumberOfCapabilities(int32_t* count, int32_t* size) = 0;
  // |*type| is made with CreateMediaType; |caps| (|size| bytes) is zeroed.
  virtual HRESULT GetStreamCaps(int32_t index, AM_MEDIA_TYPE** type,
                                uint8_t* caps) = 0;
};

class IAMVideoControl : public IUnknown {
 public:
  // The frame durations of format |index| at |dimensions|; |*list| is
  // CoTaskMemAlloc'ed (null with a count of 0).
  virtual HRESULT GetFrameRateList(IPin* pin, int32_t index, SIZE dimensions,
                                   int32_t* count, REFERENCE_TIME** list) = 0;
};

class IAMExtDevice : public IUnknown {
 public:
  virtual HRESULT get_DevicePort(int32_t* port) = 0;
};

class IKsPropertySet : public IUnknown {
 public:
  virtual HRESULT Get(REFGUID set, uint32_t id, void* instance,
                      uint32_t instanceLength, void* data, uint32_t dataLength,
                      uint32_t* returned) = 0;
};

// Size of the stream capability record GetStreamCaps fills.
inline constexpr int32_t kVideoStreamConfigCapsSize = 128;

}  // namespace platform

#endif  // PLATFORM_CAMERA_DSHOW_H_
