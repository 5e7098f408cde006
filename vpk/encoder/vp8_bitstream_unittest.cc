#include "vpk/encoder/vp8_bitstream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_bool_decoder.h"
#include "vpk/core/vp8_cost.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/core/vp8_token_values.h"
#include "vpk/decoder/vp8_decoder.h"
#include "vpk/dsp/vp8_variance.h"
#include "vpk/encoder/vp8_compressor.h"
#include "vpk/encoder/vp8_encode_frame.h"
#include "vpk/encoder/vp8_encode_mb.h"
#include "vpk/encoder/vp8_mode_decision.h"
#include "vpk/encoder/vp8_quantize.h"
#include "vpk/encoder/vp8_tokenize.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/testing/vp8_test_encoder.h"

namespace {

// A planar 4:2:0 source picture.
struct Picture {
  int width, height;
  std::vector<uint8_t> y, u, v;
  int uv_width() const { return (width + 1) / 2; }
};

// Gradients, a sharp-edged square and noise.
Picture MakePicture(int width, int height, unsigned seed) {
  Picture p{width, height, {}, {}, {}};
  std::mt19937 rng(seed);
  p.y.resize(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      int v = 40 + (c * 150) / width + (r * 50) / height + static_cast<int>(rng() % 17);
      if (r > height / 4 && r < height / 2 && c > width / 3 && c < width / 2) v = 230;
      p.y[r * width + c] = static_cast<uint8_t>(std::min(v, 255));
    }
  }
  const int cw = p.uv_width(), ch = (height + 1) / 2;
  p.u.resize(static_cast<size_t>(cw) * ch);
  p.v.resize(p.u.size());
  for (int r = 0; r < ch; ++r) {
    for (int c = 0; c < cw; ++c) {
      p.u[r * cw + c] = static_cast<uint8_t>(90 + c % 40 + static_cast<int>(rng() % 5));
      p.v[r * cw + c] = static_cast<uint8_t>(160 - r % 30);
    }
  }
  return p;
}

// The frame driver held at one quantiser, with the quantiser, partitions
// and frame type of each call.
class KeyFrameCoder {
 public:
  KeyFrameCoder(int width, int height) {
    vp8_test_encoder_settings settings;
    settings.width = width;
    settings.height = height;
    encoder_ = vp8_test_encoder::Create(settings);
    EXPECT_NE(encoder_, nullptr);
  }

  // The frame's bytes (empty when the writer raised).
  std::vector<uint8_t> Code(const Picture& p, int q, int partition_code, size_t space = 1 << 20,
                            int* status = nullptr, bool key = true) {
    encoder_->settings()->q = q;
    encoder_->settings()->partition_code = partition_code;
    encoder_->settings()->loop_filter = loop_filter_;
    const vp8_raw_picture raw{p.y.data(), p.u.data(), p.v.data(), p.width, p.uv_width()};
    std::vector<uint8_t> out;
    const int result = encoder_->Encode(raw, key, space, &out);
    if (status != nullptr) *status = result;
    return out;
  }
  const vp8_frame_buffer& Reconstruction() const { return encoder_->Reconstruction(); }
  vp8_compressor* cpi() { return encoder_->cpi(); }
  int inter_modes(int mode) const { return encoder_->inter_modes()[mode]; }
  bool loop_filter_ = true;

 private:
  std::unique_ptr<vp8_test_encoder> encoder_;
};

bool SamePlanes(const vp8_frame_buffer& a, const vp8_frame_buffer& b, int width, int height) {
  for (int r = 0; r < height; ++r) {
    if (memcmp(a.y_buffer + r * a.y_stride, b.y_buffer + r * b.y_stride, width) != 0) return false;
  }
  for (int r = 0; r < (height + 1) / 2; ++r) {
    const int w = (width + 1) / 2;
    if (memcmp(a.u_buffer + r * a.uv_stride, b.u_buffer + r * b.uv_stride, w) != 0 ||
        memcmp(a.v_buffer + r * a.uv_stride, b.v_buffer + r * b.uv_stride, w) != 0) {
      return false;
    }
  }
  return true;
}

double LumaPsnr(const vp8_frame_buffer& fb, const Picture& p) {
  double sse = 0;
  for (int r = 0; r < p.height; ++r) {
    for (int c = 0; c < p.width; ++c) {
      const double d = fb.y_buffer[r * fb.y_stride + c] - p.y[r * p.width + c];
      sse += d * d;
    }
  }
  return sse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * p.width * p.height / sse);
}

// Key frames decode to the encoder's reconstruction byte for byte, at every
// quantiser and partition count; quality falls and size shrinks with Q.
TEST(Vp8BitstreamTest, KeyFramesDecodeToTheReconstruction) {
  const Picture picture = MakePicture(176, 144, 9);
  KeyFrameCoder coder(176, 144);
  double last_psnr = 100;
  size_t last_size = SIZE_MAX;
  for (int q : {4, 40, 80, 127}) {
    for (int code = 0; code < 4; ++code) {
      const std::vector<uint8_t> frame = coder.Code(picture, q, code);
      ASSERT_FALSE(frame.empty());
      vp8_decoder_config config;
      vp8_decoder* pbi = vp8_decoder_create(&config);
      ASSERT_EQ(vp8_decoder_receive(pbi, frame.size(), frame.data(), 0), 0)
          << q << " " << code << " " << pbi->common.error.detail;
      EXPECT_EQ(pbi->common.frame_to_show->corrupted, 0);
      EXPECT_EQ(pbi->token_partitions, 1 << code);
      EXPECT_TRUE(SamePlanes(*pbi->common.frame_to_show, coder.Reconstruction(), 176, 144))
          << "q " << q << " partitions " << (1 << code);
      vp8_decoder_remove(pbi);
      if (code == 0) {
        // The fast intra choice used both kinds of luma prediction.
        const vp8_common* cm = &coder.cpi()->common;
        int sub_blocks = 0;
        for (int r = 0; r < cm->mb_rows; ++r) {
          for (int c = 0; c < cm->mb_cols; ++c) {
            sub_blocks += cm->mi[r * cm->mode_info_stride + c].mode == VP8_B_PRED;
          }
        }
        EXPECT_GT(sub_blocks, 0) << q;
        EXPECT_LT(sub_blocks, cm->mbs) << q;
        const double psnr = LumaPsnr(coder.Reconstruction(), picture);
        if (q == 4) {
          EXPECT_GT(psnr, 35.0);
        }
        EXPECT_LT(psnr, last_psnr);
        EXPECT_LT(frame.size(), last_size);
        last_psnr = psnr;
        last_size = frame.size();
      }
    }
  }
}

// A picture panning 2 right and 1 down per frame with a square moving
// against it.
Picture PanningFrame(int width, int height, int frame) {
  static const Picture base = MakePicture(width + 64, height + 64, 21);
  Picture p{width, height, {}, {}, {}};
  p.y.resize(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      p.y[r * width + c] = base.y[(r + 32 - frame) * base.width + (c + 32 - 2 * frame)];
    }
  }
  for (int r = 24; r < 40; ++r) {
    for (int c = 0; c < 16; ++c) p.y[r * width + 40 + 3 * frame + c] = static_cast<uint8_t>(16 + c * 8);
  }
  const int cw = p.uv_width(), ch = (height + 1) / 2;
  p.u.assign(static_cast<size_t>(cw) * ch, 0);
  p.v.assign(p.u.size(), 0);
  for (int r = 0; r < ch; ++r) {
    for (int c = 0; c < cw; ++c) {
      p.u[r * cw + c] = base.u[(r + 16) * base.uv_width() + c + 16 - frame];
      p.v[r * cw + c] = base.v[(r + 16 - frame / 2) * base.uv_width() + c + 16];
    }
  }
  return p;
}

