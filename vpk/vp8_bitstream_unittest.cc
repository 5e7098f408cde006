/*
 * Codes pictures by calling the encoder's stages directly, decodes the bytes and requires both
 * reconstructions to match over the visible picture. KeyFrameCoder does the work of a frame
 * driver: its constructor prepares tables and function pointers, and Code runs the stages in order
 * and moves the reference indices. Inter frames depend on the state left by the previous call, so
 * coder and decoder must see the same frames in the same order. Further tests pin down partition
 * sizes, skipping, the room the writer needs and the probability arithmetic.
 */
#include "vpk/vp8_bitstream.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/vp8_decoder.h"
#include "vpk/vp8_encode_frame.h"
#include "vpk/vp8_encode_mb.h"
#include "vpk/vp8_mode_decision.h"
#include "vpk/vp8_quantize.h"
#include "vpk/vp8_tokenize.h"

namespace {

// A planar 4:2:0 source picture.
struct Picture {
  int width, height;
  std::vector<uint8_t> y, u, v;
  // Rounds up so that the last column of an odd width has chroma too.
  int uv_width() const { return (width + 1) / 2; }
};

// Gradients, a sharp-edged square and noise.
Picture MakePicture(int width, int height, unsigned seed) {
  Picture p{width, height, {}, {}, {}};
  // The standard fixes this generator's output, so a seed gives the same picture on every
  // platform.
  std::mt19937 rng(seed);
  p.y.resize(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      // The sum peaks at 40 + 149 + 49 + 16 = 254, so the noise never wraps a byte.
      int v = 40 + (c * 150) / width + (r * 50) / height + static_cast<int>(rng() % 17);
      // At 176 × 144 the square covers rows 37 to 71 and columns 59 to 87, so its top and left
      // edges fall inside macroblocks and leave sharp residuals there.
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

// The compressor is made here with plain new, so the buffers of its common part are released
// before the struct itself.
struct CompressorDeleter {
  void operator()(vp8_compressor* cpi) const {
    vp8_common_remove(&cpi->common);
    delete cpi;
  }
};

// Codes key frames through the quantiser set-up, the fast intra choice,
// residual coding, tokens and the writer; the source is copied into a
// buffer with borders of whole macroblocks.
class KeyFrameCoder {
 public:
  KeyFrameCoder(int width, int height) : cpi_(new vp8_compressor()) {
    vp8_common* cm = &cpi_->common;
    vp8_common_create(cm);
    EXPECT_EQ(vp8_common_alloc_frame_buffers(cm, width, height), 0);
    cm->width = width;
    cm->height = height;
    // Rounded up to whole macroblocks, because the encoder reads full ones: 72 × 40 becomes 80 ×
    // 48.
    EXPECT_EQ(vp8_frame_buffer_alloc(&source_, (width + 15) & ~15, (height + 15) & ~15, 32), 0);
    vp8_macroblock* x = &cpi_->mb;
    x->src_y_stride = source_.y_stride;
    x->src_uv_stride = source_.uv_stride;
    // The coding stages call the transforms and the quantiser through these pointers, so they must
    // be set before the first Code.
    x->short_fdct4x4 = vp8_fdct_4x4;
    x->short_fdct8x4 = vp8_fdct_8x4;
    x->short_walsh4x4 = vp8_fwalsh_4x4;
    x->quantize_b = vp8_quantize_block;
    vp8_quantizer_tables_init(cpi_.get());
    vp8_block_fn_table_init(&cpi_->fn_table);
    vp8_loop_filter_init(cm);
    vp8_init_mv_sad_costs(x);
  }
  ~KeyFrameCoder() { vp8_frame_buffer_free(&source_); }

  // The frame's bytes (empty when the writer raised), the reconstruction
  // in frame buffer 0.
  std::vector<uint8_t> Code(const Picture& p, int q, int partition_code, size_t space = 1 << 20,
                            int* status = nullptr, bool key = true) {
    vp8_common* cm = &cpi_->common;
    vp8_macroblock* x = &cpi_->mb;
    vp8_mb_context* xd = &x->e_mbd;
    Load(p);
    cm->frame_type = key ? 0 : 1;
    cm->show_frame = 1;
    cm->filter_level = 0;
    cm->multi_token_partition = partition_code;
    cm->refresh_entropy_probs = 1;
    cm->refresh_last_frame = 1;
    // A decoder returns to the default probabilities at a key frame, so the encoder must do the
    // same. Inter frames keep what earlier frames left, and the vector cost tables built here stay
    // in use for them.
    if (key) {
      vp8_default_coef_probs_load(cm);
      vp8_default_mode_probs(cm);
      memcpy(cm->fc.mvc, vp8_default_mv_probs, sizeof(cm->fc.mvc));
      vp8_build_mv_cost_table(cpi_.get(), 0);
      vp8_build_mv_cost_table(cpi_.get(), 1);
    }
    // Derived from the frame context, so it has to follow the loading of defaults above.
    vp8_fill_mode_costs(&cpi_->mode_costs, &cm->fc);
    memset(cpi_->mode_test_hit_counts, 0, sizeof(cpi_->mode_test_hit_counts));
    vp8_set_frame_quantizer(cpi_.get(), q);
    // Inter frames alternate between buffers 0 and 1, so the last frame is not overwritten while
    // it is being predicted from: last 0 gives 1, last 1 gives 0.
    const int fresh = key ? 0 : 1 - cm->last_fb_index;
    cm->new_fb_index = fresh;
    vp8_frame_buffer* dst = &cm->frame_buffers[fresh];
    // The compressor keeps raw pointers into these two local vectors, so the tokens must be packed
    // before this call returns.
    std::vector<vp8_token> tokens(static_cast<size_t>(cm->mbs) * kVp8TokensPerMacroblock);
    std::vector<vp8_token_list> rows(static_cast<size_t>(cm->mb_rows));
    cpi_->tok = tokens.data();
    cpi_->tplist = rows.data();
    cpi_->source = &source_;
    vp8_encode_frame_macroblocks(cpi_.get());
    for (int r = 0; r < cm->mb_rows; ++r) {
      for (int c = 0; c < cm->mb_cols; ++c) {
        const vp8_mode_info& mi = cm->mi[r * cm->mode_info_stride + c];
        if (mi.ref_frame != VP8_INTRA_FRAME) ++modes_[mi.mode];
      }
    }
    // The filter runs once the whole frame is coded, since intra prediction in this format uses
    // unfiltered neighbours. The level is set before packing so that the header can tell the
    // decoder to filter alike.
    if (filter_level_ != 0) {
      cm->filter_level = filter_level_;
      cm->frame_to_show = dst;
      vp8_loop_filter_frame(cm, xd, cm->frame_type);
    }
    // Vectors may point outside the picture, where prediction reads the border. Extending after
    // the filter makes the border repeat the filtered edge pixels.
    vp8_frame_buffer_extend_borders(dst);
    // A key frame replaces all three references, an inter frame here just the last one.
    if (key) {
      cm->last_fb_index = cm->golden_fb_index = cm->altref_fb_index = 0;
    } else {
      cm->last_fb_index = fresh;
    }
    std::vector<uint8_t> out(space);
    size_t size = 0;
    // The guard turns an error raised by the writer into a status. The reconstruction and the
    // reference indices have already changed by then, so a failed call still advances the coder's
    // state.
    const int result = vp8_run_guarded(&cm->error, [&] {
      vp8_pack_bitstream(cpi_.get(), rows.data(), out.data(), out.data() + out.size(), &size);
    });
    if (status != nullptr) *status = result;
    out.resize(result == VPK_STATUS_OK ? size : 0);
    return out;
  }

  const vp8_frame_buffer& Reconstruction() const {
    return cpi_->common.frame_buffers[cpi_->common.last_fb_index];
  }
  int modes_[VP8_MB_MODE_COUNT] = {};
  int filter_level_ = 0;
  vp8_compressor* cpi() { return cpi_.get(); }

 private:
  // Fills the rounded-up area by repeating the last real row and column: for a width of 72,
  // columns 72 to 79 copy column 71.
  void Load(const Picture& p) {
    const int cw = p.uv_width();
    for (int r = 0; r < source_.y_height; ++r) {
      for (int c = 0; c < source_.y_width; ++c) {
        source_.y_buffer[r * source_.y_stride + c] =
            p.y[std::min(r, p.height - 1) * p.width + std::min(c, p.width - 1)];
      }
    }
    for (int r = 0; r < source_.uv_height; ++r) {
      for (int c = 0; c < source_.uv_width; ++c) {
        const int rr = std::min(r, (p.height + 1) / 2 - 1), cc = std::min(c, cw - 1);
        source_.u_buffer[r * source_.uv_stride + c] = p.u[rr * cw + cc];
        source_.v_buffer[r * source_.uv_stride + c] = p.v[rr * cw + cc];
      }
    }
  }

  std::unique_ptr<vp8_compressor, CompressorDeleter> cpi_;
  vp8_frame_buffer source_;
};

// Each buffer is walked with its own stride, and just the visible area is compared, so padding and
// borders may differ.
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
  // An exact match would divide by zero, so it gets a fixed 99 dB.
  return sse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * p.width * p.height / sse);
}

// Key frames decode to the encoder's reconstruction byte for byte, at every
// quantiser and partition count; quality falls and size shrinks with Q.
TEST(Vp8BitstreamTest, KeyFramesDecodeToTheReconstruction) {
  const Picture picture = MakePicture(176, 144, 9);
  KeyFrameCoder coder(176, 144);
  // Starts above the 99 that LumaPsnr gives for an exact match, so the first quantiser has a bound
  // to fall below.
  double last_psnr = 100;
  size_t last_size = SIZE_MAX;
  // The order must be ascending, because each quantiser is compared with the one before it.
  for (int q : {4, 40, 80, 127}) {
    for (int code = 0; code < 4; ++code) {
      const std::vector<uint8_t> frame = coder.Code(picture, q, code);
      ASSERT_FALSE(frame.empty());
      // A key frame needs no earlier state, so each one gets a new decoder.
      vp8_decoder_config config;
      vp8_decoder* pbi = vp8_decoder_create(&config);
      ASSERT_EQ(vp8_decoder_receive(pbi, frame.size(), frame.data(), 0), 0)
          << q << " " << code << " " << pbi->common.error.detail;
      EXPECT_EQ(pbi->common.frame_to_show->corrupted, 0);
      EXPECT_EQ(pbi->token_partitions, 1 << code);
      EXPECT_TRUE(SamePlanes(*pbi->common.frame_to_show, coder.Reconstruction(), 176, 144))
          << "q " << q << " partitions " << (1 << code);
      vp8_decoder_remove(pbi);
      // Quality and size are compared at one partition only, so the size checks reflect the
      // quantiser and not the partition overhead.
      if (code == 0) {
        // The fast intra choice used both kinds of luma prediction.
        const vp8_common* cm = &coder.cpi()->common;
        int sub_blocks = 0;
        for (int r = 0; r < cm->mb_rows; ++r) {
          for (int c = 0; c < cm->mb_cols; ++c) {
            sub_blocks += cm->mi[r * cm->mode_info_stride + c].mode == VP8_B_PRED;
          }
        }
        // Strictly between 0 and all 99 macroblocks (11 × 9) means that both kinds occurred.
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
  // Built once, from the size given in the first call, so later calls must pass the same size. The
  // 32-pixel margin on each side lets the window move: the column offset 32 - 2 * frame stays at
  // or above 0 up to frame 16.
  static const Picture base = MakePicture(width + 64, height + 64, 21);
  Picture p{width, height, {}, {}, {}};
  p.y.resize(static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      p.y[r * width + c] = base.y[(r + 32 - frame) * base.width + (c + 32 - 2 * frame)];
    }
  }
  // The square's left edge is at column 40 in frame 0 and at 52 in frame 4, one pixel per frame
  // faster than the background, so one vector cannot serve both.
  for (int r = 24; r < 40; ++r) {
    for (int c = 0; c < 16; ++c) p.y[r * width + 40 + 3 * frame + c] = static_cast<uint8_t>(16 + c * 8);
  }
  const int cw = p.uv_width(), ch = (height + 1) / 2;
  p.u.assign(static_cast<size_t>(cw) * ch, 0);
  p.v.assign(p.u.size(), 0);
  for (int r = 0; r < ch; ++r) {
    for (int c = 0; c < cw; ++c) {
      // U takes the horizontal half of the luma pan and V the vertical half, rounded down: frame 3
      // shifts U by 3 columns and V by 1 row.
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
    // One partition runs unfiltered; four partitions run with level 11, from 90 / 8 rounded down.
    coder.filter_level_ = code == 0 ? 0 : 30 * 3 / 8;
    vp8_decoder_config config;
    // One decoder takes all five frames, because inter frames predict from its own references; an
    // early mismatch would carry into later frames.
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
    // The counts add up over the whole sequence, so a single macroblock with a new vector is
    // enough.
    EXPECT_GT(coder.modes_[VP8_NEWMV], 0);
    EXPECT_GT(coder.modes_[VP8_ZEROMV] + coder.modes_[VP8_NEARESTMV] + coder.modes_[VP8_NEARMV],
              0);
    vp8_decoder_remove(pbi);
  }
}

// The picture codes as 5 × 3 macroblocks. Rows are dealt to token partitions in turn, so three
// rows reach just partitions 0 to 2.
TEST(Vp8BitstreamTest, SizesOddAndEightPartitionsOverFewRows) {
  const Picture picture = MakePicture(72, 40, 4);  // 3 rows, 8 partitions
  KeyFrameCoder coder(72, 40);
  const std::vector<uint8_t> frame = coder.Code(picture, 30, 3);
  // Entry 0 of partition_sizes is the first partition, so token partition n is entry n + 1 and the
  // loop from 4 to 8 covers token partitions 3 to 7.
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
    // A new seed per frame changes the noise, so the inter frames have differences to code.
    const Picture p = MakePicture(16, 64, 30 + i);
    const std::vector<uint8_t> frame = coder.Code(p, 20, 1, 1 << 20, nullptr, i == 0);
    ASSERT_EQ(vp8_decoder_receive(pbi, frame.size(), frame.data(), 0), 0) << i;
    EXPECT_TRUE(SamePlanes(*pbi->common.frame_to_show, coder.Reconstruction(), 16, 64)) << i;
  }
  vp8_decoder_remove(pbi);
}

// DC prediction without neighbours gives 128, the value of every sample here, so no residual
// remains in any of the 4 × 2 macroblocks. With none left unskipped, the skip probability sits at
// 1, the lowest the bool coder can use.
TEST(Vp8BitstreamTest, FlatPictureSkipsEveryMacroblock) {
  Picture flat{64, 32, std::vector<uint8_t>(64 * 32, 128), std::vector<uint8_t>(32 * 16, 128),
               std::vector<uint8_t>(32 * 16, 128)};
  KeyFrameCoder coder(64, 32);
  const std::vector<uint8_t> frame = coder.Code(flat, 60, 0);
  EXPECT_EQ(coder.cpi()->skip_count, 8);
  EXPECT_EQ(coder.cpi()->prob_skip_false, 1);
  EXPECT_LE(coder.cpi()->partition_sizes[1], 2u);  // the stop bits alone
}

// A space whose end lies right after the frame's last byte is too small:
// the last byte of the space is never written.
TEST(Vp8BitstreamTest, TooSmallOutputRaisesTheTruncationError) {
  const Picture picture = MakePicture(48, 48, 2);
  KeyFrameCoder coder(48, 48);
  // Each key frame starts again from the default probabilities, so coding the same picture again
  // gives the same size and this measurement holds for the calls below.
  const size_t size = coder.Code(picture, 50, 0).size();
  // The 5-byte space ends inside the 10 bytes of frame tag, start code and dimensions; the other
  // two run out at the end of the token data.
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

TEST(Vp8BitstreamTest, ProbabilitiesFromCounts) {
  // Indexed by token: 30 zeros, 10 ones and, in the last place, 2 ends of block, 42 in total.
  const unsigned counts[kVp8Tokens] = {30, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  uint8_t probs[kVp8EntropyNodes];
  unsigned branches[kVp8EntropyNodes][2];
  vp8_tree_probs_from_counts(kVp8Tokens, vp8_coef_tree, probs, branches, counts);
  EXPECT_EQ(branches[0][0], 2u);  // end of block
  EXPECT_EQ(branches[0][1], 40u);
  // Rounded division scaled to 256: (21 + 512) / 42 gives 12.
  EXPECT_EQ(probs[0], (42 / 2 + 256 * 2) / 42);
  // Of the 40 tokens that are not ends of block, 30 are zeros: (20 + 7680) / 40 gives 192, below
  // the cap of 255.
  EXPECT_EQ(probs[1], std::min((40 / 2 + 256 * 30) / 40, 255));
  EXPECT_EQ(probs[5], 128);  // no counts below
  const unsigned all_left[2] = {10, 0};
  // The right branch has a count of 0 and adds nothing, so the cost is 10 left branches, scaled
  // down by 256.
  EXPECT_EQ(vp8_branch_cost(all_left, 255), (10 * vp8_bit_cost[255]) >> 8);
}

}  // namespace
