// Feeds arbitrary frames to a decoder instance: the input after a set-up
// byte is a run of frames, each a 16-bit little-endian size and its bytes.
// After any input a good key frame must decode.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vpk/core/vp8_tables.h"
#include "vpk/decoder/vp8_decoder.h"
#include "vpk/testing/vp8_stream_builder.h"

namespace {

// Built on the first call and kept, so the reference stays valid across inputs; its width of 32 is
// what the final check compares.
const std::vector<uint8_t>& GoodKeyFrame() {
  static const std::vector<uint8_t> bytes = vp8_test_skipped_key_frame(32, 16, VP8_TM_PRED, VP8_DC_PRED).bytes;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  vp8_decoder_config config;
  config.error_concealment = data[0] & 1;
  config.input_fragments = (data[0] >> 1) & 1;
  const bool start_with_key = (data[0] >> 2) & 1;
  // A one-byte input leaves size 0: the frame loop is skipped, yet the closing key frame is still
  // checked.
  ++data;
  --size;
  vp8_decoder* pbi = vp8_decoder_create(&config);
  if (pbi == nullptr) {
    return 0;
  }
  const std::vector<uint8_t>& good = GoodKeyFrame();
  vp8_frame_buffer shown;
  int64_t ts = 0, end = 0;
  if (start_with_key) {
    if (vp8_decoder_receive(pbi, good.size(), good.data(), 0) != 0) __builtin_trap();
    if (config.input_fragments && vp8_decoder_receive(pbi, 0, nullptr, 0) != 0) __builtin_trap();
  }
  size_t at = 0;
  int frames = 0;
  while (at + 2 <= size && frames < 16) {
    size_t n = data[at] | (data[at + 1] << 8);
    at += 2;
    // Cutting n to what is left keeps at <= size, so size - at can't wrap: a declared 500 with 10
    // bytes left becomes 10.
    if (n > size - at) n = size - at;
    vp8_decoder_receive(pbi, n, data + at, frames);
    // Ending the frame only on odd counts lets the data of frames 0 and 1, then 2 and 3, gather as
    // fragments of one frame.
    if (config.input_fragments && (frames & 1)) vp8_decoder_receive(pbi, 0, nullptr, frames);
    vp8_decoder_get_frame(pbi, &shown, &ts, &end, nullptr);
    at += n;
    ++frames;
  }
  // An even last index leaves fragments pending; this ends them so the good key frame isn't joined
  // to them. Failure is acceptable here, but not below.
  if (config.input_fragments) vp8_decoder_receive(pbi, 0, nullptr, 0);
  if (vp8_decoder_receive(pbi, good.size(), good.data(), 99) != 0) __builtin_trap();
  if (config.input_fragments && vp8_decoder_receive(pbi, 0, nullptr, 99) != 0) __builtin_trap();
  if (vp8_decoder_get_frame(pbi, &shown, &ts, &end, nullptr) != 0 || shown.y_width != 32) {
    __builtin_trap();
  }
  vp8_decoder_remove(pbi);
  return 0;
}