// Inter frames by the fast inter choice decode to the encoder's
// reconstruction, with new vectors among the modes.
TEST(Vp8BitstreamTest, InterFramesDecodeToTheReconstruction) {
  for (int code : {0, 2}) {
    KeyFrameCoder coder(176, 144);
    coder.loop_filter_ = code != 0;
    vp8_decoder_config config;
    vp8_decoder* pbi = vp8_decoder_create(&config);
    for (int i = 0; i < 5; ++i) {
      const std::vector<uint8_t> frame =
          coder.Code(PanningFrame(176, 144, i), 30, code, 1 << 20, nullptr, i == 0);
      ASSERT_FALSE(frame.empty());
      ASSERT_EQ(vp8_decoder_receive(pbi, frame.size(), frame.data(), 0), 0)
          << i << " " << pbi->common.error.detail;
      EXPECT_EQ(pbi->common.frame_type, i == 0 ? 0 : 1);
      EXPECT_TRUE(SamePlanes(*pbi->common.frame_to_show, coder.Reconstruction(), 176, 144))
          << "frame " << i << " partitions " << (1 << code);
    }
    EXPECT_GT(coder.inter_modes(VP8_NEWMV), 0);
    EXPECT_GT(coder.inter_modes(VP8_ZEROMV) + coder.inter_modes(VP8_NEARESTMV) +
                  coder.inter_modes(VP8_NEARMV),
              0);
    vp8_decoder_remove(pbi);
  }
}

TEST(Vp8BitstreamTest, SizesOddAndEightPartitionsOverFewRows) {
  const Picture picture = MakePicture(72, 40, 4);  // 3 rows, 8 partitions
  KeyFrameCoder coder(72, 40);
  const std::vector<uint8_t> frame = coder.Code(picture, 30, 3);
  ASSERT_FALSE(frame.empty());
  // Partitions 3 to 7 hold only their stop bits.
  for (int p = 4; p <= 8; ++p) EXPECT_LE(coder.cpi()->partition_sizes[p], 2u) << p;
  vp8_decoder_config config;
  vp8_decoder* pbi = vp8_decoder_create(&config);
  ASSERT_EQ(vp8_decoder_receive(pbi, frame.size(), frame.data(), 0), 0);
  EXPECT_EQ(pbi->common.width, 72);
  EXPECT_TRUE(SamePlanes(*pbi->common.frame_to_show, coder.Reconstruction(), 72, 40));
  vp8_decoder_remove(pbi);
}

// One macroblock wide: the motion limits reach 16 pixels past both sides.
TEST(Vp8BitstreamTest, OneMacroblockWideStream) {
  KeyFrameCoder coder(16, 64);
  vp8_decoder_config config;
  vp8_decoder* pbi = vp8_decoder_create(&config);
  for (int i = 0; i < 3; ++i) {
    const Picture p = MakePicture(16, 64, 30 + i);
    const std::vector<uint8_t> frame = coder.Code(p, 20, 1, 1 << 20, nullptr, i == 0);
    ASSERT_EQ(vp8_decoder_receive(pbi, frame.size(), frame.data(), 0), 0) << i;
    EXPECT_TRUE(SamePlanes(*pbi->common.frame_to_show, coder.Reconstruction(), 16, 64)) << i;
  }
  vp8_decoder_remove(pbi);
}

TEST(Vp8BitstreamTest, FlatPictureSkipsEveryMacroblock) {
  Picture flat{64, 32, std::vector<uint8_t>(64 * 32, 128), std::vector<uint8_t>(32 * 16, 128),
               std::vector<uint8_t>(32 * 16, 128)};
  KeyFrameCoder coder(64, 32);
  const std::vector<uint8_t> frame = coder.Code(flat, 60, 0);
  EXPECT_EQ(coder.cpi()->counts.skip, 8);
  EXPECT_EQ(coder.cpi()->prob_skip_false, 1);
  EXPECT_LE(coder.cpi()->partition_sizes[1], 2u);  // the stop bits alone
}

// A space whose end lies right after the frame's last byte is too small:
// the last byte of the space is never written.
TEST(Vp8BitstreamTest, TooSmallOutputRaisesTheTruncationError) {
  const Picture picture = MakePicture(48, 48, 2);
  KeyFrameCoder coder(48, 48);
  const size_t size = coder.Code(picture, 50, 0).size();
  for (size_t space : {size_t{5}, size - 1, size}) {
    int status = 0;
    EXPECT_TRUE(coder.Code(picture, 50, 0, space, &status).empty()) << space;
    EXPECT_EQ(status, VPK_STATUS_CORRUPT_FRAME);
    EXPECT_STREQ(coder.cpi()->common.error.detail, "Truncated packet or corrupt partition ");
  }
  int status = -1;
  EXPECT_EQ(coder.Code(picture, 50, 0, size + 1, &status).size(), size);
  EXPECT_EQ(status, VPK_STATUS_OK);
}

// The key-frame default counts give back the default probabilities (to
// within the rounding of the split); an estimate is never negative for the
// frame's own counts.
TEST(Vp8BitstreamTest, DefaultKeyFrameCountsAndSavings) {
  static unsigned counts[4][8][3][12];
  vp8_default_kf_coef_counts(counts);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 8; ++j) {
      for (int k = 0; k < 3; ++k) {
        uint8_t probs[11];
        unsigned branches[11][2];
        vp8_tree_probs_from_counts(12, vp8_coef_tree, probs, branches, counts[i][j][k]);
        for (int l = 0; l < 11; ++l) {
          if (branches[l][0] + branches[l][1] < 64) continue;  // too few events to tell
          EXPECT_NEAR(probs[l], vp8_default_coef_probs[i][j][k][l], 8) << i << j << k << l;
        }
      }
    }
  }
  KeyFrameCoder coder(176, 144);
  coder.Code(MakePicture(176, 144, 3), 40, 0);
  vp8_compressor* cpi = coder.cpi();
  // After the writer stored its updates the probabilities fit the counts;
  // against the defaults the frame's counts save bits.
  const int after = vp8_estimate_entropy_savings(cpi);
  vp8_default_coef_probs_load(&cpi->common);
  const int before = vp8_estimate_entropy_savings(cpi);
  EXPECT_GT(before, 0);
  EXPECT_GT(before, after);
  // Per band, on the default key-frame counts beside the frame's: about
  // what the frame's counts alone save against the defaults, no more.
  cpi->error_resilient = 2;
  const int per_band = vp8_estimate_entropy_savings(cpi);
  EXPECT_GT(per_band, 0);
  EXPECT_LE(per_band, before + before / 20);
}

