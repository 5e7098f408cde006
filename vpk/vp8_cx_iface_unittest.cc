/*
 * Tests the VP8 encoder through the public codec calls, from configuration and init to controls,
 * encoding, packets and previews. The usual path is to build a small config, open an Encoder, feed
 * it generated pictures, join the resulting packets into one frame and hand that to a Decoder. The
 * decoded picture is then compared with the encoder's own reference buffer, so a drift between the
 * two sides shows at the frame where it starts. Pictures are views over byte vectors held by the
 * test, and packets are kept as bare pointers, so both are used up before the next picture or
 * encode call replaces them.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/dsp/vp8_postproc.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vpk_codec.h"
#include "vpk/vpk_enc_config.h"

namespace {

// The checks here and in the helper structs are EXPECT rather than ASSERT because ASSERT needs a
// function that returns void, which neither a value-returning function nor a constructor is.
vpk_enc_config Defaults() {
  vpk_enc_config cfg;
  EXPECT_EQ(vpk_codec_enc_config_default(vpk_codec_vp8_cx(), &cfg, 0), VPK_STATUS_OK);
  return cfg;
}

// The default 64x48 is a whole number of 16x16 macroblocks, 4 across and 3 down. Tests that need a
// partly filled last macroblock pass another size, such as 48x40.
vpk_enc_config Small(unsigned w = 64, unsigned h = 48) {
  vpk_enc_config cfg = Defaults();
  cfg.g_w = w;
  cfg.g_h = h;
  return cfg;
}

// Owns one encoder context for the length of a test. A failed init is recorded in status instead
// of being reported here, so a test has to check status before it uses ctx.
struct Encoder {
  // Declared ahead of status on purpose: members are initialised in declaration order, and the
  // call that yields status also fills this context.
  vpk_codec_context ctx;
  int status;
  explicit Encoder(const vpk_enc_config& cfg, int flags = 0)
      : status(vpk_codec_enc_init_ver(&ctx, vpk_codec_vp8_cx(), &cfg, flags,
                                      VPK_ENCODER_ABI_VERSION)) {
    if (status == VPK_STATUS_OK) {
      // Controls take their argument by address, so even a constant setting needs a local
      // variable.
      int cpu = -6;
      EXPECT_EQ(vpk_codec_control_(&ctx, VP8_CTRL_SET_CPU_USED, &cpu), VPK_STATUS_OK);
    }
  }
  ~Encoder() {
    // A refused init leaves priv null, and there is then nothing to destroy.
    if (ctx.priv != nullptr) vpk_codec_destroy(&ctx);
  }
  // Drains the packets of the latest encode call by starting from a null iterator and going on
  // until the codec returns null. The result holds pointers, not copies, so read the packets
  // before encoding again; an empty vector means the call produced no output.
  std::vector<const vpk_enc_packet*> Packets() {
    std::vector<const vpk_enc_packet*> out;
    vpk_codec_iter iter = nullptr;
    while (const vpk_enc_packet* p = vpk_codec_get_cx_data(&ctx, &iter)) out.push_back(p);
    return out;
  }
};

// The pattern frame |index| as an I420 image over |planes|.
vpk_img PatternImage(unsigned w, unsigned h, int index, std::vector<uint8_t>* planes) {
  // The returned image points into the vector, which must therefore outlive it. Calling this again
  // with the same vector replaces the pixels under any image made from it earlier.
  vp8_test_pattern_frame(static_cast<int>(w), static_cast<int>(h), index, planes);
  return vp8_test_wrap_i420(w, h, planes->data());
}

TEST(Vp8EncoderInterfaceTest, DefaultsAndRefusedInit) {
  // Pins the default values, since other tests build on them: the 1/30 timebase, for example, is
  // what makes 30 frames of duration 1 last one second.
  const vpk_enc_config cfg = Defaults();
  EXPECT_EQ(cfg.g_w, 320u);
  EXPECT_EQ(cfg.g_h, 240u);
  EXPECT_EQ(cfg.g_timebase.num, 1);
  EXPECT_EQ(cfg.g_timebase.den, 30);
  EXPECT_EQ(cfg.rc_target_kbps, 256u);
  EXPECT_EQ(cfg.rc_min_quantizer, 4u);
  EXPECT_EQ(cfg.rc_max_quantizer, 63u);
  EXPECT_EQ(cfg.rc_buffer_ms, 6000u);
  EXPECT_EQ(cfg.rc_buffer_initial_ms, 4000u);
  EXPECT_EQ(cfg.rc_buffer_optimal_ms, 5000u);
  EXPECT_EQ(cfg.kf_mode, VPK_KF_AUTO);
  EXPECT_EQ(cfg.kf_max_dist, 128u);
  EXPECT_EQ(cfg.ts_number_layers, 1u);
  vpk_enc_config other;
  // The last argument selects a usage, and 0 is the one accepted. A decoder interface is told
  // apart from a bad argument by its own status.
  EXPECT_EQ(vpk_codec_enc_config_default(vpk_codec_vp8_cx(), &other, 1), VPK_STATUS_BAD_PARAM);
  EXPECT_EQ(vpk_codec_enc_config_default(vpk_codec_vp8_dx(), &other, 0), VPK_STATUS_INCAPABLE);

  vpk_codec_context ctx;
  // Version 5 is refused as a mismatch, while the two calls below pass 6 and get past that check,
  // so they fail on the null config and on the decoder interface instead. No call here succeeds,
  // so ctx needs no destroy.
  EXPECT_EQ(vpk_codec_enc_init_ver(&ctx, vpk_codec_vp8_cx(), &cfg, 0, 5),
            VPK_STATUS_ABI_MISMATCH);
  EXPECT_EQ(vpk_codec_enc_init_ver(&ctx, vpk_codec_vp8_cx(), nullptr, 0, 6),
            VPK_STATUS_BAD_PARAM);
  EXPECT_EQ(vpk_codec_enc_init_ver(&ctx, vpk_codec_vp8_dx(), &cfg, 0, 6), VPK_STATUS_INCAPABLE);
}

// Every check of the configuration, in order, with its message; a refused
// init leaves the context empty.
TEST(Vp8EncoderInterfaceTest, BadConfigurationsAreRefusedWithTheirMessages) {
  using Edit = void (*)(vpk_enc_config*);
  // The lambdas in the table capture nothing, which is what lets them convert to the plain
  // function pointer type Edit. The message is compared in full, so a change of wording in the
  // encoder has to be repeated here.
  struct Case {
    Edit edit;
    const char* message;
  };
  // Each edit starts from a valid small config, so the expected message belongs to the first check
  // that the edit trips. The layer cases set several fields at once because the earlier layer
  // checks must pass before the one under test is reached.
  const Case cases[] = {
      {[](vpk_enc_config* c) { c->g_w = 16384; }, "g_w out of range [1..16383]"},
      {[](vpk_enc_config* c) { c->g_w = 0; }, "g_w out of range [1..16383]"},
      {[](vpk_enc_config* c) { c->g_h = 0; }, "g_h out of range [1..16383]"},
      {[](vpk_enc_config* c) { c->g_timebase.den = 0; },
       "g_timebase.den out of range [1..1000000000]"},
      {[](vpk_enc_config* c) { c->g_timebase = {31, 30}; },
       "g_timebase.num out of range [1..cfg->g_timebase.den]"},
      {[](vpk_enc_config* c) { c->g_profile = 4; }, "g_profile out of range [..3]"},
      {[](vpk_enc_config* c) { c->rc_max_quantizer = 64; }, "rc_max_quantizer out of range [..63]"},
      {[](vpk_enc_config* c) { c->rc_min_quantizer = 40, c->rc_max_quantizer = 30; },
       "rc_min_quantizer out of range [..cfg->rc_max_quantizer]"},
      {[](vpk_enc_config* c) { c->g_threads = 65; }, "g_threads out of range [..64]"},
      {[](vpk_enc_config* c) { c->g_lag_in_frames = 1; }, "g_lag_in_frames out of range [..0]"},
      {[](vpk_enc_config* c) { c->rc_end_usage = 3; },
       "rc_end_usage out of range [VPK_VBR..VPK_CQ]"},
      {[](vpk_enc_config* c) { c->rc_undershoot_pct = 1001; },
       "rc_undershoot_pct out of range [..1000]"},
      {[](vpk_enc_config* c) { c->rc_overshoot_pct = 1001; },
       "rc_overshoot_pct out of range [..1000]"},
      {[](vpk_enc_config* c) { c->rc_2pass_vbr_bias_pct = 101; },
       "rc_2pass_vbr_bias_pct out of range [..100]"},
      {[](vpk_enc_config* c) { c->kf_mode = 2; },
       "kf_mode out of range [VPK_KF_DISABLED..VPK_KF_AUTO]"},
      {[](vpk_enc_config* c) { c->rc_resize_allowed = 2; }, "rc_resize_allowed expected boolean"},
      {[](vpk_enc_config* c) { c->rc_dropframe_thresh = 101; },
       "rc_dropframe_thresh out of range [..100]"},
      {[](vpk_enc_config* c) { c->rc_resize_up_thresh = 101; },
       "rc_resize_up_thresh out of range [..100]"},
      {[](vpk_enc_config* c) { c->rc_resize_down_thresh = 101; },
       "rc_resize_down_thresh out of range [..100]"},
      {[](vpk_enc_config* c) { c->g_pass = VPK_RC_LAST_PASS; },
       "g_pass out of range [VPK_RC_ONE_PASS..VPK_RC_ONE_PASS]"},
      {[](vpk_enc_config* c) { c->kf_min_dist = 5; },
       "kf_min_dist not supported in auto mode, use 0 or kf_max_dist instead."},
      {[](vpk_enc_config* c) { c->ts_number_layers = 6; }, "ts_number_layers out of range [1..5]"},
      {[](vpk_enc_config* c) {
         // One past the limit: 16 is the longest period allowed.
         c->ts_number_layers = 2, c->ts_periodicity = 17;
       },
       "ts_periodicity out of range [..16]"},
      {[](vpk_enc_config* c) {
         // Equal rates are enough to be refused, because each layer's rate must be strictly above
         // the one before.
         c->ts_number_layers = 2, c->ts_target_bitrate[0] = 100, c->ts_target_bitrate[1] = 100;
       },
       "ts_target_bitrate entries are not strictly increasing"},
      {[](vpk_enc_config* c) {
         // The rates pass here, so the factor is what fails. The last layer carries the full frame
         // rate, and its factor can only be 1, which is why the range reads [1..1].
         c->ts_number_layers = 2, c->ts_target_bitrate[1] = 100, c->ts_rate_decimator[1] = 2;
       },
       "ts_rate_decimator[cfg->ts_number_layers-1] out of range [1..1]"},
      {[](vpk_enc_config* c) {
         // The rates increase and the last factor is 1, so both earlier checks pass. The factors
         // 3, 2, 1 then fail, where 4, 2, 1 would be a chain of powers of two.
         c->ts_number_layers = 3, c->ts_target_bitrate[1] = 100, c->ts_target_bitrate[2] = 200;
         c->ts_rate_decimator[0] = 3, c->ts_rate_decimator[1] = 2, c->ts_rate_decimator[2] = 1;
       },
       "ts_rate_decimator factors are not powers of 2"},
      {[](vpk_enc_config* c) {
         // Rates and factors 2, 1 are valid. With two layers the ids are 0 and 1, so an id of 2 is
         // one too high.
         c->ts_number_layers = 2, c->ts_target_bitrate[1] = 100, c->ts_rate_decimator[0] = 2;
         c->ts_rate_decimator[1] = 1, c->ts_layer_id[0] = 2;
       },
       "ts_layer_id[i] out of range [..cfg->ts_number_layers-1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh config for each case keeps one edit from leaking into the next.
    vpk_enc_config cfg = Small();
    c.edit(&cfg);
    vpk_codec_context ctx;
    EXPECT_EQ(vpk_codec_enc_init_ver(&ctx, vpk_codec_vp8_cx(), &cfg, 0, VPK_ENCODER_ABI_VERSION),
              VPK_STATUS_BAD_PARAM);
    ASSERT_NE(ctx.err_detail, nullptr);
    EXPECT_STREQ(ctx.err_detail, c.message);
    // Both pointers being null means the refused context holds nothing, so it is dropped without a
    // destroy call. The error text above is read from the context itself for the same reason.
    EXPECT_EQ(ctx.priv, nullptr);
    EXPECT_EQ(ctx.iface, nullptr);
    // The same configuration is refused by a running encoder, which keeps
    // the one it has.
    Encoder running(Small());
    ASSERT_EQ(running.status, VPK_STATUS_OK);
    EXPECT_EQ(vpk_codec_enc_config_set(&running.ctx, &cfg), VPK_STATUS_BAD_PARAM);
    // A running encoder tells a larger look-ahead apart first.
    EXPECT_STREQ(running.ctx.err_detail, cfg.g_lag_in_frames > 0 ? "Cannot increase lag_in_frames"
                                                                 : c.message);
    // The stored config must still be the one from init. For the first two cases a config copied
    // before it was checked would show 16384 or 0 here instead of 64.
    EXPECT_EQ(static_cast<const vpk_enc_config*>(running.ctx.config)->g_w, 64u);
  }
}

TEST(Vp8EncoderInterfaceTest, BadSettingsThroughControls) {
  // A control id, a value just outside its range and the exact text the encoder must report.
  struct Case {
    int id;
    int value;
    const char* message;
  };
  const Case cases[] = {
      {VP8_CTRL_SET_CPU_USED, 17, "cpu_used out of range [-16..16]"},
      {VP8_CTRL_SET_CPU_USED, -17, "cpu_used out of range [-16..16]"},
      {VP8_CTRL_SET_AUTO_ALT_REF, 2, "enable_auto_alt_ref expected boolean"},
      {VP8_CTRL_SET_NOISE_SENSITIVITY, 7, "noise_sensitivity out of range [..6]"},
      {VP8_CTRL_SET_SHARPNESS, 8, "Sharpness out of range [..7]"},
      {VP8_CTRL_SET_TOKEN_PARTITIONS, 4,
       "token_partitions out of range [VP8_ONE_TOKENPARTITION..VP8_EIGHT_TOKENPARTITION]"},
      {VP8_CTRL_SET_ARNR_MAX_FRAMES, 16, "arnr_max_frames out of range [0..15]"},
      {VP8_CTRL_SET_ARNR_STRENGTH, 7, "arnr_strength out of range [..6]"},
      {VP8_CTRL_SET_ARNR_TYPE, 0, "arnr_type out of range [1..3]"},
      {VP8_CTRL_SET_CQ_LEVEL, 64, "cq_level out of range [0..63]"},
  };
  // One encoder serves all the cases, so a refused setting must also leave it able to take the
  // next control call.
  Encoder e(Small());
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The case is const and the control wants the address of a plain int, hence the copy.
    int value = c.value;
    EXPECT_EQ(vpk_codec_control_(&e.ctx, c.id, &value), VPK_STATUS_BAD_PARAM);
    // For a failed control the text is read from the private part of the context, while a failed
    // encode or config call is checked through ctx.err_detail.
    EXPECT_STREQ(e.ctx.priv->err_detail, c.message);
  }
  // A known control without data and the id 0 are both bad parameters, whereas an unknown id such
  // as 99 gives the general error status.
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_CPU_USED, nullptr), VPK_STATUS_BAD_PARAM);
  EXPECT_EQ(vpk_codec_control_(&e.ctx, 0, nullptr), VPK_STATUS_BAD_PARAM);
  int v = 0;
  EXPECT_EQ(vpk_codec_control_(&e.ctx, 99, &v), VPK_STATUS_ERROR);
  // With constrained quality the level must lie in the quantiser range on
  // encode.
  vpk_enc_config cfg = Small();
  cfg.rc_end_usage = VPK_CQ;
  // Raising the minimum to 20 puts the encoder's starting level below the allowed range of 20 to
  // 63. Init still succeeds, because the level is compared with the quantiser range later, in the
  // encode call.
  cfg.rc_min_quantizer = 20;
  Encoder cq(cfg);
  ASSERT_EQ(cq.status, VPK_STATUS_OK);
  std::vector<uint8_t> planes;
  const vpk_img img = PatternImage(64, 48, 0, &planes);
  EXPECT_EQ(vpk_codec_encode(&cq.ctx, &img, 0, 1, 0, 0), VPK_STATUS_BAD_PARAM);
  EXPECT_STREQ(cq.ctx.err_detail,
               "cq_level out of range [cfg->rc_min_quantizer..cfg->rc_max_quantizer]");
}

TEST(Vp8EncoderInterfaceTest, BadImagesAndFlags) {
  Encoder e(Small());
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  std::vector<uint8_t> planes;
  vpk_img img = PatternImage(64, 48, 0, &planes);
  // The arguments after the image are the timestamp, the duration and the flags. A picture with
  // duration 0 is refused, although the same duration is accepted with a null image as a flush.
  EXPECT_EQ(vpk_codec_encode(&e.ctx, &img, 0, 0, 0, 0), VPK_STATUS_BAD_PARAM);
  // Each bad image is a copy of the good one with a single field changed, so that field alone
  // explains the refusal.
  vpk_img wrong = img;
  wrong.fmt = 0x204;
  EXPECT_EQ(vpk_codec_encode(&e.ctx, &wrong, 0, 1, 0, 0), VPK_STATUS_BAD_PARAM);
  EXPECT_STREQ(e.ctx.err_detail, "Invalid image format. Only YV12 and I420 images are supported");
  wrong = img;
  // Only the visible width is altered; planes and strides still describe the full 64x48 picture.
  wrong.d_w = 32;
  EXPECT_EQ(vpk_codec_encode(&e.ctx, &wrong, 0, 1, 0, 0), VPK_STATUS_BAD_PARAM);
  EXPECT_STREQ(e.ctx.err_detail, "Image size must match encoder init configuration size");
  // A refused call must leave no packets to collect.
  EXPECT_TRUE(e.Packets().empty());
  // Forcing a golden refresh and forbidding it in the same call cannot both be honoured; the
  // alt-ref pair below is the same conflict.
  EXPECT_EQ(vpk_codec_encode(&e.ctx, &img, 0, 1, VP8_ENC_NO_UPDATE_GOLDEN | VP8_ENC_FORCE_GOLDEN,
                             0),
            VPK_STATUS_BAD_PARAM);
  EXPECT_STREQ(e.ctx.err_detail, "Conflicting flags.");
  EXPECT_EQ(vpk_codec_encode(&e.ctx, &img, 0, 1, VP8_ENC_NO_UPDATE_ALTREF | VP8_ENC_FORCE_ALTREF,
                             0),
            VPK_STATUS_BAD_PARAM);
  EXPECT_TRUE(e.Packets().empty());
  // A reference image of another size is refused, not copied over.
  vpk_ref_frame ref;
  ref.frame_type = VP8_REF_LAST;
  // This refills the vector behind the earlier img, which is not used again after this point. The
  // height matches the encoder's 48 rows, so the width of 32 is what makes the size wrong.
  ref.img = PatternImage(32, 48, 0, &planes);
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_REFERENCE, &ref), VPK_STATUS_BAD_PARAM);
  EXPECT_STREQ(e.ctx.priv->err_detail, "Incorrect buffer dimensions");
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_COPY_REFERENCE, &ref), VPK_STATUS_BAD_PARAM);
  // The buffers hold whole macroblocks: an image of the visible 32×24 of a
  // 32×24 encoder is too small to take a copy.
  Encoder odd(Small(32, 24));
  // A height of 24 is rounded up to 32 for the buffers, so a 32x24 image is 8 rows short even
  // though it matches the configured size.
  ASSERT_EQ(odd.status, VPK_STATUS_OK);
  ref.img = PatternImage(32, 24, 0, &planes);
  EXPECT_EQ(vpk_codec_control_(&odd.ctx, VP8_CTRL_COPY_REFERENCE, &ref), VPK_STATUS_BAD_PARAM);
  vpk_scaling_mode mode{4, 0};
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_SCALE_MODE, &mode), VPK_STATUS_BAD_PARAM);
  vpk_active_map map;
  // At 64x48 the encoder works on 3 rows by 4 columns of macroblocks, and a map has to have
  // exactly that shape. This one is wrong in both dimensions.
  map.rows = 2;
  map.cols = 2;
  std::vector<uint8_t> bits(4, 1);
  map.active_map = bits.data();
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_ACTIVE_MAP, &map), VPK_STATUS_BAD_PARAM);
  vpk_roi_map roi;
  // The 3 rows are right and the 3 columns are not, so a mismatch in one dimension must be enough.
  roi.rows = 3;
  roi.cols = 3;
  roi.roi_map = bits.data();
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_ROI_MAP, &roi), VPK_STATUS_BAD_PARAM);
}

// Owns a decoder opened without a config and without flags. A test that needs post-processing
// opens its own context instead, since that is asked for at init.
struct Decoder {
  vpk_codec_context ctx;
  Decoder() {
    EXPECT_EQ(vpk_codec_dec_init_ver(&ctx, vpk_codec_vp8_dx(), nullptr, 0,
                                     VPK_DECODER_ABI_VERSION),
              VPK_STATUS_OK);
  }
  ~Decoder() { vpk_codec_destroy(&ctx); }
  // Decodes one complete frame and returns the first picture it yields, or null if there is none,
  // so callers check the result before using it. The picture belongs to the decoder, and the tests
  // finish with it before decoding the next frame.
  vpk_img* Decode(const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(vpk_codec_decode(&ctx, bytes.data(), static_cast<unsigned>(bytes.size()), nullptr,
                               0),
              VPK_STATUS_OK);
    vpk_codec_iter iter = nullptr;
    return vpk_codec_get_frame(&ctx, &iter);
  }
};

// The frame of one encode call's packets, joined.
std::vector<uint8_t> JoinFrame(const std::vector<const vpk_enc_packet*>& packets, int* flags) {
  // The bytes are copied out, so the result stays usable after the packets are gone. Flags are
  // merged with OR, which lets a key frame be recognised whichever of its packets carries the
  // mark. No packets gives an empty vector and flags of 0.
  std::vector<uint8_t> bytes;
  *flags = 0;
  for (const vpk_enc_packet* p : packets) {
    // With quality reporting on, the list also holds a PSNR packet, which has no frame bytes.
    if (p->kind != VPK_PKT_FRAME) continue;
    const uint8_t* at = static_cast<const uint8_t*>(p->data.frame.buf);
    bytes.insert(bytes.end(), at, at + p->data.frame.sz);
    *flags |= p->data.frame.flags;
  }
  return bytes;
}

// Compares the area visible in the first image; the second must be at least that large and may be
// larger, as a reference padded to whole macroblocks is. Rows are compared one by one because the
// two strides may differ and the padding between rows is not part of the picture.
bool SamePlanes(const vpk_img& a, const vpk_img& b) {
  for (int plane = 0; plane < 3; ++plane) {
    // Chroma planes have half the size rounded up, so a 5 pixel wide picture has 3 chroma columns.
    const unsigned w = plane == 0 ? a.d_w : (a.d_w + 1) / 2;
    const unsigned h = plane == 0 ? a.d_h : (a.d_h + 1) / 2;
    for (unsigned r = 0; r < h; ++r) {
      if (memcmp(a.planes[plane] + r * a.stride[plane], b.planes[plane] + r * b.stride[plane],
                 w) != 0) {
        return false;
      }
    }
  }
  return true;
}

// The encoder's reference |selector| read out through control 2 (into an
// image of whole macroblocks), compared over the visible area.
void ExpectReferenceEquals(vpk_codec_context* enc, int selector, const vpk_img& decoded) {
  vpk_ref_frame ref;
  ref.frame_type = selector;
  // Adding 15 and clearing the low four bits rounds up to a multiple of 16: 40 becomes 55, then
  // 48, while 48 stays 48. The copy control refuses an image without those padded rows.
  ASSERT_NE(vpk_img_alloc(&ref.img, VPK_IMG_I420, (decoded.d_w + 15) & ~15u,
                          (decoded.d_h + 15) & ~15u, 16),
            nullptr);
  EXPECT_EQ(vpk_codec_control_(enc, VP8_CTRL_COPY_REFERENCE, &ref), VPK_STATUS_OK);
  // The decoded picture goes first because its visible size limits the comparison; the other way
  // round, the padding rows would be compared too.
  EXPECT_TRUE(SamePlanes(decoded, ref.img));
  vpk_img_free(&ref.img);
}

// The last, golden and alt-ref buffers of the encoder and the decoder.
void ExpectAllReferencesEqual(vpk_codec_context* enc, vpk_codec_context* dec, unsigned w,
                              unsigned h) {
  for (int selector : {VP8_REF_LAST, VP8_REF_GOLDEN, VP8_REF_ALTREF}) {
    // Names the failing reference, as the same checks run for all three.
    SCOPED_TRACE(selector);
    vpk_ref_frame ref;
    ref.frame_type = selector;
    const unsigned aligned_h = (h + 15) & ~15u;
    ASSERT_NE(vpk_img_alloc(&ref.img, VPK_IMG_I420, (w + 15) & ~15u, aligned_h, 16), nullptr);
    ASSERT_EQ(vpk_codec_control_(dec, VP8_CTRL_COPY_REFERENCE, &ref), VPK_STATUS_OK);
    // The image had to be a full 16-aligned size for the decoder to copy into it. It now stands in
    // for a decoded picture, so its visible size is cut back to the real one: for 48x40, 48 rows
    // were copied and 40 are compared.
    ref.img.d_w = w;
    ref.img.d_h = h;
    ExpectReferenceEquals(enc, selector, ref.img);
    // The allocated dimensions are put back before the image is released.
    ref.img.d_w = (w + 15) & ~15u;
    ref.img.d_h = aligned_h;
    vpk_img_free(&ref.img);
  }
}

// Our decoder shows exactly the encoder's reconstruction, frame after frame,
// over key frames at the fixed interval; a flush afterwards gives nothing.
TEST(Vp8EncoderInterfaceTest, FramesDecodeToTheReconstruction) {
  vpk_enc_config cfg = Small(80, 48);
  // With the minimum equal to the maximum the interval is fixed, so over 23 frames the key frames
  // must fall on 0, 10 and 20.
  cfg.kf_min_dist = cfg.kf_max_dist = 10;
  Encoder e(cfg);
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  Decoder d;
  std::vector<uint8_t> planes;
  std::vector<int> keys;
  for (int i = 0; i < 23; ++i) {
    SCOPED_TRACE(i);
    const vpk_img img = PatternImage(80, 48, i, &planes);
    ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, i, 1, 0, 0), VPK_STATUS_OK);
    const auto packets = e.Packets();
    // Neither partition output nor quality packets were asked for, so a frame is exactly one
    // packet, and its partition id is -1 to mark it as whole.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->data.frame.pts, i);
    EXPECT_EQ(packets[0]->data.frame.duration, 1u);
    EXPECT_EQ(packets[0]->data.frame.partition_id, -1);
    int flags = 0;
    const std::vector<uint8_t> bytes = JoinFrame(packets, &flags);
    if (flags & VPK_FRAME_KEY) keys.push_back(i);
    const vpk_img* shown = d.Decode(bytes);
    ASSERT_NE(shown, nullptr);
    ExpectReferenceEquals(&e.ctx, VP8_REF_LAST, *shown);
  }
  EXPECT_EQ(keys, (std::vector<int>{0, 10, 20}));
  // A null image is a flush. The encoder accepts no look-ahead, so no picture is waiting inside
  // and nothing may come out.
  EXPECT_EQ(vpk_codec_encode(&e.ctx, nullptr, 23, 0, 0, 0), VPK_STATUS_OK);
  EXPECT_TRUE(e.Packets().empty());
  // Starts outside the valid range, so a control that succeeds without writing its result is
  // caught.
  int q = -1;
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_GET_LAST_Q, &q), VPK_STATUS_OK);
  EXPECT_GE(q, 0);
  EXPECT_LE(q, 127);
}

// Replaces the detected processor count, so the threaded tests do not depend on the machine that
// runs them.
int FourProcessors() { return 4; }

// Encodes |frames| pattern frames with |cfg|: each decodes to the
// encoder's reconstruction.
void ExpectFramesDecode(const vpk_enc_config& cfg, int frames) {
  // The picture size comes from the config. An ASSERT in here ends this helper only, and the
  // calling test carries on with its next line.
  Encoder e(cfg);
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  Decoder d;
  std::vector<uint8_t> planes;
  for (int i = 0; i < frames; ++i) {
    SCOPED_TRACE(i);
    const vpk_img img = PatternImage(cfg.g_w, cfg.g_h, i, &planes);
    ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, i, 1, 0, 0), VPK_STATUS_OK);
    int flags = 0;
    const vpk_img* shown = d.Decode(JoinFrame(e.Packets(), &flags));
    ASSERT_NE(shown, nullptr);
    // No flags are passed, so nothing holds back the update of the last reference, and it must
    // equal the picture just shown.
    ExpectReferenceEquals(&e.ctx, VP8_REF_LAST, *shown);
  }
}

// Rows coded on one thread or on workers, with the loop filter on a thread
// of its own, decode to the reconstruction.
TEST(Vp8EncoderInterfaceTest, ThreadedRowsMatch) {
  // Set before any encoder exists, so the count is already in place when the encoders below are
  // opened.
  vp8_set_processor_count_for_testing(FourProcessors);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    // 176x64 is 11 macroblocks across and 4 rows down, which gives four threads a row each.
    vpk_enc_config cfg = Small(176, 64);
    cfg.g_threads = threads;
    ExpectFramesDecode(cfg, 6);
  }
  // Takes the override off again so that later tests in the process are not affected. It is
  // reached even after a failure above, because the helper's asserts return only from the helper.
  vp8_set_processor_count_for_testing(nullptr);
}

// With per-partition output every partition is its own packet, ids 0..n,
// the fragment flag on all but the last; joined they decode as one frame.
TEST(Vp8EncoderInterfaceTest, PartitionPackets) {
  Encoder e(Small(64, 64), VPK_INIT_OUTPUT_PARTITION);
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  // Four token partitions plus the first partition, which holds the headers and modes, make the
  // five packets with ids 0 to 4 expected below.
  int code = VP8_FOUR_TOKENPARTITION;
  ASSERT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_TOKEN_PARTITIONS, &code), VPK_STATUS_OK);
  Decoder d;
  std::vector<uint8_t> planes;
  for (int i = 0; i < 3; ++i) {
    const vpk_img img = PatternImage(64, 64, i, &planes);
    ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, i, 1, 0, 0), VPK_STATUS_OK);
    const auto packets = e.Packets();
    ASSERT_EQ(packets.size(), 5u);
    for (size_t p = 0; p < packets.size(); ++p) {
      EXPECT_EQ(packets[p]->data.frame.partition_id, static_cast<int>(p));
      // For five packets, p from 0 to 3 must carry the fragment flag; at p = 4 the comparison 5 <
      // 5 is false, so the flag must be absent.
      EXPECT_EQ((packets[p]->data.frame.flags & VPK_FRAME_FRAGMENT) != 0, p + 1 < packets.size());
    }
    int flags = 0;
    const vpk_img* shown = d.Decode(JoinFrame(packets, &flags));
    ASSERT_NE(shown, nullptr);
    ExpectReferenceEquals(&e.ctx, VP8_REF_LAST, *shown);
  }
}

// Flags of a call whose image is refused still take effect: the next
// frames leave the last frame alone until the refresh is given back.
TEST(Vp8EncoderInterfaceTest, RefusedImageStillAppliesItsFlags) {
  Encoder e(Small());
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  Decoder d;
  std::vector<uint8_t> planes;
  vpk_img img = PatternImage(64, 48, 0, &planes);
  ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, 0, 1, 0, 0), VPK_STATUS_OK);
  int flags = 0;
  const vpk_img* first = d.Decode(JoinFrame(e.Packets(), &flags));
  ASSERT_NE(first, nullptr);
  // A snapshot of the last reference after the first frame, to compare with after the second.
  vpk_img kept;
  ASSERT_NE(vpk_img_alloc(&kept, VPK_IMG_I420, 64, 48, 16), nullptr);
  vpk_ref_frame ref;
  ref.frame_type = VP8_REF_LAST;
  // This copies the image descriptor, not the pixels: both share the same planes, so the control
  // fills kept. That is also why only kept is freed at the end.
  ref.img = kept;
  ASSERT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_COPY_REFERENCE, &ref), VPK_STATUS_OK);
  vpk_img wrong = img;
  // The wrong height makes the call fail, while its flag to leave the last frame alone is what the
  // next call must still obey.
  wrong.d_h = 32;
  EXPECT_EQ(vpk_codec_encode(&e.ctx, &wrong, 1, 1, VP8_ENC_NO_UPDATE_LAST, 0),
            VPK_STATUS_BAD_PARAM);
  // Pattern 5 rather than 1 gives a picture clearly unlike the first, so the shown frame cannot
  // match the snapshot by accident.
  img = PatternImage(64, 48, 5, &planes);
  ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, 2, 1, 0, 0), VPK_STATUS_OK);
  const vpk_img* shown = d.Decode(JoinFrame(e.Packets(), &flags));
  ASSERT_NE(shown, nullptr);
  // The pair of checks is the proof: the last reference is unchanged although a new, different
  // picture was coded and shown. Either one alone could pass if the second frame had simply
  // repeated the first.
  ExpectReferenceEquals(&e.ctx, VP8_REF_LAST, kept);
  EXPECT_FALSE(SamePlanes(kept, *shown));
  vpk_img_free(&kept);
}

// Flags steering the references: after every frame the last, golden and
// alt-ref buffers of encoder and decoder are the same.
TEST(Vp8EncoderInterfaceTest, ReferenceFlagsKeepBothSidesEqual) {
  // A height of 40 is not a multiple of 16, so the visible area ends inside the last macroblock
  // row.
  Encoder e(Small(48, 40));
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  Decoder d;
  std::vector<uint8_t> planes;
  // The sequence refreshes golden alone, then alt-ref alone, and then takes away references to
  // predict from, with plain frames between, so later frames depend on the buffers that the
  // earlier flags left behind.
  const long calls[] = {0,
                        VP8_ENC_FORCE_GOLDEN,
                        0,
                        VP8_ENC_FORCE_ALTREF | VP8_ENC_NO_UPDATE_LAST | VP8_ENC_NO_UPDATE_GOLDEN,
                        VP8_ENC_NO_REF_LAST,
                        VP8_ENC_NO_REF_LAST | VP8_ENC_NO_REF_GOLDEN,
                        0};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    // Using every third pattern makes neighbouring frames differ more than consecutive ones would.
    const vpk_img img = PatternImage(48, 40, i * 3, &planes);
    ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, i, 1, calls[i], 0), VPK_STATUS_OK);
    int flags = 0;
    ASSERT_NE(d.Decode(JoinFrame(e.Packets(), &flags)), nullptr);
    ExpectAllReferencesEqual(&e.ctx, &d.ctx, 48, 40);
  }
}

// Control 1 writes a reference that control 2 reads back; another selector
// does nothing.
TEST(Vp8EncoderInterfaceTest, SetReferenceReadsBack) {
  Encoder e(Small(48, 32));
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  std::vector<uint8_t> planes;
  vpk_ref_frame ref;
  ref.frame_type = VP8_REF_GOLDEN;
  // No frame has been coded yet, so what is read back can only come from this control. The size is
  // already whole macroblocks, as the control requires.
  ref.img = PatternImage(48, 32, 4, &planes);
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_REFERENCE, &ref), VPK_STATUS_OK);
  ExpectReferenceEquals(&e.ctx, VP8_REF_GOLDEN, ref.img);
  // An unknown selector is accepted and ignored, in contrast to missing data, which is an error.
  ref.frame_type = 3;
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_REFERENCE, &ref), VPK_STATUS_OK);
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_REFERENCE, nullptr), VPK_STATUS_BAD_PARAM);
}

// A frame that refreshes nothing is marked droppable; the next one is not.
TEST(Vp8EncoderInterfaceTest, DroppableFrames) {
  Encoder e(Small());
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  std::vector<uint8_t> planes;
  // The entropy flag is needed along with the three buffers: if the frame's probabilities were
  // kept, later frames would be decoded with them and the frame could not be left out.
  const long none = VP8_ENC_NO_UPDATE_LAST | VP8_ENC_NO_UPDATE_GOLDEN | VP8_ENC_NO_UPDATE_ALTREF |
                    VP8_ENC_NO_UPDATE_ENTROPY;
  // A golden refresh is never droppable.
  const long golden = VP8_ENC_NO_UPDATE_LAST | VP8_ENC_FORCE_GOLDEN | VP8_ENC_NO_UPDATE_ALTREF;
  const long calls[] = {0, 0, none, 0, golden};
  // Only index 2, the call with all four flags, may be marked. Index 3 passes no flags and shows
  // that the earlier ones do not stick; index 4 spares the last and alt-ref buffers but still
  // changes golden.
  const bool droppable[] = {false, false, true, false, false};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const vpk_img img = PatternImage(64, 48, i, &planes);
    ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, i, 1, calls[i], 0), VPK_STATUS_OK);
    int flags = 0;
    // Only the merged flags matter here, so the joined bytes are discarded.
    JoinFrame(e.Packets(), &flags);
    EXPECT_EQ((flags & VPK_FRAME_DROPPABLE) != 0, droppable[i]);
  }
}

// Automatic key frames every kf_max_dist shown frames, and the bitrate of a
// constant-rate stream near its target, every frame decoding to the
// encoder's reconstruction.
TEST(Vp8EncoderInterfaceTest, KeyFrameDistanceAndBitrate) {
  vpk_enc_config cfg = Small(320, 240);
  cfg.rc_end_usage = VPK_CONSTANT_RATE;
  cfg.rc_target_kbps = 250;
  // A non-zero threshold allows the rate control to drop frames, which is why the loop has to cope
  // with a call that gives no packet.
  cfg.rc_dropframe_thresh = 30;
  cfg.rc_undershoot_pct = 100;
  cfg.rc_overshoot_pct = 15;
  cfg.rc_buffer_ms = 1000;
  cfg.rc_buffer_initial_ms = 500;
  cfg.rc_buffer_optimal_ms = 600;
  cfg.kf_min_dist = 0;
  cfg.kf_max_dist = 30;
  Encoder e(cfg);
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  Decoder d;
  std::vector<uint8_t> planes;
  std::vector<int> keys;
  size_t bytes = 0;
  int golden_refreshes = 0;
  constexpr int kFrames = 90;
  for (int i = 0; i < kFrames; ++i) {
    // The index passed as the timestamp keeps counting over dropped frames, so it also serves as
    // the frame number recorded for key frames.
    SCOPED_TRACE(i);
    const vpk_img img = PatternImage(320, 240, i, &planes);
    ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, i, 1, 0, 0), VPK_STATUS_OK);
    const auto packets = e.Packets();
    if (packets.empty()) continue;  // dropped
    int flags = 0;
    const std::vector<uint8_t> frame = JoinFrame(packets, &flags);
    bytes += frame.size();
    if (flags & VPK_FRAME_KEY) keys.push_back(i);
    // Shifting by 16 and testing 2 looks at bit 17 of the flags, taken here as a golden refresh.
    // Key frames are left out because they refresh every reference anyway and would make the count
    // meaningless.
    if (!(flags & VPK_FRAME_KEY) && ((flags >> 16) & 2)) ++golden_refreshes;
    ASSERT_NE(d.Decode(frame), nullptr);
    ExpectAllReferencesEqual(&e.ctx, &d.ctx, 320, 240);
  }
  EXPECT_EQ(keys, (std::vector<int>{0, 30, 60}));
  EXPECT_GT(golden_refreshes, 0);  // chosen by rate control between key frames
  // 90 frames at 30 per second last 3 seconds, so 250 kbit/s amounts to 93750 bytes. The tolerance
  // of 15 percent accepts results from 212.5 to 287.5. Dropped frames add no bytes but still count
  // as time.
  const double kbps = bytes * 8.0 / (kFrames / 30.0) / 1000.0;
  EXPECT_NEAR(kbps, 250.0, 250.0 * 0.15);
  RecordProperty("kbps", std::to_string(kbps));
}

// More bits buy quality: the mean PSNR of the same frames rises with the
// target.
TEST(Vp8EncoderInterfaceTest, QualityRisesWithTheBitrate) {
  // Starting from 0 means the first target only has to exceed 0.5 dB; each later one must beat the
  // mean before it by more than that, which keeps tiny differences from passing as an improvement.
  double previous = 0;
  for (unsigned kbps : {150u, 300u, 600u}) {
    SCOPED_TRACE(kbps);
    vpk_enc_config cfg = Small(320, 240);
    cfg.rc_end_usage = VPK_CONSTANT_RATE;
    cfg.rc_target_kbps = kbps;
    Encoder e(cfg, VPK_INIT_PSNR);
    ASSERT_EQ(e.status, VPK_STATUS_OK);
    std::vector<uint8_t> planes;
    double sum = 0;
    int frames = 0;
    for (int i = 0; i < 30; ++i) {
      const vpk_img img = PatternImage(320, 240, i, &planes);
      ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, i, 1, 0, 0), VPK_STATUS_OK);
      for (const vpk_enc_packet* p : e.Packets()) {
        if (p->kind != VPK_PKT_PSNR) continue;
        // Index 0 is the figure for the three planes together.
        sum += p->data.psnr.psnr[0];
        // Counts quality packets rather than encode calls, so the mean is taken over the frames
        // that were really measured.
        ++frames;
      }
    }
    ASSERT_GT(frames, 0);
    const double mean = sum / frames;
    EXPECT_GT(mean, previous + 0.5);
    previous = mean;
  }
}

// Two temporal layers: every frame decodes to the reconstruction.
TEST(Vp8EncoderInterfaceTest, TemporalLayersDecode) {
  vpk_enc_config cfg = Small(96, 64);
  cfg.rc_end_usage = VPK_CONSTANT_RATE;
  cfg.ts_number_layers = 2;
  // The rates are cumulative: 100 is for the base layer alone and 200 for both layers together, so
  // they must increase.
  cfg.ts_target_bitrate[0] = 100;
  cfg.ts_target_bitrate[1] = 200;
  // The base layer carries every second frame and both layers together carry them all. The period
  // of 2 with id 1 in its second slot repeats that pattern, four times over the 8 frames coded.
  cfg.ts_rate_decimator[0] = 2;
  cfg.ts_rate_decimator[1] = 1;
  cfg.ts_periodicity = 2;
  cfg.ts_layer_id[1] = 1;
  ExpectFramesDecode(cfg, 8);
}

// Controls 19 and 20 after a frame at the coarsest quantiser.
TEST(Vp8EncoderInterfaceTest, LastQuantizer) {
  vpk_enc_config cfg = Small();
  // Equal limits leave the rate control no choice, so the quantiser of the frame is known
  // beforehand.
  cfg.rc_min_quantizer = cfg.rc_max_quantizer = 63;
  Encoder e(cfg);
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  std::vector<uint8_t> planes;
  const vpk_img img = PatternImage(64, 48, 0, &planes);
  ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, 0, 1, 0, 0), VPK_STATUS_OK);
  int q = -1;
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_GET_LAST_Q, &q), VPK_STATUS_OK);
  // The same quantiser is reported on two scales: 127 is the top of VP8's internal index range,
  // and 63 is the top of the range used in the config.
  EXPECT_EQ(q, 127);
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_GET_LAST_Q_0_63, &q), VPK_STATUS_OK);
  EXPECT_EQ(q, 63);
  EXPECT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_GET_LAST_Q, nullptr), VPK_STATUS_BAD_PARAM);
}

// With quality packets each frame brings one: the planes' squared errors
// against the source and their ratios, 60 dB at most.
TEST(Vp8EncoderInterfaceTest, PsnrPackets) {
  // 72x40 does not fill its last macroblocks in either direction, so errors counted over the
  // padding would show up as wrong totals.
  Encoder e(Small(72, 40), VPK_INIT_PSNR);
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  Decoder d;
  std::vector<uint8_t> planes;
  const vpk_img img = PatternImage(72, 40, 0, &planes);
  ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, 0, 1, 0, 0), VPK_STATUS_OK);
  const auto packets = e.Packets();
  ASSERT_EQ(packets.size(), 2u);
  // The order of the frame packet and the quality packet is not relied on.
  const vpk_enc_packet* psnr = packets[0]->kind == VPK_PKT_PSNR ? packets[0] : packets[1];
  ASSERT_EQ(psnr->kind, VPK_PKT_PSNR);
  int flags = 0;
  const vpk_img* shown = d.Decode(JoinFrame(packets, &flags));
  ASSERT_NE(shown, nullptr);
  const unsigned w[3] = {72, 36, 36};
  const unsigned h[3] = {40, 20, 20};
  uint64_t total = 0;
  for (int p = 0; p < 3; ++p) {
    uint64_t sse = 0;
    for (unsigned r = 0; r < h[p]; ++r) {
      for (unsigned c = 0; c < w[p]; ++c) {
        // Bytes are promoted to int before the subtraction, so a negative difference is kept
        // correctly and its square is at most 65025.
        const int diff = img.planes[p][r * img.stride[p] + c] - shown->planes[p][r * shown->stride[p] + c];
        sse += static_cast<uint64_t>(diff * diff);
      }
    }
    // The packet's arrays hold the total at index 0 and the planes at 1 to 3, hence p + 1. The
    // sample counts are 72 * 40 = 2880 for luma and 36 * 20 = 720 for each chroma plane.
    EXPECT_EQ(psnr->data.psnr.sse[p + 1], sse);
    EXPECT_EQ(psnr->data.psnr.samples[p + 1], w[p] * h[p]);
    total += sse;
  }
  EXPECT_EQ(psnr->data.psnr.sse[0], total);
  EXPECT_GT(psnr->data.psnr.psnr[0], 20.0);
  EXPECT_LE(psnr->data.psnr.psnr[0], 60.0);
}

// The preview is the last shown frame, post-processed as control 3 asks,
// as our decoder post-processes it with the same settings.
TEST(Vp8EncoderInterfaceTest, PreviewMatchesTheDecoder) {
  vpk_enc_config coarse = Small(64, 48);
  coarse.rc_min_quantizer = 50;  // blocky enough for the post-processing to show
  Encoder e(coarse);
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  // Before the first encoded frame there is nothing to preview.
  EXPECT_EQ(vpk_codec_get_preview_frame(&e.ctx), nullptr);
  // Opened by hand because the Decoder helper passes no init flags, and post-processing has to be
  // requested at init. It is destroyed explicitly at the end of the test.
  vpk_codec_context dec;
  ASSERT_EQ(vpk_codec_dec_init_ver(&dec, vpk_codec_vp8_dx(), nullptr, VPK_INIT_POSTPROC,
                                   VPK_DECODER_ABI_VERSION),
            VPK_STATUS_OK);
  vpk_postproc_config pp;
  pp.post_proc_flag = VP8_PP_DEBLOCK | VP8_PP_DEMACROBLOCK;
  pp.deblocking_level = 5;
  // Both sides get the same settings before the first frame, so their filtered pictures can be
  // compared byte for byte.
  ASSERT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_POSTPROC, &pp), VPK_STATUS_OK);
  ASSERT_EQ(vpk_codec_control_(&dec, VP8_CTRL_SET_POSTPROC, &pp), VPK_STATUS_OK);
  std::vector<uint8_t> planes;
  for (int i = 0; i < 3; ++i) {
    const vpk_img img = PatternImage(64, 48, i, &planes);
    ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, i, 1, 0, 0), VPK_STATUS_OK);
    int flags = 0;
    const std::vector<uint8_t> bytes = JoinFrame(e.Packets(), &flags);
    ASSERT_EQ(vpk_codec_decode(&dec, bytes.data(), static_cast<unsigned>(bytes.size()), nullptr,
                               0),
              VPK_STATUS_OK);
    vpk_codec_iter iter = nullptr;
    const vpk_img* shown = vpk_codec_get_frame(&dec, &iter);
    const vpk_img* preview = vpk_codec_get_preview_frame(&e.ctx);
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->fmt, VPK_IMG_I420);
    // Of the two sizes an image carries, w is the allocated width and d_h the visible height; at
    // 64x48 neither needs padding.
    EXPECT_EQ(preview->w, 64u);
    EXPECT_EQ(preview->d_h, 48u);
    EXPECT_TRUE(SamePlanes(*preview, *shown));
    // Not the unprocessed reconstruction.
    vpk_ref_frame ref;
    ref.frame_type = VP8_REF_LAST;
    ASSERT_NE(vpk_img_alloc(&ref.img, VPK_IMG_I420, 64, 48, 16), nullptr);
    ASSERT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_COPY_REFERENCE, &ref), VPK_STATUS_OK);
    // Without this check the test would also pass if both sides ignored the settings and returned
    // the plain reconstruction.
    EXPECT_FALSE(SamePlanes(ref.img, *preview));
    vpk_img_free(&ref.img);
  }
  vpk_codec_destroy(&dec);
}

// Two encoders of one source: one call codes both images, each context
// gives its own stream; a factor below 1 is refused.
TEST(Vp8EncoderInterfaceTest, SeveralResolutions) {
  vpk_enc_config cfg[2] = {Small(64, 48), Small(32, 24)};
  vpk_codec_context ctx[2];
  // The second factor is 3/4, below 1, which would ask for a picture larger than the one before
  // it.
  vpk_rational bad[2] = {{1, 1}, {3, 4}};
  EXPECT_EQ(vpk_codec_enc_init_multi_ver(ctx, vpk_codec_vp8_cx(), cfg, 2, 0, bad,
                                         VPK_ENCODER_ABI_VERSION),
            VPK_STATUS_BAD_PARAM);
  vpk_codec_destroy(&ctx[0]);
  // The count alone must lead to the refusal, since the arrays passed along have only two entries.
  EXPECT_EQ(vpk_codec_enc_init_multi_ver(ctx, vpk_codec_vp8_cx(), cfg, 17, 0, bad,
                                         VPK_ENCODER_ABI_VERSION),
            VPK_STATUS_BAD_PARAM);
  // A factor of 2/1 matches the configs: 64x48 halved is 32x24.
  vpk_rational dsf[2] = {{1, 1}, {2, 1}};
  ASSERT_EQ(vpk_codec_enc_init_multi_ver(ctx, vpk_codec_vp8_cx(), cfg, 2, 0, dsf,
                                         VPK_ENCODER_ABI_VERSION),
            VPK_STATUS_OK);
  Decoder d[2];
  // Both images are alive during one encode call, so each needs its own storage.
  std::vector<uint8_t> planes[2];
  for (int f = 0; f < 3; ++f) {
    vpk_img img[2] = {PatternImage(64, 48, f, &planes[0]), PatternImage(32, 24, f, &planes[1])};
    // The context and image arrays run in parallel: a single call on the first context codes
    // img[0] and img[1].
    ASSERT_EQ(vpk_codec_encode(ctx, img, f, 1, 0, 0), VPK_STATUS_OK);
    for (int i = 0; i < 2; ++i) {
      std::vector<const vpk_enc_packet*> packets;
      // The contexts are plain ones set up together, so the packets are gathered with the same
      // loop that Encoder uses. Each context has its own iterator and its own stream.
      vpk_codec_iter iter = nullptr;
      while (const vpk_enc_packet* p = vpk_codec_get_cx_data(&ctx[i], &iter)) packets.push_back(p);
      int flags = 0;
      const vpk_img* shown = d[i].Decode(JoinFrame(packets, &flags));
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->d_w, i == 0 ? 64u : 32u);
      EXPECT_EQ((flags & VPK_FRAME_KEY) != 0, f == 0);
      ExpectReferenceEquals(&ctx[i], VP8_REF_LAST, *shown);
    }
  }
  vpk_codec_destroy(&ctx[0]);
  vpk_codec_destroy(&ctx[1]);
}

// A zero target codes nothing and hands out no packet of the call before.
TEST(Vp8EncoderInterfaceTest, ZeroTargetGivesNoStalePacket) {
  Encoder e(Small());
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  std::vector<uint8_t> planes;
  const vpk_img img = PatternImage(64, 48, 0, &planes);
  ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, 0, 1, 0, 0), VPK_STATUS_OK);
  EXPECT_EQ(e.Packets().size(), 1u);
  // Starts from the config the encoder holds now and changes one field, so the target is the only
  // difference.
  vpk_enc_config cfg = *static_cast<const vpk_enc_config*>(e.ctx.config);
  cfg.rc_target_kbps = 0;
  ASSERT_EQ(vpk_codec_enc_config_set(&e.ctx, &cfg), VPK_STATUS_OK);
  // Coding nothing is reported as success, so an empty packet list is the only sign of it. A
  // packet seen here would be left over from the first call.
  EXPECT_EQ(vpk_codec_encode(&e.ctx, &img, 1, 1, 0, 0), VPK_STATUS_OK);
  EXPECT_TRUE(e.Packets().empty());
}

// A larger size set later gets an output buffer to match, and the decoder
// follows the new size.
TEST(Vp8EncoderInterfaceTest, LargerSizeAfterInit) {
  // With the denoiser on its running averages follow the size too.
  for (int noise : {0, 1}) {
  SCOPED_TRACE(noise);
  // One single macroblock, the smallest coded size, so whatever was sized at init is far too small
  // for the later 320x240.
  Encoder e(Small(16, 16));
  ASSERT_EQ(e.status, VPK_STATUS_OK);
  ASSERT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_NOISE_SENSITIVITY, &noise), VPK_STATUS_OK);
  std::vector<uint8_t> planes;
  vpk_img img = PatternImage(16, 16, 0, &planes);
  ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, 0, 1, 0, 0), VPK_STATUS_OK);
  vpk_enc_config cfg = *static_cast<const vpk_enc_config*>(e.ctx.config);
  cfg.g_w = 320;
  cfg.g_h = 240;
  // The finest quantiser: a key frame far above the 32768 bytes the first
  // size was given.
  cfg.rc_min_quantizer = cfg.rc_max_quantizer = 0;
  ASSERT_EQ(vpk_codec_enc_config_set(&e.ctx, &cfg), VPK_STATUS_OK);
  // Created after the 16x16 frame, which it never sees. Its first input is therefore the frame at
  // the new size, and that decodes only because it is a key frame.
  Decoder d;
  for (int i = 0; i < 2; ++i) {
    img = PatternImage(320, 240, i, &planes);
    // The timestamps continue from the 0 of the small frame.
    ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, i + 1, 1, 0, 0), VPK_STATUS_OK);
    int flags = 0;
    const std::vector<uint8_t> bytes = JoinFrame(e.Packets(), &flags);
    if (i == 0) {
      EXPECT_GT(bytes.size(), 32768u);
    }
    const vpk_img* shown = d.Decode(bytes);
    // The new size starts with a key frame.
    EXPECT_EQ((flags & VPK_FRAME_KEY) != 0, i == 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->d_w, 320u);
    ExpectReferenceEquals(&e.ctx, VP8_REF_LAST, *shown);
  }
  }
}

// The pattern frame |index| copied into planes of stride |w| + 24 that sit
// 40 bytes apart in |store|, every byte around them |margin|.
vpk_img FramedImage(unsigned w, unsigned h, int index, uint8_t margin,
                    std::vector<uint8_t>* store) {
  // Only a source to copy from. It goes away on return, so the result must not keep any pointer
  // into it.
  std::vector<uint8_t> planes;
  const vpk_img tight = PatternImage(w, h, index, &planes);
  const unsigned cw = (w + 1) / 2;
  const unsigned ch = (h + 1) / 2;
  const int strides[3] = {static_cast<int>(w) + 24, static_cast<int>(cw) + 24,
                          static_cast<int>(cw) + 24};
  const unsigned widths[3] = {w, cw, cw};
  const unsigned heights[3] = {h, ch, ch};
  // Room for three planes of luma size, each followed by 40 bytes, after a lead of 40. Chroma is
  // smaller, so this is more than enough: for 72x40 it gives 11680 bytes, of which the layout
  // spans 6400.
  store->assign(40 + 3 * (static_cast<size_t>(strides[0]) * h + 40), margin);
  // Takes over the format and sizes; the plane pointers and strides are replaced in the loop,
  // leaving the image pointing into store. The vector must not be resized while the image is in
  // use.
  vpk_img img = tight;
  uint8_t* at = store->data() + 40;
  for (int p = 0; p < 3; ++p) {
    for (unsigned r = 0; r < heights[p]; ++r) {
      memcpy(at + r * strides[p], tight.planes[p] + r * tight.stride[p], widths[p]);
    }
    img.planes[p] = at;
    img.stride[p] = strides[p];
    // Steps over the plane just written, including the 24 margin bytes at the end of each row, and
    // then over the 40 byte gap.
    at += static_cast<size_t>(strides[p]) * heights[p] + 40;
  }
  return img;
}

// Whatever surrounds the caller's planes, the stream is the same: nothing
// reads past a picture's visible size, whether it is coded from the
// caller's planes (whole macroblocks) or from a copy; and the planes are
// left as they were. The row threads share the mode thresholds that inter
// frames adapt as their macroblocks are coded, so which row gets there
// first can change an inter frame's choices: with threads, every frame is
// coded as a key frame, which reads the same source rows in the workers and
// the filter thread and comes out the same however the threads run.
TEST(Vp8EncoderInterfaceTest, NothingReadsPastTheCallersPicture) {
  vp8_set_processor_count_for_testing(FourProcessors);
  struct Case {
    unsigned w, h, threads;
    int noise;
  };
  // The first three cases are whole macroblocks with one thread, four threads and noise reduction;
  // 72x40 is the size that does not divide by 16.
  for (const Case& c :
       {Case{176, 64, 1, 0}, Case{176, 64, 4, 0}, Case{176, 64, 1, 1}, Case{72, 40, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " threads " << c.threads
                                    << " noise " << c.noise);
    // One stream for each margin value: run 0 surrounds the planes with 0 and run 1 with 255. A
    // single margin byte that influenced the coding would be likely to make them differ.
    std::vector<uint8_t> streams[2];
    for (int run = 0; run < 2; ++run) {
      vpk_enc_config cfg = Small(c.w, c.h);
      cfg.g_threads = c.threads;
      Encoder e(cfg);
      ASSERT_EQ(e.status, VPK_STATUS_OK);
      int noise = c.noise;
      ASSERT_EQ(vpk_codec_control_(&e.ctx, VP8_CTRL_SET_NOISE_SENSITIVITY, &noise),
                VPK_STATUS_OK);
      for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> store;
        const vpk_img img = FramedImage(c.w, c.h, i, run == 0 ? 0 : 255, &store);
        // Taken over the whole store, so the later comparison covers the margins as well as the
        // pixels.
        const std::vector<uint8_t> before = store;
        const long key = c.threads > 1 ? VPK_ENC_FORCE_KEY_FRAME : 0;
        ASSERT_EQ(vpk_codec_encode(&e.ctx, &img, i, 1, key, 0), VPK_STATUS_OK);
        int flags = 0;
        const std::vector<uint8_t> frame = JoinFrame(e.Packets(), &flags);
        // Frames are appended without separators, which is enough because the streams are only
        // compared with each other and not decoded.
        streams[run].insert(streams[run].end(), frame.begin(), frame.end());
        EXPECT_EQ(store, before);
      }
    }
    // Two empty streams would be equal too, so the comparison below means something only after
    // this check.
    EXPECT_FALSE(streams[0].empty());
    EXPECT_EQ(streams[0], streams[1]);
  }
  vp8_set_processor_count_for_testing(nullptr);
}

}  // namespace
