/*
 * Checks the codec's shared support code with GoogleTest: aligned memory, frame buffers and their
 * borders, default probabilities, quantiser factors and the loop filter. Most tests feed in small
 * inputs whose results can be worked out by hand, while the last one compares two sets of
 * loop-filter kernels on random pictures. Vp8CommonTest gives each test a fresh vp8_common, and
 * Vp8LoopFilterFrameTest adds a small picture to it. A filtering test allocates the frames, points
 * frame_to_show at the new one, writes pixels and mode info, sets the level and then runs a pass.
 * The allocation-failure counter and the kernel slots outlive a single test, so whoever changes
 * them also puts them back.
 */
#include "vpk/core/vp8_common.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_memory.h"
#include "vpk/dsp/vp8_dispatch_setup.h"
#include "vpk/dsp/vp8_loop_filter.h"

namespace {

// The state a record must be in after a free or a failed allocation. Strides, sizes and border
// count as well as the pointers, since a stale geometry beside a null buffer would still look
// usable to a caller.
bool IsZeroed(const vp8_frame_buffer& fb) {
  return fb.buffer_alloc == nullptr && fb.y_buffer == nullptr && fb.y_width == 0 &&
         fb.y_stride == 0 && fb.frame_size == 0 && fb.border == 0;
}

// The size of 100 is a multiple of none of the larger alignments, so the alignment has to come
// from the allocator and not from a rounded request. Writing the full 100 bytes before the release
// lets a memory checker catch a block that is too short.
TEST(Vp8MemoryTest, AlignedBlocksAndRelease) {
  for (size_t alignment : {8u, 16u, 32u, 64u}) {
    void* p = vp8_mem_alloc_aligned(alignment, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
    memset(p, 1, 100);
    vp8_mem_free(p);
  }
  auto* z = static_cast<uint8_t*>(vp8_mem_calloc(10, 7));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 70; ++i) ASSERT_EQ(z[i], 0);
  vp8_mem_free(z);
  vp8_mem_free(nullptr);
  // The true product does not fit in size_t, so the request must be refused rather than answered
  // with a block shorter than count times size.
  EXPECT_EQ(vp8_mem_calloc(SIZE_MAX / 2, 4), nullptr);
}

// Traces the layout for one macroblock. The luma stride is 16 + 2 * 32 = 80 rounded up to a
// multiple of 32, hence 96, and chroma takes half, 48. Luma has 16 + 64 = 80 rows and each chroma
// plane 40. The planes follow one another in a single allocation, and each plane pointer skips its
// own border: 32 rows and columns for luma, 16 for chroma.
TEST(Vp8FrameBufferTest, Geometry) {
  vp8_frame_buffer fb;
  ASSERT_EQ(vp8_frame_buffer_alloc(&fb, 16, 16, 32), 0);
  EXPECT_EQ(fb.y_stride, 96);
  EXPECT_EQ(fb.uv_stride, 48);
  EXPECT_EQ(fb.uv_width, 8);
  EXPECT_EQ(fb.frame_size, 80u * 96 + 2u * 40 * 48);
  EXPECT_EQ(fb.y_buffer, fb.buffer_alloc + 32 * 96 + 32);
  EXPECT_EQ(fb.u_buffer, fb.buffer_alloc + 80 * 96 + 16 * 48 + 16);
  EXPECT_EQ(fb.v_buffer, fb.u_buffer + 40 * 48);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(fb.buffer_alloc) % 32, 0u);
  EXPECT_EQ(vp8_frame_buffer_free(&fb), 0);
  EXPECT_TRUE(IsZeroed(fb));
}

TEST(Vp8FrameBufferTest, BadRequestsGiveErrorsAndHoldNothing) {
  vp8_frame_buffer fb;
  ASSERT_EQ(vp8_frame_buffer_alloc(&fb, 32, 32, 32), 0);
  // A bad geometry releases the old allocation and leaves the record zeroed.
  EXPECT_EQ(vp8_frame_buffer_alloc(&fb, 100, 32, 32), -3);
  EXPECT_TRUE(IsZeroed(fb));
  // From here each request differs from the accepted 32x32 one in a single value, so the code -3
  // can be put down to that value: the border, a negative width, then a width past the maximum.
  EXPECT_EQ(vp8_frame_buffer_alloc(&fb, 32, 32, 16), -3);
  EXPECT_EQ(vp8_frame_buffer_alloc(&fb, -16, 32, 32), -3);
  EXPECT_EQ(vp8_frame_buffer_alloc(&fb, kVp8MaxFrameDimension + 16, 32, 32), -3);
  EXPECT_TRUE(IsZeroed(fb));
  EXPECT_EQ(vp8_frame_buffer_alloc(nullptr, 32, 32, 32), -2);
  EXPECT_EQ(vp8_frame_buffer_free(nullptr), -1);
  // With 0 the very next allocation fails. The setting stays in force until it is changed, so -1
  // has to follow before anything else allocates, or later tests would fail too.
  vp8_mem_fail_after_for_testing(0);
  EXPECT_EQ(vp8_frame_buffer_alloc(&fb, 32, 32, 32), -1);
  vp8_mem_fail_after_for_testing(-1);
  EXPECT_TRUE(IsZeroed(fb));
}

