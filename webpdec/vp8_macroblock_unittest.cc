// Per-macroblock parsing: segment ids, skip flags, modes (every sub-block mode
// under every above and left context, the renumbering of the shared tables)
// and dequantised levels of writer frames equal their plans.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vpk/core/vp8_tables.h"
#include "webpdec/testing/decoder_helpers.h"
#include "webpdec/testing/lossy_frame_writer.h"
#include "webpdec/vp8_decoder.h"

namespace webpdec {
namespace {

using testing::DecoderFree;

// This decoder's numbers of the shared tables' modes.
constexpr int kSubMode[10] = {0, 1, 2, 3, 6, 4, 5, 7, 8, 9};
// Indexed by the shared order DC V H TM, for the 16x16 and chroma modes alike: V is 1 there and 2
// here.
constexpr int kBlockMode[4] = {0, 2, 3, 1};

// The parse state the frame pipeline would lay out.
struct ParseMemory {
  // Entry 0 is the left neighbour, entry 1 + x the one above column x.
  std::vector<VP8MacroblockContext> info;
  // Sub-block modes along the bottom edge of the row above, four per macroblock.
  std::vector<uint8_t> intra;
  // 24 blocks of 16: 16 luma, then 4 for each chroma plane.
  std::vector<int16_t> coeffs = std::vector<int16_t>(384);
  // Needs mb_w, so it must run after VP8GetHeaders. The decoder only borrows these vectors, so
  // they must stay alive and keep their size while macroblocks are parsed.
  void Attach(VP8DecoderState* dec) {
    info.assign(dec->mb_w + 1, VP8MacroblockContext{});
    intra.assign(4 * dec->mb_w, 0);
    dec->mb_info = info.data();
    dec->intra_t = intra.data();
    dec->coeffs = coeffs.data();
  }
};

TEST(WebpVp8MacroblockTest, ParsedMacroblocksEqualThePlan) {
  testing::LossyFrameSpec spec;
  spec.width = 160;
  spec.height = 150;
  spec.segmentation = true;
  const int q[4] = {0, 20, 40, 60};
  memcpy(spec.segment_quant, q, sizeof(q));
  spec.tree_probs[0] = 90;
  spec.tree_probs[1] = 140;
  spec.tree_probs[2] = 200;
  spec.i4x4_percent = 70;
  spec.max_level = 100;  // dequantised levels stay within 16 bits
  spec.partitions_log2 = 1;
  const auto plan = testing::PlanLossyFrame(spec);
  const std::vector<uint8_t> frame = vp8_build_frame(testing::LossyFrame(plan)).bytes;

  std::unique_ptr<VP8DecoderState, DecoderFree> dec(VP8New());
  VP8Io io;
  VP8InitIo(&io, 3);
  io.data = frame.data();
  io.data_size = frame.size();
  ASSERT_EQ(VP8GetHeaders(dec.get(), &io), 1);
  ParseMemory memory;
  memory.Attach(dec.get());
  bool seen[10][10] = {};
  // Kept in the shared tables' numbering, unlike the decoder's own intra_t, so the contexts are
  // tracked independently of its renumbering.
  std::vector<int> above(4 * plan->mb_w, 0);
  for (int y = 0; y < plan->mb_h; ++y) {
    // Token partitions take the rows in turn; the count is a power of two, so the mask gives y
    // modulo the count.
    VP8BoolReader* tokens = &dec->partitions[y & (dec->num_partitions - 1)];
    VP8MacroblockContext* left = &dec->mb_info[0];
    // The left contexts start afresh on each row, while the above contexts carry over from the
    // previous one.
    memset(left, 0, sizeof(*left));
    memset(dec->intra_l, 0, sizeof(dec->intra_l));
    int left_modes[4] = {0, 0, 0, 0};
    for (int x = 0; x < plan->mb_w; ++x) {
      dec->mb_x = x;
      ASSERT_EQ(VP8DecodeMacroblock(dec.get(), tokens), 1) << x << "," << y;
      const testing::LossyMacroblock& mb = plan->mbs[y * plan->mb_w + x];
      EXPECT_EQ(dec->segment, mb.segment);
      EXPECT_EQ(dec->mb_info[1 + x].skip, mb.skip);
      const bool i4x4 = mb.y_mode == VP8_B_PRED;
      ASSERT_EQ(dec->is_i4x4, i4x4);
      EXPECT_EQ(dec->uvmode, kBlockMode[mb.uv_mode]);
      int* top = &above[4 * x];
      if (i4x4) {
        for (int b = 0; b < 16; ++b) {
          // Marked before the update below, while both entries still hold the neighbours' modes.
          seen[top[b & 3]][left_modes[b >> 2]] = true;
          ASSERT_EQ(dec->imodes[b], kSubMode[mb.b_modes[b]]) << "block " << b;
          top[b & 3] = left_modes[b >> 2] = mb.b_modes[b];
        }
      } else {
        EXPECT_EQ(dec->imodes[0], kBlockMode[mb.y_mode]);
        // A 16x16 macroblock has no sub-block modes, so its neighbours see the mode its type
        // implies.
        for (int i = 0; i < 4; ++i) top[i] = left_modes[i] = vp8_implied_bmode[mb.y_mode];
      }
      if (mb.skip) {
        EXPECT_EQ(dec->nz_any, 0u);
        // A skipped macroblock leaves dec->coeffs untouched, so there is nothing to compare.
        continue;
      }
      const VP8QuantMatrix& m = dec->dqm[mb.segment];
      for (int b = 0; b < 24; ++b) {
        const int32_t* dq = b < 16 ? m.y1 : m.uv;
        // In a 16x16 macroblock, luma position 0 comes from the inverse transform of the separate
        // DC block and is not a plain dequantised level.
        for (int n = (b < 16 && !i4x4) ? 1 : 0; n < 16; ++n) {
          // The plan is in scan order and the decoder's output in raster order; factor 0 is for DC
          // and factor 1 for AC.
          ASSERT_EQ(dec->coeffs[16 * b + vp8_zigzag[n]], mb.coeffs[b][n] * dq[n > 0 ? 1 : 0])
              << "block " << b << " position " << n;
        }
      }
    }
  }
  // All 100 pairs must have occurred, or the frame did not exercise every mode context.
  for (int a = 0; a < 10; ++a) {
    for (int l = 0; l < 10; ++l) EXPECT_TRUE(seen[a][l]) << a << " above " << l << " left";
  }
}

}  // namespace
}  // namespace webpdec
