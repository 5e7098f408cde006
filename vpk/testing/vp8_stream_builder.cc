/*
 * Builds VP8 frames symbol by symbol for tests, and draws synthetic I420 pictures. vp8_build_frame
 * is the centre of the stream half: it writes the header partition, lets the frame's callbacks
 * append modes and tokens, and joins the partitions behind the frame tag and size table. The mixed
 * stream first plans all modes and coefficients of a frame, then writes both callbacks from that
 * one plan so that their contexts agree. Symbols must be written in exactly the order and with the
 * probabilities a decoder reads them, since a boolean-coded stream has no markers to resynchronise
 * on.
 */
#include "vpk/testing/vp8_stream_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include <utility>

#include "vpk/core/vp8_tables.h"

namespace {

constexpr size_t kBuilderSpace = 1 << 22;

// Room for one partition, left unset: the encoder writes every byte it hands
// back, and zeroing megabytes for each partition of each frame would cost
// more than building the frames.
std::unique_ptr<uint8_t[]> NewBuilderSpace() {
  return std::make_unique_for_overwrite<uint8_t[]>(kBuilderSpace);
}

// Magnitude first, then sign: -5 in 4 bits is 0101 followed by 1. The magnitude must fit in the
// given bits.
void WriteSigned(vp8_bool_encoder* w, int value, int bits) {
  vp8_write_literal(w, value < 0 ? -value : value, bits);
  vp8_write_bool(w, value < 0, 128);
}

// A presence bit, then the signed value when it is not 0.
void WriteOptional(vp8_bool_encoder* w, int value, int bits) {
  vp8_write_bool(w, value != 0, 128);
  if (value != 0) {
    WriteSigned(w, value, bits);
  }
}

std::vector<uint8_t> Finish(vp8_bool_encoder* w, const uint8_t* space) {
  // Stopping flushes the coder, so the position is final only after this call.
  vp8_bool_encoder_stop(w);
  return std::vector<uint8_t>(space, space + w->position);
}

// Writes the frame header in bitstream order, where each flag decides whether the fields after it
// exist. Fields behind a false flag are left out entirely, even when the frame description has
// values for them.
std::vector<uint8_t> WriteFirstPartition(const vp8_test_frame& f) {
  const std::unique_ptr<uint8_t[]> space = NewBuilderSpace();
  vp8_bool_encoder w;
  vp8_bool_encoder_start(&w, space.get(), space.get() + kBuilderSpace);
  if (f.key_frame) {
    vp8_write_bool(&w, f.color_space, 128);
    vp8_write_bool(&w, f.clamp_type, 128);
  }
  vp8_write_bool(&w, f.segmentation, 128);
  if (f.segmentation) {
    vp8_write_bool(&w, f.update_map, 128);
    vp8_write_bool(&w, f.update_data, 128);
    if (f.update_data) {
      vp8_write_bool(&w, f.abs_delta, 128);
      for (int value : f.segment_quant) WriteOptional(&w, value, 7);
      for (int value : f.segment_lf) WriteOptional(&w, value, 6);
    }
    if (f.update_map) {
      for (int p : f.tree_probs) {
        // 255 stands for a probability that is not sent, which is also what a decoder assumes for
        // an absent one.
        vp8_write_bool(&w, p != 255, 128);
        if (p != 255) vp8_write_literal(&w, p, 8);
      }
    }
  }
  vp8_write_bool(&w, f.filter_type, 128);
  vp8_write_literal(&w, f.filter_level, 6);
  vp8_write_literal(&w, f.sharpness, 3);
  vp8_write_bool(&w, f.delta_enabled, 128);
  if (f.delta_enabled) {
    vp8_write_bool(&w, f.delta_update, 128);
    if (f.delta_update) {
      for (int value : f.ref_deltas) WriteOptional(&w, value, 6);
      for (int value : f.mode_deltas) WriteOptional(&w, value, 6);
    }
  }
  vp8_write_literal(&w, f.partition_code, 2);
  vp8_write_literal(&w, f.base_q, 7);
  for (int value : f.q_deltas) WriteOptional(&w, value, 4);
  // Key frames carry none of these fields because they replace every reference.
  if (!f.key_frame) {
    vp8_write_bool(&w, f.refresh_golden, 128);
    vp8_write_bool(&w, f.refresh_alt, 128);
    // A copy source is coded only for a buffer that this frame does not refresh.
    if (!f.refresh_golden) vp8_write_literal(&w, f.copy_to_golden, 2);
    if (!f.refresh_alt) vp8_write_literal(&w, f.copy_to_alt, 2);
    vp8_write_bool(&w, f.sign_bias_golden, 128);
    vp8_write_bool(&w, f.sign_bias_alt, 128);
  }
  vp8_write_bool(&w, f.refresh_entropy, 128);
  if (!f.key_frame) {
    vp8_write_bool(&w, f.refresh_last, 128);
  }
  for (int i = 0; i < kVp8BlockTypes; ++i) {
    for (int j = 0; j < kVp8CoefBands; ++j) {
      for (int k = 0; k < kVp8PrevCoefContexts; ++k) {
        for (int l = 0; l < kVp8EntropyNodes; ++l) {
          int value = -1;
          // Every coefficient probability needs its update flag, sent or not. When several entries
          // name the same position, the last one wins.
          for (const vp8_test_coef_update& u : f.coef_updates) {
            if (u.i == i && u.j == j && u.k == k && u.l == l) value = u.value;
          }
          vp8_write_bool(&w, value >= 0, vp8_coef_update_probs[i][j][k][l]);
          if (value >= 0) vp8_write_literal(&w, value, 8);
        }
      }
    }
  }
  // The mode data continues in the same boolean coder, so the callback has to run before Finish.
  // It begins with the skip flag setting.
  if (f.modes) {
    f.modes(&w);
  }
  return Finish(&w, space.get());
}

// The bits leading from |node| to the leaf |value|; false when not below.
bool TreePath(const int8_t* tree, int node, int value, std::vector<std::pair<int, int>>* path) {
  // Searches depth first. A positive tree entry is the index of the next pair of branches; zero or
  // a negative entry is a negated leaf, so leaf 0 is stored as 0. Each pair shares one
  // probability, hence node >> 1. A failed branch is popped, leaving the path as it was.
  for (int bit = 0; bit < 2; ++bit) {
    const int next = tree[node + bit];
    path->push_back({node >> 1, bit});
    if (next <= 0 ? -next == value : TreePath(tree, next, value, path)) {
      return true;
    }
    path->pop_back();
  }
  return false;
}

// Writes a magnitude of at least 1. The caller has already coded the end-of-block and zero
// decisions with p[0] and p[1], and writes the sign afterwards.
void WriteTokenValue(vp8_bool_encoder* w, const uint8_t* p, int v) {
  // Extra bits of the six value categories, which start at 5, 7, 11, 19, 35 and 67.
  static const int kBits[6] = {1, 2, 3, 4, 5, 11};
  auto extra = [&](int cat, int value) {
    // The highest bit goes first, paired with the category's first probability.
    for (int i = kBits[cat] - 1; i >= 0; --i) {
      vp8_write_bool(w, (value >> i) & 1, vp8_cat_extra_probs[cat][kBits[cat] - 1 - i]);
    }
  };
  if (v == 1) {
    vp8_write_bool(w, 0, p[2]);
    return;
  }
  vp8_write_bool(w, 1, p[2]);
  if (v <= 4) {
    vp8_write_bool(w, 0, p[3]);
    vp8_write_bool(w, v > 2, p[4]);
    if (v > 2) vp8_write_bool(w, v - 3, p[5]);
    return;
  }
  vp8_write_bool(w, 1, p[3]);
  if (v <= 10) {
    vp8_write_bool(w, 0, p[6]);
    vp8_write_bool(w, v > 6, p[7]);
    if (v <= 6) {
      extra(0, v - 5);
    } else {
      extra(1, v - 7);
    }
    return;
  }
  vp8_write_bool(w, 1, p[6]);
  // Finds the category among bases 11, 19, 35 and 67, which are 3 + (8 << k). For v = 40, k stops
  // at 2, so high is 1, the second branch uses p[10] with bit 0, and the remainder 5 is written in
  // five bits.
  int k = 0;
  while (k < 3 && v >= 3 + (8 << (k + 1))) ++k;
  const int high = k >> 1;
  vp8_write_bool(w, high, p[8]);
  vp8_write_bool(w, k & 1, p[9 + high]);
  extra(2 + k, v - (3 + (8 << k)));
}

}  // namespace

