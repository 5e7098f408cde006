// The lossy decoder's frame pipeline: the decoding window, the work memory,
// reconstruction into the work area, the row caches, the loop filter and the
// finished rows handed to the io.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "webpdec/alpha.h"
#include "webpdec/dsp.h"
#include "webpdec/vp8_decoder.h"

namespace webpdec {

namespace {

// Rows above the caches that the filter still changes: none, simple, normal.
constexpr int kFilterExtraRows[3] = {0, 2, 8};
// The work area holds row 0 above the luma block, luma in rows 1 to 16, row 17 above the chroma
// blocks, and U and V side by side in rows 18 to 25. The columns before each block take the left
// neighbour's pixels, and the 4 columns after luma take the above-right ones.
constexpr int kYOffset = 1 * kWorkStride + 8;
constexpr int kUOffset = 18 * kWorkStride + 8;
constexpr int kVOffset = 18 * kWorkStride + 24;
constexpr int kWorkAreaSize = 832;
// 24 blocks of 16 coefficients: luma blocks 0 to 15, U from block 16 and V from block 20, in the
// order of the bits in nz_any and nz_ac.
constexpr int kCoeffBytes = 384 * 2;

// Runs the io's setup, then derives the decoding window from the crop rectangle. Setup comes first
// because it may still switch the loop filter off. A setup that returns 0 ends the decode as a
// user abort.
int BeginFrameOutput(VP8DecoderState* dec, VP8Io* io) {
  if (io->setup != nullptr && !io->setup(io)) {
    return VP8SetError(dec, kWebPUserAbort, "Frame setup failed");
  }
  // This has to happen before anything reads filter_type: the held-back rows, the window, and in
  // InitFrame the cache size and the filter words all follow from it.
  if (io->skip_loop_filter) dec->filter_type = 0;
  const int extra = kFilterExtraRows[dec->filter_type];
  // The normal filter reads pixels that the filtering of the left and upper neighbours has already
  // changed, so a macroblock inside the crop depends on the ones before it and filtering starts at
  // the picture's corner.
  if (dec->filter_type == 2) {
    dec->tl_mb_x = 0;
    dec->tl_mb_y = 0;
  } else {
    // Widens the crop by the filter's reach and rounds down to a macroblock: a left edge of 36
    // with 2 extra pixels gives 34 >> 4 = 2. A crop at 0 goes negative here, hence the clamps
    // below.
    dec->tl_mb_x = (io->crop_left - extra) >> 4;
    dec->tl_mb_y = (io->crop_top - extra) >> 4;
    if (dec->tl_mb_x < 0) dec->tl_mb_x = 0;
    if (dec->tl_mb_y < 0) dec->tl_mb_y = 0;
  }
  // Exclusive ends, rounded up: a bottom of 58 with 8 extra rows gives 81 >> 4 = 5, which a
  // picture of 4 macroblock rows cuts to 4.
  dec->br_mb_x = (io->crop_right + 15 + extra) >> 4;
  dec->br_mb_y = (io->crop_bottom + 15 + extra) >> 4;
  if (dec->br_mb_x > dec->mb_w) dec->br_mb_x = dec->mb_w;
  if (dec->br_mb_y > dec->mb_h) dec->br_mb_y = dec->mb_h;
  return 1;
}

// Carves all per-frame buffers out of one allocation, which is kept and reused while it is large
// enough, and points the io at the caches. The order of the carving below must match the sizes
// summed in |needed|.
int InitFrame(VP8DecoderState* dec, VP8Io* io) {
  const size_t w = static_cast<size_t>(dec->mb_w);
  const int extra = kFilterExtraRows[dec->filter_type];
  const size_t intra_size = 4 * w;
  const size_t top_size = 32 * w;
  // One record more than there are columns, since record 0 serves as the left neighbour.
  const size_t info_size = (w + 1) * sizeof(VP8MacroblockContext);
  const size_t filter_size = dec->filter_type > 0 ? w * sizeof(uint32_t) : 0;
  // The caches take 16 + extra luma rows of 16 * w bytes and two chroma planes of 8 + extra / 2
  // rows of 8 * w bytes. With w = 1 and extra = 8 that is 384 + 192 = 576 bytes, within the 1152
  // reserved here.
  const size_t cache_area = static_cast<size_t>(16 + extra) * 3 / 2 * 32 * w;
  const size_t alpha_size = dec->alpha_data != nullptr
                                ? static_cast<size_t>(dec->picture.width) * dec->picture.height
                                : 0;
  // The last two terms pay for the two alignment steps below, which can skip up to 3 and 31 bytes.
  const size_t needed = intra_size + top_size + info_size + filter_size + kWorkAreaSize +
                        kCoeffBytes + cache_area + alpha_size + 3 + 31;
  if (needed > dec->mem_size) {
    free(dec->mem);
    // Size and pointer change together, so a failed malloc leaves a null block of size 0 and a
    // later frame allocates again.
    dec->mem_size = 0;
    dec->mem = static_cast<uint8_t*>(malloc(needed));
    if (dec->mem == nullptr) {
      return VP8SetError(dec, kWebPOutOfMemory, "no memory during frame initialization.");
    }
    dec->mem_size = needed;
  }
  uint8_t* mem = dec->mem;
  dec->intra_t = mem;
  memset(dec->intra_t, 0, intra_size);
  mem += intra_size;
  dec->y_t = mem;
  dec->u_t = mem + 16 * w;
  dec->v_t = mem + 24 * w;
  mem += top_size;
  dec->mb_info = reinterpret_cast<VP8MacroblockContext*>(mem);
  // Cleared records give the first macroblock row an upper neighbour without non-zero flags.
  memset(dec->mb_info, 0, info_size);
  mem += info_size;
  // The filter words are 32-bit: the context records may leave them unaligned.
  mem = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(mem) + 3) & ~uintptr_t{3});
  dec->filter_info = filter_size > 0 ? reinterpret_cast<uint32_t*>(mem) : nullptr;
  mem += filter_size;
  // Aligns the work area to 32 bytes. The work area and the coefficients add up to 1600 bytes, a
  // multiple of 32, so the caches start aligned as well.
  mem = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(mem) + 31) & ~uintptr_t{31});
  dec->yuv_b = mem;
  memset(dec->yuv_b, 0, kWorkAreaSize);
  mem += kWorkAreaSize;
  dec->coeffs = reinterpret_cast<int16_t*>(mem);
  mem += kCoeffBytes;
  dec->cache_y_stride = static_cast<int32_t>(16 * w);
  dec->cache_uv_stride = static_cast<int32_t>(8 * w);
  // The cache pointers skip the extra rows, so rows -extra to -1 are valid memory; they hold the
  // end of the previous macroblock row. For V these rows lie between the U rows and cache_v.
  dec->cache_y = mem + extra * dec->cache_y_stride;
  uint8_t* const uv_area = mem + (16 + extra) * dec->cache_y_stride;
  dec->cache_u = uv_area + (extra / 2) * dec->cache_uv_stride;
  dec->cache_v = dec->cache_u + (8 + extra / 2) * dec->cache_uv_stride;
  mem += cache_area;
  dec->alpha_plane = alpha_size > 0 ? mem : nullptr;
  dec->alpha_decoded = 0;
  memset(dec->intra_l, 0, sizeof(dec->intra_l));
  dec->segment = 0;

  io->row_start = 0;
  io->y = dec->cache_y;
  io->u = dec->cache_u;
  io->v = dec->cache_v;
  io->y_stride = dec->cache_y_stride;
  io->uv_stride = dec->cache_uv_stride;
  io->smooth_chroma = 0;
  io->alpha = nullptr;
  InitDecoderDsp();
  return 1;
}

