/*
 * Defines the ids of the camera layer and manages the memory of media types. CreateMediaType
 * allocates a record and fills it through CopyMediaType; DeleteMediaType undoes this through
 * FreeMediaType. A media type owns its format block, which comes from CoTaskMemAlloc, and one
 * reference on pUnk if that is set.
 */
#include "platform/camera/dshow.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// Ids of this layer: one family, told apart by the first word.
constexpr GUID CameraLayerId(uint32_t n) {
  // Only the first word varies, so each id needs a number of its own: 0x11 gives 0x5E6C0011.
  return GUID{0x5E6C0000u + n, 0x7A31, 0x4C0E,
              {0x9B, 0x52, 0x1D, 0x63, 0xA0, 0x4F, 0x88, 0x17}};
}
}  // namespace

// The ids are computed at compile time, so static initialisers in other files can already use
// them.
const CLSID CLSID_SystemDeviceEnum = CameraLayerId(1);
const CLSID CLSID_VideoInputDeviceCategory = CameraLayerId(2);
const CLSID CLSID_FilterGraph = CameraLayerId(3);
const CLSID CLSID_DVVideoCodec = CameraLayerId(4);
const IID IID_ICreateDevEnum = CameraLayerId(0x11);
const IID IID_IEnumMoniker = CameraLayerId(0x12);
const IID IID_IMoniker = CameraLayerId(0x13);
const IID IID_IPropertyBag = CameraLayerId(0x14);
const IID IID_IBaseFilter = CameraLayerId(0x15);
const IID IID_IEnumPins = CameraLayerId(0x16);
const IID IID_IPin = CameraLayerId(0x17);
const IID IID_IMemInputPin = CameraLayerId(0x18);
const IID IID_IMediaSample = CameraLayerId(0x19);
const IID IID_IFilterGraph = CameraLayerId(0x1A);
const IID IID_IGraphBuilder = CameraLayerId(0x1B);
const IID IID_IMediaControl = CameraLayerId(0x1C);
const IID IID_IAMStreamConfig = CameraLayerId(0x1D);
const IID IID_IAMVideoControl = CameraLayerId(0x1E);
const IID IID_IAMExtDevice = CameraLayerId(0x1F);
const IID IID_IKsPropertySet = CameraLayerId(0x20);
const IID IID_ISpecifyPropertyPages = CameraLayerId(0x21);
const GUID MEDIATYPE_Video = FourccSubtype(MakeFourcc('v', 'i', 'd', 's'));
const GUID FORMAT_VideoInfo = CameraLayerId(0x31);
const GUID FORMAT_VideoInfo2 = CameraLayerId(0x32);
const GUID MEDIASUBTYPE_RGB24 = CameraLayerId(0x33);
const GUID MEDIASUBTYPE_RGB565 = CameraLayerId(0x34);
const GUID PIN_CATEGORY_CAPTURE = CameraLayerId(0x41);
const GUID PIN_CATEGORY_PREVIEW = CameraLayerId(0x42);
const GUID AMPROPSETID_Pin = CameraLayerId(0x43);

uint32_t SubtypeFourcc(const GUID& subtype) {
  // Rebuilds the full subtype from the first word and compares all fields. The RGB24 id differs
  // from the FOURCC form after its first word, so it gives 0.
  const GUID form = FourccSubtype(subtype.Data1);
  return form == subtype ? subtype.Data1 : 0;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
  if (type.cbFormat != 0 || type.pbFormat != nullptr) {
    CoTaskMemFree(type.pbFormat);
    // The fields are reset so that a second call finds nothing to free.
    type.cbFormat = 0;
    type.pbFormat = nullptr;
  }
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr)
    return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

// |target| is overwritten without being freed, so it must not own anything on entry.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  *target = *source;
  if (source->cbFormat != 0 && source->pbFormat != nullptr) {
    target->pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      target->cbFormat = 0;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    // A size without a block, or a block without a size, is copied as no format at all.
    target->cbFormat = 0;
    target->pbFormat = nullptr;
  }
  // Both records will release the interface, so the copy needs its own reference.
  if (target->pUnk != nullptr)
    target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  AM_MEDIA_TYPE* type =
      static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (type == nullptr)
    return nullptr;
  if (CopyMediaType(type, source) != S_OK) {
    // A failed copy has neither a block nor an added reference, so freeing the record is enough.
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

}  // namespace platform
