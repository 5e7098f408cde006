// Whole key frames for tests and benchmarks: random segments, skip flags,
// 16x16 and 4x4 modes and coefficient levels from a seed, written through the
// VP8 core's stream builder so that the same bytes also decode there.

#ifndef WEBPDEC_TESTING_LOSSY_FRAME_WRITER_H_
#define WEBPDEC_TESTING_LOSSY_FRAME_WRITER_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "vpk/core/vp8_bool_encoder.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/testing/vp8_stream_builder.h"

namespace webpdec::testing {

// Turns a seed and a set of knobs into a complete VP8 key frame. PlanLossyFrame draws each
// macroblock's choices up front; LossyFrame copies the header settings and hands the stream
// builder two callbacks, one writing the modes and one writing the tokens of a given partition;
// LossyFrameBytes chains the two and returns the bytes. Both callbacks read the same plan, so
// modes and coefficients agree, and a test that keeps the plan can compare it with what a decoder
// reads.
struct LossyFrameSpec {
  int width = 16, height = 16;
  uint32_t seed = 1;
  bool segmentation = false, absolute = false;
  int segment_quant[4] = {0, 0, 0, 0}, segment_lf[4] = {0, 0, 0, 0};
  int tree_probs[3] = {128, 128, 128};
  bool simple = false;
  int level = 0, sharpness = 0;
  bool lf_delta = false;
  int ref_delta[4] = {0, 0, 0, 0}, mode_delta[4] = {0, 0, 0, 0};
  int partitions_log2 = 0;
  int base_q = 40;
  int q_deltas[5] = {0, 0, 0, 0, 0};
  bool use_skip = true;
  int skip_percent = 20;
  int i4x4_percent = 40;
  int max_level = 40;        // largest coefficient magnitude
  int density_percent = 30;  // of coefficient positions that are non-zero
  int fixed_y_mode = -1;     // every macroblock's 16x16 mode, when set
  int fixed_uv_mode = -1;
};

// Per macroblock, in the core's mode numbers.
struct LossyMacroblock {
  int segment = 0;
  bool skip = false;
  int y_mode = 0;  // VP8_DC_PRED .. VP8_B_PRED
  int b_modes[16] = {};
  int uv_mode = 0;
  // Blocks 0 to 15 are luma in raster order, 16 to 19 and 20 to 23 the two chroma planes.
  int16_t coeffs[25][16] = {};  // by scan position; 24 is the second-order block
};

struct LossyFramePlan {
  LossyFrameSpec spec;
  int mb_w = 1, mb_h = 1;
  std::vector<LossyMacroblock> mbs;
};

inline std::shared_ptr<LossyFramePlan> PlanLossyFrame(const LossyFrameSpec& spec) {
  auto plan = std::make_shared<LossyFramePlan>();
  plan->spec = spec;
  // Partial macroblocks count as whole ones: a width of 17 gives (17 + 15) / 16 = 2 columns.
  plan->mb_w = (spec.width + 15) / 16;
  plan->mb_h = (spec.height + 15) / 16;
  plan->mbs.resize(static_cast<size_t>(plan->mb_w) * plan->mb_h);
  // The standard fixes this generator's output, and plain remainders of it, unlike the library
  // distributions, give the same plan for a seed on every platform.
  std::mt19937 rng(spec.seed);
  auto percent = [&](int p) { return static_cast<int>(rng() % 100) < p; };
  auto level = [&]() {
    // Mostly small values, now and then one of the long categories.
    const int top = rng() % 8 == 0 ? spec.max_level : (spec.max_level < 4 ? spec.max_level : 4);
    // Adding 1 keeps zero out, so density alone decides which positions are non-zero. max_level
    // must be at least 1, or this is a remainder by zero.
    const int v = 1 + static_cast<int>(rng() % static_cast<uint32_t>(top));
    return static_cast<int16_t>(rng() & 1 ? -v : v);
  };
  for (LossyMacroblock& mb : plan->mbs) {
    mb.segment = spec.segmentation ? static_cast<int>(rng() % 4) : 0;
    mb.skip = spec.use_skip && percent(spec.skip_percent);
    mb.y_mode = percent(spec.i4x4_percent) ? VP8_B_PRED : static_cast<int>(rng() % 4);
    for (int& m : mb.b_modes) m = static_cast<int>(rng() % 10);
    mb.uv_mode = static_cast<int>(rng() % 4);
    // Fixed modes replace values already drawn, so setting them does not shift the random sequence
    // up to this point.
    if (spec.fixed_y_mode >= 0) mb.y_mode = spec.fixed_y_mode;
    if (spec.fixed_uv_mode >= 0) mb.uv_mode = spec.fixed_uv_mode;
    if (mb.skip) continue;
    const bool has_y2 = mb.y_mode != VP8_B_PRED;
    for (int b = 0; b < 25; ++b) {
      if (b == 24 && !has_y2) continue;
      const bool empty_block = percent(30);
      // With a second-order block the luma DC values travel in block 24, so position 0 of the luma
      // blocks must stay zero.
      for (int i = (b < 16 && has_y2) ? 1 : 0; i < 16; ++i) {
        if (!empty_block && percent(spec.density_percent)) mb.coeffs[b][i] = level();
      }
    }
  }
  return plan;
}

// Both callbacks capture the shared pointer, so the returned frame stays usable after the caller
// drops the plan.
inline vp8_test_frame LossyFrame(std::shared_ptr<LossyFramePlan> plan) {
  const LossyFrameSpec& s = plan->spec;
  vp8_test_frame f;
  f.width = s.width;
  f.height = s.height;
  f.segmentation = s.segmentation;
  f.update_map = s.segmentation;
  f.update_data = s.segmentation;
  f.abs_delta = s.absolute;
  for (int i = 0; i < 4; ++i) {
    f.segment_quant[i] = s.segment_quant[i];
    f.segment_lf[i] = s.segment_lf[i];
  }
  for (int i = 0; i < 3; ++i) f.tree_probs[i] = s.tree_probs[i];
  f.filter_type = s.simple ? 1 : 0;
  f.filter_level = s.level;
  f.sharpness = s.sharpness;
  f.delta_enabled = s.lf_delta;
  f.delta_update = s.lf_delta;
  for (int i = 0; i < 4; ++i) {
    f.ref_deltas[i] = s.ref_delta[i];
    f.mode_deltas[i] = s.mode_delta[i];
  }
  f.partition_code = s.partitions_log2;
  f.base_q = s.base_q;
  for (int i = 0; i < 5; ++i) f.q_deltas[i] = s.q_deltas[i];
  f.modes = [plan](vp8_bool_encoder* w) {
    const LossyFrameSpec& spec = plan->spec;
    vp8_write_bool(w, spec.use_skip, 128);
    // This 8-bit value is the probability the decoder will use for the skip flags, so it must
    // equal the 100 passed with each flag below.
    if (spec.use_skip) vp8_write_literal(w, 100, 8);
    // One mode per 4-pixel column, carried from row to row. Neighbours outside the frame count as
    // VP8_B_DC_PRED.
    std::vector<int> above(4 * plan->mb_w, VP8_B_DC_PRED);
    for (int y = 0; y < plan->mb_h; ++y) {
      int left[4] = {VP8_B_DC_PRED, VP8_B_DC_PRED, VP8_B_DC_PRED, VP8_B_DC_PRED};
      for (int x = 0; x < plan->mb_w; ++x) {
        const LossyMacroblock& mb = plan->mbs[y * plan->mb_w + x];
        uint8_t probs[3];
        for (int i = 0; i < 3; ++i) probs[i] = static_cast<uint8_t>(spec.tree_probs[i]);
        if (spec.segmentation) vp8_write_tree(w, vp8_segment_tree, probs, mb.segment);
        if (spec.use_skip) vp8_write_bool(w, mb.skip, 100);
        vp8_write_tree(w, vp8_kf_ymode_tree, vp8_kf_ymode_probs, mb.y_mode);
        int* top = &above[4 * x];
        if (mb.y_mode == VP8_B_PRED) {
          for (int b = 0; b < 16; ++b) {
            const int m = mb.b_modes[b];
            vp8_write_tree(w, vp8_bmode_tree, vp8_kf_bmode_probs[top[b & 3]][left[b >> 2]], m);
            // Updating in place gives later blocks their contexts: block 5 finds block 1's mode in
            // top[1] and block 4's in left[1].
            top[b & 3] = left[b >> 2] = m;
          }
        } else {
          // No 4x4 modes are coded here, but 4x4 neighbours to the right and below still need a
          // context, so the implied mode fills both edges.
          const int implied = vp8_implied_bmode[mb.y_mode];
          for (int i = 0; i < 4; ++i) top[i] = left[i] = implied;
        }
        vp8_write_tree(w, vp8_uv_mode_tree, vp8_kf_uv_mode_probs, mb.uv_mode);
      }
    }
  };
  // Runs over all macroblocks for each partition but writes only the rows that belong to it; with
  // four partitions, index 1 writes rows 1, 5, 9 and so on. The other rows still matter, as the
  // row above a written one supplies its contexts.
  f.tokens = [plan](vp8_bool_encoder* w, int index) {
    const int count = 1 << plan->spec.partitions_log2;
    // Contexts: above per 4 luma columns, 2 + 2 chroma and one second-order
    // flag a macroblock column; left likewise for the row.
    std::vector<uint8_t> above(9 * plan->mb_w, 0);
    for (int y = 0; y < plan->mb_h; ++y) {
      uint8_t left[9] = {};
      for (int x = 0; x < plan->mb_w; ++x) {
        const LossyMacroblock& mb = plan->mbs[y * plan->mb_w + x];
        uint8_t* a = &above[9 * x];
        const bool has_y2 = mb.y_mode != VP8_B_PRED;
        if (mb.skip) {
          memset(a, 0, 8);
          memset(left, 0, 8);
          // A skipped 4x4 macroblock has no second-order block, so it leaves that flag as the last
          // macroblock that had one set it.
          if (has_y2) a[8] = left[8] = 0;
          continue;
        }
        const bool write = y % count == index;
        auto block = [&](int type, int first, uint8_t* ta, uint8_t* tl, const int16_t* c) {
          if (write) {
            *ta = *tl = static_cast<uint8_t>(
                vp8_write_block_tokens(w, vp8_default_coef_probs[type], first, *ta + *tl, c));
          } else {
            // Nothing is written for another partition's row, but the flags must still say whether
            // the block has a non-zero coefficient from first on.
            bool any = false;
            for (int i = first; i < 16; ++i) any = any || c[i] != 0;
            *ta = *tl = any;
          }
        };
        // Types pick the probability set: 3 is luma with its DC, 0 luma without it, 1 second-order
        // and 2 chroma.
        int first = 0, type = 3;
        if (has_y2) {
          block(1, 0, &a[8], &left[8], mb.coeffs[24]);
          first = 1;
          type = 0;
        }
        for (int b = 0; b < 16; ++b) block(type, first, &a[b & 3], &left[b >> 2], mb.coeffs[b]);
        for (int b = 0; b < 8; ++b) {
          const int plane = b >> 2, j = b & 3;
          // For b = 6 the plane is 1 and j is 2, so coeffs[22] uses a[6] and left[7].
          block(2, 0, &a[4 + 2 * plane + (j & 1)], &left[4 + 2 * plane + (j >> 1)],
                mb.coeffs[16 + b]);
        }
      }
    }
  };
  return f;
}

inline std::vector<uint8_t> LossyFrameBytes(const LossyFrameSpec& spec) {
  return vp8_build_frame(LossyFrame(PlanLossyFrame(spec))).bytes;
}

}  // namespace webpdec::testing

#endif  // WEBPDEC_TESTING_LOSSY_FRAME_WRITER_H_