// Per band on an inter frame, a node's saving is summed over the contexts
// exactly as the update decision reckons it, update flag and 8 bits each.
TEST(Vp8BitstreamTest, PerBandSavingsReckonLikeTheUpdateDecision) {
  KeyFrameCoder coder(176, 144);
  coder.Code(MakePicture(176, 144, 3), 40, 0);
  vp8_compressor* cpi = coder.cpi();
  cpi->common.frame_type = 1;
  cpi->error_resilient = 2;
  cpi->counts.Clear();
  const int i = 0, j = 1;
  unsigned sums[12] = {};
  for (int k = 0; k < 3; ++k) {
    unsigned* c = cpi->counts.coef[i][j][k];
    c[1] = 400 + 100 * k;  // ONE
    c[2] = 50;             // TWO
    c[11] = 300;           // end of block
    for (int t = 0; t < 12; ++t) sums[t] += c[t];
  }
  uint8_t fresh[11];
  unsigned unused[11][2];
  vp8_tree_probs_from_counts(12, vp8_coef_tree, fresh, unused, sums);
  int expected = 0;
  for (int l = 0; l < 11; ++l) {
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
      uint8_t own[11];
      unsigned branches[11][2];
      vp8_tree_probs_from_counts(12, vp8_coef_tree, own, branches, cpi->counts.coef[i][j][k]);
      const int old_p = cpi->common.fc.coef_probs[i][j][k][l];
      const int u = vp8_coef_update_probs[i][j][k][l];
      sum += vp8_branch_cost(branches[l], old_p) - vp8_branch_cost(branches[l], fresh[l]) -
             ((vp8_bit_cost[255 - u] - vp8_bit_cost[u]) >> 8) - 8;
    }
    if (sum > 0) expected += sum;
  }
  ASSERT_GT(expected, 0);
  EXPECT_EQ(expected, vp8_estimate_entropy_savings(cpi));
}

// The bits and length of each leaf write and cost like the leaf itself:
// the reader finds every value again, the costs equal the tree's table.
TEST(Vp8BitstreamTest, TreeWriterByBitsAndLength) {
  const uint8_t probs[4] = {30, 200, 128, 7};
  int costs[VP8_SPLITMV + 1];  // by leaf value
  vp8_tree_costs(costs, probs, vp8_mv_ref_tree);
  std::vector<uint8_t> out(64);
  vp8_bool_encoder w;
  vp8_bool_encoder_start(&w, out.data(), out.data() + out.size());
  for (int mode = VP8_NEARESTMV; mode <= VP8_SPLITMV; ++mode) {
    int bits = 0, length = 0;
    ASSERT_TRUE(vp8_tree_leaf_path(vp8_mv_ref_tree, mode, &bits, &length));
    EXPECT_EQ(vp8_tree_cost(length, vp8_mv_ref_tree, probs, bits), costs[mode]) << mode;
    vp8_write_tree(&w, vp8_mv_ref_tree, probs, bits, length);
  }
  int bits = 0, length = 0;
  EXPECT_FALSE(vp8_tree_leaf_path(vp8_mv_ref_tree, VP8_B_PRED, &bits, &length));
  vp8_bool_encoder_stop(&w);
  vp8_bool_decoder d;
  ASSERT_EQ(vp8_bool_decoder_start(&d, out.data(), w.position), 0);
  for (int mode = VP8_NEARESTMV; mode <= VP8_SPLITMV; ++mode) {
    EXPECT_EQ(vp8_bool_read_tree(&d, vp8_mv_ref_tree, probs), mode);
  }
}

// Vectors written through the encoder's register-held writer come out byte
// for byte as bool-by-bool writes of the same components: short and long
// magnitudes (with and without their bit 3), signs, zero, the largest,
// between single bools and over many bytes, extreme probabilities making
// carries.
TEST(Vp8BitstreamTest, MvWriterMatchesBoolByBool) {
  std::mt19937 rng(7);
  uint8_t mvc[2][kVp8MvProbCount];
  for (auto& component : mvc) {
    for (uint8_t& p : component) p = static_cast<uint8_t>(1 + rng() % 255);
  }
  mvc[0][0] = 1;
  mvc[1][1] = 255;
  const int values[] = {0, 1, -1, 7, -7, 8, -8, 15, -15, 16, -16, 255, -511, 1023, -1023};
  constexpr int kValues = sizeof(values) / sizeof(values[0]);
  std::vector<uint8_t> ours(1 << 14), reference(1 << 14);
  vp8_bool_encoder a;
  vp8_bool_encoder b;
  vp8_bool_encoder_start(&a, ours.data(), ours.data() + ours.size());
  vp8_bool_encoder_start(&b, reference.data(), reference.data() + reference.size());
  for (int i = 0; i < 600; ++i) {
    const int row = values[i % kValues];
    const int col = values[(7 * i + 3) % kValues];
    const int bit = static_cast<int>(rng() & 1);
    const int p = static_cast<int>(1 + rng() % 255);
    vp8_write_bool(&a, bit, p);
    vp8_write_bool(&b, bit, p);
    vp8_write_mv(&a, vp8_mv{static_cast<int16_t>(2 * row), static_cast<int16_t>(2 * col)}, mvc);
    vp8_write_mv_component(&b, mvc[0], row);
    vp8_write_mv_component(&b, mvc[1], col);
  }
  vp8_bool_encoder_stop(&a);
  vp8_bool_encoder_stop(&b);
  ASSERT_EQ(a.position, b.position);
  ASSERT_GT(a.position, 1000u);
  EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + a.position, reference.begin()));
}

// Token records packed by vp8_pack_tokens come out byte for byte as their
// tree branches, extra bits and signs written bool by bool: every token
// from the root and (all but the end of block) past the end-of-block
// branch, the extremes of each category's extra bits, and runs of tokens
// of every length around the packer's chunks, also ones of only the
// longest tokens and ones of single-bool tokens at extreme probabilities.
TEST(Vp8BitstreamTest, TokenPackerMatchesBoolByBool) {
  std::mt19937 rng(5);
  vp8_coef_probs probs;
  uint8_t* rows = &probs[0][0][0][0];
  for (size_t i = 0; i < sizeof(probs); ++i) rows[i] = static_cast<uint8_t>(1 + rng() % 255);
  rows[0] = 1;
  rows[kVp8EntropyNodes] = 255;
  constexpr int kRows = kVp8BlockTypes * kVp8CoefBands * kVp8PrevCoefContexts;
  auto make = [&](int token, bool skip_eob, int row) {
    int extra = 0;
    if (token >= 5 && token != kVp8EobToken) {
      const int bits = vp8_token_ranges[token][2];
      const int pick = static_cast<int>(rng() % 3);
      const int beyond = pick == 0   ? 0
                         : pick == 1 ? (1 << bits) - 1
                                     : static_cast<int>(rng() % (1u << bits));
      extra = beyond << 1;
    }
    if (token != kVp8EobToken && token != kVp8ZeroToken) extra |= static_cast<int>(rng() & 1);
    return vp8_token{static_cast<int16_t>(extra), static_cast<uint8_t>(token),
                     static_cast<uint8_t>(row | (skip_eob ? kVp8TokenSkipEob : 0))};
  };
  auto any_token = [&] {
    const bool skip_eob = (rng() & 1) != 0;
    const int token = static_cast<int>(rng() % (skip_eob ? kVp8EobToken : kVp8Tokens));
    return make(token, skip_eob, static_cast<int>(rng() % kRows));
  };
  std::vector<std::vector<vp8_token>> runs;
  std::vector<vp8_token> every;
  for (int token = 0; token < kVp8Tokens; ++token) {
    for (int skip = 0; skip < (token == kVp8EobToken ? 1 : 2); ++skip) {
      for (int k = 0; k < 6; ++k) every.push_back(make(token, skip != 0, k));
    }
  }
  runs.push_back(every);
  for (int length : {0, 1, 127, 128, 129, 255, 256, 257, 1000, 5000}) {
    std::vector<vp8_token> run;
    for (int i = 0; i < length; ++i) run.push_back(any_token());
    runs.push_back(run);
  }
  std::vector<vp8_token> longest, shortest;
  for (int i = 0; i < 400; ++i) {
    // Category 6 from the root: the most booleans a token codes.
    longest.push_back(make(kVp8EobToken - 1, false, static_cast<int>(rng() % kRows)));
    shortest.push_back(make(kVp8EobToken, false, i % 2));
  }
  runs.push_back(longest);
  runs.push_back(shortest);
  for (size_t r = 0; r < runs.size(); ++r) {
    SCOPED_TRACE(r);
    const std::vector<vp8_token>& tokens = runs[r];
    std::vector<uint8_t> ours(1 << 16), reference(1 << 16);
    vp8_bool_encoder a;
    vp8_bool_encoder b;
    vp8_bool_encoder_start(&a, ours.data(), ours.data() + ours.size());
    vp8_bool_encoder_start(&b, reference.data(), reference.data() + reference.size());
    // A bool first, so that the packer starts mid-byte.
    vp8_write_bool(&a, 1, 3);
    vp8_write_bool(&b, 1, 3);
    vp8_pack_tokens(&a, probs, tokens.data(), tokens.data() + tokens.size());
    vp8_test_write_tokens_bool_by_bool(&b, probs, tokens.data(), tokens.data() + tokens.size());
    vp8_bool_encoder_stop(&a);
    vp8_bool_encoder_stop(&b);
    ASSERT_EQ(a.position, b.position);
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + a.position, reference.begin()));
  }
}

