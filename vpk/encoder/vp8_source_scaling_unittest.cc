/*
 * Tests source scaling from the ratio arithmetic up to whole streams. The lower tests set
 * compressor fields directly and look at the modes, the coded size and the scaled pixels. The
 * upper ones code pattern pictures, change the size at a key frame, and require the decoder to
 * arrive at the same pixels as the encoder. One of them drives the internal compressor and
 * decoder, the other the public codec calls.
 */
#include "vpk/encoder/vp8_source_scaling.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/decoder/vp8_decoder.h"
#include "vpk/encoder/vp8_compressor.h"
#include "vpk/encoder/vp8_frame_driver.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vpk_codec.h"
#include "vpk/vpk_enc_config.h"

namespace {

// Owns a compressor, one source frame with its planes, and an output buffer for packets. The
// destructor releases the compressor and the frame, so a test may leave early through a failed
// assertion. Tests check cpi for null before using it.
struct ScalingInstance {
  int width;
  int height;
  vp8_compressor* cpi = nullptr;
  vp8_encoder_settings settings;
  vp8_frame_buffer frame;
  std::vector<uint8_t> out = std::vector<uint8_t>(1 << 18);

  ScalingInstance(int w, int h, bool resize, unsigned threads = 1) : width(w), height(h) {
    vpk_enc_config cfg;
    cfg.g_threads = threads;
    cfg.g_w = static_cast<unsigned>(w);
    cfg.g_h = static_cast<unsigned>(h);
    cfg.rc_resize_allowed = resize ? 1 : 0;
    cfg.rc_end_usage = VPK_CONSTANT_RATE;
    vp8_enc_extra_config vp8_cfg;
    vp8_cfg.cpu_used = -6;
    vp8e_map_config(cfg, vp8_cfg, &settings);
    settings.mode = 0;
    cpi = vp8_compressor_create(&settings);
    // The planes are allocated in whole 16-pixel macroblocks: a height of 120 becomes 128. Code()
    // therefore has to narrow the sizes again before it submits the frame.
    vp8_frame_buffer_alloc(&frame, (w + 15) & ~15, (h + 15) & ~15, 32);
    SetPicture(0);
  }
  ~ScalingInstance() {
    vp8_compressor_remove(&cpi);
    vp8_frame_buffer_free(&frame);
  }
  // Copies a tightly packed pattern picture into the frame, row by row because the frame's stride
  // differs from the picture's width. Chroma sizes round up for odd dimensions, and V starts after
  // width * height + cw * ch bytes. Only the visible area is written.
  void SetPicture(int index) {
    std::vector<uint8_t> planes;
    vp8_test_pattern_frame(width, height, index, &planes);
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    for (int r = 0; r < height; ++r) {
      memcpy(frame.y_buffer + r * frame.y_stride, planes.data() + r * width, width);
    }
    for (int r = 0; r < ch; ++r) {
      memcpy(frame.u_buffer + r * frame.uv_stride, planes.data() + width * height + r * cw, cw);
      memcpy(frame.v_buffer + r * frame.uv_stride,
             planes.data() + width * height + cw * ch + r * cw, cw);
    }
  }
  // Codes picture |index|: the packet, empty on failure.
  std::vector<uint8_t> Code(int index, bool key) {
    SetPicture(index);
    // A copy of the descriptor that shares the planes with the frame. Only its sizes change, so
    // the compressor is given 160x120 rather than the allocated 160x128, and the frame keeps its
    // own sizes.
    vp8_frame_buffer shown = frame;
    shown.y_width = width;
    shown.y_height = height;
    shown.uv_width = (width + 1) / 2;
    shown.uv_height = (height + 1) / 2;
    // Each picture ends where the next one starts: picture 1 spans 333333 to 666666.
    const int64_t start = index * 333333LL;
    if (vp8_compressor_receive_frame(cpi, key ? kVp8FrameIsKey : 0, &shown, start,
                                     start + 333333) != 0) {
      return {};
    }
    unsigned flags = 0;
    size_t size = 0;
    int64_t ts = 0, te = 0;
    if (vp8_compressor_get_compressed(cpi, &flags, &size, out.data(), out.data() + out.size(), &ts,
                                      &te, 0) != 0) {
      return {};
    }
    return std::vector<uint8_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(size));
  }
};

