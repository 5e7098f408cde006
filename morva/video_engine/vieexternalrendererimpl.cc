#include "morva/video_engine/vieexternalrendererimpl.h"

#include "morva/video_engine/externalrenderer.h"

namespace morva {

namespace {
// Bits per pixel of the formats an external renderer may take; 0 for none.
int ViEExternalBitsPerPixel(RawVideoType type) {
  switch (type) {
    case kVideoI420:
    case kVideoIYUV:
    case kVideoYV12:
    case kVideoNV12:
    case kVideoNV21:
      return 12;
    case kVideoYUY2:
    case kVideoUYVY:
    case kVideoRGB565:
    case kVideoARGB4444:
    case kVideoARGB1555:
      return 16;
    case kVideoRGB24:
      return 24;
    case kVideoARGB:
    case kVideoBGRA:
      return 32;
    default:
      return 0;
  }
}
}  // namespace

int ViEExternalRendererImpl::SetViEExternalRenderer(
    ExternalRenderer* externalRenderer, RawVideoType videoInputFormat) {
  externalRenderer_ = externalRenderer;
  externalRendererFormat_ = videoInputFormat;
  return 0;
}

int32_t ViEExternalRendererImpl::RenderFrame(const uint32_t streamId,
                                             VideoFrame& videoFrame) {
  if (!externalRenderer_)
    return -1;
  const int bits = ViEExternalBitsPerPixel(externalRendererFormat_);
  if (bits == 0)
    return -1;
  const uint32_t width = videoFrame.Width();
  const uint32_t height = videoFrame.Height();
  const uint64_t size = static_cast<uint64_t>(width) * height * bits / 8;
  // A size past 2 GiB is refused: it would wrap in the 32-bit lengths the
  // renderer is handed and the buffer sized from them.
  if (size == 0 || size > 0x7FFFFFFF)
    return -1;
  // The frame must hold the I420 picture it claims to be, where it could be
  // converted as it stands: a shorter buffer would be read past its end.
  if (videoFrame.Length() < I420FrameLength(width, height))
    return -1;
  uint8_t* out = videoFrame.Buffer();
  int length = static_cast<int>(videoFrame.Length());
  if (externalRendererFormat_ != kVideoI420) {
    if (convertedFrame_.VerifyAndAllocate(static_cast<uint32_t>(size)) != 0)
      return -1;
    const uint8_t* src = videoFrame.Buffer();
    const int32_t w = static_cast<int32_t>(width);
    const int32_t h = static_cast<int32_t>(height);
    int32_t result = -1;
    switch (externalRendererFormat_) {
      case kVideoRGB565:
        result = ConvertI420ToRGB565(src, convertedFrame_.Buffer(), w, h);
        break;
      case kVideoARGB4444:
        result = ConvertI420ToARGB4444(src, convertedFrame_.Buffer(), w, h, 0);
        break;
      case kVideoARGB1555:
        result = ConvertI420ToARGB1555(src, convertedFrame_.Buffer(), w, h, 0);
        break;
      default:
        result = ConvertFromI420(
            src, w, RawVideoTypeToVideoType(externalRendererFormat_), 0, w, h,
            convertedFrame_.Buffer());
        break;
    }
    if (result != 0)
      return -1;
    convertedFrame_.SetLength(static_cast<uint32_t>(size));
    out = convertedFrame_.Buffer();
    length = static_cast<int>(size);
  }
  if (width != externalRendererWidth_ || height != externalRendererHeight_) {
    externalRendererWidth_ = width;
    externalRendererHeight_ = height;
    externalRenderer_->FrameSizeChange(width, height, streamId);
  }
  externalRenderer_->DeliverFrame(out, length, videoFrame.TimeStamp(),
                                  videoFrame.RenderTimeMs());
  return 0;
}

}  // namespace morva
