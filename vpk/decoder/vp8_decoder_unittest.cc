#include "vpk/decoder/vp8_decoder.h"
#include "vpk/testing/vp8_decoder_ptr.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_tables.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/testing/vp8_test_encoder.h"

namespace {

using vpk_testing::DecoderPtr;

using vpk_testing::MakeDecoder;

int Receive(vp8_decoder* pbi, const std::vector<uint8_t>& bytes) {
  return vp8_decoder_receive(pbi, bytes.size(), bytes.data(), 0);
}

// A one-row key frame of DC macroblocks; a non-zero entry of |y2_dc| gives
// that macroblock a Y2 DC token of that value, 0 skips it.
vp8_test_frame KeyFrame(std::vector<int> y2_dc, int base_q) {
  vp8_test_frame f;
  f.width = 16 * static_cast<int>(y2_dc.size());
  f.height = 16;
  f.base_q = base_q;
  f.modes = [y2_dc](vp8_bool_encoder* w) {
    vp8_write_bool(w, 1, 128);  // the skip flag is coded
    vp8_write_literal(w, 128, 8);
    for (int v : y2_dc) {
      vp8_write_bool(w, v == 0, 128);
      vp8_write_tree(w, vp8_kf_ymode_tree, vp8_kf_ymode_probs, VP8_DC_PRED);
      vp8_write_tree(w, vp8_uv_mode_tree, vp8_kf_uv_mode_probs, VP8_DC_PRED);
    }
  };
  f.tokens = [y2_dc](vp8_bool_encoder* w, int) {
    int left_y2 = 0;
    for (int v : y2_dc) {
      if (v == 0) {  // a skipped macroblock with Y2 clears its Y2 context
        left_y2 = 0;
        continue;
      }
      const int16_t y2[16] = {static_cast<int16_t>(v)};
      const int16_t empty[16] = {};
      left_y2 = vp8_write_block_tokens(w, vp8_default_coef_probs[1], 0, left_y2, y2);
      for (int b = 0; b < 16; ++b) vp8_write_block_tokens(w, vp8_default_coef_probs[0], 1, 0, empty);
      for (int b = 0; b < 8; ++b) vp8_write_block_tokens(w, vp8_default_coef_probs[2], 0, 0, empty);
    }
  };
  return f;
}

// The luma level of a DC macroblock predicted at |base| whose only token
// is Y2 DC |v|.
int ExpectedLevel(int v, int q, int base = 128) {
  const int dc = v * vp8_dc_quant_table[q] * 2;
  const int walsh = (dc + 3) >> 3;
  return std::clamp(base + ((walsh + 4) >> 3), 0, 255);
}

struct Frame {
  vp8_frame_buffer fb;
  int Y(int x, int y) const { return fb.y_buffer[y * fb.y_stride + x]; }
  int U(int x, int y) const { return fb.u_buffer[y * fb.uv_stride + x]; }
  int V(int x, int y) const { return fb.v_buffer[y * fb.uv_stride + x]; }
};

bool GetFrame(vp8_decoder* pbi, Frame* out) {
  int64_t ts = 0, end = 0;
  return vp8_decoder_get_frame(pbi, &out->fb, &ts, &end, nullptr) == 0;
}

TEST(Vp8DecoderTest, SkippedDcKeyFrameIsFlat) {
  DecoderPtr pbi = MakeDecoder();
  vp8_test_frame f = KeyFrame({0, 0, 0}, 10);
  f.height = 32;  // the second row's modes are those of the first row
  f.modes = vp8_test_skipped_key_modes(6, VP8_DC_PRED, VP8_DC_PRED);
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(f).bytes), 0) << pbi->common.error.detail;
  Frame out;
  ASSERT_TRUE(GetFrame(pbi.get(), &out));
  EXPECT_EQ(out.fb.y_width, 48);
  EXPECT_EQ(out.fb.y_height, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) ASSERT_EQ(out.Y(x, y), 128) << x << "," << y;
  }
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) ASSERT_EQ(out.U(x, y), 128);
  }
  EXPECT_EQ(out.fb.corrupted, 0);
  // Handed out once.
  EXPECT_FALSE(GetFrame(pbi.get(), &out));
}

TEST(Vp8DecoderTest, PostprocessingRequestGivesTheProcessedCopy) {
  DecoderPtr pbi = MakeDecoder();
  vp8_test_frame f = KeyFrame({0, 0}, 10);
  f.modes = vp8_test_skipped_key_modes(2, VP8_DC_PRED, VP8_DC_PRED);
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(f).bytes), 0) << pbi->common.error.detail;
  vp8_postproc_request request;
  request.flags = VP8_PP_DEBLOCK | VP8_PP_DEMACROBLOCK;
  request.deblocking_level = 4;
  int64_t ts = 0, end = 0;
  Frame out;
  ASSERT_EQ(vp8_decoder_get_frame(pbi.get(), &out.fb, &ts, &end, &request), 0);
  EXPECT_EQ(out.fb.y_buffer, pbi->common.post_proc_buffer.y_buffer);
  EXPECT_EQ(out.fb.y_width, 32);
  EXPECT_EQ(out.Y(31, 15), 128);  // flat stays flat
  EXPECT_EQ(out.U(15, 7), 128);
}