// Builds one macroblock in the work area: sets up the borders, predicts, adds the residual, and
// saves the bottom rows for the row below. The loop filter works on the caches only, so prediction
// here reads unfiltered pixels, as VP8 intra prediction requires.
void ReconstructMacroblock(VP8DecoderState* dec) {
  const int x = dec->mb_x, r = dec->mb_y;
  uint8_t* const y_dst = dec->yuv_b + kYOffset;
  uint8_t* const u_dst = dec->yuv_b + kUOffset;
  uint8_t* const v_dst = dec->yuv_b + kVOffset;
  if (x > 0) {
    // The work area still holds the previous macroblock, whose last 4 columns become this one's
    // left border. Starting at row -1 also carries over the top-left corner, so this must run
    // before the row above is overwritten.
    for (int j = -1; j < 16; ++j)
      memcpy(y_dst + j * kWorkStride - 4, y_dst + j * kWorkStride + 12, 4);
    for (int j = -1; j < 8; ++j) {
      memcpy(u_dst + j * kWorkStride - 4, u_dst + j * kWorkStride + 4, 4);
      memcpy(v_dst + j * kWorkStride - 4, v_dst + j * kWorkStride + 4, 4);
    }
  } else {
    for (int j = 0; j < 16; ++j) y_dst[j * kWorkStride - 1] = 129;
    for (int j = 0; j < 8; ++j) {
      u_dst[j * kWorkStride - 1] = 129;
      v_dst[j * kWorkStride - 1] = 129;
    }
    // In the first column the corner is 129 like the left border, except in the first row, where
    // the fill with 127 below covers it.
    if (r > 0) {
      y_dst[-1 - kWorkStride] = u_dst[-1 - kWorkStride] = v_dst[-1 - kWorkStride] = 129;
    }
  }
  uint8_t* const top_y = dec->y_t + 16 * x;
  uint8_t* const top_u = dec->u_t + 8 * x;
  uint8_t* const top_v = dec->v_t + 8 * x;
  if (r > 0) {
    memcpy(y_dst - kWorkStride, top_y, 16);
    memcpy(u_dst - kWorkStride, top_u, 8);
    memcpy(v_dst - kWorkStride, top_v, 8);
  } else if (x == 0) {
    // Corner, 16 pixels above and 4 above-right. Filling once at the first column is enough:
    // nothing else in row 0 changes these pixels except the border shift, which copies 127 over
    // 127.
    memset(y_dst - kWorkStride - 1, 127, 16 + 4 + 1);
    memset(u_dst - kWorkStride - 1, 127, 8 + 1);
    memset(v_dst - kWorkStride - 1, 127, 8 + 1);
  }
  const int16_t* coeffs = dec->coeffs;
  const uint32_t nz_any = dec->nz_any, nz_ac = dec->nz_ac;
  if (dec->is_i4x4) {
    uint8_t* const above_right = y_dst - kWorkStride + 16;
    if (r > 0) {
      if (x >= dec->mb_w - 1) {
        memset(above_right, top_y[15], 4);
      } else {
        // The saved row of the next column still belongs to the macroblock row above, because this
        // row has not reached that column yet.
        memcpy(above_right, top_y + 16, 4);
      }
    }
    // The rightmost sub-blocks of the lower three rows would need pixels of the macroblock to the
    // right, which is not decoded yet. They reuse the ones above the macroblock, copied into rows
    // 3, 7 and 11.
    for (int k = 1; k < 4; ++k) memcpy(above_right + 4 * k * kWorkStride, above_right, 4);
    // Prediction and residual alternate block by block, since each sub-block predicts from the
    // finished pixels of earlier ones. Block 6 lands at row 4, column 8.
    for (int b = 0; b < 16; ++b) {
      uint8_t* const dst = y_dst + (b >> 2) * 4 * kWorkStride + (b & 3) * 4;
      PredictLuma4[dec->imodes[b]](dst);
      if (nz_ac & (1u << b)) {
        TransformBlocks(coeffs + 16 * b, dst, 0);
      } else if (nz_any & (1u << b)) {
        TransformDcOnly(coeffs + 16 * b, dst);
      }
    }
  } else {
    int mode = dec->imodes[0];
    // Mode 0 is replaced where neighbours are missing: 4 in the first row, 5 in the first column,
    // 6 in the top-left macroblock. The other modes simply read the 127 and 129 borders.
    if (mode == 0) mode = r == 0 ? (x == 0 ? 6 : 4) : (x == 0 ? 5 : 0);
    PredictLuma16[mode](y_dst);
    if (nz_any & 0xffff) {
      for (int b = 0; b < 16; ++b) {
        uint8_t* const dst = y_dst + (b >> 2) * 4 * kWorkStride + (b & 3) * 4;
        if (nz_ac & (1u << b)) {
          TransformBlocks(coeffs + 16 * b, dst, 0);
        } else if (nz_any & (1u << b)) {
          TransformDcOnly(coeffs + 16 * b, dst);
        }
      }
    }
  }
  int uv_mode = dec->uvmode;
  if (uv_mode == 0) uv_mode = r == 0 ? (x == 0 ? 6 : 4) : (x == 0 ? 5 : 0);
  PredictChroma8[uv_mode](u_dst);
  PredictChroma8[uv_mode](v_dst);
  // Bits 16 to 19 are the four U blocks. One with AC coefficients sends all four through the full
  // transform; otherwise the DC-only form does.
  if (nz_any & 0x0f0000) {
    if (nz_ac & 0x0f0000) {
      TransformChroma(coeffs + 16 * 16, u_dst);
    } else {
      TransformDcOnlyChroma(coeffs + 16 * 16, u_dst);
    }
  }
  if (nz_any & 0xf00000) {
    if (nz_ac & 0xf00000) {
      TransformChroma(coeffs + 20 * 16, v_dst);
    } else {
      TransformDcOnlyChroma(coeffs + 20 * 16, v_dst);
    }
  }
  // Kept for the macroblocks below; the last row has none.
  if (r < dec->mb_h - 1) {
    memcpy(top_y, y_dst + 15 * kWorkStride, 16);
    memcpy(top_u, u_dst + 7 * kWorkStride, 8);
    memcpy(top_v, v_dst + 7 * kWorkStride, 8);
  }
}