// Luma holds r * 32 + c modulo 256, U holds its column and V its row. A border pixel therefore
// tells which column or row it was copied from: U to the right of the plane must read 15, the last
// column, and V below it must read 7, the last row.
TEST(Vp8FrameBufferTest, BordersCopiesAndIntraBorder) {
  vp8_frame_buffer a, b;
  ASSERT_EQ(vp8_frame_buffer_alloc(&a, 32, 16, 32), 0);
  ASSERT_EQ(vp8_frame_buffer_alloc(&b, 32, 16, 32), 0);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 32; ++c) a.y_buffer[r * a.y_stride + c] = static_cast<uint8_t>(r * 32 + c);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 16; ++c) {
      a.u_buffer[r * a.uv_stride + c] = static_cast<uint8_t>(c);
      a.v_buffer[r * a.uv_stride + c] = static_cast<uint8_t>(r);
    }
  vp8_frame_buffer_copy(&a, &b);
  // Corners take the corner pixels; edges the nearest edge pixel.
  EXPECT_EQ(b.y_buffer[-32 * b.y_stride - 32], a.y_buffer[0]);
  EXPECT_EQ(b.y_buffer[(15 + 32) * b.y_stride + 31 + 32], a.y_buffer[15 * a.y_stride + 31]);
  EXPECT_EQ(b.y_buffer[5 * b.y_stride - 7], a.y_buffer[5 * a.y_stride]);
  EXPECT_EQ(b.u_buffer[-16 * b.uv_stride + 15 + 16], 15);
  EXPECT_EQ(b.v_buffer[(7 + 16) * b.uv_stride - 16], 7);

  // Overwrites the row above the picture with 127 and the column to its left with 129. The row
  // starts at column -1 and is width + 5 = 37 bytes long, so it ends at column 35; the corner
  // belongs to the row and reads 127, not 129.
  vp8_frame_setup_intra_border(&b);
  EXPECT_EQ(b.y_buffer[-b.y_stride - 1], 127);
  EXPECT_EQ(b.y_buffer[-b.y_stride + 32 + 3], 127);
  // Just past the width + 5 bytes: still the extended first row.
  EXPECT_EQ(b.y_buffer[-b.y_stride + 32 + 4], a.y_buffer[31]);
  EXPECT_EQ(b.y_buffer[9 * b.y_stride - 1], 129);
  EXPECT_EQ(b.u_buffer[-1], 129);
  EXPECT_EQ(b.v_buffer[-b.uv_stride + 5], 127);

  // The three pointers stand one past the last pixel of the first row of each plane, at columns
  // 32, 16 and 16. Column 35 of luma and column 19 of chroma are thus the fourth pixels of the
  // extension.
  vp8_mb_row_extend_right(&b, b.y_buffer + 32, b.u_buffer + 16, b.v_buffer + 16);
  EXPECT_EQ(b.y_buffer[15 * b.y_stride + 35], a.y_buffer[15 * a.y_stride + 31]);
  EXPECT_EQ(b.u_buffer[6 * b.uv_stride + 19], 15);
  vp8_frame_buffer_free(&a);
  vp8_frame_buffer_free(&b);
}

TEST(Vp8FrameBufferTest, CopyAndExtendIntoALargerFrame) {
  vp8_frame_buffer src, dst;
  ASSERT_EQ(vp8_frame_buffer_alloc(&src, 16, 16, 32), 0);
  ASSERT_EQ(vp8_frame_buffer_alloc(&dst, 32, 32, 32), 0);
  // Clearing the whole allocation, borders included, leaves the bottom right pixel as the only one
  // that is not 0, so a 200 in the destination can have come from nowhere else.
  memset(src.buffer_alloc, 0, src.frame_size);
  src.y_buffer[15 * src.y_stride + 15] = 200;
  vp8_frame_copy_and_extend(&src, &dst);
  // The source's last pixel fills the destination's extra area and border.
  EXPECT_EQ(dst.y_buffer[31 * dst.y_stride + 31], 200);
  EXPECT_EQ(dst.y_buffer[(31 + 32) * dst.y_stride + 31 + 32], 200);
  EXPECT_EQ(dst.y_buffer[0], 0);
  vp8_frame_buffer_free(&src);
  vp8_frame_buffer_free(&dst);
}

