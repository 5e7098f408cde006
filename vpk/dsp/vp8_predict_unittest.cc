/*
 * Checks the prediction kernels and the builders that call them against values computed
 * independently or worked out by hand. The kernel tests filter a padded source block and repeat
 * the arithmetic in the test. The intra tests set edges and flags on a small context and inspect
 * the written block. The builder tests set up reference and output frames with a macroblock at
 * (16, 16), then compare the frame or predictor with direct kernel calls, or count which block
 * sizes were requested.
 */
#include "vpk/dsp/vp8_predict.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_common.h"
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/dsp/vp8_intra4x4.h"
#include "vpk/dsp/vp8_reconinter.h"

namespace {

// Equal to the width of Source, so its rows are packed with no gap.
constexpr int kPredictStride = 48;

// A 48×48 source with the block at (16, 16).
struct Source {
  // Sixteen pixels of margin on each side of a 16×16 block, well over the 2 before and 3 after
  // that the six-tap filter reads.
  uint8_t px[48 * kPredictStride];
  const uint8_t* At(int r, int c) const { return px + (16 + r) * kPredictStride + 16 + c; }
};

// The expected values apply one pass only. They match the two-pass kernel because the pass with
// offset 0 must return its input: (128 * p + 64) >> 7 = p.
TEST(Vp8SixTapTest, OnePassOffsetsFilterOneDirection) {
  Source s;
  std::mt19937 rng(7);
  for (uint8_t& p : s.px) p = static_cast<uint8_t>(rng());
  uint8_t out[16 * 16];
  // frac_x 0, frac_y 3: vertical filtering of each column.
  vp8_sixtap_predict_16x16_plain(s.At(0, 0), kPredictStride, 0, 3, out, 16);
  const int16_t* t = vp8_sixtap_taps[3];
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      // Starting from 64 supplies the rounding term of the kernel's (sum + 64) >> 7.
      int sum = 64;
      for (int k = 0; k < 6; ++k) sum += t[k] * *s.At(r - 2 + k, c);
      ASSERT_EQ(out[r * 16 + c], std::clamp(sum >> 7, 0, 255)) << r << "," << c;
    }
  // frac_x 5, frac_y 0: horizontal filtering only.
  vp8_sixtap_predict_8x4_plain(s.At(0, 0), kPredictStride, 5, 0, out, 8);
  t = vp8_sixtap_taps[5];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) {
      int sum = 64;
      for (int k = 0; k < 6; ++k) sum += t[k] * *s.At(r, c - 2 + k);
      ASSERT_EQ(out[r * 8 + c], std::clamp(sum >> 7, 0, 255)) << r << "," << c;
    }
}

// On a flat white source the taps sum to 128, so each pass gives (255 * 128 + 64) >> 7 = 255. The
// pattern that follows overshoots and needs the clamp.
TEST(Vp8SixTapTest, SaturatingSumsGiveWhite) {
  Source s;
  memset(s.px, 255, sizeof(s.px));
  uint8_t out[16 * 16];
  vp8_sixtap_predict_16x16_plain(s.At(0, 0), kPredictStride, 4, 4, out, 16);
  for (uint8_t v : out) ASSERT_EQ(v, 255);
  // 255, 0, 255, 255, 0, 255 under entry 4 sums to 40800.
  static const uint8_t kPattern[6] = {255, 0, 255, 255, 0, 255};
  // The taps of the block's first pixel start at column 14, and (14 + 4) % 6 = 0, so they meet the
  // pattern from its first entry. Then (40800 + 64) >> 7 = 319, which must saturate to 255;
  // wrapping would give 63. Other pixels see a shifted pattern, so only out[0] is checked.
  for (int r = 0; r < 48; ++r)
    for (int c = 0; c < 48; ++c) s.px[r * kPredictStride + c] = kPattern[(c + 4) % 6];
  vp8_sixtap_predict_4x4_plain(s.At(0, 0), kPredictStride, 4, 0, out, 4);
  EXPECT_EQ(out[0], 255);
}