// Packs this macroblock's filter parameters and copies its pixels into the row caches. Filtering
// waits until the whole row is stored.
void StoreMacroblock(VP8DecoderState* dec) {
  const int x = dec->mb_x;
  if (dec->filter_type > 0) {
    const VP8FilterHeader& hdr = dec->filter_header;
    // The segment's level is brought into range before the deltas are added,
    // as the format's filter rules have it, where only the sum could be
    // clamped: a segment level past 63 (or below 0) with a delta back into
    // range would then filter with another level than the encoder did, and
    // the picture would differ from the one it made.
    int level = dec->filter_levels[dec->segment];
    level = level < 0 ? 0 : level > 63 ? 63 : level;
    // With a segment level of 70, a reference delta of 4 and a 4x4 delta of -6, the level is 63 +
    // 4 - 6 = 61; clamping the sum alone would give 63.
    if (hdr.use_lf_delta) {
      level += hdr.ref_lf_delta[0];
      if (dec->is_i4x4) level += hdr.mode_lf_delta[0];
    }
    level = level < 0 ? 0 : level > 63 ? 63 : level;
    int inner = level;
    // At level 30, sharpness 3 gives 15 capped to 6, and sharpness 5 gives 7 capped to 4. The
    // floor of 1 catches level 0 and small levels shifted to nothing.
    if (hdr.sharpness > 0) {
      inner >>= hdr.sharpness > 4 ? 2 : 1;
      if (inner > 9 - hdr.sharpness) inner = 9 - hdr.sharpness;
    }
    if (inner < 1) inner = 1;
    // A whole-block macroblock without a single coefficient leaves its inner
    // edges alone whether or not it was coded as skipped, as the format's
    // filter rules have it, where the skip flag alone could decide: in a
    // frame that codes no skip flags every such block would be filtered where
    // the encoder left it, and the picture would differ from the one it made.
    const uint32_t inner_edges = dec->is_i4x4 || !dec->no_coefficients;
    // Level and inner are both at most 63, so 6 bits each suffice. Level 30, inner 6 and inner
    // edges on pack to 30 + 384 + 4096 = 4510.
    dec->filter_info[x] =
        static_cast<uint32_t>(level) | static_cast<uint32_t>(inner) << 6 | inner_edges << 12;
  }
  const uint8_t* const y_src = dec->yuv_b + kYOffset;
  const uint8_t* const u_src = dec->yuv_b + kUOffset;
  const uint8_t* const v_src = dec->yuv_b + kVOffset;
  uint8_t* const y_dst = dec->cache_y + 16 * x;
  uint8_t* const u_dst = dec->cache_u + 8 * x;
  uint8_t* const v_dst = dec->cache_v + 8 * x;
  for (int j = 0; j < 16; ++j) memcpy(y_dst + j * dec->cache_y_stride, y_src + j * kWorkStride, 16);
  for (int j = 0; j < 8; ++j) {
    memcpy(u_dst + j * dec->cache_uv_stride, u_src + j * kWorkStride, 8);
    memcpy(v_dst + j * dec->cache_uv_stride, v_src + j * kWorkStride, 8);
  }
}