TEST(Vp8DecoderTest, Y2DcTokenGivesTheComputedLevel) {
  struct Case {
    int v, q;
  } cases[] = {{1, 0}, {50, 20}, {-300, 20}, {-1000, 5}, {100, 127}, {-100, 127}, {7, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "v " << c.v << " q " << c.q);
    DecoderPtr pbi = MakeDecoder();
    ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(KeyFrame({c.v}, c.q)).bytes), 0)
        << pbi->common.error.detail;
    Frame out;
    ASSERT_TRUE(GetFrame(pbi.get(), &out));
    const int level = ExpectedLevel(c.v, c.q);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) ASSERT_EQ(out.Y(x, y), level);
    }
    EXPECT_EQ(out.U(3, 3), 128);
  }
}

// An inter frame over |mbs| macroblocks of one row, all ZEROMV from the
// last frame and skipped.
vp8_test_frame ZeroMvFrame(int mbs) {
  vp8_test_frame f;
  f.key_frame = false;
  f.modes = [mbs](vp8_bool_encoder* w) {
    vp8_test_write_inter_mode_header(w, 128);
    for (int i = 0; i < mbs; ++i) {
      vp8_write_bool(w, 1, 128);  // skipped
      vp8_write_bool(w, 1, 128);  // inter
      vp8_write_bool(w, 0, 128);  // last frame
      // The left neighbour, inter with a zero vector, counts 2 for zero.
      vp8_write_bool(w, 0, vp8_mode_contexts[i == 0 ? 0 : 2][0]);
    }
  };
  return f;
}

TEST(Vp8DecoderTest, ZeroMvSkipCopiesTheLastFrame) {
  DecoderPtr pbi = MakeDecoder();
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(KeyFrame({40, -70}, 30)).bytes), 0)
      << pbi->common.error.detail;
  Frame key;
  ASSERT_TRUE(GetFrame(pbi.get(), &key));
  EXPECT_EQ(key.Y(3, 3), ExpectedLevel(40, 30));
  // The second macroblock predicts DC from the left column only.
  EXPECT_EQ(key.Y(20, 3), ExpectedLevel(-70, 30, ExpectedLevel(40, 30)));
  std::vector<uint8_t> before(16 * 32);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) before[y * 32 + x] = static_cast<uint8_t>(key.Y(x, y));
  }
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(ZeroMvFrame(2)).bytes), 0)
      << pbi->common.error.detail;
  Frame inter;
  ASSERT_TRUE(GetFrame(pbi.get(), &inter));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(inter.Y(x, y), before[y * 32 + x]) << x << "," << y;
  }
  EXPECT_EQ(vp8_decoder_uses_reference(&pbi->common, VP8_LAST_FRAME), 1);
  EXPECT_EQ(vp8_decoder_uses_reference(&pbi->common, VP8_GOLDEN_FRAME), 0);

  // A frame not shown updates the references but gives no image.
  vp8_test_frame hidden = ZeroMvFrame(2);
  hidden.show = false;
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(hidden).bytes), 0);
  EXPECT_FALSE(GetFrame(pbi.get(), &inter));
}

TEST(Vp8DecoderTest, KeepingTheProbabilitiesRestoresThem) {
  DecoderPtr pbi = MakeDecoder();
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(KeyFrame({5}, 10)).bytes), 0);
  vp8_test_frame f = ZeroMvFrame(1);
  f.refresh_entropy = false;
  f.coef_updates = {{1, 0, 0, 0, 3}};
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(f).bytes), 0) << pbi->common.error.detail;
  EXPECT_EQ(pbi->common.fc.coef_probs[1][0][0][0], vp8_default_coef_probs[1][0][0][0]);
  f.refresh_entropy = true;
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(f).bytes), 0);
  EXPECT_EQ(pbi->common.fc.coef_probs[1][0][0][0], 3);
}

TEST(Vp8DecoderTest, BadFramesFailAndTheStreamGoesOn) {
  DecoderPtr pbi = MakeDecoder();
  const vp8_test_packet key_packet = vp8_build_frame(KeyFrame({20}, 10));
  const std::vector<uint8_t>& key = key_packet.bytes;
  const std::vector<uint8_t> inter = vp8_build_frame(ZeroMvFrame(1)).bytes;
  // An inter frame first: -1, status 1, no message.
  EXPECT_EQ(Receive(pbi.get(), inter), -1);
  EXPECT_EQ(pbi->common.error.status, VPK_STATUS_ERROR);
  EXPECT_EQ(pbi->common.error.has_detail, 0);
  ASSERT_EQ(Receive(pbi.get(), key), 0);
  Frame out;
  ASSERT_TRUE(GetFrame(pbi.get(), &out));

  // A cut frame fails and marks the last frame corrupted.
  std::vector<uint8_t> cut(key.begin(),
                           key.begin() + key_packet.first_offset + key_packet.first_size - 1);
  EXPECT_EQ(Receive(pbi.get(), cut), -1);
  EXPECT_EQ(pbi->common.error.status, VPK_STATUS_CORRUPT_FRAME);
  EXPECT_STREQ(pbi->common.error.detail, "Truncated packet or corrupt partition 0 length");
  EXPECT_EQ(pbi->common.frame_buffers[pbi->common.last_fb_index].corrupted, 1);
  EXPECT_FALSE(GetFrame(pbi.get(), &out));

  // An empty frame: nothing shown, the last frame stays marked.
  ASSERT_EQ(Receive(pbi.get(), key), 0);
  ASSERT_TRUE(GetFrame(pbi.get(), &out));
  EXPECT_EQ(out.fb.corrupted, 0);
  EXPECT_EQ(vp8_decoder_receive(pbi.get(), 0, nullptr, 0), 0);
  EXPECT_FALSE(GetFrame(pbi.get(), &out));
  EXPECT_EQ(pbi->common.frame_buffers[pbi->common.last_fb_index].corrupted, 1);

  // The stream goes on, and no buffer is lost on the way.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(Receive(pbi.get(), i % 2 ? inter : cut), i % 2 ? 0 : -1);
  }
  ASSERT_EQ(Receive(pbi.get(), key), 0);
  ASSERT_TRUE(GetFrame(pbi.get(), &out));
  EXPECT_EQ(out.Y(0, 0), ExpectedLevel(20, 10));
  int held = 0;
  for (int count : pbi->common.fb_ref_count) held += count;
  EXPECT_EQ(held, 3);
}

