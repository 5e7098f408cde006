// One stored object of any registered class in the binary form, read and
// written back.
#include <cstddef>
#include <cstdint>

#include "fuzz/tarsel_object_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarselRunObjectOps(data, size, esm_IO_BINARY);
  return 0;
}