// Filters the left edge, the inner vertical edges, the top edge and then the inner horizontal
// edges. Each pass reads what the one before changed, so the order affects the output. Edge passes
// also alter the left neighbour and the rows kept above the cache.
void FilterMacroblock(const VP8DecoderState* dec, int x) {
  const uint32_t info = dec->filter_info[x];
  const int level = static_cast<int>(info & 63);
  const int inner = static_cast<int>((info >> 6) & 63);
  const bool inner_edges = (info >> 12) & 1;
  if (level == 0) return;
  // Macroblock edges get a limit 4 higher than inner ones: level 30 with inner 6 gives 70 and 66.
  const int limit = 2 * level + inner;
  const int y_bps = dec->cache_y_stride;
  uint8_t* const y_dst = dec->cache_y + 16 * x;
  const bool first_row = dec->mb_y == 0;
  if (dec->filter_type == 1) {
    if (x > 0) FilterSimpleH16(y_dst, y_bps, limit + 4);
    if (inner_edges) FilterSimpleH16Inner(y_dst, y_bps, limit);
    if (!first_row) FilterSimpleV16(y_dst, y_bps, limit + 4);
    if (inner_edges) FilterSimpleV16Inner(y_dst, y_bps, limit);
    return;
  }
  const int uv_bps = dec->cache_uv_stride;
  uint8_t* const u_dst = dec->cache_u + 8 * x;
  uint8_t* const v_dst = dec->cache_v + 8 * x;
  const int hev = level >= 40 ? 2 : level >= 15 ? 1 : 0;
  if (x > 0) {
    FilterLumaH16(y_dst, y_bps, limit + 4, inner, hev);
    FilterChromaH8(u_dst, v_dst, uv_bps, limit + 4, inner, hev);
  }
  if (inner_edges) {
    FilterLumaH16Inner(y_dst, y_bps, limit, inner, hev);
    FilterChromaH8Inner(u_dst, v_dst, uv_bps, limit, inner, hev);
  }
  if (!first_row) {
    FilterLumaV16(y_dst, y_bps, limit + 4, inner, hev);
    FilterChromaV8(u_dst, v_dst, uv_bps, limit + 4, inner, hev);
  }
  if (inner_edges) {
    FilterLumaV16Inner(y_dst, y_bps, limit, inner, hev);
    FilterChromaV8Inner(u_dst, v_dst, uv_bps, limit, inner, hev);
  }
}