TEST(Vp8BitstreamTest, ProbabilitiesFromCounts) {
  const unsigned counts[kVp8Tokens] = {30, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  uint8_t probs[kVp8EntropyNodes];
  unsigned branches[kVp8EntropyNodes][2];
  vp8_tree_probs_from_counts(kVp8Tokens, vp8_coef_tree, probs, branches, counts);
  EXPECT_EQ(branches[0][0], 2u);  // end of block
  EXPECT_EQ(branches[0][1], 40u);
  EXPECT_EQ(probs[0], (42 / 2 + 256 * 2) / 42);
  EXPECT_EQ(probs[1], std::min((40 / 2 + 256 * 30) / 40, 255));
  EXPECT_EQ(probs[5], 128);  // no counts below
  const unsigned all_left[2] = {10, 0};
  EXPECT_EQ(vp8_branch_cost(all_left, 255), (10 * vp8_bit_cost[255]) >> 8);
}

}  // namespace

namespace {

// The moving pattern through the frame driver at one quantiser: every
// frame decodes to the encoder's reconstruction and references, at each quantiser,
// partition count and fixed speed.
TEST(Vp8PinnedQuantiserTest, PatternRoundTripsMatch) {
  const struct {
    int q, code, cpu_used, breakout, noise;
  } kCases[] = {{4, 0, -6, 0, 0},    {40, 1, -6, 0, 0}, {80, 2, -8, 0, 0},
                {127, 3, -16, 0, 0}, {40, 3, -3, 0, 0}, {40, 0, -6, 800, 0},
                {40, 1, -6, 0, 4},   {20, 0, -8, 0, 4}, {4, 2, -3, 0, 0},
                {127, 1, -1, 0, 0},  {40, 0, -3, 800, 0}, {40, 1, -3, 0, 4},
                {30, 2, -1, 0, 4}};
  for (const auto& c : kCases) {
    vp8_test_encoder_settings settings;
    settings.q = c.q;
    settings.partition_code = c.code;
    settings.cpu_used = c.cpu_used;
    settings.noise_sensitivity = c.noise;
    auto encoder = vp8_test_encoder::Create(settings);
    ASSERT_NE(encoder, nullptr);
    encoder->cpi()->encode_breakout = c.breakout;
    vp8_decoder_config config;
    vp8_decoder* pbi = vp8_decoder_create(&config);
    std::vector<uint8_t> planes, packet;
    for (int i = 0; i < 4; ++i) {
      vp8_test_pattern_frame(176, 144, i, &planes);
      const vp8_raw_picture raw{planes.data(), planes.data() + 176 * 144,
                                planes.data() + 176 * 144 + 88 * 72, 176, 88};
      ASSERT_EQ(encoder->Encode(raw, i == 0, 1 << 20, &packet), VPK_STATUS_OK);
      ASSERT_EQ(vp8_decoder_receive(pbi, packet.size(), packet.data(), i), 0);
      const vp8_common& cm = pbi->common;
      EXPECT_TRUE(SamePlanes(*cm.frame_to_show, encoder->Reconstruction(), 176, 144))
          << c.q << " " << c.code << " frame " << i;
      EXPECT_TRUE(SamePlanes(cm.frame_buffers[cm.golden_fb_index],
                             encoder->Reference(VP8_GOLDEN_FRAME), 176, 144));
      EXPECT_TRUE(SamePlanes(cm.frame_buffers[cm.altref_fb_index],
                             encoder->Reference(VP8_ALTREF_FRAME), 176, 144));
    }
    vp8_decoder_remove(pbi);
  }
}

using PictureSource = void (*)(int width, int height, int index, std::vector<uint8_t>* planes);

std::vector<uint8_t> PatternPicture(int width, int height, int index, vp8_raw_picture* raw,
                                    PictureSource source = vp8_test_pattern_frame) {
  std::vector<uint8_t> planes;
  source(width, height, index, &planes);
  const int cw = (width + 1) / 2;
  const uint8_t* y = planes.data();
  *raw = vp8_raw_picture{y, y + width * height, y + width * height + cw * ((height + 1) / 2),
                         width, cw};
  return planes;
}

// Codes |frames| frames of the pattern (or of |source|), decodes each with
// one decoder and checks the shown picture against the reconstruction;
// |check| sees the decoder after each frame.
void RoundTripPattern(vp8_test_encoder* encoder, int width, int height, int frames,
                      const std::function<void(const vp8_decoder*, int)>& check = nullptr,
                      PictureSource source = vp8_test_pattern_frame) {
  vp8_decoder_config config;
  vp8_decoder* pbi = vp8_decoder_create(&config);
  std::vector<uint8_t> packet;
  for (int i = 0; i < frames; ++i) {
    vp8_raw_picture raw;
    const auto planes = PatternPicture(width, height, i, &raw, source);
    ASSERT_EQ(encoder->Encode(raw, i == 0, 1 << 20, &packet), VPK_STATUS_OK);
    ASSERT_EQ(vp8_decoder_receive(pbi, packet.size(), packet.data(), i), 0);
    EXPECT_TRUE(SamePlanes(*pbi->common.frame_to_show, encoder->Reconstruction(), width, height))
        << "frame " << i;
    if (check) check(pbi, i);
  }
  vp8_decoder_remove(pbi);
}

// Rows coded on several threads: every frame still decodes to the
// reconstruction, and a key frame (whose choices do not depend on the
// shared thresholds) comes out byte for byte as from one thread, so the
// per-thread statistics sum to the single-threaded ones.
TEST(Vp8PinnedQuantiserTest, ThreadedRowsMatch) {
  for (int threads : {2, 3}) {
    vp8_test_encoder_settings settings;
    settings.width = 160;
    settings.height = 128;
    settings.partition_code = 2;
    settings.threads = threads;
    settings.cpu_used = threads == 3 ? -1 : -6;  // the rate-distortion choice with split search
    auto threaded = vp8_test_encoder::Create(settings);
    settings.threads = 1;
    auto single = vp8_test_encoder::Create(settings);
    vp8_decoder_config config;
    vp8_decoder* pbi = vp8_decoder_create(&config);
    std::vector<uint8_t> a, b;
    for (int i = 0; i < 4; ++i) {
      vp8_raw_picture raw;
      const auto planes = PatternPicture(160, 128, i, &raw);
      ASSERT_EQ(threaded->Encode(raw, i == 0, 1 << 20, &a), VPK_STATUS_OK);
      ASSERT_EQ(single->Encode(raw, i == 0, 1 << 20, &b), VPK_STATUS_OK);
      if (i == 0) {
        EXPECT_TRUE(a == b) << threads;
      }
      ASSERT_EQ(vp8_decoder_receive(pbi, a.size(), a.data(), i), 0);
      EXPECT_TRUE(SamePlanes(*pbi->common.frame_to_show, threaded->Reconstruction(), 160, 128))
          << threads << " frame " << i;
    }
    vp8_decoder_remove(pbi);
  }
}

// Segments from a ROI map (quantiser and loop-filter deltas per segment,
// map values above 3 coded as segment 0) round-trip.
TEST(Vp8PinnedQuantiserTest, RoiSegmentsRoundTrip) {
  vp8_test_encoder_settings settings;
  auto encoder = vp8_test_encoder::Create(settings);
  ASSERT_NE(encoder, nullptr);
  vp8_compressor* cpi = encoder->cpi();
  std::vector<uint8_t> map(11 * 9);
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i % 5);  // 4 → 0
  const int q[4] = {0, -15, 20, 40}, lf[4] = {0, -10, 5, 20};
  const unsigned thresholds[4] = {};
  ASSERT_EQ(vp8_compressor_set_roi(cpi, map.data(), 9, 11, q, lf, thresholds), 0);
  RoundTripPattern(encoder.get(), 176, 144, 3, [](const vp8_decoder* pbi, int) {
    EXPECT_EQ(pbi->common.mi[4].segment_id, 0);
    EXPECT_EQ(pbi->common.mi[3].segment_id, 3);
  });
  EXPECT_GT(cpi->counts.segment[3], 0);
}

