// Typed binary reads, scans and string reads over a memory stream whose io
// type is detected from its bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/tarsel_stream_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarselRunStreamOps(data, size, esm_IO_AUTO);
  return 0;
}
