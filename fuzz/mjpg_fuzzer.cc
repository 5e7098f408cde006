// Motion-JPEG samples of any content into I420 and ARGB: a non-zero result
// or a picture, never a crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixan/mjpeg.h"
#include "pixan/mjpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The frame's own size, bounded so that the destination stays small.
  int width = 0, height = 0;
  {
    pixan::MJpegDecoder probe;
    if (!probe.LoadFrame(data, size)) {
      pixan::MJPGToI420(data, static_cast<int64_t>(size), nullptr, 0, nullptr, 0, nullptr, 0,
                        16, 16, 16, 16);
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
  pixan::MJPGToI420(data, static_cast<int64_t>(size), y.data(), width, u.data(), cw, v.data(),
                    cw, width, height, width, height);
  pixan::MJPGToI420(data, static_cast<int64_t>(size), y.data(), width, u.data(), cw, v.data(),
                    cw, width, height, width, height / 2 + 1);
  pixan::MJPGToARGB(data, static_cast<int64_t>(size), argb.data(), 4 * width, width, height,
                    width, height);
  return 0;
}