void vp8_write_tree(vp8_bool_encoder* w, const int8_t* tree, const uint8_t* probs, int value) {
  // If the value is not in the tree the path stays empty and nothing is written.
  std::vector<std::pair<int, int>> path;
  TreePath(tree, 0, value, &path);
  for (const auto& [node, bit] : path) {
    vp8_write_bool(w, bit, probs[node]);
  }
}

// Takes coefficients in coding order, not raster order, and returns 1 if one at or after first is
// nonzero. Callers store that result as the context for neighbouring blocks.
int vp8_write_block_tokens(vp8_bool_encoder* w, const uint8_t (*probs)[3][11], int first,
                           int context, const int16_t coeffs[16]) {
  int last = -1;
  for (int i = first; i < 16; ++i) {
    if (coeffs[i] != 0) last = i;
  }
  int n = first;
  const uint8_t* p = probs[vp8_coef_bands[n]][context];
  if (last < 0) {
    vp8_write_bool(w, 0, p[0]);
    return 0;
  }
  vp8_write_bool(w, 1, p[0]);
  while (true) {
    const int v = coeffs[n];
    ++n;
    if (v == 0) {
      vp8_write_bool(w, 0, p[1]);
      // No end-of-block decision follows a zero, so the loop goes straight to p[1]. The index
      // stays below 16 because a nonzero coefficient is still to come.
      p = probs[vp8_coef_bands[n]][0];
      continue;
    }
    vp8_write_bool(w, 1, p[1]);
    const int magnitude = v < 0 ? -v : v;
    WriteTokenValue(w, p, magnitude);
    vp8_write_bool(w, v < 0, 128);
    // A block filled to position 16 ends by itself and gets no end-of-block symbol.
    if (n == 16) return 1;
    // The next position's context is 1 after a magnitude of 1 and 2 after anything larger.
    p = probs[vp8_coef_bands[n]][magnitude == 1 ? 1 : 2];
    if (n > last) {
      vp8_write_bool(w, 0, p[0]);
      return 1;
    }
    vp8_write_bool(w, 1, p[0]);
  }
}

