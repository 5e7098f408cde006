// A stored model in the text form: read as an object reference, made
// self-contained and written back.
#include <cstddef>
#include <cstdint>

#include "fuzz/tarsel_model_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarselRunModelOps(data, size, esm_IO_ASCII);
  return 0;
}