// Error resilience with independent partitions: per-band updates and no
// carried probabilities on inter frames; the stream still round-trips.
TEST(Vp8PinnedQuantiserTest, IndependentPartitionsRoundTrip) {
  vp8_test_encoder_settings settings;
  settings.partition_code = 2;
  auto encoder = vp8_test_encoder::Create(settings);
  ASSERT_NE(encoder, nullptr);
  encoder->cpi()->error_resilient = 2;
  RoundTripPattern(encoder.get(), 176, 144, 4, [](const vp8_decoder* pbi, int i) {
    EXPECT_EQ(pbi->common.refresh_entropy_probs, i == 0 ? 1 : 0);
  });
}

// Macroblocks outside the active map are kept as zero motion on the last
// frame without residual; the rest are chosen as usual.
TEST(Vp8PinnedQuantiserTest, InactiveMacroblocksAreSkipped) {
 for (int cpu_used : {-6, -3}) {  // the fast and the rate-distortion choice
  vp8_test_encoder_settings settings;
  settings.cpu_used = cpu_used;
  auto encoder = vp8_test_encoder::Create(settings);
  ASSERT_NE(encoder, nullptr);
  std::vector<uint8_t> map(11 * 9, 1);
  for (int r = 0; r < 9; ++r) {
    for (int c = 0; c < 5; ++c) map[r * 11 + c] = 0;
  }
  ASSERT_EQ(vp8_compressor_set_active_map(encoder->cpi(), map.data(), 9, 11), 0);
  RoundTripPattern(encoder.get(), 176, 144, 3, [&](const vp8_decoder* pbi, int i) {
    if (i == 0) return;
    int moving = 0;
    for (int r = 0; r < 9; ++r) {
      for (int c = 0; c < 11; ++c) {
        const vp8_mode_info& mi = pbi->common.mi[r * pbi->common.mode_info_stride + c];
        if (c < 5) {
          EXPECT_EQ(mi.mode, VP8_ZEROMV) << cpu_used << ": " << r << "," << c;
          EXPECT_EQ(mi.ref_frame, VP8_LAST_FRAME);
          EXPECT_EQ(mi.mb_skip_coeff, 1);
        } else if (mi.mode != VP8_ZEROMV) {
          ++moving;
        }
      }
    }
    EXPECT_GT(moving, 0);
  });
 }
}

// The rate-distortion choice (speeds up to 3) prices the coded residual:
// on the pattern it spends fewer bytes than the fast choice of speed 4 at
// no loss of quality, and every frame still decodes to the reconstruction.
TEST(Vp8PinnedQuantiserTest, RateDistortionChoiceSpendsFewerBytes) {
  size_t bytes[2] = {};
  double psnr[2] = {};
  for (int k = 0; k < 2; ++k) {
    vp8_test_encoder_settings settings;
    settings.cpu_used = k == 0 ? -3 : -4;
    auto encoder = vp8_test_encoder::Create(settings);
    ASSERT_NE(encoder, nullptr);
    RoundTripPattern(encoder.get(), 176, 144, 6);
    EXPECT_EQ(encoder->cpi()->sf.rd, k == 0 ? 1 : 0);  // as the frames ran
  }
  for (int k = 0; k < 2; ++k) {
    vp8_test_encoder_settings settings;
    settings.cpu_used = k == 0 ? -3 : -4;
    auto encoder = vp8_test_encoder::Create(settings);
    ASSERT_NE(encoder, nullptr);
    std::vector<uint8_t> packet;
    for (int i = 0; i < 6; ++i) {
      vp8_raw_picture raw;
      const auto planes = PatternPicture(176, 144, i, &raw);
      ASSERT_EQ(encoder->Encode(raw, i == 0, 1 << 20, &packet), VPK_STATUS_OK);
      if (i == 0) continue;
      bytes[k] += packet.size();
      const Picture p{176, 144, std::vector<uint8_t>(planes.begin(), planes.begin() + 176 * 144),
                      {}, {}};
      psnr[k] += LumaPsnr(encoder->Reconstruction(), p) / 5;
    }
  }
  EXPECT_LT(bytes[0], bytes[1]);
  EXPECT_GT(psnr[0], psnr[1] - 0.3);
}