std::function<void(vp8_bool_encoder*)> vp8_test_skipped_key_modes(int mbs, int y_mode,
                                                                  int uv_mode) {
  // Captures by value, so the returned function may outlive this call. It enables skip flags and
  // marks each macroblock as skipped. No sub-block modes are written, so y_mode must not be
  // VP8_B_PRED.
  return [=](vp8_bool_encoder* w) {
    vp8_write_bool(w, 1, 128);
    vp8_write_literal(w, 128, 8);
    for (int i = 0; i < mbs; ++i) {
      vp8_write_bool(w, 1, 128);
      vp8_write_tree(w, vp8_kf_ymode_tree, vp8_kf_ymode_probs, y_mode);
      vp8_write_tree(w, vp8_uv_mode_tree, vp8_kf_uv_mode_probs, uv_mode);
    }
  };
}

vp8_test_packet vp8_test_skipped_key_frame(int width, int height, int y_mode, int uv_mode,
                                           int partition_code) {
  vp8_test_frame f;
  f.width = width;
  f.height = height;
  f.partition_code = partition_code;
  // Partial macroblocks count as whole: 175 × 143 gives 11 × 9 = 99.
  f.modes = vp8_test_skipped_key_modes(((width + 15) / 16) * ((height + 15) / 16), y_mode, uv_mode);
  return vp8_build_frame(f);
}

std::vector<std::vector<uint8_t>> vp8_test_oversized_key_frames(int count) {
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < count; ++i) {
    vp8_test_frame f;
    // The size alternates, so every frame changes the dimensions of the one before. 3662 rounds up
    // to 229 macroblocks each way, yet modes are written for just 32, so the mode data ends long
    // before the picture does.
    f.width = f.height = i % 2 == 0 ? 3662 : 3600;
    f.base_q = 40;
    f.modes = vp8_test_skipped_key_modes(32, VP8_DC_PRED, VP8_DC_PRED);
    frames.push_back(vp8_build_frame(f).bytes);
  }
  return frames;
}

