// Captured samples of any content and declared format through the kit
// frame: the first six bytes pick the format, the size, the display size
// and the rotation, the rest is the sample.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vesk/session/phone/dezvideoframe.h"
#include "vesk/session/phone/videocommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint32_t kFormats[] = {
      phone::FOURCC_I420, phone::FOURCC_YV12, phone::FOURCC_NV12, phone::FOURCC_YUY2,
      phone::FOURCC_UYVY, phone::FOURCC_ARGB, phone::FOURCC_24BG, phone::FOURCC_BGGR,
      phone::FOURCC_MJPG, phone::FOURCC_M420, phone::FOURCC_I422, phone::FOURCC_I444};
  if (size < 6) return 0;
  const uint32_t fourcc = kFormats[data[0] % (sizeof(kFormats) / sizeof(kFormats[0]))];
  const int width = 1 + data[1] % 64;
  const int height = (1 + data[2] % 64) * ((data[5] & 4) ? -1 : 1);
  const int display_width = width - data[3] % width;
  const int display_height = (height < 0 ? -height : height) - data[4] % (height < 0 ? -height : height);
  const int rotation = 90 * (data[5] & 3);
  std::vector<uint8_t> sample(data + 6, data + size);
  phone::DezVideoFrame frame;
  if (frame.Reset(fourcc, width, height, display_width, display_height, sample.data(),
                  sample.size(), 1, 1, 0, 0, rotation)) {
    std::vector<uint8_t> out(phone::VideoFrame::SizeOf(frame.GetWidth(), frame.GetHeight()));
    frame.CopyToBuffer(out.data(), out.size());
    frame.StretchToBuffer(17, 9, out.data(), out.size(), true, true);
  }
  return 0;
}