TEST(Vp8DecoderTest, FragmentsUpToNine) {
  DecoderPtr pbi = MakeDecoder(0, 1);
  vp8_test_frame f = KeyFrame({9}, 4);
  f.partition_code = 3;  // the one row is in partition 0; the others hold a byte or so
  const vp8_test_packet packet = vp8_build_frame(f);
  const uint8_t* b = packet.bytes.data();
  // The first partition with the size table, then each token partition.
  ASSERT_EQ(vp8_decoder_receive(pbi.get(), packet.partition_offsets[0], b, 0), 0);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(vp8_decoder_receive(pbi.get(), packet.partition_sizes[i],
                                  b + packet.partition_offsets[i], 0),
              0);
  }
  ASSERT_EQ(vp8_decoder_receive(pbi.get(), 0, nullptr, 0), 0) << pbi->common.error.detail;
  Frame out;
  ASSERT_TRUE(GetFrame(pbi.get(), &out));
  EXPECT_EQ(out.Y(5, 5), ExpectedLevel(9, 4));

  // A tenth fragment is refused and drops them all.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(vp8_decoder_receive(pbi.get(), 1, b, 0), 0);
  EXPECT_EQ(vp8_decoder_receive(pbi.get(), 1, b, 0), -1);
  EXPECT_EQ(pbi->common.error.status, VPK_STATUS_BAD_BITSTREAM);
  EXPECT_EQ(pbi->fragment_count, 0);
}

TEST(Vp8DecoderTest, SwapFollowsCopyAndRefreshCodes) {
  struct Case {
    int copy_gf, copy_arf, refresh_gf, refresh_arf, refresh_last;
    int golden, altref, last, result;
  } cases[] = {
      // Alt-ref takes the old golden first, then golden takes that buffer.
      {2, 2, 0, 0, 0, 1, 1, 3, 0},
      {1, 1, 0, 0, 1, 3, 3, 0, 0},
      {0, 0, 1, 1, 1, 0, 0, 0, 0},
      {3, 0, 0, 0, 1, 0, 2, 0, -1},
      {0, 3, 0, 0, 1, 1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.copy_gf << c.copy_arf << c.refresh_gf << c.refresh_arf);
    vp8_common cm;
    cm.new_fb_index = 0;
    cm.golden_fb_index = 1;
    cm.altref_fb_index = 2;
    cm.last_fb_index = 3;
    const int counts[4] = {1, 1, 1, 1};
    memcpy(cm.fb_ref_count, counts, sizeof(counts));
    cm.copy_buffer_to_gf = c.copy_gf;
    cm.copy_buffer_to_arf = c.copy_arf;
    cm.refresh_golden_frame = c.refresh_gf;
    cm.refresh_alt_ref_frame = c.refresh_arf;
    cm.refresh_last_frame = c.refresh_last;
    EXPECT_EQ(vp8_decoder_swap_buffers(&cm), c.result);
    EXPECT_EQ(cm.golden_fb_index, c.golden);
    EXPECT_EQ(cm.altref_fb_index, c.altref);
    EXPECT_EQ(cm.last_fb_index, c.last);
    EXPECT_EQ(cm.frame_to_show, &cm.frame_buffers[c.refresh_last ? c.last : 0]);
    // Every reference holds its buffer once; the rest are free.
    int expected[4] = {};
    ++expected[cm.golden_fb_index];
    ++expected[cm.altref_fb_index];
    ++expected[cm.last_fb_index];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cm.fb_ref_count[i], expected[i]) << i;
  }
}