// In the probabilities, p[0] selects the short or long form, p[1] is the sign, the short tree
// starts at p[2] and the long form's bits at p[9]. The long form holds magnitudes up to 1023.
void vp8_write_mv_component(vp8_bool_encoder* w, const uint8_t* p, int v) {
  const int a = v < 0 ? -v : v;
  constexpr int kLong = 9;
  if (a < 8) {
    vp8_write_bool(w, 0, p[0]);
    vp8_write_tree(w, vp8_small_mv_tree, p + 2, a);
  } else {
    vp8_write_bool(w, 1, p[0]);
    // Bits 0 to 2 go first, then bits 9 down to 4, and bit 3 last, because whether it is needed
    // depends on the higher ones.
    for (int i = 0; i < 3; ++i) vp8_write_bool(w, (a >> i) & 1, p[kLong + i]);
    for (int i = 9; i > 3; --i) vp8_write_bool(w, (a >> i) & 1, p[kLong + i]);
    // With no higher bit set, bit 3 must be 1, since the long form starts at 8, and it is left
    // out. For 12 it is implied; for 24 it is written.
    if (a & 0xfff0) vp8_write_bool(w, (a >> 3) & 1, p[kLong + 3]);
  }
  // Zero has no sign.
  if (a != 0) vp8_write_bool(w, v < 0, p[1]);
}

// Writes what precedes the macroblocks of an inter frame. Macroblock modes written afterwards must
// use these same probabilities: 128 for the skip flag and the reference choices, and prob_intra
// for intra or inter.
void vp8_test_write_inter_mode_header(vp8_bool_encoder* w, int prob_intra) {
  vp8_write_bool(w, 1, 128);
  vp8_write_literal(w, 128, 8);  // not skipped
  vp8_write_literal(w, prob_intra, 8);
  vp8_write_literal(w, 128, 8);  // last
  vp8_write_literal(w, 128, 8);  // golden
  // Two zero flags leave the luma and chroma mode probabilities unchanged, and the loop below does
  // the same for the motion vector probabilities.
  vp8_write_bool(w, 0, 128);
  vp8_write_bool(w, 0, 128);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < kVp8MvProbCount; ++j) vp8_write_bool(w, 0, vp8_mv_update_probs[i][j]);
  }
}

vp8_test_packet vp8_build_frame(const vp8_test_frame& f) {
  vp8_test_packet out;
  const std::vector<uint8_t> first = WriteFirstPartition(f);
  const int partitions = 1 << f.partition_code;
  std::vector<std::vector<uint8_t>> parts;
  // Each partition gets its own coder and is finished even without a token callback, so the stream
  // has the number of partitions its header announces.
  for (int i = 0; i < partitions; ++i) {
    const std::unique_ptr<uint8_t[]> space = NewBuilderSpace();
    vp8_bool_encoder w;
    vp8_bool_encoder_start(&w, space.get(), space.get() + kBuilderSpace);
    if (f.tokens) {
      f.tokens(&w, i);
    }
    parts.push_back(Finish(&w, space.get()));
  }

  // Bit 0 is clear for key frames, the version starts at bit 1, the show flag is bit 4 and the
  // first partition's size starts at bit 5. A shown key frame of version 0 with 100 bytes gives
  // 3200 + 16 = 0xC90, stored as 90 0C 00. The size has 19 bits, so the partition must stay below
  // 524288 bytes.
  const uint32_t tag = (f.key_frame ? 0u : 1u) | (static_cast<uint32_t>(f.version) << 1) |
                       (f.show ? 0x10u : 0u) | (static_cast<uint32_t>(first.size()) << 5);
  std::vector<uint8_t>& b = out.bytes;
  b = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag >> 16)};
  if (f.key_frame) {
    // A test may supply its own start code, of which three bytes are read.
    const uint8_t* code = f.start_code != nullptr ? f.start_code : vp8_start_code;
    b.insert(b.end(), code, code + 3);
    // The low 14 bits hold the dimension and the two above them the scale.
    const int w = f.width | (f.horiz_scale << 14);
    const int h = f.height | (f.vert_scale << 14);
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(h));
    b.push_back(static_cast<uint8_t>(h >> 8));
  }
  out.first_offset = b.size();
  out.first_size = first.size();
  b.insert(b.end(), first.begin(), first.end());
  out.table_offset = b.size();
  // The table has three little-endian bytes for each partition but the last, whose size follows
  // from where the data ends.
  for (int i = 0; i + 1 < partitions; ++i) {
    const size_t n = parts[i].size();
    b.push_back(static_cast<uint8_t>(n));
    b.push_back(static_cast<uint8_t>(n >> 8));
    b.push_back(static_cast<uint8_t>(n >> 16));
  }
  for (const std::vector<uint8_t>& part : parts) {
    out.partition_offsets.push_back(b.size());
    out.partition_sizes.push_back(part.size());
    b.insert(b.end(), part.begin(), part.end());
  }
  return out;
}