void FilterRowOfMacroblocks(const VP8DecoderState* dec) {
  for (int x = dec->tl_mb_x; x < dec->br_mb_x; ++x) FilterMacroblock(dec, x);
}

int EmitFinishedRow(VP8DecoderState* dec, VP8Io* io) {
  const int extra = kFilterExtraRows[dec->filter_type];
  const int y_size = extra * dec->cache_y_stride;
  const int uv_size = (extra / 2) * dec->cache_uv_stride;
  const int r = dec->mb_y;
  const bool last_row = r >= dec->br_mb_y - 1;
  if (dec->filter_row) FilterRowOfMacroblocks(dec);
  int ok = 1;
  if (io->put != nullptr) {
    int y_start = 16 * r;
    int y_end = 16 * (r + 1);
    if (r > 0) {
      y_start -= extra;
      io->y = dec->cache_y - y_size;
      io->u = dec->cache_u - uv_size;
      io->v = dec->cache_v - uv_size;
    } else {
      io->y = dec->cache_y;
      io->u = dec->cache_u;
      io->v = dec->cache_v;
    }
    if (!last_row) y_end -= extra;
    if (y_end > io->crop_bottom) y_end = io->crop_bottom;
    io->alpha = nullptr;
    if (dec->alpha_data != nullptr && y_start < y_end) {
      io->alpha = GetAlphaRows(dec, y_start, y_end - y_start);
      if (io->alpha == nullptr) {
        return VP8SetError(dec, kWebPBitstreamError, "Could not decode alpha data.");
      }
    }
    if (y_start < io->crop_top) {
      const int delta = io->crop_top - y_start;
      y_start = io->crop_top;
      io->y += static_cast<ptrdiff_t>(dec->cache_y_stride) * delta;
      io->u += static_cast<ptrdiff_t>(dec->cache_uv_stride) * (delta >> 1);
      io->v += static_cast<ptrdiff_t>(dec->cache_uv_stride) * (delta >> 1);
      if (io->alpha != nullptr) io->alpha += static_cast<ptrdiff_t>(io->width) * delta;
    }
    if (y_start < y_end) {
      io->y += io->crop_left;
      io->u += io->crop_left >> 1;
      io->v += io->crop_left >> 1;
      if (io->alpha != nullptr) io->alpha += io->crop_left;
      io->row_start = y_start - io->crop_top;
      io->window_width = io->crop_right - io->crop_left;
      io->window_height = y_end - y_start;
      ok = io->put(io);
    }
  }
  // Moves the held-back lines above the cache, where the next row's filter and put expect them.
  // This follows put, which may still read the lines being overwritten.
  if (!last_row) {
    memcpy(dec->cache_y - y_size, dec->cache_y + 16 * dec->cache_y_stride - y_size, y_size);
    memcpy(dec->cache_u - uv_size, dec->cache_u + 8 * dec->cache_uv_stride - uv_size, uv_size);
    memcpy(dec->cache_v - uv_size, dec->cache_v + 8 * dec->cache_uv_stride - uv_size, uv_size);
  }
  return ok;
}

