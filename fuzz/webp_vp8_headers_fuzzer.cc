// VP8 payloads (raw or in their container) through the key-frame header
// parser.
#include <cstddef>
#include <cstdint>

#include "webpdec/vp8_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  webpdec::VP8DecoderState* dec = webpdec::VP8New();
  if (dec == nullptr) return 0;
  webpdec::VP8Io io;
  webpdec::VP8InitIo(&io, webpdec::kWebPInterfaceVersion);
  io.data = data;
  io.data_size = size;
  if (webpdec::VP8GetHeaders(dec, &io)) {
    for (int p = 0; p < dec->num_partitions; ++p) {
      const webpdec::VP8BoolReader& br = dec->partitions[p];
      if (br.next < data || br.end > data + size || br.next > br.end) __builtin_trap();
    }
  }
  webpdec::VP8Delete(dec);
  return 0;
}
