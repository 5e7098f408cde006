// The DV video decoder: an input pin for DV media types and an output pin
// that offers YUY2 of the same size. The virtual camcorders' DV samples
// carry YUY2, which it passes on unchanged.
#include <atomic>
#include <cstring>

#include "platform/camera/basefilter.h"
#include "platform/camera/baseinputpin.h"
#include "platform/camera/baseoutputpin.h"
#include "platform/camera/cameraclasses.h"

namespace platform {

namespace {

// Counts constructor runs and is not lowered when a filter dies, so it tells decoders made, not
// decoders alive.
std::atomic<int> g_dv_decoders_made{0};

bool DvSubtype(const GUID& subtype) {
  const uint32_t fourcc = SubtypeFourcc(subtype);
  return fourcc == MakeFourcc('d', 'v', 's', 'd') ||
         fourcc == MakeFourcc('d', 'v', 's', 'l') ||
         fourcc == MakeFourcc('d', 'v', 'h', 'd');
}

// The result points into the type's own format block and lives only as long as that block. Each
// cast waits for the format GUID and the block length to agree; a short or absent block gives
// null, which both pins treat as no usable format.
const BITMAPINFOHEADER* DvBitmap(const AM_MEDIA_TYPE& type) {
  if (type.formattype == FORMAT_VideoInfo && type.pbFormat &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return &reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  }
  if (type.formattype == FORMAT_VideoInfo2 && type.pbFormat &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return &reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  }
  return nullptr;
}

class DvDecoderFilter;

class DvInputPin : public CBaseInputPin {
 public:
  DvInputPin(CBaseFilter* filter, CCritSec* lock, CBaseOutputPin* out)
      : CBaseInputPin(u"DV", filter, lock, nullptr, u"Input"), out_(out) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == MEDIATYPE_Video && DvSubtype(type->subtype) &&
                   DvBitmap(*type) != nullptr
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The base's Receive goes first, and any answer but S_OK, S_FALSE included, ends the sample
  // here. Otherwise the output pin delivers the same sample object on the caller's thread, and its
  // result goes back upstream.
  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
      return hr;
    return out_->Deliver(sample);
  }

 private:
  // Borrowed: this is the filter's own out_ member.
  CBaseOutputPin* out_;
};

class DvOutputPin : public CBaseOutputPin {
 public:
  DvOutputPin(CBaseFilter* filter, CCritSec* lock)
      : CBaseOutputPin(u"DV", filter, lock, nullptr, u"Output") {}
  // The filter calls this from its constructor, because the input pin does not exist yet when this
  // pin is built.
  void SetInput(CBasePin* in) { in_ = in; }
  // YUY2 of the input's size, once the input is connected.
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position != 0)
      return VFW_S_NO_MORE_ITEMS;
    const BITMAPINFOHEADER* in = DvBitmap(in_->CurrentMediaType());
    // The offered size comes from the input, so until that is connected there is nothing to offer.
    if (!in_->IsConnected() || in == nullptr)
      return VFW_E_NOT_CONNECTED;
    *type = CMediaType();
    type->SetType(&MEDIATYPE_Video);
    const GUID yuy2 = FourccSubtype(MakeFourcc('Y', 'U', 'Y', '2'));
    type->SetSubtype(&yuy2);
    type->SetFormatType(&FORMAT_VideoInfo);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(
        type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (info == nullptr)
      return E_OUTOFMEMORY;
    // Width, height and the height's sign come from the DV header; compression, depth and image
    // size are then overwritten. The rest of the block, AvgTimePerFrame among it, stays zero from
    // AllocFormatBuffer.
    info->bmiHeader = *in;
    info->bmiHeader.biCompression = MakeFourcc('Y', 'U', 'Y', '2');
    info->bmiHeader.biBitCount = 16;
    // YUY2 takes two bytes a pixel, so 720 by 480 gives 691200. A negative height only tells the
    // row order, so its absolute value is used.
    info->bmiHeader.biSizeImage =
        static_cast<uint32_t>(in->biWidth) *
        static_cast<uint32_t>(in->biHeight < 0 ? -in->biHeight : in->biHeight) * 2;
    type->SetSampleSize(info->bmiHeader.biSizeImage);
    return S_OK;
  }
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->subtype == FourccSubtype(MakeFourcc('Y', 'U', 'Y', '2'))
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }

 private:
  CBasePin* in_ = nullptr;
};

class DvDecoderFilter : public CBaseFilter {
 public:
  DvDecoderFilter()
      : CBaseFilter(u"DV Video Decoder", &lock_, CLSID_DVVideoCodec),
        out_(this, &lock_), in_(this, &lock_, &out_) {
    out_.SetInput(&in_);
    ++g_dv_decoders_made;
  }
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override {
    return n == 0 ? static_cast<CBasePin*>(&in_)
                  : n == 1 ? static_cast<CBasePin*>(&out_) : nullptr;
  }

 private:
  // The order of these members matters: both pins take the lock's address, and in_ is built with
  // the address of out_. The pins are destroyed before the lock.
  CCritSec lock_;
  DvOutputPin out_;
  DvInputPin in_;
};

}  // namespace

IUnknown* NewDvDecoderFilter() {
  // The reference taken below is the caller's to release.
  IBaseFilter* filter = new DvDecoderFilter();
  filter->AddRef();
  return filter;
}

int DvDecodersMadeForTesting() { return g_dv_decoders_made.load(); }

}  // namespace platform