TEST(Vp8BilinearTest, MatchesTwoPassesAndCopies) {
  Source s;
  std::mt19937 rng(9);
  for (uint8_t& p : s.px) p = static_cast<uint8_t>(rng());
  uint8_t out[64], copy[64];
  // With both offsets 0 the two bilinear passes must reduce to an exact copy.
  vp8_bilinear_predict_8x8_plain(s.At(0, 0), kPredictStride, 0, 0, out, 8);
  vp8_copy_8x8_plain(s.At(0, 0), kPredictStride, copy, 8);
  EXPECT_EQ(memcmp(out, copy, 64), 0);
  vp8_bilinear_predict_4x4_plain(s.At(0, 0), kPredictStride, 2, 6, out, 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // Offset 2 weights the neighbours 96 and 32, offset 6 weights them 32 and 96. The horizontal
      // result is rounded to a whole pixel before the vertical pass uses it; one combined rounding
      // could differ by one.
      auto h = [&](int rr) { return (96 * *s.At(rr, c) + 32 * *s.At(rr, c + 1) + 64) >> 7; };
      ASSERT_EQ(out[r * 4 + c], (32 * h(r) + 96 * h(r + 1) + 64) >> 7);
    }
}

// Holds a context with one mode record and hand-set edges. The destination starts as all 7s, so a
// mode that writes nothing can be told from one that does.
class Vp8IntraTest : public testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<vp8_mb_context>();
    x_->mode_info_context = &mi_;
    memset(&mi_, 0, sizeof(mi_));
    memset(dst_, 7, sizeof(dst_));
  }
  void Predict16(int mode) {
    mi_.mode = static_cast<uint8_t>(mode);
    // Passing above_ + 1 makes above[-1] the corner in above_[0]. The left edge is a packed array,
    // hence stride 1.
    vp8_intra_predict_16x16_plain(x_.get(), above_ + 1, left_, 1, dst_, 16);
  }
  std::unique_ptr<vp8_mb_context> x_;
  vp8_mode_info mi_;
  uint8_t above_[17];  // corner, then 16 above
  uint8_t left_[16];
  uint8_t dst_[256];
};

// The flags are switched on one at a time while the edge pixels stay the same, so a pixel from an
// unavailable edge would show in the mean. No edge gives 128, left alone gives (800 + 8) >> 4 =
// 50, and both give (4000 + 16) >> 5 = 125.
TEST_F(Vp8IntraTest, DcUsesOnlyAvailableEdges) {
  memset(above_, 200, sizeof(above_));
  memset(left_, 50, sizeof(left_));
  Predict16(VP8_DC_PRED);
  EXPECT_EQ(dst_[0], 128);
  EXPECT_EQ(dst_[255], 128);
  x_->left_available = 1;
  Predict16(VP8_DC_PRED);
  EXPECT_EQ(dst_[17], 50);
  x_->up_available = 1;
  Predict16(VP8_DC_PRED);
  EXPECT_EQ(dst_[100], 125);
}

TEST_F(Vp8IntraTest, TrueMotionClampsAndOtherModesWriteNothing) {
  memset(above_, 250, sizeof(above_));
  above_[0] = 10;
  memset(left_, 250, sizeof(left_));
  // Each pixel is 250 - 10 + 250 = 490 before clamping, so it ends at 255.
  Predict16(VP8_TM_PRED);
  EXPECT_EQ(dst_[0], 255);
  memset(above_, 0, sizeof(above_));
  above_[0] = 200;
  memset(left_, 0, sizeof(left_));
  // Here each pixel is 0 - 200 + 0 = -200, so it ends at 0.
  Predict16(VP8_TM_PRED);
  EXPECT_EQ(dst_[37], 0);
  // Restores the marker value, since the TrueMotion calls have overwritten the block.
  memset(dst_, 7, sizeof(dst_));
  Predict16(VP8_B_PRED);
  for (uint8_t v : dst_) ASSERT_EQ(v, 7);
  // Distinct values along each edge reveal which one was used: at row 5, column 9, V must give
  // above[9] = 9 and H must give left[5] = 105.
  for (int i = 0; i < 16; ++i) {
    above_[1 + i] = static_cast<uint8_t>(i);
    left_[i] = static_cast<uint8_t>(100 + i);
  }
  Predict16(VP8_V_PRED);
  EXPECT_EQ(dst_[5 * 16 + 9], 9);
  Predict16(VP8_H_PRED);
  EXPECT_EQ(dst_[5 * 16 + 9], 105);
}

