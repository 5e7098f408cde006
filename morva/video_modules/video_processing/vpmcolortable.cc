#include "morva/video_modules/video_processing/vpmcolortable.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace morva {

namespace {

// new = v + round(c(v) * w(o)), with c(v) = clamp(trunc(0.3 (v - 128)),
// -8, 8) * min(20, v - 57, 197 - v) / 20 and w(o) = max(0, 61 - |o - 128|)
// / 61, in integers: the product over 1220, halves away from zero.
std::array<uint8_t, 65536> VpmBuildColorTable() {
  std::array<uint8_t, 65536> table{};
  for (int v = 0; v < 256; ++v) {
    for (int o = 0; o < 256; ++o) {
      int value = v;
      if (v >= 58 && v <= 196 && o >= 67 && o <= 187) {
        // trunc(0.3 (v - 128)) = trunc(3 (v - 128) / 10).
        const int strength = std::clamp(3 * (v - 128) / 10, -8, 8);
        const int ramp = std::min({20, v - 57, 197 - v});
        const int weight = std::max(0, 61 - std::abs(o - 128));
        const int num = strength * ramp * weight;
        constexpr int kDen = 20 * 61;
        const int magnitude = (2 * std::abs(num) + kDen) / (2 * kDen);
        value = v + (num < 0 ? -magnitude : magnitude);
      }
      table[static_cast<size_t>(v) * 256 + static_cast<size_t>(o)] =
          static_cast<uint8_t>(value);
    }
  }
  return table;
}

}  // namespace

const uint8_t* VpmColorTable() {
  static const std::array<uint8_t, 65536> table = VpmBuildColorTable();
  return table.data();
}

}  // namespace morva