namespace {

// Blocks 0 to 15 are luma, 16 to 19 U, 20 to 23 V and 24 the second order, each in coding order.
// Block 24 is filled even for VP8_B_PRED, where the writers ignore it.
struct MixedMbPlan {
  int mode;  // intra luma mode, or VP8_ZEROMV
  int16_t coeffs[25][16];
};

// Modes and coefficients of one frame.
std::vector<MixedMbPlan> PlanMixedFrame(const vp8_test_mixed_stream_config& cfg, bool key,
                              std::mt19937* rng) {
  const int mbs = ((cfg.width + 15) / 16) * ((cfg.height + 15) / 16);
  std::vector<MixedMbPlan> plan(mbs);
  for (int i = 0; i < mbs; ++i) {
    MixedMbPlan& mb = plan[i];
    // A key frame draws no number here, because the test short-circuits. The order of draws fixes
    // the stream for a seed, so adding or moving a draw changes every later value.
    const bool intra = key || (*rng)() % 7 == 0;
    mb.mode = intra ? static_cast<int>((*rng)() % 5) : VP8_ZEROMV;
    memset(mb.coeffs, 0, sizeof(mb.coeffs));
    auto value = [&]() { return static_cast<int16_t>(static_cast<int>((*rng)() % 9) - 4); };
    for (int b = 0; b < 25; ++b) {
      const int count = b == 24 ? 2 : static_cast<int>((*rng)() % 2);
      const int first = (b < 16 && mb.mode != VP8_B_PRED) ? 1 : 0;
      // The value is drawn before the position, as the right side of an assignment is evaluated
      // first. Values run from -4 to 4, so a drawn coefficient may still be zero, and two draws
      // can hit the same position.
      for (int k = 0; k < count; ++k) mb.coeffs[b][first + (*rng)() % 5] = value();
    }
  }
  return plan;
}

std::vector<uint8_t> BuildMixedFrame(const vp8_test_mixed_stream_config& cfg, bool key,
                                const std::vector<MixedMbPlan>& plan) {
  const int cols = (cfg.width + 15) / 16;
  const int rows = (cfg.height + 15) / 16;
  const int partitions = 1 << cfg.partition_code;
  vp8_test_frame f;
  f.key_frame = key;
  f.width = cfg.width;
  f.height = cfg.height;
  f.base_q = cfg.base_q;
  f.filter_type = cfg.filter_type;
  f.filter_level = cfg.filter_level;
  f.sharpness = cfg.sharpness;
  f.partition_code = cfg.partition_code;
  // Both callbacks run inside vp8_build_frame below, so capturing the plan by reference is enough.
  f.modes = [key, &plan, cols, rows](vp8_bool_encoder* w) {
    if (key) {
      vp8_write_bool(w, 0, 128);  // no skip flags: every macroblock has tokens
    } else {
      vp8_test_write_inter_mode_header(w, 220);
    }
    // Gives null beyond the top, left and right edges, which callers treat as a neighbour without
    // information.
    auto at = [&](int r, int c) -> const MixedMbPlan* {
      return r < 0 || c < 0 || c >= cols ? nullptr : &plan[r * cols + c];
    };
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        const MixedMbPlan& mb = plan[r * cols + c];
        if (key) {
          vp8_write_tree(w, vp8_kf_ymode_tree, vp8_kf_ymode_probs, mb.mode);
          if (mb.mode == VP8_B_PRED) {
            // All sub-blocks B_DC; neighbours give their implied modes.
            auto implied = [](const MixedMbPlan* n) {
              return n == nullptr || n->mode == VP8_B_PRED ? 0 : vp8_implied_bmode[n->mode];
            };
            for (int b = 0; b < 16; ++b) {
              // Only the top row of sub-blocks looks into the macroblock above, and only the left
              // column into the one to the left. Other neighbours lie inside this macroblock and
              // are B_DC, context 0.
              const int a = b < 4 ? implied(at(r - 1, c)) : 0;
              const int l = (b & 3) == 0 ? implied(at(r, c - 1)) : 0;
              vp8_write_tree(w, vp8_bmode_tree, vp8_kf_bmode_probs[a][l], VP8_B_DC_PRED);
            }
          }
          // There are four chroma modes, so VP8_B_PRED, the fifth luma mode, wraps to the first.
          vp8_write_tree(w, vp8_uv_mode_tree, vp8_kf_uv_mode_probs, mb.mode % 4);
          continue;
        }
        vp8_write_bool(w, 0, 128);  // not skipped
        const bool inter = mb.mode == VP8_ZEROMV;
        // 220 must equal the value handed to the inter header above.
        vp8_write_bool(w, inter, 220);
        if (!inter) {
          // Inter frames use their own luma tree and code sub-block modes without neighbour
          // contexts.
          vp8_write_tree(w, vp8_ymode_tree, vp8_default_ymode_probs, mb.mode);
          if (mb.mode == VP8_B_PRED) {
            for (int b = 0; b < 16; ++b) {
              vp8_write_tree(w, vp8_bmode_tree, vp8_inter_bmode_probs, VP8_B_TM_PRED);
            }
          }
          vp8_write_tree(w, vp8_uv_mode_tree, vp8_default_uv_mode_probs, mb.mode % 4);
          continue;
        }
        vp8_write_bool(w, 0, 128);  // last frame
        int zero = 0;  // inter neighbours, all with zero vectors
        const MixedMbPlan* n[3] = {at(r - 1, c), at(r, c - 1), at(r - 1, c - 1)};
        const int weight[3] = {2, 2, 1};
        // Inter neighbours above and to the left count 2 and the diagonal one 1. With inter
        // macroblocks above and diagonally and an intra one to the left, the context is 3. A 0 in
        // the first branch then selects the zero vector.
        for (int k = 0; k < 3; ++k) {
          if (n[k] != nullptr && n[k]->mode == VP8_ZEROMV) zero += weight[k];
        }
        vp8_write_bool(w, 0, vp8_mode_contexts[zero][0]);
      }
    }
  };
  f.tokens = [&plan, cols, rows, partitions](vp8_bool_encoder* w, int partition) {
    std::vector<uint8_t> above(cols * 9, 0);
    // Rows are dealt to the partitions in turn: with four partitions, partition 1 takes rows 1, 5,
    // 9 and so on.
    for (int r = partition; r < rows; r += partitions) {
      // Above contexts run down the rows of the frame, not of a partition:
      // rebuild them from the row above.
      if (r > 0) {
        std::fill(above.begin(), above.end(), 0);
        for (int c = 0; c < cols; ++c) {
          const MixedMbPlan& up = plan[(r - 1) * cols + c];
          const bool y2 = up.mode != VP8_B_PRED;
          for (int i = 0; i < 4; ++i) {
            bool any = false;
            // Only the bottom row of luma blocks, 12 to 15, touches the next macroblock row.
            // Position 0 is skipped with a second-order block, as the luma blocks then do not code
            // it.
            for (int k = y2 ? 1 : 0; k < 16; ++k) any |= up.coeffs[12 + i][k] != 0;
            above[c * 9 + i] = any;
          }
          for (int i = 0; i < 2; ++i) {
            bool u = false, v = false;
            for (int k = 0; k < 16; ++k) {
              // Blocks 18 and 19 are the bottom row of U, 22 and 23 that of V.
              u |= up.coeffs[18 + i][k] != 0;
              v |= up.coeffs[22 + i][k] != 0;
            }
            above[c * 9 + 4 + i] = u;
            above[c * 9 + 6 + i] = v;
          }
          // The Y2 context comes from the nearest macroblock above with Y2.
          int y2_above = 0;
          for (int rr = r - 1; rr >= 0; --rr) {
            const MixedMbPlan& m = plan[rr * cols + c];
            // A VP8_B_PRED macroblock has no second-order block and leaves this context as it
            // found it, so the search continues upward.
            if (m.mode == VP8_B_PRED) continue;
            for (int k = 0; k < 16; ++k) y2_above |= m.coeffs[24][k] != 0;
            break;
          }
          above[c * 9 + 8] = static_cast<uint8_t>(y2_above);
        }
      }
      // The left contexts start empty in every row.
      uint8_t left[9] = {};
      for (int c = 0; c < cols; ++c) {
        const MixedMbPlan& mb = plan[r * cols + c];
        uint8_t* a = &above[c * 9];
        const bool has_y2 = mb.mode != VP8_B_PRED;
        int first = 0;
        int y_type = 3;
        if (has_y2) {
          // The old contexts are read for the call before its result replaces them. When this step
          // is skipped, both bytes keep their earlier value for the next macroblock that has a
          // second-order block.
          a[8] = left[8] = static_cast<uint8_t>(
              vp8_write_block_tokens(w, vp8_default_coef_probs[1], 0, a[8] + left[8], mb.coeffs[24]));
          first = 1;
          y_type = 0;
        }
        for (int b = 0; b < 16; ++b) {
          uint8_t& ab = a[b & 3];
          uint8_t& lb = left[b >> 2];
          ab = lb = static_cast<uint8_t>(
              vp8_write_block_tokens(w, vp8_default_coef_probs[y_type], first, ab + lb, mb.coeffs[b]));
        }
        for (int b = 16; b < 24; ++b) {
          const int j = (b - 16) & 3;
          // U uses context bytes 4 and 5, V bytes 6 and 7.
          uint8_t& ab = a[(b < 20 ? 4 : 6) + (j & 1)];
          uint8_t& lb = left[(b < 20 ? 4 : 6) + (j >> 1)];
          ab = lb = static_cast<uint8_t>(
              vp8_write_block_tokens(w, vp8_default_coef_probs[2], 0, ab + lb, mb.coeffs[b]));
        }
      }
    }
  };
  return vp8_build_frame(f).bytes;
}

}  // namespace

