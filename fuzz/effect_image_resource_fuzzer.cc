// Resource bytes from pages and servers through the PNG, JPEG and WebP
// parsers (each refuses what is not its format), a small decoded picture
// encoded as PNG again and read back: false or a whole picture, never a
// crash, hang or leak. Pictures whose header names more than 2048 pixels a
// side are left to the unit tests of the size bound, so that a few bytes
// that decode into a large picture do not take the run's time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/smallpicture.h"
#include "vesk/effects/resource.h"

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
