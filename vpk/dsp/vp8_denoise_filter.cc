/*
 * Blends a 16x16 block toward its motion-compensated average, pixel by pixel, with weights chosen
 * by motion class and absolute difference. The filter fetches its class's table, which is filled
 * on first use, and writes the running average as it goes. The source copy changes only after the
 * whole block has passed the limit on the summed change.
 */
#include "vpk/dsp/vp8_denoise_filter.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kClasses = 2048;
// Compared with a squared change: 8 (64) is kept, 9 (81) is rejected.
constexpr int kNoiseThreshold = 75;
constexpr int kSumThreshold = 512;

struct CoefficientTables {
  std::once_flag filled[kClasses];
  uint16_t table[kClasses][256][2];
};

CoefficientTables& DenoiserTables() {
  static CoefficientTables* tables = new CoefficientTables();
  return *tables;
}

}  // namespace

const uint16_t (*vp8_denoiser_coefficient_table(unsigned motion_magnitude2))[2] {
  // 16384 >> 3 would be 2048, one past the last class, so larger magnitudes share class 2047.
  const int k = motion_magnitude2 < 16384 ? static_cast<int>(motion_magnitude2 >> 3) : kClasses - 1;
  CoefficientTables& t = DenoiserTables();
  std::call_once(t.filled[k], [&t, k] {
    for (int a = 0; a < 256; ++a) {
      // For a = 10, k = 0: 65280 / 668 = 97, plus 97 / 3 = 32, gives the pair (129, 127). Class
      // 2047 adds 0 and gives (97, 159).
      int f = 65280 / (256 + ((a * 330) >> 3));
      f += f / (3 + k);
      f = f > 255 ? 255 : f;
      t.table[k][a][0] = static_cast<uint16_t>(f);
      t.table[k][a][1] = static_cast<uint16_t>(256 - f);
    }
  });
  return t.table[k];
}

int vp8_denoiser_filter_plain(vp8_frame_buffer* mc_average, vp8_frame_buffer* running_average,
                              vp8_macroblock* mb, unsigned int motion_magnitude2,
                              int luma_offset) {
  const uint16_t (*table)[2] = vp8_denoiser_coefficient_table(motion_magnitude2);
  const uint8_t* compensated = mc_average->y_buffer + luma_offset;
  uint8_t* average = running_average->y_buffer + luma_offset;
  const int avg_stride = running_average->y_stride;
  const int mc_stride = mc_average->y_stride;
  uint8_t filtered[256];
  int sum = 0;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      const int signal = mb->thismb[r * 16 + c];
      const int mc = compensated[r * mc_stride + c];
      const int a = std::abs(signal - mc);
      const int value = (table[a][0] * mc + table[a][1] * signal + 128) >> 8;
      const int d = signal - value;
      // Signed, and counted for rejected pixels too, so opposite changes cancel.
      sum += d;
      if (d * d < kNoiseThreshold) {
        average[r * avg_stride + c] = static_cast<uint8_t>(value);
        filtered[r * 16 + c] = static_cast<uint8_t>(value);
      } else {
        average[r * avg_stride + c] = static_cast<uint8_t>(signal);
        filtered[r * 16 + c] = static_cast<uint8_t>(signal);
      }
    }
  }
  // The running average has already been overwritten here; only mb->thismb is still unchanged.
  if (std::abs(sum) > kSumThreshold) {
    return 0;
  }
  memcpy(mb->thismb, filtered, sizeof(filtered));
  return 1;
}
