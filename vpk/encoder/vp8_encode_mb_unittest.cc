/*
 * Exercises residual coding on one macroblock whose neighbours, source and quantiser the fixture
 * sets up by hand. The fixture points the compressor's macroblock at buffers it owns, and most
 * tests then set a mode in `mi_`, pick a quantiser and call the coding steps directly. Intra
 * coding writes prediction and levels, and the luma and chroma reconstruction must follow before
 * pixels are compared. Other tests check the subtraction, one-pass transform, trellis,
 * second-order reset and energy measure against values worked out in the test itself.
 */
#include "vpk/encoder/vp8_encode_mb.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_frame_buffer.h"
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/dsp/vp8_subtract.h"
#include "vpk/encoder/vp8_encoder.h"
#include "vpk/encoder/vp8_quantize.h"
#include "vpk/encoder/vp8_trellis.h"

namespace {

// One macroblock of a 32×32 frame at (16, 16) with a source picture of the
// same size; the frame's top-left macroblock is the reconstructed
// neighbourhood.
class Vp8EncodeMbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vp8_dispatch_setup_once();
    cpi_ = std::make_unique<vp8_compressor>();
    cpi_->mb.ss = sites_;
    ASSERT_EQ(vp8_frame_buffer_alloc(&frame_, 32, 32, 32), 0);
    vp8_frame_setup_intra_border(&frame_);
    // The fixed seed gives the same texture on every run, so the error limits in the tests meet
    // the same pixels each time.
    std::mt19937 rng(5);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // A gradient with texture, and the neighbourhood already built.
        const int noise = static_cast<int>(rng() % 21) - 10;
        // Without the clamp the values run from 60 - 10 = 50 to 60 + 93 + 62 + 10 = 225, so the
        // gradient itself never saturates.
        const uint8_t v = static_cast<uint8_t>(std::clamp(60 + 3 * x + 2 * y + noise, 0, 255));
        src_y_[y * 32 + x] = v;
        // The frame starts equal to the source everywhere, including the macroblock under test,
        // which keeps source pixels until a prediction overwrites it.
        frame_.y_buffer[y * frame_.y_stride + x] = v;
      }
    }
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        src_u_[y * 16 + x] = static_cast<uint8_t>(100 + x * 4);
        src_v_[y * 16 + x] = static_cast<uint8_t>(160 - y * 3);
        frame_.u_buffer[y * frame_.uv_stride + x] = src_u_[y * 16 + x];
        frame_.v_buffer[y * frame_.uv_stride + x] = src_v_[y * 16 + x];
      }
    }
    vp8_macroblock* x = &cpi_->mb;
    // Row 16, column 16 of a 32-wide picture is offset 528; the chroma planes are half size, so
    // theirs is row 8, column 8, offset 136.
    x->src_y = src_y_ + 16 * 32 + 16;
    x->src_u = src_u_ + 8 * 16 + 8;
    x->src_v = src_v_ + 8 * 16 + 8;
    x->src_y_stride = 32;
    x->src_uv_stride = 16;
    // This is a copy of the descriptor, so moving its plane pointers to the macroblock leaves
    // `frame_` at the picture's origin, which TearDown() and the tests' own indexing rely on.
    x->e_mbd.dst = frame_;
    x->e_mbd.dst.y_buffer += 16 * frame_.y_stride + 16;
    x->e_mbd.dst.u_buffer += 8 * frame_.uv_stride + 8;
    x->e_mbd.dst.v_buffer += 8 * frame_.uv_stride + 8;
    vp8_block_setup_offsets(&x->e_mbd);
    vp8_macroblock_setup_blocks(x);
    x->e_mbd.mode_info_context = &mi_;
    x->e_mbd.up_available = 1;
    x->e_mbd.left_available = 1;
    x->e_mbd.above_context = &above_;
    x->e_mbd.left_context = &left_;
    // No encoder creation function runs here, so the transform and quantiser pointers and the
    // rate-distortion weights are filled in by hand before a test codes anything.
    x->short_fdct4x4 = vp8_fdct_4x4;
    x->short_fdct8x4 = vp8_fdct_8x4;
    x->short_walsh4x4 = vp8_fwalsh_4x4;
    x->quantize_b = vp8_quantize_block;
    x->rd_mult = 300;
    x->rd_div = 100;
    vp8_fill_coef_token_costs(x->token_costs, vp8_default_coef_probs);
    vp8_quantizer_tables_init(cpi_.get());
    SetQuantizer(40);
  }
  void TearDown() override { vp8_frame_buffer_free(&frame_); }

  // Tests call this again to change the index midway. Anything read from a block's `dequant` must
  // be read after the call, since it belongs to the index in force.
  void SetQuantizer(int q) {
    vp8_set_frame_quantizer(cpi_.get(), q);
    vp8_frame_quantizer_init(cpi_.get());
  }
  // Worst absolute difference between the reconstructed and the source
  // macroblock, luma.
  int WorstLumaError() const {
    const vp8_macroblock& x = cpi_->mb;
    int worst = 0;
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        worst = std::max(worst, std::abs(x.e_mbd.dst.y_buffer[r * frame_.y_stride + c] -
                                         x.src_y[r * 32 + c]));
      }
    }
    return worst;
  }

  // The macroblock inside holds plain pointers to the search sites, source planes, mode info and
  // contexts below, so these members must live as long as it is used.
  std::unique_ptr<vp8_compressor> cpi_;
  vp8_search_site sites_[kVp8SearchSiteCount] = {};
  vp8_frame_buffer frame_;
  uint8_t src_y_[32 * 32];
  uint8_t src_u_[16 * 16];
  uint8_t src_v_[16 * 16];
  vp8_mode_info mi_{};
  vp8_entropy_context above_{};
  vp8_entropy_context left_{};
};

