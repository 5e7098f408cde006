// Per-macroblock parsing of the lossy decoder: segment id, skip flag, intra
// modes and the residual coefficient tokens.
#include <cstring>

#include "vpk/core/vp8_tables.h"
#include "webpdec/dsp.h"
#include "webpdec/vp8_decoder.h"

namespace webpdec {

namespace {

// The shared tables number the sub-block modes DC TM VE HE LD RD VR VL HD HU
// and the 16x16 modes DC V H TM; this decoder's numbers are those of the
// predictor tables in dsp.h.
constexpr uint8_t kSubModeFromTable[10] = {0, 1, 2, 3, 6, 4, 5, 7, 8, 9};
constexpr uint8_t kSubModeToTable[10] = {0, 1, 2, 3, 5, 6, 4, 7, 8, 9};
constexpr uint8_t kBlockModeFromTable[4] = {0, 2, 3, 1};

// A value along one of the shared trees (node k at probability k).
int ReadTree(VP8BoolReader* br, const int8_t* tree, const uint8_t* probs) {
  int i = 0;
  while ((i = tree[i + VP8GetBit(br, probs[i >> 1])]) > 0) {
  }
  return -i;
}

// The bands by position, with one entry past the end for the look-ahead.
constexpr uint8_t kBandsAhead[17] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 0};

// Extra bits of the categories 1 to 6, most significant first.
constexpr int kCategoryBits[6] = {1, 2, 3, 4, 5, 11};

int ReadExtraBits(VP8BoolReader* br, int category) {
  int v = 0;
  for (int i = 0; i < kCategoryBits[category]; ++i) {
    v = (v << 1) | VP8GetBit(br, vp8_cat_extra_probs[category][i]);
  }
  return v;
}

// A token of two or more, after the decision that it is not one.
int ReadLargeValue(VP8BoolReader* br, const uint8_t* p) {
  if (!VP8GetBit(br, p[3])) {
    return !VP8GetBit(br, p[4]) ? 2 : 3 + VP8GetBit(br, p[5]);
  }
  if (!VP8GetBit(br, p[6])) {
    return !VP8GetBit(br, p[7]) ? 5 + ReadExtraBits(br, 0) : 7 + ReadExtraBits(br, 1);
  }
  const int high = VP8GetBit(br, p[8]);
  const int k = 2 * high + VP8GetBit(br, p[9 + high]);
  return 3 + (8 << k) + ReadExtraBits(br, 2 + k);
}

// One block's tokens from scan position |n|, dequantised into |out| (raster
// order). Returns the position after the last token read: |n| when the first
// token ends the block.
int ReadCoefficients(VP8BoolReader* br, const uint8_t (*probs)[3][11], int ctx, const int32_t dq[2],
                     int n, int16_t* out) {
  const uint8_t* p = probs[kBandsAhead[n]][ctx];
  for (; n < 16; ++n) {
    if (!VP8GetBit(br, p[0])) return n;
    while (!VP8GetBit(br, p[1])) {
      p = probs[kBandsAhead[++n]][0];
      if (n == 16) return 16;
    }
    int v;
    if (!VP8GetBit(br, p[2])) {
      v = 1;
      p = probs[kBandsAhead[n + 1]][1];
    } else {
      v = ReadLargeValue(br, p);
      p = probs[kBandsAhead[n + 1]][2];
    }
    const int value = VP8GetBit(br, 128) ? -v : v;
    out[vp8_zigzag[n]] = static_cast<int16_t>(value * dq[n > 0 ? 1 : 0]);
  }
  return 16;
}

void ParseModes(VP8DecoderState* dec) {
  VP8BoolReader* br = &dec->br;
  if (dec->segment_header.update_map) {
    dec->segment = ReadTree(br, vp8_segment_tree, dec->segment_probs);
  }
  VP8MacroblockContext* ctx = &dec->mb_info[1 + dec->mb_x];
  ctx->skip = dec->use_skip_prob ? static_cast<uint8_t>(VP8GetBit(br, dec->skip_prob)) : 0;
  uint8_t* top = dec->intra_t + 4 * dec->mb_x;
  uint8_t* left = dec->intra_l;
  dec->is_i4x4 = !VP8GetBit(br, vp8_kf_ymode_probs[0]);
  if (!dec->is_i4x4) {
    const int table_mode = VP8GetBit(br, vp8_kf_ymode_probs[1])
                               ? (VP8GetBit(br, vp8_kf_ymode_probs[3]) ? 3 : 2)
                               : VP8GetBit(br, vp8_kf_ymode_probs[2]);
    const uint8_t mode = kBlockModeFromTable[table_mode];
    memset(top, mode, 4);
    memset(left, mode, 4);
    memset(dec->imodes, mode, 16);
  } else {
    uint8_t* modes = dec->imodes;
    for (int y = 0; y < 4; ++y) {
      int ymode = left[y];
      for (int x = 0; x < 4; ++x) {
        const uint8_t* probs = vp8_kf_bmode_probs[kSubModeToTable[top[x]]][kSubModeToTable[ymode]];
        ymode = kSubModeFromTable[ReadTree(br, vp8_bmode_tree, probs)];
        top[x] = static_cast<uint8_t>(ymode);
        *modes++ = static_cast<uint8_t>(ymode);
      }
      left[y] = static_cast<uint8_t>(ymode);
    }
  }
  const int uv = !VP8GetBit(br, vp8_kf_uv_mode_probs[0])   ? 0
                 : !VP8GetBit(br, vp8_kf_uv_mode_probs[1]) ? 1
                 : VP8GetBit(br, vp8_kf_uv_mode_probs[2])  ? 3
                                                           : 2;
  dec->uvmode = kBlockModeFromTable[uv];
}

void ParseResiduals(VP8DecoderState* dec, VP8BoolReader* br) {
  const VP8QuantMatrix& q = dec->dqm[dec->segment];
  VP8MacroblockContext* above = &dec->mb_info[1 + dec->mb_x];
  VP8MacroblockContext* left = &dec->mb_info[0];
  int16_t* dst = dec->coeffs;
  memset(dst, 0, 384 * sizeof(*dst));
  uint32_t nz_any = 0, nz_ac = 0;
  int tokens = 0;
  int first;
  const uint8_t(*luma_probs)[3][11];
  if (!dec->is_i4x4) {
    int16_t dc[16] = {};
    const int ctx = above->nz_dc + left->nz_dc;
    const int n = ReadCoefficients(br, dec->coeff_probs[1], ctx, q.y2, 0, dc);
    above->nz_dc = left->nz_dc = n > 0;
    tokens |= n > 0;
    InverseWht(dc, dst);
    first = 1;
    luma_probs = dec->coeff_probs[0];
  } else {
    first = 0;
    luma_probs = dec->coeff_probs[3];
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int b = y * 4 + x;
      const int ctx = above->nz_y[x] + left->nz_y[y];
      const int n = ReadCoefficients(br, luma_probs, ctx, q.y1, first, dst + 16 * b);
      const uint8_t flag = n > first;
      above->nz_y[x] = left->nz_y[y] = flag;
      tokens |= flag;
      if (n > 1) nz_ac |= 1u << b;
      if (n > 1 || dst[16 * b] != 0) nz_any |= 1u << b;
    }
  }
  for (int plane = 0; plane < 2; ++plane) {
    uint8_t* top_flags = plane == 0 ? above->nz_u : above->nz_v;
    uint8_t* left_flags = plane == 0 ? left->nz_u : left->nz_v;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        const int b = 16 + plane * 4 + y * 2 + x;
        const int ctx = top_flags[x] + left_flags[y];
        const int n = ReadCoefficients(br, dec->coeff_probs[2], ctx, q.uv, 0, dst + 16 * b);
        const uint8_t flag = n > 0;
        top_flags[x] = left_flags[y] = flag;
        tokens |= flag;
        if (n > 1) nz_ac |= 1u << b;
        if (n > 1 || dst[16 * b] != 0) nz_any |= 1u << b;
      }
    }
  }
  dec->nz_any = nz_any;
  dec->nz_ac = nz_ac;
  dec->no_coefficients = !tokens;
}

}  // namespace

int VP8DecodeMacroblock(VP8DecoderState* dec, VP8BoolReader* token_br) {
  ParseModes(dec);
  if (dec->br.eof) return 0;
  VP8MacroblockContext* above = &dec->mb_info[1 + dec->mb_x];
  VP8MacroblockContext* left = &dec->mb_info[0];
  if (above->skip) {
    memset(above->nz_y, 0, sizeof(above->nz_y));
    memset(above->nz_u, 0, sizeof(above->nz_u));
    memset(above->nz_v, 0, sizeof(above->nz_v));
    memset(left->nz_y, 0, sizeof(left->nz_y));
    memset(left->nz_u, 0, sizeof(left->nz_u));
    memset(left->nz_v, 0, sizeof(left->nz_v));
    if (!dec->is_i4x4) above->nz_dc = left->nz_dc = 0;
    dec->nz_any = dec->nz_ac = 0;
    dec->no_coefficients = 1;
    return 1;
  }
  ParseResiduals(dec, token_br);
  return !token_br->eof;
}

}  // namespace webpdec
