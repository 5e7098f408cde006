// Whether the picture in some resource bytes is small enough for a fuzz
// run: the sides its PNG, JPEG or WebP header names, when a parser would
// read them, are at most kFuzzSide. A few bytes can name a large picture;
// the size bound itself is left to the unit tests.
#ifndef FUZZ_SMALLPICTURE_H_
#define FUZZ_SMALLPICTURE_H_

#include <cstdint>
#include <string>

#include "pixan/mjpeg_decoder.h"
#include "webpdec/container.h"

constexpr int64_t kFuzzSide = 2048;

inline bool FuzzSmallPicture(const std::string& bytes) {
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

#endif  // FUZZ_SMALLPICTURE_H_
