// Feeds arbitrary bytes to the boolean decoder: bits at varying
// probabilities, literals and tree reads, on past the end of the data.
#include <cstddef>
#include <cstdint>

#include "vpk/core/vp8_bool_decoder.h"
#include "vpk/core/vp8_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vp8_bool_decoder d;
  if (vp8_bool_decoder_start(&d, data, size) != 0) {
    return 0;
  }
  // Enough reads to consume every byte and then run out.
  const size_t reads = size * 8 + 64;
  unsigned sink = 0;
  for (size_t i = 0; i < reads; ++i) {
    const int probability = size == 0 ? 128 : data[i % size];
    switch (i % 5) {
      case 0:
        sink += vp8_bool_read_literal(7, &d);
        break;
      case 1:
        sink += vp8_bool_read_tree(&d, vp8_coef_tree, vp8_default_coef_probs[i % 4][i % 8][i % 3]);
        break;
      case 2:
        sink += vp8_bool_read_tree(&d, vp8_bmode_tree, vp8_kf_bmode_probs[i % 10][i % 7]);
        break;
      default:
        sink += vp8_bool_read(&d, probability);
        break;
    }
    if (d.range < 128 || d.range > 255) {
      __builtin_trap();
    }
  }
  if (size == 0 && !vp8_bool_ran_out(&d)) {
    __builtin_trap();
  }
  return static_cast<int>(sink & 0);
}