TEST(Vp8SubtractTest, ResidualsAndErrors) {
  uint8_t src[4 * 8], pred[4 * 16];
  for (int i = 0; i < 32; ++i) src[i] = static_cast<uint8_t>(i * 5);
  for (int i = 0; i < 64; ++i) pred[i] = static_cast<uint8_t>(200 - i);
  int16_t residual[4 * 16] = {};
  uint8_t* base = src;
  vp8_enc_block b;
  b.base_src = &base;
  // The block starts one byte into the source, so its first sample is src[1] = 5 against a
  // prediction of 200, a residual of -195.
  b.src = 1;
  b.src_stride = 8;
  b.residual = residual;
  vp8_block_desc d{};
  d.predictor = pred;
  vp8_subtract_block_plain(&b, &d, 16);
  EXPECT_EQ(residual[0], 5 - 200);
  // Source rows are 8 apart while prediction and residual rows are 16 apart: row 1, column 3 is
  // src[12] = 60 minus pred[19] = 181, giving -121.
  EXPECT_EQ(residual[16 + 3], (8 + 4) * 5 - (200 - 19));
  EXPECT_EQ(residual[4], 0);  // outside the block
  int16_t c[16], dq[16];
  for (int i = 0; i < 16; ++i) {
    c[i] = static_cast<int16_t>(i);
    dq[i] = static_cast<int16_t>(i + (i % 3));
  }
  // The differences are i % 3, so squares repeat 0, 1, 4. Five full groups cover indexes 0 to 14
  // and index 15 adds 0, for a total of 25.
  EXPECT_EQ(vp8_block_error_4x4_plain(c, dq), 5 * (1 + 4));
}

