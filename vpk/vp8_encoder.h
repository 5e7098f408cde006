// The encoder instance: the common codec state shared with the decoder, the
// calling thread's macroblock coder state, the quantiser tables and the
// frame-level quantiser inputs.
#ifndef VPK_VP8_ENCODER_H_
#define VPK_VP8_ENCODER_H_

#include <cstdint>

#include "vpk/vp8_common.h"
#include "vpk/vp8_macroblock.h"

// One plane kind's quantiser rows for every index; entry 0 is the DC
// coefficient's, entries 1..15 the AC coefficients'.
struct vp8_quant_rows {
  alignas(16) int16_t quant[kVp8QIndexCount][16];
  alignas(16) uint8_t quant_shift[kVp8QIndexCount][16];
  alignas(16) int16_t quant_fast[kVp8QIndexCount][16];
  alignas(16) int16_t zbin[kVp8QIndexCount][16];
  alignas(16) int16_t round[kVp8QIndexCount][16];
  alignas(16) int16_t dequant[kVp8QIndexCount][16];
  alignas(16) int16_t zrun_zbin_boost[kVp8QIndexCount][16];
};

struct vp8_compressor {
  vp8_macroblock mb;
  vp8_common common;
  vp8_quant_rows y1;
  vp8_quant_rows y2;
  vp8_quant_rows uv;
  int improved_quant = 1;  // speed feature: the regular quantiser's shifted inverse
  int zbin_over_quant = 0;  // from rate control
  // Segment quantiser values (absolute or delta by the work area's mode).
  int8_t segment_quant[4] = {};
};

#endif  // VPK_VP8_ENCODER_H_