TEST(Vp8DecoderTest, ReferencesInAndOut) {
  DecoderPtr pbi = MakeDecoder();
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(KeyFrame({30}, 10)).bytes), 0);
  vp8_frame_buffer copy;
  ASSERT_EQ(vp8_frame_buffer_alloc(&copy, 16, 16, 32), 0);
  EXPECT_EQ(vp8_decoder_get_reference(pbi.get(), 3, &copy), VPK_STATUS_ERROR);
  EXPECT_STREQ(pbi->common.error.detail, "Invalid reference frame");
  ASSERT_EQ(vp8_decoder_get_reference(pbi.get(), kVp8RefGolden, &copy), VPK_STATUS_OK);
  EXPECT_EQ(copy.y_buffer[17], ExpectedLevel(30, 10));
  memset(copy.y_buffer, 7, 16);
  ASSERT_EQ(vp8_decoder_set_reference(pbi.get(), kVp8RefAltRef, &copy), VPK_STATUS_OK);
  const vp8_common& cm = pbi->common;
  EXPECT_EQ(cm.frame_buffers[cm.altref_fb_index].y_buffer[0], 7);
  EXPECT_NE(cm.altref_fb_index, cm.golden_fb_index);
  vp8_frame_buffer other;
  ASSERT_EQ(vp8_frame_buffer_alloc(&other, 32, 16, 32), 0);
  EXPECT_EQ(vp8_decoder_get_reference(pbi.get(), kVp8RefGolden, &other), VPK_STATUS_ERROR);
  EXPECT_STREQ(pbi->common.error.detail, "Incorrect buffer dimensions");
  vp8_frame_buffer_free(&copy);
  vp8_frame_buffer_free(&other);
}

}  // namespace

namespace {

TEST(Vp8DecoderTest, SkippedMacroblockClearsTheY2Context) {
  // Written with the Y2 context cleared by the skipped middle macroblock: a
  // reader that kept it would lose its place and mark the frame corrupted.
  DecoderPtr pbi = MakeDecoder();
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(KeyFrame({30, 0, 60}, 20)).bytes), 0);
  Frame out;
  ASSERT_TRUE(GetFrame(pbi.get(), &out));
  const int first = ExpectedLevel(30, 20);
  EXPECT_EQ(out.Y(2, 2), first);
  EXPECT_EQ(out.Y(20, 9), first);  // DC from the left column only
  EXPECT_EQ(out.Y(40, 15), ExpectedLevel(60, 20, first));
  EXPECT_EQ(out.fb.corrupted, 0);
}

}  // namespace

namespace {

// Writes an inter macroblock of the last frame: skipped, |mode| with the
// candidate counts |cnt|, and for NEWMV the vector (row, col) in 1/8 pixel.
void WriteInterMb(vp8_bool_encoder* w, const int cnt[4], int mode, int row = 0, int col = 0) {
  vp8_write_bool(w, 1, 128);  // skipped
  vp8_write_bool(w, 1, 128);  // inter
  vp8_write_bool(w, 0, 128);  // last frame
  uint8_t probs[4];
  for (int i = 0; i < 4; ++i) probs[i] = vp8_mode_contexts[cnt[i]][i];
  vp8_write_tree(w, vp8_mv_ref_tree, probs, mode);
  if (mode == VP8_NEWMV) {
    vp8_write_mv_component(w, vp8_default_mv_probs[0], row / 2);
    vp8_write_mv_component(w, vp8_default_mv_probs[1], col / 2);
  }
}

TEST(Vp8DecoderTest, WholePixelNewVectorShiftsWithBorderExtension) {
  DecoderPtr pbi = MakeDecoder();
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(KeyFrame({0}, 10)).bytes), 0);
  // A ramp in the last frame.
  vp8_frame_buffer ramp;
  ASSERT_EQ(vp8_frame_buffer_alloc(&ramp, 16, 16, 32), 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ramp.y_buffer[y * ramp.y_stride + x] = static_cast<uint8_t>(x * 10 + y);
  }
  memset(ramp.u_buffer - ramp.uv_stride * 16 - 16, 128, ramp.uv_stride * 40);
  memset(ramp.v_buffer - ramp.uv_stride * 16 - 16, 128, ramp.uv_stride * 40);
  ASSERT_EQ(vp8_decoder_set_reference(pbi.get(), kVp8RefLast, &ramp), VPK_STATUS_OK);

  struct Case {
    int dy, dx;  // whole pixels
  } cases[] = {{0, -5}, {3, 2}, {-7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dy << "," << c.dx);
    vp8_test_frame f;
    f.key_frame = false;
    f.refresh_last = false;  // keep the ramp for the next case
    f.modes = [&c](vp8_bool_encoder* w) {
      vp8_test_write_inter_mode_header(w, 128);
      const int none[4] = {0, 0, 0, 0};
      WriteInterMb(w, none, VP8_NEWMV, c.dy * 8, c.dx * 8);
    };
    ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(f).bytes), 0) << pbi->common.error.detail;
    EXPECT_EQ(pbi->common.mi->mv.row, c.dy * 8);
    EXPECT_EQ(pbi->common.mi->mv.col, c.dx * 8);
    Frame out;
    ASSERT_TRUE(GetFrame(pbi.get(), &out));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const int sx = std::clamp(x + c.dx, 0, 15);
        const int sy = std::clamp(y + c.dy, 0, 15);
        ASSERT_EQ(out.Y(x, y), sx * 10 + sy) << x << "," << y;
      }
    }
  }
  vp8_frame_buffer_free(&ramp);
}