TEST_F(Vp8EncodeMbTest, Intra16x16ReconstructsCloseToTheSourceAtLowQ) {
  mi_.mode = VP8_TM_PRED;
  mi_.uv_mode = VP8_DC_PRED;
  // Each pass predicts again from neighbours outside the macroblock, so earlier passes don't
  // affect later ones. Index 40 is run without a limit on its error.
  for (int q : {4, 40, 127}) {
    SetQuantizer(q);
    vp8_code_intra16x16_luma(&cpi_->mb);
    vp8_code_intra_chroma(&cpi_->mb);
    vp8_reconstruct_luma(&cpi_->mb);
    vp8_reconstruct_chroma(&cpi_->mb);
    const int worst = WorstLumaError();
    if (q == 4) {
      EXPECT_LE(worst, 6);
    } else if (q == 127) {
      EXPECT_GT(worst, 6);
    }
  }
}

TEST_F(Vp8EncodeMbTest, SecondOrderDcAloneRaisesTheLumaEnd) {
  // A flat source one step above the DC prediction: only DCs, carried by Y2.
  for (int r = 0; r < 16; ++r) memset(src_y_ + (16 + r) * 32 + 16, 200, 16);
  for (int r = 0; r < 16; ++r) memset(frame_.y_buffer + (15) * frame_.y_stride, 120, 32);
  // Row 15 and column 15 are the prediction's whole neighbourhood. With both at 120 the DC
  // prediction is 120, and every residual sample is 200 - 120 = 80.
  for (int r = 0; r < 32; ++r) frame_.y_buffer[r * frame_.y_stride + 15] = 120;
  mi_.mode = VP8_DC_PRED;
  SetQuantizer(10);
  vp8_macroblock* x = &cpi_->mb;
  vp8_code_intra16x16_luma(x);
  EXPECT_GT(x->e_mbd.eobs[24], 0);
  for (int i = 0; i < 16; ++i) EXPECT_LE(x->e_mbd.eobs[i], 1) << i;
  vp8_reconstruct_luma(x);
  // Each block's DC comes back from the second-order inverse transform, so its end must be raised
  // to 1 even where the block coded nothing of its own.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(x->e_mbd.eobs[i], 1) << i;
  EXPECT_LE(WorstLumaError(), 2);
}

TEST_F(Vp8EncodeMbTest, SubBlockWithOnlyDcTakesTheDcOnlyPath) {
  mi_.mode = VP8_B_PRED;
  for (int i = 0; i < 16; ++i) mi_.bmi[i].mode = VP8_B_DC_PRED;
  // Block 0's source: its DC prediction plus a constant, so only DC is left.
  vp8_macroblock* x = &cpi_->mb;
  const uint8_t* dst = x->e_mbd.dst.y_buffer;
  const int stride = frame_.y_stride;
  // Starting at 4 rounds the mean of the eight neighbours, four above and four to the left, when
  // the sum is shifted by 3.
  int sum = 4;
  for (int i = 0; i < 4; ++i) sum += dst[-stride + i] + dst[i * stride - 1];
  const int dc = sum >> 3;
  for (int r = 0; r < 4; ++r) memset(src_y_ + (16 + r) * 32 + 16, std::min(dc + 40, 255), 4);
  SetQuantizer(20);
  vp8_code_intra4x4_block(x, 0);
  EXPECT_EQ(x->e_mbd.eobs[0], 1);
  const int16_t dq = x->e_mbd.block[0].dqcoeff[0];
  // A DC-only inverse transform adds one rounded value to all sixteen pixels: a dequantised DC of
  // 320 would add (320 + 4) >> 3 = 40. This needs `dqcoeff[0]` to be still in place after the
  // block is coded.
  const int expected = std::clamp(dc + ((dq + 4) >> 3), 0, 255);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(dst[r * stride + c], expected);
  }
}