TEST(Vp8FrameBufferTest, CopyAndExtendARectangleExtendsOnlyFrameEdges) {
  vp8_frame_buffer src, dst;
  ASSERT_EQ(vp8_frame_buffer_alloc(&src, 32, 32, 32), 0);
  ASSERT_EQ(vp8_frame_buffer_alloc(&dst, 32, 32, 32), 0);
  for (size_t i = 0; i < src.frame_size; ++i) src.buffer_alloc[i] = static_cast<uint8_t>(i * 7);
  // The fill value marks what the copy must leave alone. The source varies from byte to byte, so a
  // copy from a wrong row or column shows as well.
  memset(dst.buffer_alloc, 0xaa, dst.frame_size);
  // The lower-left quarter: on the frame's left and bottom edges only.
  vp8_frame_copy_and_extend_rect(&src, &dst, 16, 0, 16, 16);
  EXPECT_EQ(dst.y_buffer[20 * dst.y_stride + 3], src.y_buffer[20 * src.y_stride + 3]);
  EXPECT_EQ(dst.y_buffer[20 * dst.y_stride - 32], src.y_buffer[20 * src.y_stride]);
  EXPECT_EQ(dst.y_buffer[(31 + 32) * dst.y_stride + 5], src.y_buffer[31 * src.y_stride + 5]);
  EXPECT_EQ(dst.y_buffer[15 * dst.y_stride + 5], 0xaa);   // above the rectangle
  EXPECT_EQ(dst.y_buffer[20 * dst.y_stride + 16], 0xaa);  // right of it, inside the frame
  EXPECT_EQ(dst.u_buffer[10 * dst.uv_stride - 16], src.u_buffer[10 * src.uv_stride]);
  EXPECT_EQ(dst.v_buffer[(15 + 16) * dst.uv_stride + 2], src.v_buffer[15 * src.uv_stride + 2]);
  EXPECT_EQ(dst.u_buffer[7 * dst.uv_stride + 2], 0xaa);
  vp8_frame_buffer_free(&src);
  vp8_frame_buffer_free(&dst);
}

// Gives each test its own vp8_common. make_unique value-initialises it, so the tables without
// initialisers, such as lf_info, start as zeros. TearDown has to call vp8_common_remove while the
// object still exists, because the unique_ptr frees only the struct.
class Vp8CommonTest : public testing::Test {
 protected:
  void SetUp() override {
    cm_ = std::make_unique<vp8_common>();
    vp8_machine_setup(cm_.get());
    vp8_common_create(cm_.get());
  }
  void TearDown() override { vp8_common_remove(cm_.get()); }
  std::unique_ptr<vp8_common> cm_;
};

// Samples one or two entries of each table. The coefficient and key-frame sub-block tables have
// loaders of their own, which are called here before their entries are read.
TEST_F(Vp8CommonTest, CreateSetsDefaults) {
  EXPECT_EQ(cm_->mb_no_coeff_skip, 1);
  EXPECT_EQ(cm_->fc.ymode_prob[0], 112);
  EXPECT_EQ(cm_->kf_ymode_prob[0], 145);
  EXPECT_EQ(cm_->fc.uv_mode_prob[2], 204);
  EXPECT_EQ(cm_->kf_uv_mode_prob[1], 114);
  EXPECT_EQ(cm_->fc.sub_mv_ref_prob[0], 180);
  EXPECT_EQ(cm_->fc.bmode_prob[8], 151);
  EXPECT_GE(cm_->processor_core_count, 1);
  vp8_default_coef_probs_load(cm_.get());
  EXPECT_EQ(cm_->fc.coef_probs[1][0][0][0], 198);
  vp8_default_kf_bmode_probs(cm_->kf_bmode_prob);
  EXPECT_EQ(cm_->kf_bmode_prob[0][0][0], 231);
}

// 170x140 rounds up to 176x144, which is 11 by 9 macroblocks. The mode-info stride has one extra
// column for the border, 11 + 1 = 12, and mi skips one border row and one border column: 12 + 1 =
// 13 entries past mip. That makes mi[-1] and mi[-stride] valid reads for the first macroblock.
TEST_F(Vp8CommonTest, FrameBuffersRoundUpToMacroblocks) {
  ASSERT_EQ(vp8_common_alloc_frame_buffers(cm_.get(), 170, 140), 0);
  EXPECT_EQ(cm_->mb_cols, 11);
  EXPECT_EQ(cm_->mb_rows, 9);
  EXPECT_EQ(cm_->mbs, 99);
  EXPECT_EQ(cm_->mode_info_stride, 12);
  EXPECT_EQ(cm_->frame_buffers[3].y_width, 176);
  EXPECT_EQ(cm_->frame_buffers[3].y_height, 144);
  EXPECT_EQ(cm_->mi, cm_->mip + 13);
  EXPECT_EQ(cm_->last_fb_index, 1);
  EXPECT_EQ(cm_->fb_ref_count[2], 1);
  EXPECT_EQ(cm_->post_proc_buffer.buffer_alloc[0], 128);
  // Border entries of the mode-info array read as intra DC with no vector.
  EXPECT_EQ(cm_->mi[-1].mode, VP8_DC_PRED);
  EXPECT_EQ(cm_->mi[-cm_->mode_info_stride].ref_frame, VP8_INTRA_FRAME);

  // A failure part-way releases everything.
  vp8_mem_fail_after_for_testing(2);
  EXPECT_EQ(vp8_common_alloc_frame_buffers(cm_.get(), 176, 144), 1);
  vp8_mem_fail_after_for_testing(-1);
  EXPECT_EQ(cm_->frame_buffers[0].buffer_alloc, nullptr);
  EXPECT_EQ(cm_->mip, nullptr);
}

