// Resource bytes from pages and servers through the PNG, JPEG and WebP
// parsers (each refuses what is not its format), a small decoded picture
// encoded as PNG again and read back: false or a whole picture, never a
// crash, hang or leak. Pictures whose header names more than 2048 pixels a
// side are left to the unit tests of the size bound, so that a few bytes
// that decode into a large picture do not take the run's time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pixan/mjpeg_decoder.h"
#include "vesk/effects/resource.h"
#include "webpdec/container.h"

namespace {

constexpr int64_t kFuzzSide = 2048;

// The sides the picture's header names, when a parser would read them.
bool FuzzSmallPicture(const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  int64_t w = 0, h = 0;
  if (bytes.size() >= 24 && bytes.compare(12, 4, "IHDR") == 0) {
    w = int64_t{data[16]} << 24 | data[17] << 16 | data[18] << 8 | data[19];
    h = int64_t{data[20]} << 24 | data[21] << 16 | data[22] << 8 | data[23];
  }
  if (w > kFuzzSide || h > kFuzzSide) return false;
  pixan::MJpegDecoder probe;
  if (probe.LoadFrame(data, bytes.size())) {
    w = probe.GetWidth();
    h = probe.GetHeight();
    probe.UnloadFrame();
    if (w > kFuzzSide || h > kFuzzSide) return false;
  }
  webpdec::WebPImageInfo info;
  if (webpdec::WebPGetFeaturesInternal(data, bytes.size(), &info,
                                       webpdec::kWebPInterfaceVersion) == webpdec::kWebPOk &&
      (info.width > kFuzzSide || info.height > kFuzzSide)) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!FuzzSmallPicture(bytes)) return 0;
  using Parser = bool (*)(vesk_effects::ImageResource*, const std::string&);
  for (Parser parse : {&vesk_effects::ParsePNGByteStream, &vesk_effects::ParseJPGByteStream,
                       &vesk_effects::ParseWebPByteStream}) {
    vesk_effects::ImageResource resource("fuzz");
    if (!parse(&resource, bytes)) continue;
    vesk_effects::EffectImage* image = resource.image();
    if (!image->initialized() || int64_t{image->width()} * image->height() > 65536) continue;
    std::string png;
    if (!vesk_effects::EncodePng(image, &png)) __builtin_trap();
    vesk_effects::ImageResource again("again");
    if (!vesk_effects::ParsePNGByteStream(&again, png) ||
        again.image()->width() != image->width() || again.image()->height() != image->height()) {
      __builtin_trap();
    }
  }
  return 0;
}
