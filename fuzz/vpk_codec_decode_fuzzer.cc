// Feeds runs of frames (each a 16-bit little-endian size and its bytes,
// after a byte of init flags) to a decoder context; after any input a good
// key frame must decode into an image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vpk/core/vp8_tables.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vpk_codec.h"

namespace {

const std::vector<uint8_t>& GoodKeyFrame() {
  static const std::vector<uint8_t> bytes = vp8_test_skipped_key_frame(16, 32, VP8_V_PRED, VP8_H_PRED).bytes;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  int flags = 0;
  if (data[0] & 1) flags |= VPK_INIT_ERROR_CONCEALMENT;
  if (data[0] & 2) flags |= VPK_INIT_INPUT_FRAGMENTS;
  ++data;
  --size;
  vpk_codec_context ctx;
  if (vpk_codec_dec_init_ver(&ctx, vpk_codec_vp8_dx(), nullptr, flags, VPK_DECODER_ABI_VERSION) !=
      VPK_STATUS_OK) {
    __builtin_trap();
  }
  size_t at = 0;
  for (int frames = 0; at + 2 <= size && frames < 16; ++frames) {
    size_t n = data[at] | (data[at + 1] << 8);
    at += 2;
    if (n > size - at) n = size - at;
    vpk_codec_decode(&ctx, n ? data + at : nullptr, static_cast<unsigned>(n), nullptr, 0);
    vpk_codec_iter iter = nullptr;
    while (vpk_codec_get_frame(&ctx, &iter) != nullptr) {
    }
    at += n;
  }
  const bool fragments = flags & VPK_INIT_INPUT_FRAGMENTS;
  if (fragments) vpk_codec_decode(&ctx, nullptr, 0, nullptr, 0);
  const std::vector<uint8_t>& good = GoodKeyFrame();
  if (vpk_codec_decode(&ctx, good.data(), static_cast<unsigned>(good.size()), nullptr, 0) !=
          VPK_STATUS_OK ||
      (fragments && vpk_codec_decode(&ctx, nullptr, 0, nullptr, 0) != VPK_STATUS_OK)) {
    __builtin_trap();
  }
  vpk_codec_iter iter = nullptr;
  const vpk_img* img = vpk_codec_get_frame(&ctx, &iter);
  if (img == nullptr || img->d_h != 32) __builtin_trap();
  vpk_codec_destroy(&ctx);
  return 0;
}