// The order of the cases matters for the last one: version 6 comes straight after version 3, which
// sets each of the four flags, so its zeros show that the flags are written and not just left as
// they were.
TEST_F(Vp8CommonTest, VersionFlags) {
  struct Case {
    int version, no_lpf, filter_type, bilinear, full_pixel;
  } cases[] = {{0, 0, 0, 0, 0}, {1, 0, 1, 1, 0}, {2, 1, 0, 1, 0}, {3, 1, 1, 1, 1},
               {6, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    cm_->version = c.version;
    vp8_common_setup_version(cm_.get());
    EXPECT_EQ(cm_->no_lpf, c.no_lpf) << c.version;
    EXPECT_EQ(cm_->filter_type, c.filter_type) << c.version;
    EXPECT_EQ(cm_->use_bilinear_mc_filter, c.bilinear) << c.version;
    EXPECT_EQ(cm_->full_pixel, c.full_pixel) << c.version;
  }
}

// Index plus delta is clamped before the lookup: 120 + 20 gives 127 and 3 - 10 gives 0. The
// second-order AC factor is the table value times 155 / 100 with a minimum of 8, so 284 becomes
// 440 at the top index. The second-order DC factor is doubled, and the chroma DC factor is capped
// at 132, which index 127 reaches.
TEST(Vp8QuantTest, DerivedFactors) {
  EXPECT_EQ(vp8_quant_y2_ac(127, 0), 440);
  EXPECT_EQ(vp8_quant_y2_ac(0, 0), 8);
  EXPECT_EQ(vp8_quant_y1_dc(120, 20), vp8_dc_quant_table[127]);
  EXPECT_EQ(vp8_quant_uv_ac(3, -10), vp8_ac_quant_table[0]);
  EXPECT_EQ(vp8_quant_y2_dc(10, 0), 2 * vp8_dc_quant_table[10]);
  EXPECT_EQ(vp8_quant_y1_ac(200), 284);
  for (int q = 0; q < 128; ++q) {
    EXPECT_LE(vp8_quant_uv_dc(q, 0), 132);
  }
  EXPECT_EQ(vp8_quant_uv_dc(127, 0), 132);
}

// At sharpness 0 the interior limit is the level itself, but at least 1. The block limit is 2 *
// level + interior and the macroblock limit 2 * (level + 2) + interior: level 10 gives 20 + 10 =
// 30 and 24 + 10 = 34. At sharpness 7 the interior limit is capped at 9 - 7 = 2.
TEST(Vp8LoopFilterTablesTest, SharpnessLimits) {
  auto lfi = std::make_unique<vp8_loop_filter_info>();
  vp8_loop_filter_update_sharpness(lfi.get(), 0);
  EXPECT_EQ(lfi->interior_limit[63][0], 63);
  EXPECT_EQ(lfi->block_edge_limit[63][0], 189);
  EXPECT_EQ(lfi->mb_edge_limit[63][15], 193);
  EXPECT_EQ(lfi->interior_limit[10][0], 10);
  EXPECT_EQ(lfi->block_edge_limit[10][0], 30);
  EXPECT_EQ(lfi->mb_edge_limit[10][0], 34);
  EXPECT_EQ(lfi->interior_limit[0][0], 1);
  vp8_loop_filter_update_sharpness(lfi.get(), 7);
  for (int level = 0; level < 64; ++level) {
    EXPECT_LE(lfi->interior_limit[level][0], 2) << level;
    EXPECT_GE(lfi->interior_limit[level][0], 1) << level;
  }
  vp8_loop_filter_init_luts(lfi.get());
  // The first index is the frame type. On key frames the threshold rises to 2 at level 40; on
  // inter frames it is already 2 at level 20. Levels on both sides of a boundary are read to catch
  // a comparison that is off by one.
  EXPECT_EQ(lfi->hev_threshold_lut[0][39], 1);
  EXPECT_EQ(lfi->hev_threshold_lut[0][40], 2);
  EXPECT_EQ(lfi->hev_threshold_lut[1][20], 2);
  EXPECT_EQ(lfi->hev_threshold_lut[1][14], 0);
  EXPECT_EQ(lfi->mode_lf_lut[VP8_SPLITMV], 3);
  EXPECT_EQ(lfi->mode_lf_lut[VP8_ZEROMV], 1);
}

// Segment values are added to the frame level, or replace it when mb_segment_abs_delta is set: 30
// - 70 clamps to 0, 30 + 10 gives 40, and the absolute value gives 10. Deltas are still off at
// that point, so the reference and mode indexes make no difference.
TEST_F(Vp8CommonTest, SegmentAndDeltaLevels) {
  vp8_loop_filter_init(cm_.get());
  auto x = std::make_unique<vp8_mb_context>();
  x->segmentation_enabled = 1;
  x->mb_segment_abs_delta = 0;
  x->segment_feature_data[VP8_MB_LVL_ALT_LF][0] = -70;
  x->segment_feature_data[VP8_MB_LVL_ALT_LF][1] = 10;
  vp8_loop_filter_frame_init(cm_.get(), x.get(), 30);
  EXPECT_EQ(cm_->lf_info.lvl[0][0][0], 0);
  EXPECT_EQ(cm_->lf_info.lvl[1][2][3], 40);
  x->mb_segment_abs_delta = 1;
  vp8_loop_filter_frame_init(cm_.get(), x.get(), 30);
  EXPECT_EQ(cm_->lf_info.lvl[1][1][1], 10);

  // Deltas add up and clamp once at the end.
  x->segmentation_enabled = 0;
  x->mode_ref_lf_delta_enabled = 1;
  const int8_t ref[4] = {2, 0, -2, -2};
  const int8_t mode[4] = {4, -2, 2, 4};
  memcpy(x->ref_lf_deltas, ref, 4);
  memcpy(x->mode_lf_deltas, mode, 4);
  // Near the top of the range the sums run past 63: intra with mode class 0 is 62 + 2 + 4 = 68 and
  // golden with class 3 is 62 - 2 + 4 = 64, both clamped to 63. Last frame with class 1 stays
  // inside, 62 + 0 - 2 = 60.
  vp8_loop_filter_frame_init(cm_.get(), x.get(), 62);
  EXPECT_EQ(cm_->lf_info.lvl[0][VP8_INTRA_FRAME][0], 63);
  EXPECT_EQ(cm_->lf_info.lvl[0][VP8_INTRA_FRAME][1], 63);
  EXPECT_EQ(cm_->lf_info.lvl[0][VP8_LAST_FRAME][1], 60);
  EXPECT_EQ(cm_->lf_info.lvl[0][VP8_GOLDEN_FRAME][3], 63);
}

// A 2×2-macroblock frame whose only edge inside is a step from 100 to 110
// at the middle column.
class Vp8LoopFilterFrameTest : public Vp8CommonTest {
 protected:
  void SetUp() override {
    Vp8CommonTest::SetUp();
    ASSERT_EQ(vp8_common_alloc_frame_buffers(cm_.get(), 32, 32), 0);
    // The filter passes work on frame_to_show, so it must point at a frame before any of them
    // runs. A test that allocates again for another size has to set both this and fb_ anew.
    cm_->frame_to_show = &cm_->frame_buffers[cm_->new_fb_index];
    vp8_loop_filter_init(cm_.get());
    fb_ = cm_->frame_to_show;
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 32; ++c) fb_->y_buffer[r * fb_->y_stride + c] = c < 16 ? 100 : 110;
    // Visits the four macroblocks in raster order, i / 2 being the row and i % 2 the column. DC
    // prediction with the skip flag set means no inner edges, so only the edges between
    // macroblocks are filtered.
    for (int i = 0; i < 4; ++i) {
      vp8_mode_info* mi = cm_->mi + (i / 2) * cm_->mode_info_stride + i % 2;
      mi->mode = VP8_DC_PRED;
      mi->mb_skip_coeff = 1;
    }
    x_ = std::make_unique<vp8_mb_context>();
  }
  // Reads a luma pixel of the filtered frame. Negative rows are allowed down to the border's
  // height and reach the pixels above the picture.
  uint8_t Y(int r, int c) const { return fb_->y_buffer[r * fb_->y_stride + c]; }
  vp8_frame_buffer* fb_ = nullptr;
  std::unique_ptr<vp8_mb_context> x_;
};

