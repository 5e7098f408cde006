/*
 * Turns residuals into transform coefficients and quantises them, in integer arithmetic whose
 * rounding constants fix the exact output. The transforms work on rows into a 4x4 scratch block,
 * then on columns, and the larger DCTs are built from the 4x4 one. The quantisers walk a block in
 * zigzag order, write levels and dequantised values at raster positions, and store the end of the
 * nonzero run in eob.
 */
#include "vpk/dsp/vp8_fdct.h"

#include <cstdlib>
#include <cstring>

#include "vpk/core/vp8_common.h"
#include "vpk/core/vp8_tables.h"

// Raster position 4 is third in the scan, so it holds 3. The largest entry over the nonzero
// positions equals the eob the quantisers compute.
const uint8_t vp8_zigzag_inverse_plus_one[16] = {1, 2,  6,  7,  3,  5,  8,  13,
                                                 4, 9, 12, 14, 10, 11, 15, 16};

namespace {

// Keeps the low 16 bits: values out of range wrap and do not saturate.
int16_t Store16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

}  // namespace

void vp8_fdct_4x4_plain(const int16_t* input, int16_t* output, int pitch) {
  int16_t mid[16];
  const int row_step = pitch / 2;
  for (int i = 0; i < 4; ++i) {
    const int16_t* x = input + i * row_step;
    // The factor 8 keeps extra precision for the column pass. A flat block of 1s gives 32 here and
    // (128 + 7) >> 4 = 8 as the DC.
    int s0 = (x[0] + x[3]) * 8;
    int s1 = (x[1] + x[2]) * 8;
    int t1 = (x[1] - x[2]) * 8;
    int t0 = (x[0] - x[3]) * 8;
    int16_t* o = mid + 4 * i;
    o[0] = Store16(s0 + s1);
    o[2] = Store16(s0 - s1);
    o[1] = Store16((t1 * 2217 + t0 * 5352 + 14500) >> 12);
    o[3] = Store16((t0 * 2217 - t1 * 5352 + 7500) >> 12);
  }
  for (int j = 0; j < 4; ++j) {
    int y0 = mid[j], y1 = mid[4 + j], y2 = mid[8 + j], y3 = mid[12 + j];
    int s0 = y0 + y3, s1 = y1 + y2, t1 = y1 - y2, t0 = y0 - y3;
    output[j] = Store16((s0 + s1 + 7) >> 4);
    output[8 + j] = Store16((s0 - s1 + 7) >> 4);
    // The extra 1 is added after the shift: t0 = 1, t1 = 0 gives 0 + 1 = 1.
    output[4 + j] = Store16(((t1 * 2217 + t0 * 5352 + 12000) >> 16) + (t0 != 0 ? 1 : 0));
    output[12 + j] = Store16((t0 * 2217 - t1 * 5352 + 51000) >> 16);
  }
}

void vp8_fdct_8x4_plain(const int16_t* input, int16_t* output, int pitch) {
  vp8_fdct_4x4_plain(input, output, pitch);
  vp8_fdct_4x4_plain(input + 4, output + 16, pitch);
}

void vp8_fdct_16x4_plain(const int16_t* input, int16_t* output, int pitch) {
  vp8_fdct_8x4_plain(input, output, pitch);
  vp8_fdct_8x4_plain(input + 8, output + 32, pitch);
}

void vp8_fdct_8x8_plain(const int16_t* input, int16_t* output, int pitch) {
  vp8_fdct_8x4_plain(input, output, pitch);
  // Four rows are 4 * pitch bytes, which is 2 * pitch int16_t elements.
  vp8_fdct_8x4_plain(input + 2 * pitch, output + 32, pitch);
}

void vp8_fwalsh_4x4_plain(const int16_t* input, int16_t* output, int pitch) {
  int16_t mid[16];
  const int row_step = pitch / 2;
  for (int i = 0; i < 4; ++i) {
    const int16_t* x = input + i * row_step;
    int s0 = (x[0] + x[2]) * 4;
    int s1 = (x[1] + x[3]) * 4;
    int t1 = (x[1] - x[3]) * 4;
    int t0 = (x[0] - x[2]) * 4;
    int16_t* o = mid + 4 * i;
    o[0] = Store16(s0 + s1 + (s0 != 0 ? 1 : 0));
    o[1] = Store16(t0 + t1);
    o[2] = Store16(t0 - t1);
    o[3] = Store16(s0 - s1);
  }
  for (int j = 0; j < 4; ++j) {
    int y0 = mid[j], y1 = mid[4 + j], y2 = mid[8 + j], y3 = mid[12 + j];
    int s0 = y0 + y2, s1 = y1 + y3, t1 = y1 - y3, t0 = y0 - y2;
    int p[4] = {s0 + s1, t0 + t1, t0 - t1, s0 - s1};
    for (int k = 0; k < 4; ++k) {
      // Makes rounding symmetric about zero: 12 and -12 give 1 and -1, 13 and -13 give 2 and -2.
      int v = p[k] < 0 ? p[k] + 1 : p[k];
      output[4 * k + j] = Store16((v + 3) >> 3);
    }
  }
}

void vp8_quantize_block_plain(vp8_enc_block* b, vp8_block_desc* d) {
  int16_t* qc = d->qcoeff;
  int16_t* dqc = d->dqcoeff;
  const int16_t* dqf = d->dequant;
  memset(qc, 0, 16 * sizeof(int16_t));
  memset(dqc, 0, 16 * sizeof(int16_t));
  const int16_t* boost = b->zero_run_boost;
  int last = -1;
  for (int i = 0; i < 16; ++i) {
    int r = vp8_zigzag[i];
    int z = b->coeff[r];
    int sign = z < 0 ? -1 : 1;
    int x = std::abs(z);
    // The boost advances with each coefficient and returns to its start after a nonzero level, so
    // longer zero runs read further into the table.
    int zb = b->zero_bin[r] + b->zero_bin_extra + *boost;
    ++boost;
    if (x >= zb) {
      x += b->rounding[r];
      // The multiplier acts as 1 + quant_mult / 65536: with quant_mult 0 and quant_rshift 3, x =
      // 20 gives 2.
      int y = (((x * b->quant_mult[r]) >> 16) + x) >> b->quant_rshift[r];
      int q = y * sign;
      qc[r] = Store16(q);
      dqc[r] = Store16(q * dqf[r]);
      if (y != 0) {
        last = i;
        boost = b->zero_run_boost;
      }
    }
  }
  *d->eob = static_cast<int8_t>(last + 1);
}

void vp8_quantize_blocks_fast_plain(vp8_enc_block* b, vp8_block_desc* d, int count) {
  // Goes through the dispatch slot, not the plain function, so the table must be filled first.
  for (int i = 0; i < count; ++i) vp8_quantize_block_fast(&b[i], &d[i]);
}

void vp8_quantize_block_fast_plain(vp8_enc_block* b, vp8_block_desc* d) {
  int last = -1;
  for (int i = 0; i < 16; ++i) {
    int r = vp8_zigzag[i];
    int z = b->coeff[r];
    int x = std::abs(z);
    // There is no zero bin, and every position is written, so the outputs need no clearing. With
    // rounding 5 and multiplier 8192, x = 20 gives 25 * 8192 >> 16 = 3.
    int y = ((x + b->rounding[r]) * b->quant_mult_fast[r]) >> 16;
    int q = z < 0 ? -y : y;
    d->qcoeff[r] = Store16(q);
    d->dqcoeff[r] = Store16(q * d->dequant[r]);
    if (y != 0) {
      last = i;
    }
  }
  *d->eob = static_cast<int8_t>(last + 1);
}
