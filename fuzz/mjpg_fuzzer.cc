// Motion-JPEG samples of any content through the conversion into I420 (also
// turned), into ARGB and skipped whole: a non-zero result or a picture, never
// a crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixan/convert_to_i420.h"
#include "pixan/fourcc.h"
#include "pixan/mjpeg.h"
#include "pixan/mjpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The frame's own size, bounded so that the destination stays small.
  int width = 0, height = 0;
  {
    pixan::MJpegDecoder probe;
    if (!probe.LoadFrame(data, size)) {
      // Refused before or while the header is read: the conversion refuses too.
      uint8_t y[256], u[64], v[64];
      pixan::ConvertToI420(data, static_cast<int64_t>(size), y, 16, u, 8, v, 8, 0, 0, 16, 16,
                           16, 16, 0, pixan::FOURCC_MJPG);
      return 0;
    }
    width = probe.GetWidth();
    height = probe.GetHeight();
    probe.UnloadFrame();
  }
  if (width <= 0 || height <= 0 || width > 2048 || height > 2048) return 0;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<uint8_t> y(static_cast<size_t>(width) * height), u(static_cast<size_t>(cw) * ch),
      v(u.size()), argb(4 * y.size());
  const int64_t n = static_cast<int64_t>(size);
  pixan::ConvertToI420(data, n, y.data(), width, u.data(), cw, v.data(), cw, 0, 0, width,
                       height, width, height, 0, pixan::FOURCC_MJPG);
  pixan::ConvertToI420(data, n, y.data(), height, u.data(), ch, v.data(), ch, 0, 0, width,
                       height, width, height, 90, pixan::FOURCC_MJPG);
  pixan::MJPGToI420(data, n, y.data(), width, u.data(), cw, v.data(), cw, width, height, width,
                    height / 2 + 1);
  pixan::MJPGToARGB(data, n, argb.data(), 4 * width, width, height, width, height);
  // The whole frame skipped: every row block read, none delivered.
  pixan::MJpegDecoder skipper;
  if (skipper.LoadFrame(data, size)) {
    skipper.DecodeToCallback(
        [](void*, const uint8_t* const*, const int*, int) { __builtin_trap(); }, nullptr, width,
        -height);
  }
  return 0;
}