int DecodeRows(VP8DecoderState* dec, VP8Io* io) {
  for (dec->mb_y = 0; dec->mb_y < dec->br_mb_y; ++dec->mb_y) {
    // Rows take the partitions in turn; the mask relies on a power-of-two count. With 4
    // partitions, row 5 reads partition 1.
    VP8BoolReader* token_br = &dec->partitions[dec->mb_y & (dec->num_partitions - 1)];
    VP8MacroblockContext* left = &dec->mb_info[0];
    memset(left->nz_y, 0, sizeof(left->nz_y));
    memset(left->nz_u, 0, sizeof(left->nz_u));
    memset(left->nz_v, 0, sizeof(left->nz_v));
    left->nz_dc = 0;
    memset(dec->intra_l, 0, sizeof(dec->intra_l));
    dec->filter_row =
        dec->filter_type > 0 && dec->mb_y >= dec->tl_mb_y && dec->mb_y <= dec->br_mb_y;
    // Every column is decoded even under a crop, because the tokens are sequential and later
    // macroblocks need their neighbours.
    for (dec->mb_x = 0; dec->mb_x < dec->mb_w; ++dec->mb_x) {
      if (!VP8DecodeMacroblock(dec, token_br)) {
        return VP8SetError(dec, kWebPNotEnoughData, "Premature end-of-file encountered.");
      }
      ReconstructMacroblock(dec);
      StoreMacroblock(dec);
    }
    if (!EmitFinishedRow(dec, io)) {
      // A failed alpha decode has set its own status, which must survive; otherwise put refused
      // the rows.
      if (dec->status != kWebPOk) return 0;
      return VP8SetError(dec, kWebPUserAbort, "Output aborted.");
    }
  }
  return 1;
}

}  // namespace

void VP8Clear(VP8DecoderState* dec) {
  if (dec == nullptr) return;
  free(dec->mem);
  dec->mem = nullptr;
  dec->mem_size = 0;
  dec->ready = 0;
}

// Parses the headers unless the caller already did, then runs setup, the memory layout and the
// rows. Once setup has succeeded, teardown runs whatever the outcome; a refused setup gets no
// teardown.
int VP8Decode(VP8DecoderState* dec, VP8Io* io) {
  if (dec == nullptr) return 0;
  if (io == nullptr) {
    return VP8SetError(dec, kWebPInvalidParameter, "NULL VP8Io parameter in VP8Decode().");
  }
  if (!dec->ready && !VP8GetHeaders(dec, io)) return 0;
  if (!BeginFrameOutput(dec, io)) {
    VP8Clear(dec);
    return 0;
  }
  int ok = InitFrame(dec, io);
  if (ok) ok = DecodeRows(dec, io);
  if (io->teardown != nullptr) io->teardown(io);
  if (!ok) {
    VP8Clear(dec);
    return 0;
  }
  // The next call must parse headers again, but the work memory stays for reuse.
  dec->ready = 0;
  return 1;
}

const uint8_t* GetAlphaRows(VP8DecoderState* dec, int first, int count) {
  const int width = dec->picture.width, height = dec->picture.height;
  // Comparing with height - count avoids an overflow in first + count.
  if (first < 0 || count < 0 || first > height - count || dec->alpha_plane == nullptr) {
    return nullptr;
  }
  // The result is remembered, so later row requests fail too if this decode failed.
  if (first == 0) {
    const size_t size = dec->alpha_data_size < UINT32_MAX ? dec->alpha_data_size : UINT32_MAX;
    dec->alpha_decoded = DecodeAlphaPlane(dec->alpha_data, static_cast<uint32_t>(size), width,
                                          height, width, dec->alpha_plane);
  }
  if (!dec->alpha_decoded) return nullptr;
  return dec->alpha_plane + static_cast<size_t>(first) * width;
}

}  // namespace webpdec
