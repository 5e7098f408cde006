#include "vpk/dsp/vp8_fdct.h"

#include <cstring>

#include <gtest/gtest.h>

#include "vpk/core/vp8_common.h"

namespace {

TEST(Vp8ForwardTransformTest, ConstantResiduals) {
  struct Case {
    int value, dc, at1;
  } cases[] = {{0, 0, 1}, {1, 8, 1}, {255, 2040, 1}, {-255, -2040, 1}};
  for (const Case& c : cases) {
    alignas(16) int16_t in[4 * 16];
    alignas(16) int16_t out[32];
    for (int16_t& v : in) v = static_cast<int16_t>(c.value);
    vp8_fdct_4x4_plain(in, out, 32);
    EXPECT_EQ(out[0], c.dc) << c.value;
    EXPECT_EQ(out[1], c.at1) << c.value;
    for (int i = 2; i < 16; ++i) EXPECT_EQ(out[i], 0) << c.value << " at " << i;
    // The pair form transforms the block to the right into output + 16.
    vp8_fdct_8x4_plain(in, out, 32);
    EXPECT_EQ(out[16], c.dc);
    EXPECT_EQ(out[17], c.at1);
  }
}

TEST(Vp8ForwardTransformTest, WalshOfOnesAndItsRounding) {
  alignas(16) int16_t in[16], out[16];
  for (int16_t& v : in) v = 1;
  vp8_fwalsh_4x4_plain(in, out, 8);
  EXPECT_EQ(out[0], 8);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(out[i], 0) << i;
  memset(in, 0, sizeof(in));
  vp8_fwalsh_4x4_plain(in, out, 8);
  for (int16_t v : out) EXPECT_EQ(v, 0);


  // Output 0 is p0 = the column-0 sum of the first pass, where a row's first
  // value is 4 (x0 + x2) + 4 (x1 + x3), plus 1 when x0 + x2 is not 0. Rows
  // chosen to make p0 each of the rounding cases.
  struct Case {
    int16_t rows[4][4];
    int p0;
    int want;
  } cases[] = {
      {{{0, 1}}, 4, 0},
      {{{0, -1}}, -4, 0},
      {{{1}}, 5, 1},
      {{{-1}, {-1}, {1, -1}}, -5, -1},
      {{{0, 3}}, 12, 1},
      {{{0, -3}}, -12, -1},
      {{{3}}, 13, 2},
      {{{-2}, {-1}, {1, -1}, {0, -1}}, -13, -2},
  };
  for (const Case& c : cases) {
    vp8_fwalsh_4x4_plain(&c.rows[0][0], out, 8);
    EXPECT_EQ(out[0], c.want) << "p0 " << c.p0;
  }
}

// A quantiser block with factor 1 and no multiplier: y = x + rounding.
class Vp8QuantizeTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 16; ++i) {
      mult_[i] = 0;
      mult_fast_[i] = static_cast<int16_t>(1 << 14);  // y = x / 4
      shift_[i] = 0;
      zbin_[i] = 10;
      round_[i] = 0;
      dqf_[i] = 3;
    }
    for (int i = 0; i < 16; ++i) boost_[i] = static_cast<int16_t>(i * 5);
    b_.coeff = coeff_;
    b_.quant_mult = mult_;
    b_.quant_mult_fast = mult_fast_;
    b_.quant_rshift = shift_;
    b_.zero_bin = zbin_;
    b_.zero_run_boost = boost_;
    b_.rounding = round_;
    d_.qcoeff = qc_;
    d_.dqcoeff = dqc_;
    d_.dequant = dqf_;
    d_.eob = &eob_;
    memset(coeff_, 0, sizeof(coeff_));
    memset(qc_, 0x55, sizeof(qc_));
    memset(dqc_, 0x55, sizeof(dqc_));
  }
  alignas(16) int16_t coeff_[16], mult_[16], mult_fast_[16], zbin_[16], boost_[16], round_[16];
  alignas(16) int16_t qc_[16], dqc_[16], dqf_[16];
  alignas(16) uint8_t shift_[16];
  int8_t eob_ = -1;
  vp8_enc_block b_;
  vp8_block_desc d_{};
};