// Compares the three planes over the visible area only, each frame with its own stride, so padding
// up to whole macroblocks and the borders may differ. Chroma covers half the size, rounded up.
bool SameVisible(const vp8_frame_buffer& a, const vp8_frame_buffer& b, int w, int h) {
  for (int r = 0; r < h; ++r) {
    if (memcmp(a.y_buffer + r * a.y_stride, b.y_buffer + r * b.y_stride, w) != 0) return false;
  }
  for (int r = 0; r < (h + 1) / 2; ++r) {
    if (memcmp(a.u_buffer + r * a.uv_stride, b.u_buffer + r * b.uv_stride, (w + 1) / 2) != 0 ||
        memcmp(a.v_buffer + r * a.uv_stride, b.v_buffer + r * b.uv_stride, (w + 1) / 2) != 0) {
      return false;
    }
  }
  return true;
}

TEST(Vp8SourceScalingTest, ModeRatios) {
  const int expected[6][2] = {{1, 1}, {4, 5}, {3, 5}, {1, 2}, {1, 1}, {1, 1}};
  // Modes 4 and -1 lie outside the table and must fall back to 1/1.
  const int modes[6] = {0, 1, 2, 3, 4, -1};
  for (int i = 0; i < 6; ++i) {
    int num = 0, den = 0;
    vp8_scale_mode_ratio(modes[i], &num, &den);
    EXPECT_EQ(num, expected[i][0]) << modes[i];
    EXPECT_EQ(den, expected[i][1]) << modes[i];
  }
}

TEST(Vp8SourceScalingTest, ResamplingByBufferLevel) {
  struct Case {
    int allowed, end_usage, level_pct, modes, expected;
  } cases[] = {
      {1, 0, 20, 0, 1},  // below the down mark of 30: smaller pictures
      {1, 0, 20, 3, 3},  // at most one half
      {1, 0, 29, 2, 3},
      {1, 0, 30, 1, 1},  // between the marks
      {1, 0, 60, 1, 1},
      {1, 0, 61, 2, 1},  // above the up mark of 60: larger pictures
      {1, 0, 90, 0, 0},
      {0, 0, 20, 0, 0},  // not allowed
      {1, 1, 20, 0, 0},  // local playback
  };
  ScalingInstance e(64, 48, true);
  ASSERT_NE(e.cpi, nullptr);
  for (const Case& c : cases) {
    e.cpi->oxcf.allow_spatial_resampling = c.allowed;
    e.cpi->oxcf.end_usage = c.end_usage;
    // The same multiply and truncating divide as the marks in the tested function, so a case at
    // exactly 30 or 60 percent equals the mark and must leave the modes alone.
    e.cpi->buffer_level = e.cpi->optimal_buffer_level * c.level_pct / 100;
    e.cpi->horiz_scale = e.cpi->vert_scale = c.modes;
    vp8_resample_by_buffer(e.cpi);
    EXPECT_EQ(e.cpi->horiz_scale, c.expected) << c.level_pct << "% from mode " << c.modes;
    EXPECT_EQ(e.cpi->vert_scale, c.expected);
  }
}