// At the step a = (100 - 110) + 3 * 10 = 20. The macroblock filter moves the three pixels on each
// side by (27a + 63) >> 7 = 4, (18a + 63) >> 7 = 3 and (9a + 63) >> 7 = 1, which gives 104 and 106
// next to the edge and 101 and 109 farthest from it. Rows 5 and 20 lie clear of rows 13 to 18,
// where the horizontal edge at row 16 is filtered too.
TEST_F(Vp8LoopFilterFrameTest, LevelZeroFiltersNothingLevelTenFiltersTheEdge) {
  cm_->filter_level = 0;
  vp8_loop_filter_frame(cm_.get(), x_.get(), 0);
  EXPECT_EQ(Y(5, 15), 100);
  EXPECT_EQ(Y(5, 16), 110);
  cm_->filter_level = 10;
  vp8_loop_filter_frame(cm_.get(), x_.get(), 0);
  EXPECT_EQ(Y(5, 13), 101);
  EXPECT_EQ(Y(5, 15), 104);
  EXPECT_EQ(Y(20, 16), 106);
  EXPECT_EQ(Y(20, 18), 109);
  EXPECT_EQ(Y(20, 0), 100);  // the frame's left edge is not filtered
}

// Macroblocks with coefficients, B_PRED and SPLITMV filter their inner
// edges after the left edge; the others, without coefficients, the left
// edge alone. The right macroblocks hold a second step at their inner
// edge at column 4, the first macroblock column one at its inner edge
// (the frame's left edge is never filtered).
TEST_F(Vp8LoopFilterFrameTest, InnerVerticalEdgesOnlyWhereTheMacroblockHasThem) {
  struct Case {
    uint8_t mode, skip;
    bool inner;
  } cases[] = {{VP8_DC_PRED, 1, false}, {VP8_DC_PRED, 0, true}, {VP8_B_PRED, 1, true},
               {VP8_SPLITMV, 1, true},  {VP8_NEWMV, 1, false},  {VP8_NEWMV, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " skip " << int{c.skip});
    // Filtering works in place, so the picture is drawn afresh for each case; otherwise the steps
    // smoothed by one case would be the input of the next.
    for (int r = 0; r < 32; ++r)
      for (int col = 0; col < 32; ++col)
        fb_->y_buffer[r * fb_->y_stride + col] = col < 4 ? 90 : col < 16 ? 100 : col < 20 ? 110 : 120;
    for (int i = 0; i < 4; ++i) {
      vp8_mode_info* mi = cm_->mi + (i / 2) * cm_->mode_info_stride + i % 2;
      mi->mode = c.mode;
      mi->ref_frame = c.mode >= VP8_ZEROMV ? VP8_LAST_FRAME : VP8_INTRA_FRAME;
      mi->mb_skip_coeff = c.skip;
    }
    cm_->filter_level = 10;
    vp8_loop_filter_frame(cm_.get(), x_.get(), 1);
    // The edge at column 16 changes at most columns 13 to 18. Columns 3 and 20 lie outside that
    // reach, so a change there can only come from the inner edges at columns 4 and 20.
    for (int r : {0, 9, 31}) {
      EXPECT_NE(Y(r, 15), 100) << r;  // the left edge, always
      EXPECT_NE(Y(r, 16), 110) << r;
      EXPECT_EQ(Y(r, 3) != 90, c.inner) << r;
      EXPECT_EQ(Y(r, 20) != 120, c.inner) << r;
    }
  }
}