TEST(Vp8DecoderTest, NearestIsClampedAndNewIsFlagged) {
  DecoderPtr pbi = MakeDecoder();
  vp8_test_frame key = KeyFrame({0}, 10);
  key.height = 32;
  key.modes = vp8_test_skipped_key_modes(2, VP8_DC_PRED, VP8_DC_PRED);
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(key).bytes), 0);
  vp8_test_frame f;
  f.key_frame = false;
  f.modes = [](vp8_bool_encoder* w) {
    vp8_test_write_inter_mode_header(w, 128);
    const int none[4] = {0, 0, 0, 0};
    // 40 pixels left of column 0.
    WriteInterMb(w, none, VP8_NEWMV, 0, -320);
    // Below it: the above vector is the nearest candidate (count 2).
    const int above[4] = {0, 2, 0, 0};
    WriteInterMb(w, above, VP8_NEARESTMV);
  };
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(f).bytes), 0) << pbi->common.error.detail;
  const vp8_common& cm = pbi->common;
  const vp8_mode_info& first = cm.mi[0];
  const vp8_mode_info& second = cm.mi[cm.mode_info_stride];
  EXPECT_EQ(first.mode, VP8_NEWMV);
  EXPECT_EQ(first.mv.col, -320);
  EXPECT_EQ(first.need_to_clamp, 1);
  EXPECT_EQ(second.mode, VP8_NEARESTMV);
  EXPECT_EQ(second.mv.col, -128);
  EXPECT_EQ(second.mv.row, 0);
  EXPECT_EQ(second.need_to_clamp, 0);
  EXPECT_EQ(cm.frame_to_show->corrupted, 0);
}

}  // namespace

namespace {

TEST(Vp8DecoderTest, SubBlockDcAndTrueMotion) {
  // Sub-block modes of one B_PRED macroblock, in raster order.
  const uint8_t modes[16] = {VP8_B_DC_PRED, VP8_B_TM_PRED, VP8_B_DC_PRED, VP8_B_TM_PRED,
                             VP8_B_TM_PRED, VP8_B_DC_PRED, VP8_B_TM_PRED, VP8_B_DC_PRED,
                             VP8_B_DC_PRED, VP8_B_DC_PRED, VP8_B_TM_PRED, VP8_B_TM_PRED,
                             VP8_B_TM_PRED, VP8_B_TM_PRED, VP8_B_DC_PRED, VP8_B_DC_PRED};
  vp8_test_frame f = KeyFrame({0}, 10);
  f.modes = [&modes](vp8_bool_encoder* w) {
    vp8_write_bool(w, 1, 128);
    vp8_write_literal(w, 128, 8);
    vp8_write_bool(w, 1, 128);
    vp8_write_tree(w, vp8_kf_ymode_tree, vp8_kf_ymode_probs, VP8_B_PRED);
    for (int i = 0; i < 16; ++i) {
      // The zero border reads as B_DC above and left.
      const int a = i < 4 ? int{VP8_B_DC_PRED} : modes[i - 4];
      const int l = (i & 3) == 0 ? int{VP8_B_DC_PRED} : modes[i - 1];
      vp8_write_tree(w, vp8_bmode_tree, vp8_kf_bmode_probs[a][l], modes[i]);
    }
    vp8_write_tree(w, vp8_uv_mode_tree, vp8_kf_uv_mode_probs, VP8_DC_PRED);
  };
  DecoderPtr pbi = MakeDecoder();
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(f).bytes), 0) << pbi->common.error.detail;
  Frame out;
  ASSERT_TRUE(GetFrame(pbi.get(), &out));

  // The picture with its intra border: 127 above (corner included), 129 left.
  int pic[17][17];
  for (int x = 0; x < 17; ++x) pic[0][x] = 127;
  for (int y = 1; y < 17; ++y) pic[y][0] = 129;
  for (int b = 0; b < 16; ++b) {
    const int y0 = 1 + (b / 4) * 4, x0 = 1 + (b % 4) * 4;
    int sum = 4;
    for (int k = 0; k < 4; ++k) sum += pic[y0 - 1][x0 + k] + pic[y0 + k][x0 - 1];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        pic[y0 + r][x0 + c] =
            modes[b] == VP8_B_DC_PRED
                ? sum >> 3
                : std::clamp(pic[y0 + r][x0 - 1] + pic[y0 - 1][x0 + c] - pic[y0 - 1][x0 - 1], 0,
                             255);
      }
    }
  }
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(out.Y(x, y), pic[y + 1][x + 1]) << x << "," << y;
  }
}

TEST(Vp8DecoderTest, SegmentQuantisers) {
  // Two macroblocks in segments 1 and 2, each with a Y2 DC token of 20.
  struct Case {
    bool absolute;
    int base, q1, q2, expect1, expect2;
  } cases[] = {{true, 60, 10, 100, 10, 100}, {false, 60, -70, 90, 0, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.absolute);
    vp8_test_frame f = KeyFrame({20, 20}, c.base);
    f.segmentation = f.update_map = f.update_data = true;
    f.abs_delta = c.absolute;
    f.segment_quant[1] = c.q1;
    f.segment_quant[2] = c.q2;
    f.tree_probs[0] = f.tree_probs[1] = f.tree_probs[2] = 128;
    f.modes = [](vp8_bool_encoder* w) {
      vp8_write_bool(w, 1, 128);
      vp8_write_literal(w, 128, 8);
      const uint8_t tree_probs[3] = {128, 128, 128};
      for (int segment : {1, 2}) {
        vp8_write_tree(w, vp8_segment_tree, tree_probs, segment);
        vp8_write_bool(w, 0, 128);
        vp8_write_tree(w, vp8_kf_ymode_tree, vp8_kf_ymode_probs, VP8_DC_PRED);
        vp8_write_tree(w, vp8_uv_mode_tree, vp8_kf_uv_mode_probs, VP8_DC_PRED);
      }
    };
    DecoderPtr pbi = MakeDecoder();
    ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(f).bytes), 0) << pbi->common.error.detail;
    Frame out;
    ASSERT_TRUE(GetFrame(pbi.get(), &out));
    EXPECT_EQ(pbi->common.mi[0].segment_id, 1);
    EXPECT_EQ(pbi->common.mi[1].segment_id, 2);
    const int first = ExpectedLevel(20, c.expect1);
    EXPECT_EQ(out.Y(4, 4), first);
    EXPECT_EQ(out.Y(20, 4), ExpectedLevel(20, c.expect2, first));
  }
}

}  // namespace