// At speeds 1 and 2 the split search runs: split macroblocks are chosen,
// written with their partitions and sub-block vectors, and decode to the
// reconstruction (at 176×144 and 640×480, one and eight partitions).
TEST(Vp8PinnedQuantiserTest, SplitMacroblocksRoundTrip) {
  const struct {
    int width, height, frames, cpu_used, code, q;
    PictureSource source = vp8_test_pattern_frame;
  } cases[] = {{176, 144, 6, -1, 0, 40},
               {176, 144, 4, -2, 3, 80},
               {640, 480, 2, -1, 2, 20},
               // Repeats far apart: new sub-block vectors stay within the
               // coded range of their difference from the best reference.
               {640, 480, 7, -2, 0, 25, vp8_test_tiled_frame}};
  for (const auto& c : cases) {
    vp8_test_encoder_settings settings;
    settings.width = c.width;
    settings.height = c.height;
    settings.cpu_used = c.cpu_used;
    settings.partition_code = c.code;
    settings.q = c.q;
    auto encoder = vp8_test_encoder::Create(settings);
    ASSERT_NE(encoder, nullptr);
    RoundTripPattern(encoder.get(), c.width, c.height, c.frames,
                     [&](const vp8_decoder* pbi, int i) {
                       if (i == 0) return;
                       // The decoder's split vectors are the encoder's.
                       const vp8_common& dm = pbi->common;
                       const vp8_common& em = encoder->cpi()->common;
                       // Each row's last entry is the border column, and
                       // the last row's lies past the records' end.
                       for (int m = 0; m < dm.mb_rows * dm.mode_info_stride; ++m) {
                         if (m % dm.mode_info_stride == dm.mb_cols) continue;
                         if (dm.mi[m].mode != VP8_SPLITMV) continue;
                         EXPECT_EQ(em.mi[m].partitioning, dm.mi[m].partitioning);
                         for (int b = 0; b < 16; ++b) {
                           EXPECT_TRUE(em.mi[m].bmi[b].mv == dm.mi[m].bmi[b].mv) << m << " " << b;
                         }
                       }
                     },
                     c.source);
    EXPECT_GT(encoder->inter_modes()[VP8_SPLITMV], 0) << c.width << " " << c.cpu_used;
  }
}

// The sixteen-label split search chains its starts: each label after the
// first starts its new-vector search from the vector just chosen for the
// block left of it (above it in column 0), not from an earlier split's.
struct SplitStartRecord {
  const vp8_block_fns* fns4x4 = nullptr;
  vp8_diamond_search_fn search = nullptr;
  int checked = 0;
  int differing = 0;
};
SplitStartRecord g_split_starts;

int RecordingDiamondSearch(vp8_macroblock* x, vp8_enc_block* b, vp8_block_desc* d, vp8_mv* start,
                           vp8_mv* best, int step_param, int sad_per_bit, int* num00,
                           const vp8_block_fns* fns, int* mvcost[2], vp8_mv* center) {
  const vp8_mode_info* mi = x->e_mbd.mode_info_context;
  const int k = static_cast<int>(b - x->block);
  if (fns == g_split_starts.fns4x4 && mi->mode == VP8_SPLITMV && mi->partitioning == 3 && k > 0 &&
      step_param == 2) {
    const vp8_mv chosen = mi->bmi[(k & 3) ? k - 1 : k - 4].mv;
    ++g_split_starts.checked;
    if (start->row != (chosen.row >> 3) || start->col != (chosen.col >> 3)) {
      ++g_split_starts.differing;
    }
  }
  return g_split_starts.search(x, b, d, start, best, step_param, sad_per_bit, num00, fns,
                               mvcost, center);
}

TEST(Vp8PinnedQuantiserTest, SixteenLabelSplitsChainTheirStarts) {
  vp8_test_encoder_settings settings;
  settings.cpu_used = -1;
  settings.q = 40;
  auto encoder = vp8_test_encoder::Create(settings);
  ASSERT_NE(encoder, nullptr);
  g_split_starts = SplitStartRecord{};
  g_split_starts.fns4x4 = &encoder->cpi()->fn_table.fn[VP8_BLOCK_4X4];
  g_split_starts.search = vp8_diamond_search;
  vp8_diamond_search = RecordingDiamondSearch;
  RoundTripPattern(encoder.get(), 176, 144, 6);
  vp8_diamond_search = g_split_starts.search;
  EXPECT_GT(g_split_starts.checked, 0);
  EXPECT_EQ(g_split_starts.differing, 0) << "of " << g_split_starts.checked;
}

// Cyclic refresh: a walk from the top marks a few macroblocks a frame for
// the refresh segment; those that are not still fall back to segment 0,
// the segment map keeps what was coded and the refresh map marks refreshed
// (-1), moving (1) and still (0) macroblocks.
TEST(Vp8PinnedQuantiserTest, CyclicRefreshKeepsOnlyStillMacroblocks) {
  vp8_test_encoder_settings settings;
  settings.error_resilient = true;
  auto encoder = vp8_test_encoder::Create(settings);
  ASSERT_NE(encoder, nullptr);
  vp8_compressor* cpi = encoder->cpi();
  ASSERT_EQ(cpi->cyclic_refresh_mode_enabled, 1);
  EXPECT_EQ(cpi->cyclic_refresh_mode_max_mbs_perframe, 99 / 40);
  EXPECT_EQ(cpi->cyclic_refresh_q, 32);
  // The top half stays, the bottom half moves.
  vp8_raw_picture still_raw;
  const auto still = PatternPicture(176, 144, 0, &still_raw);
  vp8_decoder_config config;
  vp8_decoder* pbi = vp8_decoder_create(&config);
  std::vector<uint8_t> packet;
  for (int i = 0; i < 3; ++i) {
    vp8_raw_picture raw;
    auto planes = PatternPicture(176, 144, i, &raw);
    const size_t luma = 176 * 144, chroma = 88 * 72;
    memcpy(planes.data(), still.data(), luma / 2);
    memcpy(planes.data() + luma, still.data() + luma, chroma / 2);
    memcpy(planes.data() + luma + chroma, still.data() + luma + chroma, chroma / 2);
    ASSERT_EQ(encoder->Encode(raw, i == 0, 1 << 20, &packet), VPK_STATUS_OK);
    ASSERT_EQ(vp8_decoder_receive(pbi, packet.size(), packet.data(), i), 0);
    EXPECT_TRUE(SamePlanes(*pbi->common.frame_to_show, encoder->Reconstruction(), 176, 144));
    if (i == 0) continue;
    int kept = 0, moved = 0;
    for (int r = 0; r < 9; ++r) {
      for (int c = 0; c < 11; ++c) {
        const vp8_mode_info& mi = pbi->common.mi[r * pbi->common.mode_info_stride + c];
        const bool is_still = mi.mode == VP8_ZEROMV && mi.ref_frame == VP8_LAST_FRAME;
        const int at = r * 11 + c;
        EXPECT_EQ(cpi->segmentation_map[at], mi.segment_id);
        if (mi.segment_id == 1) {
          EXPECT_TRUE(is_still);
          EXPECT_EQ(cpi->cyclic_refresh_map[at], 255);
          ++kept;
        } else if (is_still) {
          // Still: 0, or counting back (-1) after an earlier refresh.
          EXPECT_NE(cpi->cyclic_refresh_map[at], 1);
        } else {
          EXPECT_EQ(cpi->cyclic_refresh_map[at], 1);
          ++moved;
        }
      }
    }
    EXPECT_GT(kept, 0) << i;
    EXPECT_GT(moved, 0) << i;
  }
  vp8_decoder_remove(pbi);
}