std::vector<std::vector<uint8_t>> vp8_test_mixed_stream(const vp8_test_mixed_stream_config& cfg) {
  std::vector<std::vector<uint8_t>> frames;
  // One generator runs through all frames, so a frame's content depends on the seed and on every
  // frame planned before it.
  std::mt19937 rng(cfg.seed);
  for (int i = 0; i < cfg.frames; ++i) {
    frames.push_back(BuildMixedFrame(cfg, i == 0, PlanMixedFrame(cfg, i == 0, &rng)));
  }
  return frames;
}

namespace {

// The texture at picture position (x, y): a 256 × 256 tile of smoothed
// seeded noise over a diagonal gradient.
class PatternTexture {
 public:
  // Averages each 3 × 3 neighbourhood of noise from a fixed seed, so each run gets the same tile.
  // Neighbours wrap round the edges, which lets the tile repeat without seams; the masks need
  // kTile to be a power of two.
  PatternTexture() {
    std::mt19937 rng(1234);
    std::vector<int> noise(kTile * kTile);
    for (int& v : noise) v = static_cast<int>(rng() % 256);
    for (int y = 0; y < kTile; ++y) {
      for (int x = 0; x < kTile; ++x) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            sum += noise[((y + dy) & (kTile - 1)) * kTile + ((x + dx) & (kTile - 1))];
          }
        }
        tile_[y * kTile + x] = static_cast<uint8_t>(sum / 9);
      }
    }
  }
  int At(int x, int y) const {
    // Masking also works for the negative positions that panning produces: -1 reads column 255.
    const int texture = tile_[(y & (kTile - 1)) * kTile + (x & (kTile - 1))] - 128;
    const int gradient = 40 + ((x + y) & 511) * 170 / 511;
    // The gradient spans 40 to 210 and the texture adds -42 to 42, so the sum can reach -2 and
    // needs the lower clamp.
    return std::clamp(gradient + texture / 3, 0, 255);
  }

 private:
  static constexpr int kTile = 256;
  uint8_t tile_[kTile * kTile];
};