namespace {

TEST(Vp8DecoderTest, SplitVectorsFromTheLeftInheritClamping) {
  DecoderPtr pbi = MakeDecoder();
  vp8_test_frame key = KeyFrame({0, 0}, 10);
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(key).bytes), 0);
  vp8_test_frame f;
  f.key_frame = false;
  f.modes = [](vp8_bool_encoder* w) {
    vp8_test_write_inter_mode_header(w, 128);
    const int none[4] = {0, 0, 0, 0};
    WriteInterMb(w, none, VP8_NEWMV, 0, -320);  // flagged for clamping
    // Left/right halves: the left half takes LEFT (the vector of the
    // macroblock to the left), the right half ZERO.
    const int left[4] = {0, 2, 0, 0};
    WriteInterMb(w, left, VP8_SPLITMV);
    vp8_write_tree(w, vp8_split_mv_tree, vp8_split_mv_probs, 1);
    vp8_write_tree(w, vp8_sub_mv_ref_tree, vp8_sub_mv_ref_probs[2], VP8_LEFT4X4);
    vp8_write_tree(w, vp8_sub_mv_ref_tree, vp8_sub_mv_ref_probs[2], VP8_ZERO4X4);
  };
  ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(f).bytes), 0) << pbi->common.error.detail;
  const vp8_mode_info& split = pbi->common.mi[1];
  EXPECT_EQ(split.mode, VP8_SPLITMV);
  EXPECT_EQ(split.partitioning, 1);
  EXPECT_EQ(split.has_no_y2, 1);
  EXPECT_EQ(split.need_to_clamp, 1);
  for (int b : {0, 1, 4, 5, 8, 9, 12, 13}) EXPECT_EQ(split.bmi[b].mv.col, -320) << b;
  for (int b : {2, 3, 6, 7, 10, 11, 14, 15}) EXPECT_EQ(split.bmi[b].mv.col, 0) << b;
  EXPECT_EQ(split.mv.col, 0);
  EXPECT_EQ(pbi->common.frame_to_show->corrupted, 0);
  Frame out;
  ASSERT_TRUE(GetFrame(pbi.get(), &out));
  EXPECT_EQ(out.Y(31, 15), 128);
}