// Golden usage: all active after a key frame; golden and alt-ref
// macroblocks set their flag, still ones keep it, moving ones clear it.
TEST(Vp8PinnedQuantiserTest, GoldenUsageMap) {
  vp8_test_encoder_settings settings;
  settings.width = 64;
  settings.height = 16;  // four macroblocks
  auto encoder = vp8_test_encoder::Create(settings);
  ASSERT_NE(encoder, nullptr);
  vp8_compressor* cpi = encoder->cpi();
  vp8_common* cm = &cpi->common;
  cm->frame_type = 0;
  memset(cpi->gf_active_flags, 0, 4);
  vp8_update_golden_usage_map(cpi);
  EXPECT_EQ(cpi->gf_active_count, 4);
  EXPECT_EQ(cpi->gf_active_flags[3], 1);
  cm->frame_type = 1;
  cm->refresh_golden_frame = 0;
  const struct {
    int ref, mode, flag_before, flag_after;
  } cases[] = {{VP8_LAST_FRAME, VP8_NEWMV, 1, 0},
               {VP8_LAST_FRAME, VP8_ZEROMV, 1, 1},
               {VP8_GOLDEN_FRAME, VP8_NEWMV, 0, 1},
               {VP8_INTRA_FRAME, VP8_DC_PRED, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    cm->mi[i].ref_frame = static_cast<uint8_t>(cases[i].ref);
    cm->mi[i].mode = static_cast<uint8_t>(cases[i].mode);
    cpi->gf_active_flags[i] = static_cast<uint8_t>(cases[i].flag_before);
  }
  cpi->gf_active_count = 2;
  vp8_update_golden_usage_map(cpi);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cpi->gf_active_flags[i], cases[i].flag_after) << i;
  EXPECT_EQ(cpi->gf_active_count, 2);
}

// Reference costs of the pass: a frame limited to last, and layered
// streams limited to golden or to alt-ref, price the other references out.
TEST(Vp8PinnedQuantiserTest, LayeredReferenceCosts) {
  vp8_test_encoder_settings settings;
  auto encoder = vp8_test_encoder::Create(settings);
  ASSERT_NE(encoder, nullptr);
  RoundTripPattern(encoder.get(), 176, 144, 1);  // a source for the pass
  vp8_compressor* cpi = encoder->cpi();
  cpi->prob_intra_coded = 40;
  cpi->prob_last_coded = 200;
  cpi->prob_gf_coded = 100;
  const struct {
    unsigned layers;
    int flags, last, golden;
  } cases[] = {{1, 2, 200, 100}, {2, 2, 1, 255}, {2, 4, 1, 1}, {2, 7, 200, 100},
               {1, 1, 255, 128},  {2, 1, 255, 128}, {1, 3, 200, 100}};
  for (const auto& c : cases) {
    cpi->oxcf.number_of_layers = c.layers;
    cpi->ref_frame_flags = c.flags;
    vp8_init_frame_mb_context(cpi);
    int expected[VP8_REF_FRAME_COUNT];
    vp8_ref_frame_cost_table(expected, 40, c.last, c.golden);
    for (int r = 0; r < VP8_REF_FRAME_COUNT; ++r) {
      EXPECT_EQ(cpi->ref_frame_costs[r], expected[r]) << c.layers << "/" << c.flags;
    }
  }
}

// An encoder that has coded two frames of the 176×144 pattern, the second
// an inter frame, for the start-vector search's pieces.
class Vp8SearchStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vp8_test_encoder_settings settings;
    encoder_ = vp8_test_encoder::Create(settings);
    ASSERT_NE(encoder_, nullptr);
    RoundTripPattern(encoder_.get(), 176, 144, 2);
    cpi = encoder_->cpi();
    cm = &cpi->common;
    x = &cpi->mb;
    xd = &x->e_mbd;
    ASSERT_EQ(cpi->last_frame_type, 1);
  }

  // The mode record of macroblock (2, 2), made the current one with its
  // edges.
  vp8_mode_info* AtMacroblockTwoTwo() {
    vp8_mode_info* mi = cm->mi + 2 * cm->mode_info_stride + 2;
    xd->mode_info_context = mi;
    xd->mb_to_left_edge = -2 * 128;
    xd->mb_to_right_edge = 8 * 128;
    xd->mb_to_top_edge = -2 * 128;
    xd->mb_to_bottom_edge = 6 * 128;
    return mi;
  }

  std::unique_ptr<vp8_test_encoder> encoder_;
  vp8_compressor* cpi = nullptr;
  vp8_common* cm = nullptr;
  vp8_macroblock* x = nullptr;
  vp8_mb_context* xd = nullptr;
};

// Start-vector prediction: neighbour SADs (absent above and left at the
// top-left corner), then the first same-reference neighbour in SAD order or
// the median.
TEST_F(Vp8SearchStartTest, PredictedSearchStart) {
  xd->dst = cm->frame_buffers[cm->last_fb_index];
  int sads[8], order[8];
  ASSERT_EQ(vp8_neighbour_sads(cpi, x, 0, 0, 0, sads, order), 8);
  for (int i : {0, 1, 2, 4, 5}) EXPECT_EQ(sads[i], INT_MAX) << i;
  for (int i : {3, 6, 7}) EXPECT_LT(sads[i], INT_MAX) << i;
  for (int i = 1; i < 8; ++i) {
    EXPECT_LE(sads[order[i - 1]], sads[order[i]]);
    if (sads[order[i - 1]] == sads[order[i]]) {
      EXPECT_LT(order[i - 1], order[i]);  // stable
    }
  }
  // Macroblock (2, 2) with hand-set neighbours.
  const int stride = cm->mode_info_stride;
  vp8_mode_info* mi = AtMacroblockTwoTwo();
  mi[-stride] = vp8_mode_info{};
  mi[-stride].ref_frame = VP8_GOLDEN_FRAME;
  mi[-stride].mv = vp8_mv{8, 16};
  mi[-1] = vp8_mode_info{};
  mi[-1].ref_frame = VP8_LAST_FRAME;
  mi[-1].mv = vp8_mv{-24, 40};
  mi[-stride - 1] = vp8_mode_info{};
  const int grid = cm->mb_cols + 2;
  for (int i = 0; i < grid * (cm->mb_rows + 2); ++i) cpi->lf_ref_frame[i] = VP8_INTRA_FRAME;
  const int at = 3 * grid + 3;
  const vp8_mv prev{4, -4};
  memcpy(&cpi->lfmv[at + 1], &prev, sizeof(int));  // the right neighbour
  cpi->lf_ref_frame[at + 1] = VP8_LAST_FRAME;
  cpi->lf_ref_frame_sign_bias[at + 1] = 0;
  int hint = -1;
  const int first_left[8] = {1, 0, 2, 3, 4, 5, 6, 7};
  vp8_mv mv = vp8_predict_search_start_mv(cpi, x, 2, 2, VP8_LAST_FRAME, first_left, 8, &hint);
  EXPECT_TRUE(mv == (vp8_mv{-24, 40}));
  EXPECT_EQ(hint, 3);
  const int right_first[8] = {6, 0, 1, 2, 3, 4, 5, 7};
  mv = vp8_predict_search_start_mv(cpi, x, 2, 2, VP8_LAST_FRAME, right_first, 8, &hint);
  EXPECT_TRUE(mv == prev);
  EXPECT_EQ(hint, 3);
  const int left_late[8] = {0, 2, 3, 1, 4, 5, 6, 7};
  mv = vp8_predict_search_start_mv(cpi, x, 2, 2, VP8_LAST_FRAME, left_late, 8, &hint);
  EXPECT_TRUE(mv == (vp8_mv{-24, 40}));
  EXPECT_EQ(hint, 2);
  cm->ref_frame_sign_bias[VP8_ALTREF_FRAME] = 1;
  // No alt-ref neighbour: the median of the negated (8, 16), (-24, 40) and
  // (4, -4) (last and golden have the other sign bias) and zero vectors.
  mv = vp8_predict_search_start_mv(cpi, x, 2, 2, VP8_ALTREF_FRAME, first_left, 8, &hint);
  EXPECT_EQ(hint, 0);
  EXPECT_TRUE(mv == (vp8_mv{0, 0})) << mv.row << "," << mv.col;
  mv = vp8_predict_search_start_mv(cpi, x, 2, 2, VP8_ALTREF_FRAME, first_left, 3, &hint);
  // Rows -8, 24, 0 and columns -16, -40, 0.
  EXPECT_TRUE(mv == (vp8_mv{0, -16})) << mv.row << "," << mv.col;
}

