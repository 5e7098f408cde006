/*
 * Precomputes, for each quantiser index and plane kind, the rows of multipliers, shifts, zero bins
 * and rounding terms, and points a macroblock's blocks at the rows of its index. The rows depend
 * on the delta values and the improved_quant setting, so they must be built before blocks use them
 * and rebuilt when either changes. Each macroblock remembers its index and the three zero-bin
 * inputs, which lets later calls redo only what changed.
 */
#include "vpk/encoder/vp8_quantize.h"

#include <algorithm>

#include "vpk/core/vp8_alignment.h"

namespace {

// Zero-bin boost by the run of zeros before a coefficient.
constexpr int kZeroRunBoost[16] = {0, 0, 8, 10, 12, 14, 16, 20, 24, 28, 32, 36, 40, 44, 44, 44};
// In 128ths of the step, as are the zero-bin factors: 48 adds 0.375 of a step before dividing.
constexpr int kRoundingFactor = 48;

int ZeroBinFactor(int q) { return q < 48 ? 84 : 80; }

// floor(log2(d)): the halvings until d is at most 1.
int Halvings(int d) {
  int l = 0;
  while (d > 1) {
    d >>= 1;
    ++l;
  }
  return l;
}

// Entry |i| of |rows| at index |q| for the divisor |d|.
void FillEntry(vp8_quant_rows* rows, int q, int i, int d, bool improved) {
  // The reciprocal fits a signed 16-bit entry only for d of 3 or more; d 4 gives 16384.
  rows->quant_fast[q][i] = static_cast<int16_t>(65536 / d);
  if (improved) {
    const int l = Halvings(d);
    // The stored value drops the 2^16 part, which the quantiser makes up by adding the coefficient
    // back. For d 5, l is 2 and 262144 / 5 + 1 = 52429 is stored as -13107. A value of 10 then
    // gives -2 + 10 = 8, and 8 >> 2 = 2.
    rows->quant[q][i] = static_cast<int16_t>(static_cast<uint16_t>((1 << (16 + l)) / d + 1));
    rows->quant_shift[q][i] = static_cast<uint8_t>(l);
  } else {
    rows->quant[q][i] = static_cast<int16_t>(65536 / d);
    rows->quant_shift[q][i] = 0;
  }
  // Adding 64 rounds to nearest, while the rounding term below truncates. For d 4 at index 0 the
  // zero bin is 400 >> 7 = 3 and the rounding is 192 >> 7 = 1.
  rows->zbin[q][i] = static_cast<int16_t>((ZeroBinFactor(q) * d + 64) >> 7);
  rows->round[q][i] = static_cast<int16_t>((kRoundingFactor * d) >> 7);
  rows->dequant[q][i] = static_cast<int16_t>(d);
}

void FillRows(vp8_quant_rows* rows, int q, int dc, int ac, bool improved) {
  FillEntry(rows, q, 0, dc, improved);
  rows->zrun_zbin_boost[q][0] = 0;
  for (int i = 1; i < 16; ++i) {
    FillEntry(rows, q, i, ac, improved);
    rows->zrun_zbin_boost[q][i] = static_cast<int16_t>((ac * kZeroRunBoost[i]) >> 7);
  }
}

void PointBlock(vp8_enc_block* b, vp8_quant_rows* rows, int q) {
  VP8_ASSERT_ALIGNED(rows->quant[q], kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(rows->quant_fast[q], kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(rows->quant_shift[q], kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(rows->zbin[q], kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(rows->round[q], kVp8RowAlignment);
  VP8_ASSERT_ALIGNED(rows->zrun_zbin_boost[q], kVp8RowAlignment);
  // The block borrows these rows from the compressor, so a rebuild in place shows through without
  // pointing again.
  b->quant_mult = rows->quant[q];
  b->quant_mult_fast = rows->quant_fast[q];
  b->quant_rshift = rows->quant_shift[q];
  b->zero_bin = rows->zbin[q];
  b->rounding = rows->round[q];
  b->zero_run_boost = rows->zrun_zbin_boost[q];
}

int MacroblockIndex(const vp8_compressor* cpi, const vp8_macroblock* x) {
  const vp8_mb_context* xd = &x->e_mbd;
  const int base = cpi->common.base_qindex;
  if (!xd->segmentation_enabled) {
    return base;
  }
  // Without mode info the macroblock counts as segment 0; the mask keeps the id within the four
  // entries.
  const int segment =
      xd->mode_info_context != nullptr ? xd->mode_info_context->segment_id & 3 : 0;
  const int value = xd->segment_feature_data[VP8_MB_LVL_ALT_Q][segment];
  if (xd->mb_segment_abs_delta) {
    // An absolute value is returned unclamped, so it must already be a valid index. A delta is
    // clamped below: base 10 with -20 gives 0.
    return value;
  }
  return std::clamp(base + value, 0, kVp8QIndexCount - 1);
}

void SetZeroBinExtras(const vp8_compressor* cpi, vp8_macroblock* x) {
  const int q = x->q_index;
  const int over = cpi->zbin_over_quant;
  const int boost = x->zbin_mode_boost;
  const int act = x->act_zbin_adj;
  // Blocks 0 to 15 are luma, 16 to 23 chroma and 24 the second-order block, which takes only half
  // of the over-quant.
  const int16_t y1 = static_cast<int16_t>((cpi->y1.dequant[q][1] * (over + boost + act)) >> 7);
  const int16_t uv = static_cast<int16_t>((cpi->uv.dequant[q][1] * (over + boost + act)) >> 7);
  const int16_t y2 =
      static_cast<int16_t>((cpi->y2.dequant[q][1] * (over / 2 + boost + act)) >> 7);
  for (int i = 0; i < 16; ++i) x->block[i].zero_bin_extra = y1;
  for (int i = 16; i < 24; ++i) x->block[i].zero_bin_extra = uv;
  x->block[24].zero_bin_extra = y2;
}

void RememberInputs(const vp8_compressor* cpi, vp8_macroblock* x) {
  x->last_zbin_over_quant = cpi->zbin_over_quant;
  x->last_zbin_mode_boost = x->zbin_mode_boost;
  x->last_act_zbin_adj = x->act_zbin_adj;
}

}  // namespace

void vp8_quantizer_tables_init(vp8_compressor* cpi) {
  vp8_common* cm = &cpi->common;
  const bool improved = cpi->improved_quant != 0;
  for (int q = 0; q < kVp8QIndexCount; ++q) {
    const int y1_dc = vp8_quant_y1_dc(q, cm->y1dc_delta_q);
    const int y1_ac = vp8_quant_y1_ac(q);
    const int y2_dc = vp8_quant_y2_dc(q, cm->y2dc_delta_q);
    const int y2_ac = vp8_quant_y2_ac(q, cm->y2ac_delta_q);
    const int uv_dc = vp8_quant_uv_dc(q, cm->uvdc_delta_q);
    const int uv_ac = vp8_quant_uv_ac(q, cm->uvac_delta_q);
    FillRows(&cpi->y1, q, y1_dc, y1_ac, improved);
    FillRows(&cpi->y2, q, y2_dc, y2_ac, improved);
    FillRows(&cpi->uv, q, uv_dc, uv_ac, improved);
    cm->y1_dequant[q][0] = static_cast<int16_t>(y1_dc);
    cm->y1_dequant[q][1] = static_cast<int16_t>(y1_ac);
    cm->y2_dequant[q][0] = static_cast<int16_t>(y2_dc);
    cm->y2_dequant[q][1] = static_cast<int16_t>(y2_ac);
    cm->uv_dequant[q][0] = static_cast<int16_t>(uv_dc);
    cm->uv_dequant[q][1] = static_cast<int16_t>(uv_ac);
  }
}

void vp8_set_frame_quantizer(vp8_compressor* cpi, int q) {
  vp8_common* cm = &cpi->common;
  cm->base_qindex = q;
  cm->y1dc_delta_q = 0;
  cm->y2ac_delta_q = 0;
  cm->uvdc_delta_q = 0;
  cm->uvac_delta_q = 0;
  const int y2dc = q < 4 ? 4 - q : 0;
  // The other four deltas are a constant 0 here, so this one alone decides whether the costly
  // rebuild is needed.
  const bool changed = y2dc != cm->y2dc_delta_q;
  cm->y2dc_delta_q = y2dc;
  for (int s = 0; s < 4; ++s) {
    cpi->mb.e_mbd.segment_feature_data[VP8_MB_LVL_ALT_Q][s] = cpi->segment_quant[s];
  }
  if (changed) {
    vp8_quantizer_tables_init(cpi);
  }
}

void vp8_frame_quantizer_init(vp8_compressor* cpi) {
  cpi->mb.zbin_mode_boost = 0;
  // Passing 0 forces a full set-up even for an unchanged index. The dequantisation factors in the
  // macroblock context are copies, so this has to follow any rebuild of the rows.
  vp8_mb_quantizer_init(cpi, &cpi->mb, 0);
}

void vp8_mb_quantizer_init(vp8_compressor* cpi, vp8_macroblock* x, int ok_to_skip) {
  vp8_mb_context* xd = &x->e_mbd;
  const int q = MacroblockIndex(cpi, x);
  if (!ok_to_skip || q != x->q_index) {
    for (int i = 0; i < 16; ++i) {
      const int ac = i == 0 ? 0 : 1;
      xd->dequant_y1[i] = cpi->y1.dequant[q][ac];
      // The luma DC comes from the second-order block already scaled, so its factor here is 1.
      xd->dequant_y1_dc[i] = i == 0 ? 1 : cpi->y1.dequant[q][1];
      xd->dequant_y2[i] = cpi->y2.dequant[q][ac];
      xd->dequant_uv[i] = cpi->uv.dequant[q][ac];
    }
    for (int i = 0; i < 16; ++i) {
      PointBlock(&x->block[i], &cpi->y1, q);
      xd->block[i].dequant = xd->dequant_y1;
    }
    for (int i = 16; i < 24; ++i) {
      PointBlock(&x->block[i], &cpi->uv, q);
      xd->block[i].dequant = xd->dequant_uv;
    }
    PointBlock(&x->block[24], &cpi->y2, q);
    xd->block[24].dequant = xd->dequant_y2;
    // The index must be stored first, because SetZeroBinExtras reads it from the macroblock.
    x->q_index = q;
    SetZeroBinExtras(cpi, x);
    RememberInputs(cpi, x);
    return;
  }
  vp8_mb_zbin_update(cpi, x);
}

void vp8_mb_zbin_update(vp8_compressor* cpi, vp8_macroblock* x) {
  // The extras follow the index and the three inputs alone; the blocks were
  // last set for this index (a new index sets them afresh), so unchanged
  // inputs leave them as they are.
  if (cpi->zbin_over_quant != x->last_zbin_over_quant ||
      x->zbin_mode_boost != x->last_zbin_mode_boost || x->act_zbin_adj != x->last_act_zbin_adj) {
    SetZeroBinExtras(cpi, x);
    RememberInputs(cpi, x);
  }
}