// Position of a bouncing coordinate moving |step| a frame within [0, span].
int Bounce(int index, int step, int span) {
  // A span of 0 or less would make the modulus invalid, so the coordinate stays at 0. Otherwise it
  // goes out and back: with span 10, step 3 and index 5, t is 15 and the result 5.
  if (span <= 0) return 0;
  const int period = 2 * span;
  const int t = (index * step) % period;
  return t <= span ? t : period - t;
}

// The planes of a |width| × |height| I420 picture in one zeroed block of
// |planes|: luma, then U and V of (w + 1) / 2 × (h + 1) / 2.
struct I420Planes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int cw, ch;
};

I420Planes SizeI420(int width, int height, std::vector<uint8_t>* planes) {
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  // A 5 × 3 picture takes 15 luma bytes and two chroma planes of 3 × 2, 27 in all. The returned
  // pointers lead into this vector and hold until it is resized.
  planes->assign(static_cast<size_t>(width) * height + 2 * static_cast<size_t>(cw) * ch, 0);
  uint8_t* y_plane = planes->data();
  uint8_t* u_plane = y_plane + static_cast<size_t>(width) * height;
  uint8_t* v_plane = u_plane + static_cast<size_t>(cw) * ch;
  return {y_plane, u_plane, v_plane, cw, ch};
}

}  // namespace