// A split macroblock that takes its neighbour's vector (LEFT4X4 or
// ABOVE4X4) is flagged by where that vector reaches from its own place: a
// vector 31.75 pixels down or right is within bounds for the macroblock
// above or left of the last one, and nearly 16 pixels beyond them for the
// last. Clamped, the parts that take it copy the frame's last row or column
// from the border; unclamped, its six-tap rows run past the end of the V
// plane (down) or into the next row's left border (right).
TEST(Vp8DecoderTest, SplitVectorsTakenFromNeighboursAreFlaggedWhereTheyReach) {
  struct SubMv {
    int context, mode;
  };
  struct Case {
    const char* name;
    int width, height;
    bool down;  // the first macroblock's vector: down, else right
    int partitioning;
    std::vector<SubMv> subs;
    int taken_columns;  // luma columns of the second macroblock that take it
  } cases[] = {
      {"halves from above", 16, 32, true, 0,
       {{1, VP8_ABOVE4X4}, {1, VP8_ABOVE4X4}}, 16},
      {"halves from the left", 32, 16, false, 1,
       {{2, VP8_LEFT4X4}, {2, VP8_LEFT4X4}}, 16},
      // Chroma quarters of different vectors: 4×4 predictions.
      {"left quarters from above", 16, 32, true, 2,
       {{1, VP8_ABOVE4X4}, {3, VP8_ZERO4X4}, {1, VP8_ABOVE4X4}, {2, VP8_ZERO4X4}}, 8},
  };
  auto ramp_y = [](int x, int y) { return 3 * x + 5 * y + 7; };
  auto ramp_u = [](int x, int y) { return 9 * x + 5 * y + 20; };
  auto ramp_v = [](int x, int y) { return 7 * x + 9 * y + 1; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderPtr pbi = MakeDecoder();
    const vp8_test_packet key =
        vp8_test_skipped_key_frame(c.width, c.height, VP8_DC_PRED, VP8_DC_PRED);
    ASSERT_EQ(Receive(pbi.get(), key.bytes), 0);
    vp8_frame_buffer ramp;
    ASSERT_EQ(vp8_frame_buffer_alloc(&ramp, c.width, c.height, 32), 0);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        ramp.y_buffer[y * ramp.y_stride + x] = static_cast<uint8_t>(ramp_y(x, y));
      }
    }
    for (int y = 0; y < c.height / 2; ++y) {
      for (int x = 0; x < c.width / 2; ++x) {
        ramp.u_buffer[y * ramp.uv_stride + x] = static_cast<uint8_t>(ramp_u(x, y));
        ramp.v_buffer[y * ramp.uv_stride + x] = static_cast<uint8_t>(ramp_v(x, y));
      }
    }
    ASSERT_EQ(vp8_decoder_set_reference(pbi.get(), kVp8RefLast, &ramp), VPK_STATUS_OK);
    vp8_frame_buffer_free(&ramp);

    vp8_test_frame f;
    f.key_frame = false;
    f.width = c.width;
    f.height = c.height;
    f.modes = [&c](vp8_bool_encoder* w) {
      vp8_test_write_inter_mode_header(w, 128);
      const int none[4] = {0, 0, 0, 0};
      // 254 is the bound of the first macroblock (one macroblock and the
      // 16-pixel margin), less a fraction.
      WriteInterMb(w, none, VP8_NEWMV, c.down ? 254 : 0, c.down ? 0 : 254);
      const int nearest[4] = {0, 2, 0, 0};
      WriteInterMb(w, nearest, VP8_SPLITMV);
      vp8_write_tree(w, vp8_split_mv_tree, vp8_split_mv_probs, c.partitioning);
      for (const SubMv& s : c.subs) {
        vp8_write_tree(w, vp8_sub_mv_ref_tree, vp8_sub_mv_ref_probs[s.context], s.mode);
      }
    };
    ASSERT_EQ(Receive(pbi.get(), vp8_build_frame(f).bytes), 0) << pbi->common.error.detail;
    const vp8_common& cm = pbi->common;
    const vp8_mode_info& second = cm.mi[c.down ? cm.mode_info_stride : 1];
    ASSERT_EQ(second.mode, VP8_SPLITMV);
    ASSERT_EQ(second.bmi[0].mv.row, c.down ? 254 : 0);
    ASSERT_EQ(second.bmi[0].mv.col, c.down ? 0 : 254);
    EXPECT_EQ(cm.mi[0].need_to_clamp, 0);
    EXPECT_EQ(second.need_to_clamp, 1);

    Frame out;
    ASSERT_TRUE(GetFrame(pbi.get(), &out));
    const int x0 = c.down ? 0 : 16;
    const int y0 = c.down ? 16 : 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool taken = x < c.taken_columns;
        const int sx = taken && !c.down ? c.width - 1 : x0 + x;
        const int sy = taken && c.down ? c.height - 1 : y0 + y;
        ASSERT_EQ(out.Y(x0 + x, y0 + y), ramp_y(sx, sy)) << x << "," << y;
      }
    }
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool taken = x < c.taken_columns / 2;
        const int sx = taken && !c.down ? c.width / 2 - 1 : x0 / 2 + x;
        const int sy = taken && c.down ? c.height / 2 - 1 : y0 / 2 + y;
        ASSERT_EQ(out.U(x0 / 2 + x, y0 / 2 + y), ramp_u(sx, sy)) << x << "," << y;
        ASSERT_EQ(out.V(x0 / 2 + x, y0 / 2 + y), ramp_v(sx, sy)) << x << "," << y;
      }
    }
  }
}

}  // namespace

namespace {

// The inter frames of a stream that went on at 640×480 after a key frame
// the decoder did not get, decoded at the 384×288 of the key frame before:
// read at the wrong size their modes are noise, split macroblocks at the
// last row taking vectors from above among them. Decoding them reads only
// inside the buffers, and the stream's key frame brings the new size.
TEST(Vp8DecoderTest, InterFramesOfALargerStreamDecodeAtTheOldSize) {
  constexpr int kWidth = 640;
  constexpr int kHeight = 480;
  vp8_test_encoder_settings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.q = 20;
  settings.cpu_used = -1;  // searches split macroblocks
  std::unique_ptr<vp8_test_encoder> encoder = vp8_test_encoder::Create(settings);
  ASSERT_NE(encoder, nullptr);
  std::vector<std::vector<uint8_t>> stream(5);
  std::vector<uint8_t> planes;
  for (int t = 0; t < static_cast<int>(stream.size()); ++t) {
    vp8_test_tiled_frame(kWidth, kHeight, t, &planes);
    const uint8_t* y = planes.data();
    const vp8_raw_picture raw{y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4, kWidth,
                              kWidth / 2};
    ASSERT_EQ(encoder->Encode(raw, false, 1 << 20, &stream[t]), VPK_STATUS_OK);
  }
  ASSERT_GT(encoder->inter_modes()[VP8_SPLITMV], 0);

  DecoderPtr pbi = MakeDecoder();
  const vp8_test_packet key = vp8_test_skipped_key_frame(384, 288, VP8_DC_PRED, VP8_DC_PRED);
  ASSERT_EQ(Receive(pbi.get(), key.bytes), 0);
  for (size_t t = 1; t < stream.size(); ++t) {
    SCOPED_TRACE(t);
    Receive(pbi.get(), stream[t]);  // accepted or refused, either is sound
    EXPECT_EQ(pbi->common.width, 384);
  }
  ASSERT_EQ(Receive(pbi.get(), stream[0]), 0) << pbi->common.error.detail;
  Frame out;
  ASSERT_TRUE(GetFrame(pbi.get(), &out));
  EXPECT_EQ(out.fb.y_width, kWidth);
  EXPECT_EQ(out.fb.y_height, kHeight);
}

}  // namespace