TEST_F(Vp8LoopFilterFrameTest, SimpleFilterAndLumaOnly) {
  cm_->filter_type = 1;
  cm_->filter_level = 10;
  vp8_loop_filter_frame(cm_.get(), x_.get(), 0);
  // Simple filter, outer taps always: a = -10 + 30, F1 = 3, F2 = 2 on p0
  // and q0 only.
  EXPECT_EQ(Y(7, 15), 102);
  EXPECT_EQ(Y(7, 16), 107);
  EXPECT_EQ(Y(7, 14), 100);
  cm_->filter_type = 0;
  uint8_t u_before = fb_->u_buffer[3 * fb_->uv_stride + 7];
  // Puts a step of 10 on the chroma macroblock edge, between columns 7 and 8. A pass that touched
  // chroma at this level would smooth it, so an unchanged column 7 shows that only luma was
  // filtered.
  fb_->u_buffer[3 * fb_->uv_stride + 8] = static_cast<uint8_t>(u_before + 10);
  vp8_loop_filter_frame_luma(cm_.get(), x_.get(), 10);
  EXPECT_EQ(fb_->u_buffer[3 * fb_->uv_stride + 7], u_before);
}

// Checks the rows around the band as well as the band itself. Column 15 of row 31 stays 100
// although the band's top edge reaches up into that row: the left macroblock's top edge is
// filtered before the step to its right is smoothed, so it sees 100 on both sides.
TEST_F(Vp8LoopFilterFrameTest, BandFiltersItsRowsWithoutDeltas) {
  // A 32×64 frame: the band is macroblock row 64 / 32 = 2, one row long.
  ASSERT_EQ(vp8_common_alloc_frame_buffers(cm_.get(), 32, 64), 0);
  cm_->frame_to_show = &cm_->frame_buffers[cm_->new_fb_index];
  fb_ = cm_->frame_to_show;
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 32; ++c) fb_->y_buffer[r * fb_->y_stride + c] = c < 16 ? 100 : 110;
  for (int i = 0; i < 8; ++i) {
    vp8_mode_info* mi = cm_->mi + (i / 2) * cm_->mode_info_stride + i % 2;
    mi->mode = VP8_DC_PRED;
    mi->mb_skip_coeff = 1;
  }
  // Deltas that would turn the filter off do not apply to the band.
  x_->mode_ref_lf_delta_enabled = 1;
  x_->ref_lf_deltas[VP8_INTRA_FRAME] = -63;
  vp8_loop_filter_frame_band(cm_.get(), x_.get(), 10);
  EXPECT_EQ(Y(40, 15), 104);
  EXPECT_EQ(Y(40, 16), 106);
  EXPECT_EQ(Y(31, 15), 100);
  EXPECT_EQ(Y(48, 16), 110);
  // The same deltas do count in the luma pass: 10 - 63 clamps to level 0, so the step in row 5,
  // outside the band, is still unfiltered.
  vp8_loop_filter_frame_luma(cm_.get(), x_.get(), 10);
  EXPECT_EQ(Y(5, 15), 100);
}

// A frame one macroblock row high: the band is row 0, whose top edge is the
// frame's own and, as in the decoder's filter, is left alone: the search
// measures only the edges the decoder filters.
TEST_F(Vp8LoopFilterFrameTest, BandOfAOneRowFrameLeavesTheFramesTopEdge) {
  ASSERT_EQ(vp8_common_alloc_frame_buffers(cm_.get(), 32, 16), 0);
  cm_->frame_to_show = &cm_->frame_buffers[cm_->new_fb_index];
  fb_ = cm_->frame_to_show;
  // Starts at row -4 because the filter looks at four pixels on each side of an edge. The step of
  // 10 at row 0 would pass the limits of level 10, so unchanged pixels mean the edge was skipped
  // and not merely judged too strong.
  for (int r = -4; r < 16; ++r)
    for (int c = 0; c < 32; ++c) fb_->y_buffer[r * fb_->y_stride + c] = r < 0 ? 110 : 100;
  for (int i = 0; i < 2; ++i) {
    cm_->mi[i].mode = VP8_DC_PRED;
    cm_->mi[i].mb_skip_coeff = 1;
  }
  vp8_loop_filter_frame_band(cm_.get(), x_.get(), 10);
  for (int c = 0; c < 32; ++c) {
    EXPECT_EQ(Y(0, c), 100) << c;
    EXPECT_EQ(Y(-1, c), 110) << c;
  }
}

}  // namespace

