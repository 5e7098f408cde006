// The input as the payload of a "VP8L" chunk in a RIFF file, decoded into
// BGRA. Pictures above 4 megapixels are skipped, as the callers bound them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "webpdec/container.h"
#include "webpdec/decode.h"
#include "webpdec/output_buffer.h"

namespace {

constexpr int64_t kMaxPixels = 4 << 20;

void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 24)) return 0;
  int32_t w = 0, h = 0;
  if (webpdec::VP8LFrameInfo(data, size, &w, &h) && int64_t{w} * h > kMaxPixels) return 0;
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  PutLe32(&file, static_cast<uint32_t>(4 + 8 + size + (size & 1)));
  file.insert(file.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
  PutLe32(&file, static_cast<uint32_t>(size));
  file.insert(file.end(), data, data + size);
  if (size & 1) file.push_back(0);
  webpdec::WebPDecodeSetup setup;
  webpdec::WebPInitDecoderConfigInternal(&setup, webpdec::kWebPInterfaceVersion);
  setup.output.colourspace = webpdec::kWebPBGRA;
  if (webpdec::WebPDecode(file.data(), file.size(), &setup) == webpdec::kWebPOk) {
    webpdec::ReleaseOutputBuffer(&setup.output);
  } else if (setup.output.private_memory != nullptr) {
    __builtin_trap();  // a failure frees the private block
  }
  return 0;
}