// Draws three layers in order: a texture that moves 2 right and 1 down per frame, a bouncing
// checkered square, and a bar along the top that covers the square where they meet. The result
// depends only on the size and the index.
void vp8_test_pattern_frame(int width, int height, int index, std::vector<uint8_t>* planes) {
  // Built at the first call, shared by later ones and kept for the life of the process.
  static const PatternTexture* texture = new PatternTexture();
  const I420Planes p = SizeI420(width, height, planes);
  const int cw = p.cw;
  const int ch = p.ch;
  uint8_t* y_plane = p.y;
  uint8_t* u_plane = p.u;
  uint8_t* v_plane = p.v;
  const int pan_x = 2 * index;
  const int pan_y = index;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      y_plane[y * width + x] = static_cast<uint8_t>(texture->At(x - pan_x, y - pan_y));
    }
  }
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      // Chroma samples the texture at doubled coordinates to follow the luma motion. U stays
      // within 96 to 159 and V within 97 to 160; V swaps the axes so that the two planes differ.
      u_plane[y * cw + x] = static_cast<uint8_t>(96 + texture->At(2 * x - pan_x, 2 * y - pan_y) / 4);
      v_plane[y * cw + x] = static_cast<uint8_t>(160 - texture->At(2 * y - pan_y, 2 * x - pan_x) / 4);
    }
  }
  const int side = 64;
  // In a picture narrower or lower than 64 the position stays 0 and the loops below are clipped,
  // so the square does not leave the plane.
  const int sx = Bounce(index, 3, width - side);
  const int sy = Bounce(index, 1, height - side);
  for (int y = 0; y < std::min(side, height); ++y) {
    for (int x = 0; x < std::min(side, width); ++x) {
      const bool light = ((x / 4) + (y / 4)) % 2 == 0;
      y_plane[(sy + y) * width + sx + x] = light ? 235 : 16;
    }
  }
  // The bar's length shows the frame index at two pixels per frame until it fills the width.
  const int bar = std::min(index * 2, width);
  for (int y = 0; y < std::min(4, height); ++y) {
    memset(y_plane + y * width, 250, static_cast<size_t>(bar));
  }
}

void vp8_test_tiled_frame(int width, int height, int index, std::vector<uint8_t>* planes) {
  const I420Planes p = SizeI420(width, height, planes);
  // The noise restarts from the index, so a frame can be drawn without drawing those before it.
  uint32_t noise = 1 + static_cast<uint32_t>(index);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // The ramp of 8 × 8 steps moves left and up while the 16 × 16 checkerboard moves right and
      // down, which puts opposite motion in adjacent 64 × 64 tiles.
      const int ramp = (((x + index * 5) / 8) * 37 + ((y + index * 3) / 8) * 91) & 255;
      const int check = (((x - index * 7) >> 4) ^ ((y - index * 4) >> 4)) & 1 ? 200 : 40;
      const int level = (x / 64 + y / 64) & 1 ? ramp : check;
      // The top two noise bits flip only the lowest two bits of the level, changing it by at most
      // 3.
      p.y[y * width + x] = static_cast<uint8_t>(level ^ (noise >> 30));
    }
  }
  for (int y = 0; y < p.ch; ++y) {
    for (int x = 0; x < p.cw; ++x) {
      p.u[y * p.cw + x] = static_cast<uint8_t>(128 + ((x + index) & 31));
      p.v[y * p.cw + x] = static_cast<uint8_t>(100 + ((y + 2 * index) & 63));
    }
  }
}

// Describes tightly packed planes in the layout SizeI420 produces. Nothing is copied, so the
// memory must outlive the image.
vpk_img vp8_test_wrap_i420(unsigned width, unsigned height, uint8_t* planes) {
  const unsigned cw = (width + 1) / 2;
  const unsigned ch = (height + 1) / 2;
  vpk_img img;
  img.fmt = VPK_IMG_I420;
  img.w = img.d_w = width;
  img.h = img.d_h = height;
  img.x_chroma_shift = img.y_chroma_shift = 1;
  // Eight luma bits plus two chroma samples shared by four pixels make 12 bits per pixel.
  img.bps = 12;
  img.planes[VPK_PLANE_Y] = planes;
  img.planes[VPK_PLANE_U] = planes + static_cast<size_t>(width) * height;
  img.planes[VPK_PLANE_V] = img.planes[VPK_PLANE_U] + static_cast<size_t>(cw) * ch;
  img.stride[VPK_PLANE_Y] = static_cast<int>(width);
  img.stride[VPK_PLANE_U] = img.stride[VPK_PLANE_V] = static_cast<int>(cw);
  return img;
}