TEST_F(Vp8QuantizeTest, ZeroBinAndBoost) {
  // Scan 0 at the bin edge (x = zb) is kept; scan 1, facing 10 + boost[0],
  // one below it is not; scan 2 follows one zero, so its bin is
  // 10 + boost[1] = 15.
  coeff_[vp8_zigzag[0]] = 10;
  coeff_[vp8_zigzag[1]] = -9;
  coeff_[vp8_zigzag[2]] = 15;
  coeff_[vp8_zigzag[4]] = 19;
  vp8_quantize_block_plain(&b_, &d_);
  EXPECT_EQ(qc_[vp8_zigzag[0]], 10);
  EXPECT_EQ(dqc_[vp8_zigzag[0]], 30);
  EXPECT_EQ(qc_[vp8_zigzag[1]], 0);
  EXPECT_EQ(qc_[vp8_zigzag[2]], 15);
  // Scan 3 is zero (run 1), scan 4 is tested against 10 + boost[1] = 15.
  EXPECT_EQ(qc_[vp8_zigzag[4]], 19);
  EXPECT_EQ(eob_, 5);
  for (int i = 5; i < 16; ++i) EXPECT_EQ(qc_[vp8_zigzag[i]], 0);

  // After k zeros the bin is zb + boost[k]: scan 4 after four zeros faces
  // 10 + boost[4] = 30.
  memset(coeff_, 0, sizeof(coeff_));
  coeff_[vp8_zigzag[4]] = 29;
  vp8_quantize_block_plain(&b_, &d_);
  EXPECT_EQ(eob_, 0);
  coeff_[vp8_zigzag[4]] = 30;
  vp8_quantize_block_plain(&b_, &d_);
  EXPECT_EQ(eob_, 5);
}

TEST_F(Vp8QuantizeTest, PassingTheBinButQuantisingToZeroKeepsTheRun) {
  // A multiplier that halves and a shift of 5: scans 0 and 1 pass their bins
  // but quantise to 0, so the run goes on and scan 2 faces 10 + boost[2].
  for (int i = 0; i < 16; ++i) {
    mult_[i] = -32768;  // (x · -32768) >> 16 = -x / 2
    shift_[i] = 5;
  }
  shift_[vp8_zigzag[2]] = 0;
  coeff_[vp8_zigzag[0]] = 12;  // y = (-6 + 12) >> 5 = 0
  coeff_[vp8_zigzag[1]] = 40;  // bin 15, y = (-20 + 40) >> 5 = 0
  coeff_[vp8_zigzag[2]] = 20;  // bin 20, y = 10
  vp8_quantize_block_plain(&b_, &d_);
  EXPECT_EQ(qc_[vp8_zigzag[0]], 0);
  EXPECT_EQ(qc_[vp8_zigzag[1]], 0);
  EXPECT_EQ(qc_[vp8_zigzag[2]], 10);
  EXPECT_EQ(eob_, 3);
  // 19 would pass a bin reset by the zero results; it does not pass 20.
  coeff_[vp8_zigzag[2]] = 19;
  vp8_quantize_block_plain(&b_, &d_);
  EXPECT_EQ(eob_, 0);
}

TEST_F(Vp8QuantizeTest, FastQuantiser) {
  vp8_quantize_block_fast_plain(&b_, &d_);
  EXPECT_EQ(eob_, 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(qc_[i], 0);
    EXPECT_EQ(dqc_[i], 0);
  }
  coeff_[15] = -40;  // last in scan order
  vp8_quantize_block_fast_plain(&b_, &d_);
  EXPECT_EQ(eob_, 16);
  EXPECT_EQ(qc_[15], -10);
  EXPECT_EQ(dqc_[15], -30);
}

}  // namespace