TEST_F(Vp8EncodeMbTest, SplitAndSubBlockModesHaveNoSecondOrderBlock) {
  EXPECT_FALSE(vp8_mode_has_y2(VP8_SPLITMV));
  EXPECT_FALSE(vp8_mode_has_y2(VP8_B_PRED));
  EXPECT_TRUE(vp8_mode_has_y2(VP8_NEWMV));
  vp8_macroblock* x = &cpi_->mb;
  mi_.mode = VP8_SPLITMV;
  for (int i = 0; i < 400; ++i) x->src_diff[i] = static_cast<int16_t>((i * 37) % 61 - 30);
  // Block 24's end and its coefficients, from 24 × 16 = 384 on, get marker values. Filling bytes
  // with 0x11 makes each 16-bit coefficient 0x1111, so any write by the transform or quantiser
  // would show.
  x->e_mbd.eobs[24] = 5;
  memset(x->coeff + 384, 0x11, 32);
  vp8_transform_macroblock(x);
  vp8_quantize_macroblock(x);
  EXPECT_EQ(x->e_mbd.eobs[24], 5);  // untouched
  EXPECT_EQ(x->coeff[384], 0x1111);
  // The luma DC is quantised in the block itself.
  int with_dc = 0;
  for (int i = 0; i < 16; ++i) with_dc += x->e_mbd.block[i].qcoeff[0] != 0;
  EXPECT_GT(with_dc, 0);
}

TEST_F(Vp8EncodeMbTest, OnePassResidualTransformEqualsSubtractingFirst) {
  vp8_macroblock* x = &cpi_->mb;
  const vp8_mb_context* xd = &x->e_mbd;
  // Predictions unlike the source, out to the extremes.
  std::mt19937 rng(12);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      xd->dst.y_buffer[r * xd->dst.y_stride + c] = static_cast<uint8_t>(rng() % 2 ? 255 : rng());
    }
  }
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      xd->dst.u_buffer[r * xd->dst.uv_stride + c] = static_cast<uint8_t>(rng() & 255);
      xd->dst.v_buffer[r * xd->dst.uv_stride + c] = static_cast<uint8_t>(rng() % 2 ? 0 : 255);
    }
  }
  // One mode with a second-order block and one without, so both layouts of the luma DCs are
  // compared.
  for (auto mode : {VP8_NEARMV, VP8_SPLITMV}) {
    mi_.mode = mode;
    memset(x->coeff, 0x11, sizeof(x->coeff));
    vp8_subtract_mby_16x16(x->src_diff, x->src_y, x->src_y_stride, xd->dst.y_buffer,
                           xd->dst.y_stride);
    vp8_subtract_mbuv_8x8(x->src_diff, x->src_u, x->src_v, x->src_uv_stride, xd->dst.u_buffer,
                          xd->dst.v_buffer, xd->dst.uv_stride);
    vp8_transform_macroblock(x);
    const std::vector<int16_t> want(x->coeff, x->coeff + 400);
    // Both runs start from the same fill, so coefficients that neither writes compare equal, while
    // one written by a single path shows up as a difference.
    memset(x->coeff, 0x11, sizeof(x->coeff));
    vp8_subtract_transform_macroblock(x);
    EXPECT_EQ(want, std::vector<int16_t>(x->coeff, x->coeff + 400)) << "mode " << mode;
  }
}