// The planes get different edges so that mixing them up would show. With both edges U is (80 + 240
// + 8) >> 4 = 20 and V is (160 + 320 + 8) >> 4 = 30; without the upper edge only the left values,
// 30 and 40, remain.
TEST_F(Vp8IntraTest, ChromaPredictsBothPlanes) {
  uint8_t ua[9], va[9], ul[8], vl[8], u[64], v[64];
  memset(ua, 10, 9);
  memset(va, 20, 9);
  memset(ul, 30, 8);
  memset(vl, 40, 8);
  x_->up_available = 1;
  x_->left_available = 1;
  mi_.uv_mode = VP8_DC_PRED;
  vp8_intra_predict_uv_8x8_plain(x_.get(), ua + 1, va + 1, ul, vl, 1, u, v, 8);
  EXPECT_EQ(u[63], 20);
  EXPECT_EQ(v[0], 30);
  x_->up_available = 0;
  vp8_intra_predict_uv_8x8_plain(x_.get(), ua + 1, va + 1, ul, vl, 1, u, v, 8);
  EXPECT_EQ(u[9], 30);
  EXPECT_EQ(v[9], 40);
}

// Every sub-block mode on one hand-made edge, against the rules worked out
// by hand: above 10 20 30 40, above-right 50 60 70 80, corner 5, left
// 90 100 110 120.
TEST(Vp8Intra4x4Test, TenModesOnAHandMadeEdge) {
  const uint8_t above[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  const uint8_t left[4] = {90, 100, 110, 120};
  // Many entries are three-pixel averages, (a + 2b + c + 2) >> 2. The first VE column is (5 + 20 +
  // 20 + 2) >> 2 = 11. At the end of an edge the last pixel is repeated, so the bottom HE row is
  // (110 + 240 + 120 + 2) >> 2 = 118.
  struct Case {
    int mode;
    uint8_t want[4][4];
  } cases[] = {
      {VP8_B_DC_PRED, {{65, 65, 65, 65}, {65, 65, 65, 65}, {65, 65, 65, 65}, {65, 65, 65, 65}}},
      {VP8_B_TM_PRED, {{95, 105, 115, 125}, {105, 115, 125, 135}, {115, 125, 135, 145},
                       {125, 135, 145, 155}}},
      {VP8_B_VE_PRED, {{11, 20, 30, 40}, {11, 20, 30, 40}, {11, 20, 30, 40}, {11, 20, 30, 40}}},
      {VP8_B_HE_PRED, {{71, 71, 71, 71}, {100, 100, 100, 100}, {110, 110, 110, 110},
                       {118, 118, 118, 118}}},
      {VP8_B_LD_PRED, {{20, 30, 40, 50}, {30, 40, 50, 60}, {40, 50, 60, 70}, {50, 60, 70, 78}}},
      {VP8_B_RD_PRED, {{28, 11, 20, 30}, {71, 28, 11, 20}, {100, 71, 28, 11},
                       {110, 100, 71, 28}}},
      {VP8_B_VR_PRED, {{8, 15, 25, 35}, {28, 11, 20, 30}, {71, 8, 15, 25}, {100, 28, 11, 20}}},
      {VP8_B_VL_PRED, {{15, 25, 35, 45}, {20, 30, 40, 50}, {25, 35, 45, 60}, {30, 40, 50, 70}}},
      {VP8_B_HD_PRED, {{48, 28, 11, 20}, {95, 71, 48, 28}, {105, 100, 95, 71},
                       {115, 110, 105, 100}}},
      {VP8_B_HU_PRED, {{95, 100, 105, 110}, {105, 110, 115, 118}, {115, 118, 120, 120},
                       {120, 120, 120, 120}}},
  };
  for (const Case& c : cases) {
    // The output stride of 8 is wider than the block, so a stride mistaken for 4 would put rows in
    // the wrong place. The corner goes in separately, as the last argument.
    uint8_t out[4 * 8];
    vp8_intra_predict_4x4(above, left, 1, c.mode, out, 8, 5);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(out[r * 8 + k], c.want[r][k]) << "mode " << c.mode << " at " << r << "," << k;
  }
  // TrueMotion clamps at both ends: corner 100, above 0 100 255 40, left
  // 0 255 100 50.
  {
    // With corner 100, the first pixel is 0 + 0 - 100 and clamps to 0, while row 1, column 2 is
    // 255 + 255 - 100 = 410 and clamps to 255.
    const uint8_t tm_above[8] = {0, 100, 255, 40, 0, 0, 0, 0};
    const uint8_t tm_left[4] = {0, 255, 100, 50};
    const uint8_t want[4][4] = {{0, 0, 155, 0}, {155, 255, 255, 195}, {0, 100, 255, 40},
                                {0, 50, 205, 0}};
    uint8_t out[4 * 8];
    vp8_intra_predict_4x4(tm_above, tm_left, 1, VP8_B_TM_PRED, out, 8, 100);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(out[r * 8 + k], want[r][k]) << r << "," << k;
  }
  // The frame form reads the same edges around the block.
  uint8_t frame[6 * 16] = {};
  // Rows are 16 bytes wide: the corner is at 0, the eight above pixels follow it, and the left
  // pixels sit in column 0 of rows 1 to 4. The block therefore starts at row 1, column 1, which is
  // offset 17.
  frame[0] = 5;
  memcpy(frame + 1, above, 8);
  for (int r = 0; r < 4; ++r) frame[(r + 1) * 16] = left[r];
  uint8_t a[16], b[16];
  vp8_intra_predict_4x4_from_frame(frame + 17, 16, VP8_B_HD_PRED, a, 4);
  vp8_intra_predict_4x4(above, left, 1, VP8_B_HD_PRED, b, 4, 5);
  EXPECT_EQ(memcmp(a, b, 16), 0);
}

// Builders over a 64×64 reference whose pixel (r, c) is a function of both.
class Vp8BuildersTest : public testing::Test {
 protected:
  void SetUp() override {
    // Runs before any of the six-tap kernels without the _plain suffix are used.
    vp8_dispatch_setup_once();
    ASSERT_EQ(vp8_frame_buffer_alloc(&ref_, 64, 64, 32), 0);
    ASSERT_EQ(vp8_frame_buffer_alloc(&out_, 64, 64, 32), 0);
    // The loops cover the 32-pixel luma border and the 16-pixel chroma border as well as the
    // picture. Values wrap modulo 256.
    for (int r = -32; r < 96; ++r)
      for (int c = -32; c < 96; ++c)
        ref_.y_buffer[r * ref_.y_stride + c] = static_cast<uint8_t>(r * 7 + c * 3);
    for (int r = -16; r < 48; ++r)
      for (int c = -16; c < 48; ++c) {
        ref_.u_buffer[r * ref_.uv_stride + c] = static_cast<uint8_t>(r * 5 + c);
        ref_.v_buffer[r * ref_.uv_stride + c] = static_cast<uint8_t>(r + c * 5);
      }
    x_ = std::make_unique<vp8_mb_context>();
    memset(&mi_, 0, sizeof(mi_));
    x_->mode_info_context = &mi_;
    // The macroblock at (16, 16).
    x_->pre = ref_;
    // Luma moves by 16 rows and columns, chroma by 8 because its planes are half the size. Only
    // the context's copies of the pointers move; ref_ and out_ keep the originals for TearDown to
    // free.
    x_->pre.y_buffer += 16 * ref_.y_stride + 16;
    x_->pre.u_buffer += 8 * ref_.uv_stride + 8;
    x_->pre.v_buffer += 8 * ref_.uv_stride + 8;
    x_->dst = out_;
    x_->dst.y_buffer += 16 * out_.y_stride + 16;
    x_->dst.u_buffer += 8 * out_.uv_stride + 8;
    x_->dst.v_buffer += 8 * out_.uv_stride + 8;
    // Distances are in eighths of a pixel. The macroblock has 16 pixels of picture before it and
    // 64 - 16 - 16 = 32 after it in each direction.
    x_->mb_to_left_edge = -16 * 8;
    x_->mb_to_right_edge = 32 * 8;
    x_->mb_to_top_edge = -16 * 8;
    x_->mb_to_bottom_edge = 32 * 8;
    x_->subpixel_predict = CountingPredict<4, 4>;
    x_->subpixel_predict8x4 = CountingPredict<8, 4>;
    x_->subpixel_predict8x8 = CountingPredict<8, 8>;
    x_->subpixel_predict16x16 = vp8_sixtap_predict_16x16;
    // The counters are static and outlive a fixture object, so each test has to start them from
    // zero.
    calls_4x4 = calls_8x4 = 0;
  }
  void TearDown() override {
    vp8_frame_buffer_free(&ref_);
    vp8_frame_buffer_free(&out_);
  }
  // Static so that its address fits the context's kernel pointers. It counts the 4×4 and 8×4
  // requests, leaves 8×8 ones uncounted, and forwards to the real kernel so that the output stays
  // correct.
  template <int W, int H>
  static void CountingPredict(const uint8_t* src, int ss, int fx, int fy, uint8_t* dst, int ds) {
    if (W == 4) ++calls_4x4;
    if (W == 8 && H == 4) ++calls_8x4;
    (W == 4 ? vp8_sixtap_predict_4x4 : H == 4 ? vp8_sixtap_predict_8x4 : vp8_sixtap_predict_8x8)(
        src, ss, fx, fy, dst, ds);
  }
  static int calls_4x4;
  static int calls_8x4;
  vp8_frame_buffer ref_, out_;
  std::unique_ptr<vp8_mb_context> x_;
  vp8_mode_info mi_;
};

int Vp8BuildersTest::calls_4x4 = 0;
int Vp8BuildersTest::calls_8x4 = 0;

TEST_F(Vp8BuildersTest, WholeMacroblockVectorAndItsChromaVector) {
  mi_.mode = VP8_NEWMV;
  // In eighths, -6 is row -1 plus 2/8 and 10 is column 1 plus 2/8, because the whole part rounds
  // down and the fraction is never negative. That gives the source pointer and the offsets 2, 2
  // used below.
  mi_.mv = {-6, 10};
  vp8_build_inter_predictors_mb(x_.get());
  uint8_t want[256];
  vp8_sixtap_predict_16x16_plain(x_->pre.y_buffer - x_->pre.y_stride + 1, x_->pre.y_stride, 2, 2,
                                 want, 16);
  for (int r = 0; r < 16; ++r)
    ASSERT_EQ(memcmp(x_->dst.y_buffer + r * x_->dst.y_stride, want + r * 16, 16), 0) << r;
  // Chroma vector (-3, 5): row -1 + 5/8, column 0 + 5/8.
  uint8_t uwant[64];
  vp8_sixtap_predict_8x8_plain(x_->pre.u_buffer - x_->pre.uv_stride, x_->pre.uv_stride, 5, 5,
                               uwant, 8);
  for (int r = 0; r < 8; ++r)
    ASSERT_EQ(memcmp(x_->dst.u_buffer + r * x_->dst.uv_stride, uwant + r * 8, 8), 0) << r;
}

// The chroma of a whole-macroblock vector from the one kernel for both
// planes equals that of two 8×8 predictions, in the decoder's builder (to
// the frame) and the encoder's (to the predictor), for vectors at sub- and
// whole pixels and with one offset 0; V is checked as well as U.
TEST_F(Vp8BuildersTest, ChromaOfBothPlanesAtOnceEqualsTwoBlocks) {
  struct Case {
    vp8_mv mv;
    int fullpixel_mask;
  };
  // Mask -1 keeps every bit of a chroma vector, while -8 clears the three fraction bits. The last
  // two cases run one vector under both masks.
  const Case cases[] = {{{-6, 10}, -1}, {{16, -8}, -8}, {{3, 0}, -1}, {{0, -13}, -1},
                        {{-37, 29}, -1}, {{-37, 29}, -8}};
  const int s = x_->dst.uv_stride;
  auto chroma = [&](bool at_once, std::vector<uint8_t>* frame, std::vector<uint8_t>* pred) {
    // A null pointer leaves the builders without a joint kernel, so they must predict U and V
    // separately.
    x_->subpixel_predict_uv8x8 = at_once ? vp8_sixtap_predict_uv_8x8 : nullptr;
    // Cleared so that the predictor of the previous run cannot make the comparison pass.
    memset(x_->predictor, 0, sizeof(x_->predictor));
    vp8_build_inter_predictors_mb(x_.get());
    vp8_build_inter_predictors_uv_16x16(x_.get());
    frame->clear();
    for (const uint8_t* plane : {x_->dst.u_buffer, x_->dst.v_buffer})
      for (int r = 0; r < 8; ++r) frame->insert(frame->end(), plane + r * s, plane + r * s + 8);
    // The predictor holds 256 luma bytes, then 64 for U and 64 for V, so chroma is the range 256
    // to 383.
    pred->assign(x_->predictor + 256, x_->predictor + 384);
  };
  for (const Case& c : cases) {
    mi_.mode = VP8_NEWMV;
    mi_.mv = c.mv;
    x_->fullpixel_mask = c.fullpixel_mask;
    std::vector<uint8_t> frame_one, pred_one, frame_two, pred_two;
    chroma(true, &frame_one, &pred_one);
    chroma(false, &frame_two, &pred_two);
    EXPECT_EQ(frame_one, frame_two) << c.mv.row << "," << c.mv.col;
    EXPECT_EQ(pred_one, pred_two) << c.mv.row << "," << c.mv.col;
  }
}

TEST_F(Vp8BuildersTest, WholePixelVectorsCopy) {
  mi_.mode = VP8_NEWMV;
  mi_.mv = {16, -8};  // two rows down, one column left
  x_->fullpixel_mask = -8;
  vp8_build_inter_predictors_16x16(x_.get(), x_->dst.y_buffer, x_->dst.u_buffer,
                                   x_->dst.v_buffer, x_->dst.y_stride, x_->dst.uv_stride);
  EXPECT_EQ(x_->dst.y_buffer[0], x_->pre.y_buffer[2 * x_->pre.y_stride - 1]);
  // Chroma (8, -4) in whole pixels: 1 row down; -4 & -8 = -8, one column left.
  EXPECT_EQ(x_->dst.u_buffer[0], x_->pre.u_buffer[x_->pre.uv_stride - 1]);
}

TEST_F(Vp8BuildersTest, SplitChromaVectorsAndPairs) {
  mi_.mode = VP8_SPLITMV;
  mi_.partitioning = 3;
  const int rows[4] = {2, 2, 2, 3};
  const int blocks[4] = {0, 1, 4, 5};
  // All sixteen luma blocks get one vector first. Blocks 0, 1, 4 and 5, the top-left 2×2 group
  // behind the first chroma vector of each plane, are then overridden.
  for (int i = 0; i < 16; ++i) mi_.bmi[i].mv = {4, 8};
  for (int k = 0; k < 4; ++k) mi_.bmi[blocks[k]].mv = {static_cast<int16_t>(rows[k]), 0};
  vp8_build_split_uv_mvs(x_.get());
  // The four rows sum to 9, and 9 / 8 rounds to 1. Block 16 is the first of U and block 20 the
  // first of V. The negated rows must give -1, so rounding is symmetric about zero.
  EXPECT_EQ(x_->block[16].bmi.mv.row, 1);
  EXPECT_EQ(x_->block[20].bmi.mv.row, 1);
  for (int k = 0; k < 4; ++k) mi_.bmi[blocks[k]].mv = {static_cast<int16_t>(-rows[k]), 0};
  vp8_build_split_uv_mvs(x_.get());
  EXPECT_EQ(x_->block[16].bmi.mv.row, -1);
  // Full-pixel versions mask the chroma vector: 13 becomes 8.
  x_->fullpixel_mask = -8;
  // Four columns of 26 sum to 104, and 104 / 8 = 13 before the mask.
  for (int k = 0; k < 4; ++k) mi_.bmi[blocks[k]].mv = {0, 26};
  vp8_build_split_uv_mvs(x_.get());
  EXPECT_EQ(x_->block[16].bmi.mv.col, 8);
  x_->fullpixel_mask = -1;

  // Luma pair (0,1) differs, the other seven agree; the top-left chroma
  // quarter's vector differs from the top-right one in U and in V, the
  // bottom quarters agree.
  mi_.bmi[1].mv = {1, 1};
  vp8_build_split_uv_mvs(x_.get());
  vp8_build_inter_predictors_split(x_.get());
  // Each vector here has a fraction, so no block takes a plain copy past the counters. Luma makes
  // two 4×4 calls for pair (0,1) and seven 8×4 calls. In each chroma plane the top pair makes two
  // 4×4 calls and the bottom pair one 8×4 call.
  EXPECT_EQ(calls_4x4, 2 + 4);
  EXPECT_EQ(calls_8x4, 7 + 2);
}

// The limits are 18 pixels past the right edge and 19 past the top. At 19 the block covers rows
// -19 to -4 and its taps end at row -1; at 18 it starts at column 66 and its taps begin at 64. All
// reads are then outside the 64-pixel picture. A vector exactly on a limit is kept, and one beyond
// it is pulled back to 16 pixels, which has no fraction.
TEST_F(Vp8BuildersTest, ClampingPullsFarVectorsTo16Pixels) {
  struct Case {
    vp8_mv in, want;
  } cases[] = {
      {{0, 32 * 8 + 150}, {0, 32 * 8 + 128}},
      {{0, 32 * 8 + 144}, {0, 32 * 8 + 144}},
      {{-16 * 8 - 153, 0}, {-16 * 8 - 128, 0}},
      {{-16 * 8 - 152, 0}, {-16 * 8 - 152, 0}},
  };
  for (const Case& c : cases) {
    vp8_mv mv = c.in;
    vp8_clamp_mv_for_prediction(&mv, x_.get());
    EXPECT_EQ(mv.row, c.want.row);
    EXPECT_EQ(mv.col, c.want.col);
  }
  // The chroma vector is 203, and twice that, 406, exceeds the luma limit of 256 + 144 = 400. It
  // is therefore replaced by half the clamped luma value, 384 >> 1 = 192.
  vp8_mv uv = {0, (32 * 8 + 150) / 2};
  vp8_clamp_uv_mv_for_prediction(&uv, x_.get());
  EXPECT_EQ(uv.col, (32 * 8 + 128) >> 1);
}

}  // namespace