TEST(Vp8SourceScalingTest, ModesTakeEffectOnKeyFrames) {
  ScalingInstance e(640, 480, false);
  ASSERT_NE(e.cpi, nullptr);
  vp8_common& cm = e.cpi->common;
  vp8_prepare_frame_source(e.cpi, &e.frame, true);
  EXPECT_EQ(e.cpi->source, &e.frame);  // modes 0: the frame itself
  // The request only waits in the compressor for now: the inter frame that follows must still be
  // 640 wide and use the frame itself, and the key frame after it takes the new modes.
  ASSERT_EQ(vp8_compressor_set_scaling(e.cpi, 1, 1), 0);
  vp8_prepare_frame_source(e.cpi, &e.frame, false);  // an inter frame keeps the size
  EXPECT_EQ(cm.width, 640);
  EXPECT_EQ(e.cpi->source, &e.frame);
  vp8_prepare_frame_source(e.cpi, &e.frame, true);
  // 640 * 4 / 5 = 512 and 480 * 4 / 5 = 384; 512 / 16 gives the 32 macroblock columns.
  EXPECT_EQ(cm.width, 512);
  EXPECT_EQ(cm.height, 384);
  EXPECT_EQ(cm.mb_cols, 32);
  EXPECT_EQ(cm.horiz_scale, 1);
  EXPECT_EQ(e.cpi->source, &e.cpi->scaled_source);
  EXPECT_EQ(e.cpi->scaled_source.y_width, 512);
  // The pattern's first pixel and its 4/5 neighbour.
  EXPECT_EQ(e.cpi->source->y_buffer[0], e.frame.y_buffer[0]);
  // Output pixel 1 lies at source position 5 / 4 = 1.25, so it takes three quarters of pixel 1 and
  // one quarter of pixel 2, with 2 added for rounding before the shift.
  EXPECT_EQ(e.cpi->source->y_buffer[1], (3 * e.frame.y_buffer[1] + e.frame.y_buffer[2] + 2) >> 2);
  // New settings applied with other modes pending take their coded size at
  // once, so the next frame must be a key frame.
  ASSERT_EQ(vp8_compressor_set_scaling(e.cpi, 3, 0), 0);
  // Cleared first, so that the 1 expected below can only come from applying the settings.
  e.cpi->force_next_key_frame = 0;
  vp8_compressor_apply_settings(e.cpi, &e.settings);
  EXPECT_EQ(cm.width, 320);
  EXPECT_EQ(e.cpi->force_next_key_frame, 1);
  vp8_prepare_frame_source(e.cpi, &e.frame, true);
  EXPECT_EQ(cm.width, 320);
  EXPECT_EQ(cm.height, 480);
  // Mode 3 across and 0 down: output column 9 comes from source column 18, while row 5 stays row
  // 5.
  EXPECT_EQ(e.cpi->source->y_buffer[5 * e.cpi->source->y_stride + 9],
            e.frame.y_buffer[5 * e.frame.y_stride + 18]);
}

// Codes eight pictures and decodes each packet at once, so both sides hold the same picture when
// they are compared. Pictures 3 to 5 are expected at the smaller size and the others at full size.
void ShrinkAndDecode(unsigned threads) {
  ScalingInstance e(160, 120, true, threads);
  ASSERT_NE(e.cpi, nullptr);
  vp8_decoder_config config;
  // The deleter removes the decoder even when an assertion below returns early.
  std::unique_ptr<vp8_decoder, void (*)(vp8_decoder*)> pbi(vp8_decoder_create(&config),
                                                           [](vp8_decoder* p) {
                                                             vp8_decoder_remove(p);
                                                           });
  ASSERT_NE(pbi, nullptr);
  for (int i = 0; i < 8; ++i) {
    // Key frames at 3 (buffer at 20 %) and 6 (at 70 %, above the up mark).
    const bool key = i == 3 || i == 6;
    // The level must be set before the key frame is coded, as the modes are chosen there. At 20
    // percent they step from 0 to 1, and at 70 percent back to 0.
    if (key) e.cpi->buffer_level = e.cpi->optimal_buffer_level * (i == 3 ? 20 : 70) / 100;
    const std::vector<uint8_t> packet = e.Code(i, key);
    ASSERT_FALSE(packet.empty()) << i;
    ASSERT_EQ(vp8_decoder_receive(pbi.get(), packet.size(), packet.data(), i), 0) << i;
    const vp8_common& dec = pbi->common;
    const bool small = i >= 3 && i < 6;
    // 160 * 4 / 5 = 128 and 120 * 4 / 5 = 96.
    const int w = small ? 128 : 160;
    const int h = small ? 96 : 120;
    EXPECT_EQ(dec.width, w) << i;
    EXPECT_EQ(dec.height, h) << i;
    EXPECT_EQ(dec.horiz_scale, small ? 1 : 0) << i;
    // Checks the decoder's picture against the encoder's own reconstruction, not against the
    // source, since coding is lossy.
    EXPECT_TRUE(SameVisible(*dec.frame_to_show, *e.cpi->common.frame_to_show, w, h)) << i;
  }
}