// Over random blocks of every type the trellis only lowers magnitudes (by
// at most one step), never flips a sign, and leaves end positions and
// contexts consistent with the values.
TEST_F(Vp8EncodeMbTest, TrellisOnlyMovesValuesTowardZero) {
  vp8_macroblock* x = &cpi_->mb;
  std::mt19937 rng(11);
  int changed = 0;
  for (int round = 0; round < 300; ++round) {
    mi_.ref_frame = round % 2 ? VP8_INTRA_FRAME : VP8_LAST_FRAME;
    SetQuantizer(static_cast<int>(rng() % 128));
    const int ib = static_cast<int>(rng() % 25);
    // Block 24 is type 1 and chroma blocks are type 2. Luma blocks take type 3 in every third
    // round and otherwise type 0, whose coding starts at position 1.
    const int type = ib == 24 ? 1 : ib >= 16 ? 2 : (round % 3 == 0 ? 3 : 0);
    vp8_enc_block* b = &x->block[ib];
    vp8_block_desc* d = &x->e_mbd.block[ib];
    for (int i = 0; i < 16; ++i) {
      const int spread = i < 3 ? 600 : 120;
      b->coeff[i] = static_cast<int16_t>(static_cast<int>(rng() % (2 * spread + 1)) - spread);
    }
    vp8_quantize_block(b, d);
    int16_t before[16];
    // The trellis edits the levels in place, so the quantiser's own result is kept for comparison.
    memcpy(before, d->qcoeff, sizeof(before));
    uint8_t above = rng() % 2, left = rng() % 2;
    vp8_optimize_block(x, ib, type, &above, &left);
    int last = -1;
    for (int i = 0; i < 16; ++i) {
      const int rc = vp8_zigzag[i];
      const int q0 = before[rc], q1 = d->qcoeff[rc];
      ASSERT_LE(std::abs(q1), std::abs(q0));
      ASSERT_GE(std::abs(q1), std::abs(q0) - 1);
      ASSERT_TRUE(q1 == 0 || (q1 < 0) == (q0 < 0));
      ASSERT_EQ(d->dqcoeff[rc], q1 * d->dequant[rc]);
      // For type 0, position 0 doesn't count towards the end, because that DC is carried by the
      // second-order block.
      if ((type != 0 || i > 0) && q1 != 0) last = i;
      changed += q1 != q0;
    }
    const int i0 = type == 0 ? 1 : 0;
    if (last >= 0) {
      ASSERT_EQ(*d->eob, last + 1);
    }
    // The end counts from position 0 even when coding starts at 1: an end of 1 means a context of
    // 0 for type 0 but 1 for the other types.
    ASSERT_EQ(above, *d->eob > i0 ? 1 : 0);
    ASSERT_EQ(above, left);
  }
  // The checks above would also hold if the trellis changed nothing, so at least one level must
  // have moved.
  EXPECT_GT(changed, 0);
}

TEST_F(Vp8EncodeMbTest, WeakSecondOrderBlockIsClearedAtSmallFactors) {
  vp8_macroblock* x = &cpi_->mb;
  vp8_block_desc* d = &x->e_mbd.block[24];
  SetQuantizer(0);  // Y2 factors below 35
  memset(d->qcoeff, 0, 32);
  memset(d->dqcoeff, 0, 32);
  d->qcoeff[0] = 1;
  // One level of 1 dequantises to the DC factor itself, read after SetQuantizer(0) so that it is
  // the small one.
  d->dqcoeff[0] = static_cast<int16_t>(d->dequant[0]);
  *d->eob = 1;
  uint8_t above = 1, left = 1;
  vp8_second_order_reset(x, &above, &left);
  EXPECT_EQ(*d->eob, 0);
  EXPECT_EQ(d->qcoeff[0], 0);
  EXPECT_EQ(above + left, 0);
  SetQuantizer(127);  // both factors at least 35: kept
  // The first reset cleared the level and the end, so both are set again before checking that this
  // block survives.
  d->qcoeff[0] = 1;
  *d->eob = 1;
  vp8_second_order_reset(x, &above, &left);
  EXPECT_EQ(*d->eob, 1);
}

TEST_F(Vp8EncodeMbTest, CodingEnergyOfDcPrediction) {
  vp8_macroblock* x = &cpi_->mb;
  const unsigned sixteen = vp8_intra_coding_energy(x, 1);
  EXPECT_EQ(mi_.mode, VP8_DC_PRED);
  unsigned expected = 0;
  // The measure leaves its residual in `src_diff`, which is summed here before the 4×4 call can
  // replace it.
  for (int i = 0; i < 256; ++i) expected += x->src_diff[i] * x->src_diff[i];
  EXPECT_EQ(sixteen, expected);
  const unsigned four = vp8_intra_coding_energy(x, 0);
  EXPECT_EQ(mi_.bmi[7].mode, VP8_B_DC_PRED);
  EXPECT_GT(four, 0u);
}

}  // namespace
