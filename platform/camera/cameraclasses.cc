/*
 * Enters the camera layer's three components in the process's class table and turns a virtual
 * camera's format into a media type. Registration pairs each class id with a small maker function
 * that a class factory wraps. The conversion settles subtype, bit depth and image size first,
 * because the format block allocated afterwards repeats them in its bitmap header.
 */
#include "platform/camera/cameraclasses.h"

#include <mutex>

#include "platform/com/comobject.h"

namespace platform {

namespace {
IUnknown* CameraMakeEnumerator(HRESULT* hr) {
  *hr = S_OK;
  return NewCameraDeviceEnumerator();
}
IUnknown* CameraMakeGraph(HRESULT* hr) {
  *hr = S_OK;
  return NewCameraFilterGraph();
}
IUnknown* CameraMakeDvDecoder(HRESULT* hr) {
  *hr = S_OK;
  return NewDvDecoderFilter();
}
}  // namespace

void RegisterCameraClasses() {
  // Callers that arrive during the first registration wait in call_once until it has finished.
  static std::once_flag once;
  std::call_once(once, [] {
    struct {
      const CLSID* clsid;
      FunctionClassFactory::Make make;
    } classes[] = {{&CLSID_SystemDeviceEnum, CameraMakeEnumerator},
                   {&CLSID_FilterGraph, CameraMakeGraph},
                   {&CLSID_DVVideoCodec, CameraMakeDvDecoder}};
    for (const auto& c : classes) {
      FunctionClassFactory* factory = new FunctionClassFactory(c.make);
      uint32_t cookie = 0;
      CoRegisterClassObject(*c.clsid, factory, CLSCTX_INPROC_SERVER,
                            REGCLS_MULTIPLEUSE, &cookie);
      factory->Release();  // the table keeps its own reference
    }
  });
}

void CameraFormatMediaType(const DezCameraFormat& format, CMediaType* type) {
  *type = CMediaType();
  type->SetType(&MEDIATYPE_Video);
  // Stays 0 (BI_RGB) for both RGB formats. The 16 bits below suit RGB565 and packed 4:2:2 codes
  // such as YUY2.
  uint32_t compression = 0;
  uint16_t bits = 16;
  GUID subtype;
  if (format.subtype == "RGB24") {
    subtype = MEDIASUBTYPE_RGB24;
    bits = 24;
  } else if (format.subtype == "RGB565") {
    subtype = MEDIASUBTYPE_RGB565;
  } else {
    // Short names are padded with spaces and long ones cut: "Y8" becomes 'Y', '8', ' ', ' '.
    char code[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && i < format.subtype.size(); ++i)
      code[i] = format.subtype[i];
    compression = MakeFourcc(code[0], code[1], code[2], code[3]);
    subtype = FourccSubtype(compression);
    // 4:2:0 has a full luma plane and two quarter-size chroma planes, 12 bits a pixel: 640 x 480
    // gives 460800 bytes.
    if (format.subtype == "I420" || format.subtype == "IYUV" ||
        format.subtype == "MJPG") {
      bits = 12;
    }
  }
  type->SetSubtype(&subtype);
  // Widened before the sign is changed, since the lowest 32-bit height has no positive 32-bit
  // counterpart.
  const int64_t abs_height = format.height < 0 ? -static_cast<int64_t>(format.height)
                                               : format.height;
  const uint32_t image = static_cast<uint32_t>(
      static_cast<int64_t>(format.width) * abs_height * bits / 8);
  type->SetSampleSize(image);
  BITMAPINFOHEADER* bitmap = nullptr;
  // Each branch fills the fields of its own header and leaves |bitmap| at the embedded bitmap
  // header, which the common code below completes.
  if (format.video_info2) {
    type->SetFormatType(&FORMAT_VideoInfo2);
    auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(
        type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    info->AvgTimePerFrame = format.frame_duration;
    info->dwInterlaceFlags = format.interlaced ? AMINTERLACE_IsInterlaced : 0;
    bitmap = &info->bmiHeader;
  } else {
    type->SetFormatType(&FORMAT_VideoInfo);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(
        type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    info->AvgTimePerFrame = format.frame_duration;
    bitmap = &info->bmiHeader;
  }
  bitmap->biSize = sizeof(BITMAPINFOHEADER);
  bitmap->biWidth = format.width;
  // The sign is kept here because it tells the row order; only the image size uses the absolute
  // height.
  bitmap->biHeight = format.height;
  bitmap->biPlanes = 1;
  bitmap->biBitCount = bits;
  bitmap->biCompression = compression;
  bitmap->biSizeImage = image;
}

}  // namespace platform
