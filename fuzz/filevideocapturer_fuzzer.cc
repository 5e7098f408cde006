// Video file records: each header read and its data size checked as the
// file capturer does before it sizes its buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vesk/session/phone/filevideocapturer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using phone::FileVideoCapturer;
  std::vector<uint8_t> buffer;
  size_t offset = 0;
  while (size - offset >= FileVideoCapturer::kFrameHeaderSize) {
    phone::CapturedFrame frame;
    FileVideoCapturer::ParseFrameHeader(data + offset, &frame);
    offset += FileVideoCapturer::kFrameHeaderSize;
    if (!FileVideoCapturer::FrameDataSizeAllowed(frame)) break;
    if (frame.data_size > size - offset) break;  // truncated record
    if (buffer.size() < frame.data_size) buffer.resize(frame.data_size);
    offset += frame.data_size;
  }
  return 0;
}
