// Reads arbitrary bytes as an IVF file and as a Y4M file, frame by frame:
// every frame inside the data, every Y4M frame of its header's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vpk/vpk_ivf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vpk_ivf_header header;
  if (vpk_ivf_read_header(data, size, &header) == 0) {
    size_t offset = kIvfFileHeaderSize;
    const uint8_t* frame = nullptr;
    uint32_t frame_size = 0;
    int64_t pts = 0;
    unsigned sum = 0;
    while (vpk_ivf_next_frame(data, size, &offset, &frame, &frame_size, &pts) == 1) {
      if (frame + frame_size > data + size || offset > size) __builtin_trap();
      if (frame_size > 0) sum += frame[frame_size - 1];
    }
    (void)sum;
  }
  vpk_y4m_header y4m;
  size_t offset = 0;
  if (vpk_y4m_read_header(data, size, &y4m, &offset) == 0) {
    // Header values come back bounded before they size a frame.
    if (y4m.width < 1 || y4m.width > 16384 || y4m.height < 1 || y4m.height > 16384 ||
        y4m.rate < 1 || y4m.scale < 1 || offset > size) {
      __builtin_trap();
    }
    const size_t frame_bytes = static_cast<size_t>(y4m.width) * y4m.height +
                               2 * static_cast<size_t>((y4m.width + 1) / 2) * ((y4m.height + 1) / 2);
    std::vector<uint8_t> planes;
    while (vpk_y4m_next_frame(data, size, y4m, &offset, &planes) == 1) {
      if (offset > size || planes.size() != frame_bytes) __builtin_trap();
    }
  }
  return 0;
}
