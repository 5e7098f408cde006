// Shared by the VP8 encoder benchmarks: the frame driver held at Q 40 with
// fixed speed 6 and breakout 800, the encoder their figures come from.
#ifndef BENCH_VP8_BENCH_UTIL_H_
#define BENCH_VP8_BENCH_UTIL_H_

#include <memory>

#include "vpk/testing/vp8_test_encoder.h"

namespace vp8_bench {

// Null when the encoder cannot be made.
inline std::unique_ptr<vp8_test_encoder> PinnedQ40Encoder(int width, int height) {
  vp8_test_encoder_settings settings;
  settings.width = width;
  settings.height = height;
  settings.q = 40;
  settings.cpu_used = -6;
  auto encoder = vp8_test_encoder::Create(settings);
  if (encoder != nullptr) encoder->cpi()->encode_breakout = 800;
  return encoder;
}

}  // namespace vp8_bench

#endif  // BENCH_VP8_BENCH_UTIL_H_