namespace {

// The loop filters' slots hold the plain kernels while one lives.
class PlainLoopFilters {
 public:
  PlainLoopFilters()
      : saved_(vp8_loop_filter_mb_vertical, vp8_loop_filter_block_vertical,
               vp8_loop_filter_mb_block_vertical, vp8_loop_filter_mb_horizontal,
               vp8_loop_filter_block_horizontal, vp8_loop_filter_mb_edges,
               vp8_loop_filter_simple_mb_vertical, vp8_loop_filter_simple_block_vertical,
               vp8_loop_filter_simple_mb_horizontal, vp8_loop_filter_simple_block_horizontal) {
    vp8_loop_filter_mb_vertical = vp8_loop_filter_mb_vertical_plain;
    vp8_loop_filter_block_vertical = vp8_loop_filter_block_vertical_plain;
    vp8_loop_filter_mb_block_vertical = vp8_loop_filter_mb_block_vertical_plain;
    vp8_loop_filter_mb_horizontal = vp8_loop_filter_mb_horizontal_plain;
    vp8_loop_filter_block_horizontal = vp8_loop_filter_block_horizontal_plain;
    vp8_loop_filter_mb_edges = vp8_loop_filter_mb_edges_plain;
    vp8_loop_filter_simple_mb_vertical = vp8_loop_filter_simple_mb_vertical_plain;
    vp8_loop_filter_simple_block_vertical = vp8_loop_filter_simple_block_vertical_plain;
    vp8_loop_filter_simple_mb_horizontal = vp8_loop_filter_simple_mb_horizontal_plain;
    vp8_loop_filter_simple_block_horizontal = vp8_loop_filter_simple_block_horizontal_plain;
  }
  ~PlainLoopFilters() {
    std::tie(vp8_loop_filter_mb_vertical, vp8_loop_filter_block_vertical,
             vp8_loop_filter_mb_block_vertical, vp8_loop_filter_mb_horizontal,
             vp8_loop_filter_block_horizontal, vp8_loop_filter_mb_edges,
             vp8_loop_filter_simple_mb_vertical, vp8_loop_filter_simple_block_vertical,
             vp8_loop_filter_simple_mb_horizontal, vp8_loop_filter_simple_block_horizontal) =
        saved_;
  }
  // A copy would restore the slots when it was destroyed, while the first object was still meant
  // to hold the plain kernels.
  PlainLoopFilters(const PlainLoopFilters&) = delete;
  PlainLoopFilters& operator=(const PlainLoopFilters&) = delete;

