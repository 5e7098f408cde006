#include "vpk/decoder/vp8_error_concealment.h"
#include "vpk/testing/vp8_decoder_ptr.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_tables.h"
#include "vpk/decoder/vp8_decoder.h"
#include "vpk/testing/vp8_stream_builder.h"

namespace {

using vpk_testing::DecoderPtr;

// A concealing decoder that has decoded a flat key frame of |width| × |height|.
DecoderPtr DecoderAfterKeyFrame(int width, int height) {
  vp8_decoder_config config;
  config.error_concealment = 1;
  DecoderPtr pbi(vp8_decoder_create(&config));
  const std::vector<uint8_t> key =
      vp8_test_skipped_key_frame(width, height, VP8_DC_PRED, VP8_DC_PRED).bytes;
  EXPECT_EQ(vp8_decoder_receive(pbi.get(), key.size(), key.data(), 0), 0);
  return pbi;
}

int ListSum(const vp8_ec_overlap* list, int* entries) {
  int sum = 0;
  *entries = 0;
  for (int i = 0; i < kVp8EcOverlapsPerBlock && list[i].bmi != nullptr; ++i) {
    sum += list[i].overlap;
    ++*entries;
  }
  return sum;
}

TEST(Vp8ConcealmentTest, ProjectedBlocksOverlapTheGrid) {
  struct Case {
    int row, col;        // projected position in 1/8 pixel, inside macroblock (0, 0)
    int blocks;          // grid blocks it touches
    int first_overlap;   // area on the first (top-left) one
  } cases[] = {
      {32, 64, 1, 1024},  // on the grid
      {32, 80, 2, 512},   // 2 pixels right of it
      {40, 80, 4, 384},   // off in both directions: 24 × 16
      {0, 0, 1, 1024},
  };
  for (const Case& c : cases) {
    auto mb = std::make_unique<vp8_ec_mb_overlaps>();
    const vp8_b_info bmi{};
    vp8_ec_overlaps_in_mb(mb.get(), 0, 0, c.row, c.col, &bmi);
    int touched = 0, total = 0;
    for (int b = 0; b < 16; ++b) {
      int entries = 0;
      total += ListSum(mb->overlaps[b], &entries);
      touched += entries;
    }
    const int first = (c.row / 32) * 4 + c.col / 32;
    EXPECT_EQ(touched, c.blocks) << c.row << "," << c.col;
    EXPECT_EQ(total, 1024) << c.row << "," << c.col;
    EXPECT_EQ(mb->overlaps[first][0].overlap, c.first_overlap) << c.row << "," << c.col;
  }
  // A block reaching in from above the macroblock covers its top row only.
  auto mb = std::make_unique<vp8_ec_mb_overlaps>();
  const vp8_b_info bmi{};
  vp8_ec_overlaps_in_mb(mb.get(), 1, 0, 128 - 8, 0, &bmi);
  EXPECT_EQ(mb->overlaps[0][0].overlap, 24 * 32);
  EXPECT_EQ(mb->overlaps[4][0].bmi, nullptr);
}

TEST(Vp8ConcealmentTest, MissingModesTakeThePreviousMotion) {
  DecoderPtr pbi = DecoderAfterKeyFrame(32, 16);
  vp8_common* cm = &pbi->common;
  // The previous frame: macroblock 0 moved everything 4 pixels (−32) left,
  // macroblock 1 was golden-referenced (not projected).
  for (int mb = 0; mb < 2; ++mb) {
    vp8_mode_info* prev = cm->prev_mi + mb;
    prev->ref_frame = mb == 0 ? VP8_LAST_FRAME : VP8_GOLDEN_FRAME;
    for (vp8_b_info& b : prev->bmi) b.mv = vp8_mv{0, -32};
  }
  pbi->mvs_corrupt_from_mb = 0;
  vp8_ec_estimate_missing_mvs(pbi.get());
  const vp8_mode_info* left = cm->mi;
  const vp8_mode_info* right = cm->mi + 1;
  for (const vp8_mode_info* mi : {left, right}) {
    EXPECT_EQ(mi->mode, VP8_SPLITMV);
    EXPECT_EQ(mi->ref_frame, VP8_LAST_FRAME);
    EXPECT_EQ(mi->partitioning, 3);
  }
  // Projected one block right: the first column of the frame gets nothing.
  for (int b = 0; b < 16; ++b) {
    const vp8_mv want = b % 4 == 0 ? vp8_mv{0, 0} : vp8_mv{0, -32};
    EXPECT_EQ(left->bmi[b].mv, want) << b;
    EXPECT_EQ(right->bmi[b].mv, (b % 4 == 0 ? vp8_mv{0, -32} : vp8_mv{0, 0})) << b;
  }
  EXPECT_EQ(left->mv, (vp8_mv{0, -32}));  // mean of the non-zero block vectors
  EXPECT_EQ(left->need_to_clamp, 0);      // column 1 reaches the left edge, not past it
  EXPECT_EQ(right->need_to_clamp, 0);
  // Moved further, it points past it.
  for (vp8_b_info& b : cm->prev_mi->bmi) b.mv = vp8_mv{0, -40};
  vp8_ec_estimate_missing_mvs(pbi.get());
  EXPECT_EQ(left->need_to_clamp, 1);
}

TEST(Vp8ConcealmentTest, IntraMacroblockTakesItsNeighboursMotion) {
  DecoderPtr pbi = DecoderAfterKeyFrame(48, 32);
  vp8_common* cm = &pbi->common;
  vp8_mb_context* x = &pbi->mb;
  x->mode_info_stride = cm->mode_info_stride;
  // Top-left macroblock; neighbours right (1), below (stride) and
  // below-right. None on the last frame: zero vectors.
  x->mode_info_context = cm->mi;
  cm->mi[0].ref_frame = VP8_INTRA_FRAME;
  vp8_ec_interpolate_motion(x, 0, 0, 2, 3);
  EXPECT_EQ(cm->mi[0].mode, VP8_SPLITMV);
  EXPECT_EQ(cm->mi[0].ref_frame, VP8_LAST_FRAME);
  for (const vp8_b_info& b : cm->mi[0].bmi) EXPECT_EQ(b.mv, (vp8_mv{0, 0}));
  // The right neighbour moves (8, 16), the one below (−8, 0).
  vp8_mode_info* right = cm->mi + 1;
  vp8_mode_info* below = cm->mi + cm->mode_info_stride;
  right->ref_frame = VP8_LAST_FRAME;
  below->ref_frame = VP8_LAST_FRAME;
  for (vp8_b_info& b : right->bmi) b.mv = vp8_mv{8, 16};
  for (vp8_b_info& b : below->bmi) b.mv = vp8_mv{-8, 0};
  cm->mi[0].ref_frame = VP8_INTRA_FRAME;
  vp8_ec_interpolate_motion(x, 0, 0, 2, 3);
  // Block (0, 3): the right column at distances (0, 1) .. (3, 1) and the
  // below-right corner (4, 1) carry (8, 16); the row below at (4, 3) .. (4, 0)
  // carries (−8, 0).
  const int right_w = 128 + 91 + 57 + 40 + 31;  // right column and corner
  const int below_w = 26 + 29 + 31 + 32;
  const vp8_mv want{static_cast<int16_t>((8 * right_w - 8 * below_w) / (right_w + below_w)),
                    static_cast<int16_t>(16 * right_w / (right_w + below_w))};
  EXPECT_EQ(cm->mi[0].bmi[3].mv, want);
  EXPECT_EQ(cm->mi[0].need_to_clamp, 0);
}

TEST(Vp8ConcealmentTest, InterFrameWithoutModesShowsTheLastPicture) {
  DecoderPtr pbi = DecoderAfterKeyFrame(128, 32);
  vp8_frame_buffer shown;
  int64_t ts = 0, end = 0;
  ASSERT_EQ(vp8_decoder_get_frame(pbi.get(), &shown, &ts, &end, nullptr), 0);
  vp8_test_frame f;
  f.key_frame = false;
  f.width = 128;
  f.height = 32;
  f.modes = [](vp8_bool_encoder* w) { vp8_test_write_inter_mode_header(w, 1); };
  const std::vector<uint8_t> inter = vp8_build_frame(f).bytes;
  ASSERT_EQ(vp8_decoder_receive(pbi.get(), inter.size(), inter.data(), 0), 0)
      << pbi->common.error.detail;
  ASSERT_EQ(vp8_decoder_get_frame(pbi.get(), &shown, &ts, &end, nullptr), 0);
  EXPECT_EQ(shown.corrupted, 1);
  for (int y = 0; y < 32; ++y) {
    for (int c = 0; c < 128; ++c) ASSERT_EQ(shown.y_buffer[y * shown.y_stride + c], 128);
  }
  // The modes from the first corrupt macroblock on were guessed (and
  // swapped into the previous array).
  ASSERT_LT(pbi->mvs_corrupt_from_mb, 16u);
  for (int mb = static_cast<int>(pbi->mvs_corrupt_from_mb); mb < 16; ++mb) {
    const vp8_mode_info* mi = pbi->common.prev_mi + (mb / 8) * pbi->common.mode_info_stride + mb % 8;
    EXPECT_EQ(mi->mode, VP8_SPLITMV) << mb;
    EXPECT_EQ(mi->ref_frame, VP8_LAST_FRAME) << mb;
  }
}

}  // namespace