// A low buffer at a key frame codes smaller pictures from then on, a high
// one larger pictures again; the decoder follows and reconstructs what the
// encoder does, frame by frame, with the rows coded on one thread or
// several.
TEST(Vp8SourceScalingTest, LowBufferShrinksAtTheNextKeyFrameAndTheDecoderFollows) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    ShrinkAndDecode(threads);
  }
}

// Through the public interface: control 11 makes the next frame a key
// frame of the scaled size, which the decoder shows at that size.
TEST(Vp8SourceScalingTest, ScalingControlReachesTheDecoder) {
  vpk_enc_config cfg;
  cfg.g_w = 64;
  cfg.g_h = 48;
  vpk_codec_context enc;
  ASSERT_EQ(vpk_codec_enc_init_ver(&enc, vpk_codec_vp8_cx(), &cfg, 0, VPK_ENCODER_ABI_VERSION),
            VPK_STATUS_OK);
  vpk_codec_context dec;
  vpk_dec_config dec_cfg;
  ASSERT_EQ(vpk_codec_dec_init_ver(&dec, vpk_codec_vp8_dx(), &dec_cfg, 0, VPK_DECODER_ABI_VERSION),
            VPK_STATUS_OK);
  int speed = -6;
  ASSERT_EQ(vpk_codec_control_(&enc, VP8_CTRL_SET_CPU_USED, &speed), VPK_STATUS_OK);
  std::vector<uint8_t> planes;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    if (i == 2) {
      vpk_scaling_mode mode;
      mode.h_scaling_mode = mode.v_scaling_mode = 1;
      ASSERT_EQ(vpk_codec_control_(&enc, VP8_CTRL_SET_SCALE_MODE, &mode), VPK_STATUS_OK);
    }
    vp8_test_pattern_frame(64, 48, i, &planes);
    vpk_img img;
    img.fmt = VPK_IMG_I420;
    img.w = img.d_w = 64;
    img.h = img.d_h = 48;
    img.planes[0] = planes.data();
    // The image only points into the pattern's memory: U starts after 64 * 48 = 3072 bytes and V
    // another 32 * 24 = 768 bytes later.
    img.planes[1] = planes.data() + 64 * 48;
    img.planes[2] = img.planes[1] + 32 * 24;
    img.stride[0] = 64;
    img.stride[1] = img.stride[2] = 32;
    ASSERT_EQ(vpk_codec_encode(&enc, &img, i, 1, 0, 0), VPK_STATUS_OK);
    vpk_codec_iter iter = nullptr;
    const vpk_enc_packet* pkt = vpk_codec_get_cx_data(&enc, &iter);
    ASSERT_NE(pkt, nullptr);
    // The encode call passes no key-frame flag, so the key frame at picture 2 has to come from the
    // scaling control.
    EXPECT_EQ((pkt->data.frame.flags & VPK_FRAME_KEY) != 0, i == 0 || i == 2);
    ASSERT_EQ(vpk_codec_decode(&dec, static_cast<const uint8_t*>(pkt->data.frame.buf),
                               static_cast<unsigned>(pkt->data.frame.sz), nullptr, 0),
              VPK_STATUS_OK);
    // The iterator was used for the encoder's packets and has to start from null again for the
    // decoder's frames.
    iter = nullptr;
    const vpk_img* shown = vpk_codec_get_frame(&dec, &iter);
    ASSERT_NE(shown, nullptr);
    // Neither side divides evenly: 64 * 4 / 5 = 51.2 rounds up to 52, and 38.4 to 39.
    EXPECT_EQ(shown->d_w, i < 2 ? 64u : 52u);
    EXPECT_EQ(shown->d_h, i < 2 ? 48u : 39u);
    const vpk_img* preview = vpk_codec_get_preview_frame(&enc);
    ASSERT_NE(preview, nullptr);
    // Asserted rather than expected, because the loop below reads rows of the decoder's width from
    // the preview too.
    ASSERT_EQ(preview->d_w, shown->d_w);
    for (unsigned r = 0; r < shown->d_h; ++r) {
      ASSERT_EQ(memcmp(preview->planes[0] + r * preview->stride[0],
                       shown->planes[0] + r * shown->stride[0], shown->d_w),
                0);
    }
  }
  vpk_codec_destroy(&enc);
  vpk_codec_destroy(&dec);
}

}  // namespace