 private:
  std::tuple<vp8_loop_filter_fn, vp8_loop_filter_fn, vp8_loop_filter_fn, vp8_loop_filter_fn,
             vp8_loop_filter_fn, vp8_loop_filter_mb_edges_fn, vp8_loop_filter_simple_fn, vp8_loop_filter_simple_fn,
             vp8_loop_filter_simple_fn, vp8_loop_filter_simple_fn>
      saved_;
};

// Whole frames filtered by the installed kernels and by the plain ones:
// sizes that end inside their last macroblocks, one macroblock wide or
// high (no left or no top edges inside), every level with every sharpness,
// key and inter frames, the normal and the simple filter, the luma-only
// and band passes, and macroblocks of each kind (inner edges skipped or
// not) at levels of their own from segments and reference and mode deltas,
// some of them 0.
TEST_F(Vp8CommonTest, InstalledLoopFiltersFilterWholeFramesAsThePlainOnes) {
  struct Size {
    int width, height;
  };
  static const uint8_t kModes[] = {VP8_DC_PRED, VP8_TM_PRED, VP8_B_PRED,
                                   VP8_ZEROMV,  VP8_NEWMV,   VP8_SPLITMV};
  // The fixed seed makes each run draw the same pictures and settings, so a failure can be
  // repeated from its trace message.
  std::mt19937 rng(21);
  auto x = std::make_unique<vp8_mb_context>();
  int changed = 0, runs = 0;
  for (const Size size : {Size{16, 16}, Size{17, 9}, Size{9, 40}, Size{40, 56}, Size{328, 232}}) {
    ASSERT_EQ(vp8_common_alloc_frame_buffers(cm_.get(), size.width, size.height), 0);
    cm_->frame_to_show = &cm_->frame_buffers[cm_->new_fb_index];
    vp8_loop_filter_init(cm_.get());
    vp8_frame_buffer* fb = cm_->frame_to_show;
    const bool large = cm_->mb_rows * cm_->mb_cols > 50;
    for (int level = 0; level <= kVp8MaxLoopFilter; ++level) {
      // Small frames run the eight sharpness values at each level. The large one, 21 by 15
      // macroblocks, starts at level % 8 and steps by 8, so it runs once per level and meets each
      // sharpness over any eight levels.
      for (int sharpness = large ? level % 8 : 0; sharpness < 8; sharpness += large ? 8 : 1) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " level " << level
                                        << " sharpness " << sharpness);
        // Steps of up to 80 between 4×4 blocks, a quarter of them flat,
        // with a little noise.
        std::vector<int> steps(fb->frame_size / 16 + 1);
        for (int& step : steps) step = rng() % 4 == 0 ? 0 : static_cast<int>(rng() % 81) - 40;
        const size_t stride = static_cast<size_t>(fb->y_stride);
        for (size_t i = 0; i < fb->frame_size; ++i) {
          // Maps a byte to its 4x4 block, with the allocation seen as rows of the luma stride.
          // With a stride of 96, byte 500 is row 5, column 20, so its block is 1 * 24 + 5 = 29.
          const size_t block = i / stride / 4 * (stride / 4) + i % stride / 4;
          const int step = steps[block % steps.size()];
          // The sum stays between 128 - 43 = 85 and 128 + 43 = 171, so the cast never wraps and
          // makes no steps larger than intended.
          fb->buffer_alloc[i] = static_cast<uint8_t>(128 + step + static_cast<int>(rng() % 7) - 3);
        }
        for (int r = 0; r < cm_->mb_rows; ++r) {
          for (int c = 0; c < cm_->mb_cols; ++c) {
            vp8_mode_info* mi = cm_->mi + r * cm_->mode_info_stride + c;
            mi->mode = kModes[rng() % std::size(kModes)];
            mi->ref_frame = mi->mode >= VP8_ZEROMV ? static_cast<uint8_t>(1 + rng() % 3) : 0;
            mi->mb_skip_coeff = static_cast<uint8_t>(rng() % 3 != 0);
            mi->segment_id = static_cast<uint8_t>(rng() % 4);
          }
        }
        // Every second run with levels per macroblock.
        const bool per_mb = level % 2 == 1;
        x->segmentation_enabled = per_mb;
        x->mb_segment_abs_delta = 0;
        x->mode_ref_lf_delta_enabled = per_mb;
        for (int i = 0; i < 4; ++i) {
          x->segment_feature_data[VP8_MB_LVL_ALT_LF][i] = static_cast<int8_t>(rng() % 41) - 20;
          x->ref_lf_deltas[i] = static_cast<int8_t>(rng() % 31) - 15;
          x->mode_lf_deltas[i] = static_cast<int8_t>(rng() % 31) - 15;
        }
        // Takes one segment down to level 0 whatever the frame level, before the reference and
        // mode deltas are added, so filtered and unfiltered macroblocks can stand side by side.
        x->segment_feature_data[VP8_MB_LVL_ALT_LF][rng() % 4] = -63;
        cm_->sharpness_level = sharpness;
        cm_->filter_level = level;
        // The filter type follows level % 4 and the pass level % 3. The two remainders go through
        // their twelve pairs every twelve levels, so each pass runs under both filter types.
        cm_->filter_type = level % 4 == 3 ? 1 : 0;
        const int frame_type = (level / 2) % 2;
        const int pass = level % 3;
        const std::vector<uint8_t> before(fb->buffer_alloc, fb->buffer_alloc + fb->frame_size);
        std::vector<uint8_t> want;
        // The plain kernels go first and leave the expected picture in want. The guard is
        // destroyed at the end of that iteration, which puts the installed kernels back for the
        // second one. Both start from the same saved bytes.
        for (bool plain : {true, false}) {
          std::copy(before.begin(), before.end(), fb->buffer_alloc);
          std::unique_ptr<PlainLoopFilters> kernels;
          if (plain) kernels = std::make_unique<PlainLoopFilters>();
          // The luma and band passes have no frame-type parameter, so the type is also stored in
          // the common state.
          cm_->frame_type = frame_type;
          if (pass == 0) {
            vp8_loop_filter_frame(cm_.get(), x.get(), frame_type);
          } else if (pass == 1) {
            vp8_loop_filter_frame_luma(cm_.get(), x.get(), level);
          } else {
            vp8_loop_filter_frame_band(cm_.get(), x.get(), level);
          }
          if (plain) {
            want.assign(fb->buffer_alloc, fb->buffer_alloc + fb->frame_size);
          }
        }
        // Compares the whole allocation, so a kernel that writes into the borders or the chroma
        // planes where the plain one does not is caught as well.
        ASSERT_EQ(0, memcmp(want.data(), fb->buffer_alloc, want.size()))
            << "pass " << pass << " filter type " << cm_->filter_type << " frame type "
            << frame_type;
        changed += memcmp(before.data(), want.data(), want.size()) != 0;
        ++runs;
      }
    }
  }
  // Most runs change the picture: the levels are not all 0.
  EXPECT_GT(changed, runs * 3 / 4);
}

}  // namespace
