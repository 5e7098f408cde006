// Typed text reads, scans and string reads over a memory stream.
#include <cstddef>
#include <cstdint>

#include "fuzz/tarsel_stream_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarselRunStreamOps(data, size, esm_IO_ASCII);
  return 0;
}