// The start without the SAD order: wherever it is given, every order gives
// the same vector (and, with the hint wanted, the same hint); it is refused
// exactly where two same-reference neighbours differ, or one exists and the
// hint is wanted.
TEST_F(Vp8SearchStartTest, StartWithoutOrderMatchesEveryOrder) {
  const int stride = cm->mode_info_stride;
  vp8_mode_info* mi = AtMacroblockTwoTwo();
  const int grid = cm->mb_cols + 2;
  const int at = 3 * grid + 3;
  const int places[5] = {at, at - grid, at - 1, at + 1, at + grid};
  cm->ref_frame_sign_bias[VP8_GOLDEN_FRAME] = 0;
  cm->ref_frame_sign_bias[VP8_ALTREF_FRAME] = 1;
  struct Neighbour {
    int ref;
    vp8_mv mv;
  };
  struct Case {
    const char* name;
    Neighbour n[8];  // above, left, above-left, then the last frame's five
    bool ordered;    // the order decides even without the hint
  };
  const Case cases[] = {
      {"all intra", {}, false},
      {"none on last", {{2, {8, 16}}, {3, {-8, 4}}, {}, {}, {2, {40, -40}}}, false},
      {"one on last", {{2, {8, 16}}, {1, {-24, 40}}}, false},
      {"two on last alike", {{1, {-24, 40}}, {}, {}, {}, {}, {}, {1, {-24, 40}}}, false},
      {"three alike among others",
       {{1, {4, -4}}, {3, {-4, 4}}, {}, {1, {4, -4}}, {}, {}, {}, {1, {4, -4}}},
       false},
      {"two on last differ", {{1, {-24, 40}}, {}, {}, {}, {1, {-24, 48}}}, true},
      {"far ones differ", {{}, {}, {}, {}, {}, {}, {1, {0, 8}}, {1, {8, 0}}}, true},
  };
  const int orders[][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0},
                           {4, 0, 6, 1, 3, 2, 7, 5}, {3, 4, 5, 6, 7, 0, 1, 2}};
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) {
      vp8_mode_info& n = *(i == 0 ? mi - stride : i == 1 ? mi - 1 : mi - stride - 1);
      n = vp8_mode_info{};
      n.ref_frame = static_cast<uint8_t>(c.n[i].ref);
      n.mv = c.n[i].mv;
    }
    for (int i = 0; i < 5; ++i) {
      const int p = places[i];
      const Neighbour& n = c.n[3 + i];
      cpi->lf_ref_frame[p] = n.ref;
      cpi->lf_ref_frame_sign_bias[p] = cm->ref_frame_sign_bias[n.ref];
      memcpy(&cpi->lfmv[p], &n.mv, sizeof(int));
    }
    bool on_last = false;
    for (const Neighbour& n : c.n) on_last |= n.ref == VP8_LAST_FRAME;
    for (bool need_hint : {false, true}) {
      vp8_mv start{};
      int hint = -1;
      const bool given = vp8_search_start_without_order(cpi, x, 2, 2, VP8_LAST_FRAME, need_hint,
                                                        &start, &hint);
      EXPECT_EQ(given, !c.ordered && !(need_hint && on_last)) << c.name << " " << need_hint;
      if (!given) continue;
      EXPECT_EQ(hint, on_last ? -1 : 0) << c.name;
      for (const auto& order : orders) {
        int want_hint = -1;
        const vp8_mv want =
            vp8_predict_search_start_mv(cpi, x, 2, 2, VP8_LAST_FRAME, order, 8, &want_hint);
        EXPECT_TRUE(start == want) << c.name << ": " << start.row << "," << start.col
                                   << " for " << want.row << "," << want.col;
        if (need_hint) {
          EXPECT_EQ(hint, want_hint) << c.name;
        }
      }
    }
  }
}

// The neighbour SADs at every macroblock of the frame, with the detected
// kernels (away from the edges four-reference SADs score them), against
// single plain SADs at the same places; the new frame is the last one, so
// the SADs above and to the left tie with the last frame's and the order
// must keep the new frame's first.
TEST_F(Vp8SearchStartTest, NeighbourSadsAtEveryPlace) {
  const vp8_frame_buffer& last = cm->frame_buffers[cm->last_fb_index];
  const vp8_frame_buffer& other = cm->frame_buffers[cm->golden_fb_index == cm->last_fb_index
                                                        ? cm->altref_fb_index
                                                        : cm->golden_fb_index];
  const int stride = last.y_stride;
  for (int row = 0; row < cm->mb_rows; ++row) {
    for (int col = 0; col < cm->mb_cols; ++col) {
      const int offset = row * 16 * stride + col * 16;
      // The source: the other reference shifted by a pixel, so that no SAD
      // is zero.
      x->src_y = other.y_buffer + offset + 1;
      x->src_y_stride = other.y_stride;
      xd->dst = last;
      xd->dst.y_buffer = last.y_buffer + offset;
      int sads[8], order[8];
      ASSERT_EQ(vp8_neighbour_sads(cpi, x, row, col, offset, sads, order), 8);
      const uint8_t* at = last.y_buffer + offset;
      const bool places[8] = {row > 0,           col > 0, row > 0 && col > 0, true, row > 0,
                              col > 0, col < cm->mb_cols - 1, row < cm->mb_rows - 1};
      const uint8_t* refs[8] = {at - 16 * stride, at - 16, at - 16 * stride - 16, at,
                                at - 16 * stride, at - 16, at + 16,               at + 16 * stride};
      for (int i = 0; i < 8; ++i) {
        const int want =
            places[i] ? static_cast<int>(vp8_sad_16x16_plain(x->src_y, x->src_y_stride, refs[i],
                                                             stride, kVp8SadNoLimit))
                      : INT_MAX;
        EXPECT_EQ(sads[i], want) << "macroblock " << row << "," << col << " neighbour " << i;
      }
      bool seen[8] = {};
      for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(order[i] >= 0 && order[i] < 8 && !seen[order[i]]);
        seen[order[i]] = true;
        if (i == 0) continue;
        EXPECT_LE(sads[order[i - 1]], sads[order[i]]);
        if (sads[order[i - 1]] == sads[order[i]]) {
          EXPECT_LT(order[i - 1], order[i]);
        }
      }
    }
  }
}

TEST(Vp8PinnedQuantiserTest, BadSettingsAreRefused) {
  vp8_test_encoder_settings settings;
  settings.q = 128;
  EXPECT_EQ(vp8_test_encoder::Create(settings), nullptr);
  settings.q = 10;
  settings.partition_code = 4;
  EXPECT_EQ(vp8_test_encoder::Create(settings), nullptr);
  settings.partition_code = 0;
  settings.width = 0;
  EXPECT_EQ(vp8_test_encoder::Create(settings), nullptr);
}

}  // namespace
