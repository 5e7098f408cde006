#include "vpk/dsp/vp8_idct.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "vpk/core/vp8_common.h"

namespace {

TEST(Vp8IdctTest, DcOnlyBlocksInBothPaths) {
  struct Case {
    int dc, pred, want;
  } cases[] = {{100, 50, 63}, {100, 250, 255}, {-4, 50, 50}, {-5, 50, 49}, {-5, 0, 0}};
  for (const Case& c : cases) {
    uint8_t pred[4 * 8], full[16], dc_only[16];
    memset(pred, c.pred, sizeof(pred));
    int16_t coeffs[16] = {static_cast<int16_t>(c.dc)};
    vp8_idct_4x4_add_plain(coeffs, pred, 8, full, 4);
    vp8_dc_only_idct_4x4_add_plain(static_cast<int16_t>(c.dc), pred, 8, dc_only, 4);
    for (int i = 0; i < 16; ++i) {
      ASSERT_EQ(full[i], c.want) << c.dc << " " << c.pred;
      ASSERT_EQ(dc_only[i], c.want) << c.dc << " " << c.pred;
    }
  }
}

TEST(Vp8IdctTest, FullTransformOfOneAcCoefficient) {
  // Coefficient 1 alone: the vertical pass makes every row (0, 100, 0, 0);
  // the horizontal pass gives e2 = 100·35468 >> 16 = 54, e3 = 100 + 30 = 130.
  int16_t coeffs[16] = {0, 100};
  uint8_t pred[16];
  memset(pred, 128, sizeof(pred));
  uint8_t out[16];
  vp8_idct_4x4_add_plain(coeffs, pred, 4, out, 4);
  const int row[4] = {(130 + 4) >> 3, (54 + 4) >> 3, (-54 + 4) >> 3, (-130 + 4) >> 3};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(out[r * 4 + c], 128 + row[c]) << r << "," << c;
}

TEST(Vp8IdctTest, WalshFormsAgreeOnADcOnlyBlock) {
  int16_t y2[16] = {80};
  int16_t full[400], dc_only[400];
  memset(full, 0x11, sizeof(full));
  memcpy(dc_only, full, sizeof(full));
  vp8_iwalsh_4x4_plain(y2, full);
  vp8_iwalsh_dc_only_4x4(y2, dc_only);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(full[16 * i], 10);
    EXPECT_EQ(dc_only[16 * i], 10);
    EXPECT_EQ(full[16 * i + 1], 0x1111);  // nothing else is written
  }
  EXPECT_EQ(memcmp(full, dc_only, sizeof(full)), 0);
}

TEST(Vp8IdctTest, DequantisationKeepsLow16Bits) {
  int16_t q[16] = {300}, dq[16] = {};
  int16_t factors[16];
  for (int16_t& f : factors) f = 157;
  vp8_block_desc d{};
  d.qcoeff = q;
  d.dqcoeff = dq;
  vp8_dequantize_4x4_plain(&d, factors);
  EXPECT_EQ(dq[0], -18436);
  EXPECT_EQ(q[0], 300);  // not cleared
}

TEST(Vp8IdctTest, MacroblockLoopsByEndPosition) {
  alignas(16) int16_t coeffs[16 * 16] = {};
  int16_t factors[16];
  for (int16_t& f : factors) f = 2;
  int8_t eobs[16] = {};
  uint8_t dst[16 * 16];
  memset(dst, 100, sizeof(dst));
  // Block 0: end 1, DC 0 → unchanged. Block 1: end 1, DC 50 → +13 (100·... /8).
  // Block 2: end 2 with a DC only → transformed in full, then cleared.
  eobs[0] = 1;
  eobs[1] = 1;
  coeffs[16] = 50;
  coeffs[17] = 9;  // the DC-only path clears coefficient 1 as well
  eobs[2] = 2;
  coeffs[32] = 50;
  vp8_dequant_idct_y_16x16_add_plain(coeffs, factors, dst, 16, eobs);
  EXPECT_EQ(dst[0], 100);
  EXPECT_EQ(dst[4], 113);
  EXPECT_EQ(dst[3 * 16 + 7], 113);
  EXPECT_EQ(dst[8], 113);
  EXPECT_EQ(dst[12], 100);
  for (int i = 0; i < 16 * 16; ++i) ASSERT_EQ(coeffs[i], 0) << i;

  // Chroma: U blocks then V blocks, each with its own end position.
  uint8_t u[8 * 8], v[8 * 8];
  memset(u, 10, sizeof(u));
  memset(v, 10, sizeof(v));
  int8_t uv_eobs[8] = {0, 0, 0, 1, 2, 0, 0, 0};
  coeffs[3 * 16] = 8;    // U block 3, DC 16 after dequantisation: +2
  coeffs[4 * 16] = -40;  // V block 0, DC -80: -10
  vp8_dequant_idct_uv_8x8_add_plain(coeffs, factors, u, v, 8, uv_eobs);
  EXPECT_EQ(u[0], 10);
  EXPECT_EQ(u[7 * 8 + 7], 12);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[7 * 8 + 7], 10);
}

}  // namespace