namespace {

// Key frames of a few dozen bytes announcing pictures of 3662 × 3662 and
// 3600 × 3600 by turns: each is refused before anything is sized for it, so
// thirty of them leave the buffers of the picture before untouched.
TEST(Vp8DecoderTest, KeyFramesThatCannotHoldTheirPictureAreRefusedBeforeResizing) {
  DecoderPtr pbi = MakeDecoder();
  const std::vector<uint8_t> small = vp8_test_skipped_key_frame(176, 144, VP8_DC_PRED,
                                                                VP8_DC_PRED).bytes;
  ASSERT_EQ(Receive(pbi.get(), small), 0);
  const vp8_common& cm = pbi->common;
  const uint8_t* buffers[kVp8FrameBuffers];
  for (int i = 0; i < kVp8FrameBuffers; ++i) buffers[i] = cm.frame_buffers[i].y_buffer;
  const std::vector<std::vector<uint8_t>> oversized = vp8_test_oversized_key_frames(30);
  for (size_t i = 0; i < oversized.size(); ++i) {
    ASSERT_EQ(oversized[i].size(), 37u);
    EXPECT_EQ(Receive(pbi.get(), oversized[i]), -1) << i;
    EXPECT_EQ(cm.error.status, VPK_STATUS_CORRUPT_FRAME);
    const int side = i % 2 == 0 ? 3662 : 3600;
    EXPECT_EQ(std::string(cm.error.detail),
              "Partition 0 too short for a " + std::to_string(side) + "x" +
                  std::to_string(side) + " key frame");
    EXPECT_EQ(cm.width, 176);
    EXPECT_EQ(cm.height, 144);
    for (int b = 0; b < kVp8FrameBuffers; ++b) {
      ASSERT_EQ(cm.frame_buffers[b].y_buffer, buffers[b]) << i;
      ASSERT_EQ(cm.frame_buffers[b].y_width, 176) << i;
    }
  }
  ASSERT_EQ(Receive(pbi.get(), small), 0);
  Frame out;
  ASSERT_TRUE(GetFrame(pbi.get(), &out));
  EXPECT_EQ(out.fb.corrupted, 0);

  // The cheapest modes there are (DC luma and chroma, skipped) pass at any
  // size, also one the decoder has already.
  const std::vector<uint8_t> big = vp8_test_skipped_key_frame(512, 384, VP8_DC_PRED,
                                                              VP8_DC_PRED).bytes;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Receive(pbi.get(), big), 0) << pbi->common.error.detail;
    ASSERT_TRUE(GetFrame(pbi.get(), &out));
    EXPECT_EQ(out.fb.y_width, 512);
  }
  // At the size it has, a key frame too short for it is refused too.
  vp8_test_frame short_same;
  short_same.width = 512;
  short_same.height = 384;
  short_same.modes = vp8_test_skipped_key_modes(40, VP8_DC_PRED, VP8_DC_PRED);
  EXPECT_EQ(Receive(pbi.get(), vp8_build_frame(short_same).bytes), -1);
  EXPECT_STREQ(cm.error.detail, "Partition 0 too short for a 512x384 key frame");
}

// A decoder made for a negotiated size refuses key frames above it, side
// by side, before sizing anything; 0 or a side above 4096 is 4096.
TEST(Vp8DecoderTest, TheNegotiatedSizeBoundsKeyFrames) {
  EXPECT_EQ(vp8_decoder_side_limit(0), kVp8MaxDecodeDimension);
  EXPECT_EQ(vp8_decoder_side_limit(-3), kVp8MaxDecodeDimension);
  EXPECT_EQ(vp8_decoder_side_limit(5000), kVp8MaxDecodeDimension);
  EXPECT_EQ(vp8_decoder_side_limit(640), 640);
  vp8_decoder_config config;
  config.max_width = 64;
  config.max_height = 48;
  DecoderPtr pbi(vp8_decoder_create(&config));
  const struct {
    int width, height;
    const char* detail;  // null: decoded
  } kCases[] = {
      {65, 48, "Invalid frame width"},
      {64, 49, "Invalid frame height"},
      {64, 48, nullptr},
      {48, 64, "Invalid frame height"},
      {16, 16, nullptr},
  };
  for (const auto& c : kCases) {
    const std::vector<uint8_t> key =
        vp8_test_skipped_key_frame(c.width, c.height, VP8_DC_PRED, VP8_DC_PRED).bytes;
    const int result = Receive(pbi.get(), key);
    if (c.detail == nullptr) {
      EXPECT_EQ(result, 0) << c.width << "x" << c.height;
      EXPECT_EQ(pbi->common.width, c.width);
    } else {
      EXPECT_EQ(result, -1) << c.width << "x" << c.height;
      EXPECT_STREQ(pbi->common.error.detail, c.detail);
    }
  }
}

}  // namespace
