// Feeds arbitrary bytes to the frame header and partition reader as a whole
// frame and as fragments, with and without concealment, then checks that a
// good key frame still reads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vpk/decoder/vp8_decoder.h"
#include "vpk/decoder/vp8_frame_header.h"
#include "vpk/testing/vp8_stream_builder.h"

namespace {

int ReadFrame(vp8_decoder* pbi) {
  return vp8_run_guarded(&pbi->common.error, [&] { vp8_decoder_read_frame_header(pbi); });
}

const std::vector<uint8_t>& GoodKeyFrame() {
  static const std::vector<uint8_t> bytes = vp8_test_skipped_key_frame(48, 32, VP8_DC_PRED, VP8_DC_PRED, 1).bytes;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks the set-up: concealment, and how many fragments.
  const uint8_t setup = data[0];
  ++data;
  --size;
  vp8_decoder_config config;
  config.error_concealment = setup & 1;
  vp8_decoder* pbi = vp8_decoder_create(&config);
  if (pbi == nullptr) {
    return 0;
  }
  const std::vector<uint8_t>& good = GoodKeyFrame();
  if (setup & 2) {
    // Start from a key frame so that inter frames and concealment apply.
    pbi->fragment_ptrs[0] = good.data();
    pbi->fragment_sizes[0] = good.size();
    pbi->fragment_count = 1;
    if (ReadFrame(pbi) != 0) __builtin_trap();
    pbi->key_frame_decoded = 1;
  }
  const int fragments = 1 + ((setup >> 2) & 7);
  for (int round = 0; round < 2; ++round) {
    size_t at = 0;
    for (int i = 0; i < fragments; ++i) {
      const size_t piece = i + 1 == fragments ? size - at : (size - at) / 2;
      pbi->fragment_ptrs[i] = data + at;
      pbi->fragment_sizes[i] = piece;
      at += piece;
    }
    pbi->fragment_count = fragments;
    ReadFrame(pbi);
  }
  pbi->ec_active = 0;
  pbi->fragment_ptrs[0] = good.data();
  pbi->fragment_sizes[0] = good.size();
  pbi->fragment_count = 1;
  if (ReadFrame(pbi) != 0 || pbi->common.width != 48) __builtin_trap();
  vp8_decoder_remove(pbi);
  return 0;
}
