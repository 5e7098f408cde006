#include "vpk/encoder/vp8_frame_driver.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_frame_buffer.h"
#include "vpk/dsp/vp8_postproc.h"
#include "vpk/encoder/vp8_compressor.h"
#include "vpk/encoder/vp8_frame_queue.h"
#include "vpk/encoder/vp8_picklpf.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vpk_codec.h"
#include "vpk/vpk_enc_config.h"

namespace {

struct Instance {
  vp8_compressor* cpi = nullptr;
  std::vector<uint8_t> planes;
  std::vector<uint8_t> out = std::vector<uint8_t>(1 << 16);
  Instance() {
    vpk_enc_config cfg;
    cfg.g_w = 48;
    cfg.g_h = 32;
    vp8_enc_extra_config vp8_cfg;
    vp8_cfg.cpu_used = -6;
    vp8_encoder_settings settings;
    vp8e_map_config(cfg, vp8_cfg, &settings);
    settings.mode = 0;
    cpi = vp8_compressor_create(&settings);
    vp8_test_pattern_frame(48, 32, 0, &planes);
  }
  ~Instance() { vp8_compressor_remove(&cpi); }
  // Hands over and codes one frame: the result, with the size and flags.
  int CodeOnce(int64_t start, int64_t end, size_t* size, unsigned* flags) {
    vp8_frame_buffer fb = Picture();
    if (vp8_compressor_receive_frame(cpi, 0, &fb, start, end) != 0) return -2;
    int64_t ts = 0, te = 0;
    return vp8_compressor_get_compressed(cpi, flags, size, out.data(), out.data() + out.size(),
                                         &ts, &te, 0);
  }
  vp8_frame_buffer Picture() {
    vp8_frame_buffer fb;
    fb.y_width = 48;
    fb.y_height = 32;
    fb.uv_width = 24;
    fb.uv_height = 16;
    fb.y_stride = 48;
    fb.uv_stride = 24;
    fb.y_buffer = planes.data();
    fb.u_buffer = planes.data() + 48 * 32;
    fb.v_buffer = fb.u_buffer + 24 * 16;
    return fb;
  }
  // Codes one frame over [start, end): the frame flags.
  unsigned Code(int64_t start, int64_t end) {
    vp8_frame_buffer fb = Picture();
    EXPECT_EQ(vp8_compressor_receive_frame(cpi, 0, &fb, start, end), 0);
    EXPECT_EQ(vp8_compressor_receive_frame(cpi, 0, &fb, start, end), -1);  // one at a time
    unsigned flags = 0;
    size_t size = 0;
    int64_t ts = 0, te = 0;
    EXPECT_EQ(vp8_compressor_get_compressed(cpi, &flags, &size, out.data(),
                                            out.data() + out.size(), &ts, &te, 0),
              0);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(ts, start);
    EXPECT_EQ(te, end);
    EXPECT_EQ(vp8_compressor_get_compressed(cpi, &flags, &size, out.data(),
                                            out.data() + out.size(), &ts, &te, 1),
              -1);
    return flags;
  }
};

// Time stamps a 30th of a second apart give 30 frames a second; a duration
// a tenth longer restarts the estimate from that frame.
TEST(Vp8FrameDriverTest, FrameRateFromTimeStamps) {
  Instance e;
  ASSERT_NE(e.cpi, nullptr);
  EXPECT_EQ(e.Code(0, 333333) & kVp8FrameIsKey, kVp8FrameIsKey);
  EXPECT_EQ(e.Code(333333, 666666), 0u);
  EXPECT_EQ(e.Code(666666, 1000000), 0u);
  EXPECT_NEAR(e.cpi->framerate, 30.0, 0.01);
  e.Code(1000000, 1500000);
  EXPECT_NEAR(e.cpi->framerate, 20.0, 0.01);
}

// Below three quarters of the drop mark every second inter frame is
// dropped and the coded ones get half as many bits again.
// With a CPU-usage value of 0 or more every frame's pass adapts the speed:
// 4 while no mode-choice time is known, faster once the times overrun.
TEST(Vp8FrameDriverTest, NonNegativeCpuUsageAdaptsTheSpeed) {
  Instance in;
  ASSERT_NE(in.cpi, nullptr);
  in.cpi->cpu_used = 0;
  in.cpi->speed = 0;
  in.Code(0, 333333);
  EXPECT_EQ(in.cpi->speed, 4);
  in.cpi->avg_encode_time = 10000000;
  in.cpi->avg_pick_mode_time = 5000000;
  in.Code(333333, 666666);
  EXPECT_EQ(in.cpi->speed, 8);
}

TEST(Vp8FrameDriverTest, DecimationBelowMark75) {
  Instance e;
  ASSERT_NE(e.cpi, nullptr);
  vp8_compressor* cpi = e.cpi;
  cpi->drop_frames_allowed = 1;
  cpi->oxcf.drop_frames_water_mark = 100;
  std::vector<bool> coded;
  for (int i = 0; i < 7; ++i) {
    cpi->buffer_level = cpi->bits_off_target = cpi->optimal_buffer_level / 2;
    size_t size = 0;
    unsigned flags = 0;
    ASSERT_EQ(e.CodeOnce(i * 333333, (i + 1) * 333333, &size, &flags), 0);
    coded.push_back(size > 0);
    if (size > 0) {
      EXPECT_EQ(cpi->per_frame_bandwidth,
                static_cast<int>(cpi->oxcf.target_bandwidth / cpi->output_framerate) * 3 / 2);
    }
  }
  EXPECT_EQ(coded, (std::vector<bool>{true, false, true, false, true, false, true}));
  EXPECT_EQ(cpi->decimation_factor, 1);
  EXPECT_EQ(cpi->common.current_video_frame, 7);
}

// Without the entropy refresh the next frame starts from the probabilities
// before this one; each refreshed reference keeps the probabilities it was
// coded with, and a key frame gives all three the defaults.
TEST(Vp8FrameDriverTest, EntropyContexts) {
  Instance e;
  ASSERT_NE(e.cpi, nullptr);
  vp8_compressor* cpi = e.cpi;
  vp8_common* cm = &cpi->common;
  e.Code(0, 333333);
  EXPECT_EQ(memcmp(&cpi->lfc_last, &cm->fc, sizeof(cm->fc)), 0);
  EXPECT_EQ(memcmp(&cpi->lfc_altref, &cm->fc, sizeof(cm->fc)), 0);
  const vp8_frame_context after_key = cm->fc;
  vp8_test_pattern_frame(48, 32, 5, &e.planes);
  vp8_compressor_keep_entropy(cpi, 0);
  e.Code(333333, 666666);
  EXPECT_EQ(memcmp(&after_key, &cm->fc, sizeof(cm->fc)), 0);
  EXPECT_EQ(cm->refresh_entropy_probs, 1);  // for the next frame only
  const vp8_frame_context golden_before = cpi->lfc_golden;
  vp8_test_pattern_frame(48, 32, 9, &e.planes);
  e.Code(666666, 1000000);
  EXPECT_EQ(memcmp(&cpi->lfc_last, &cm->fc, sizeof(cm->fc)), 0);
  EXPECT_EQ(memcmp(&golden_before, &cpi->lfc_golden, sizeof(cm->fc)), 0);
}

// A frame refreshing golden is not droppable (its flags word says golden
// refreshed); one refreshing nothing is. While the last frame refreshed
// only the alt-ref buffer there is no preview.
TEST(Vp8FrameDriverTest, FrameFlagsDroppableAndPreview) {
  Instance e;
  ASSERT_NE(e.cpi, nullptr);
  vp8_compressor* cpi = e.cpi;
  struct Case {
    int refresh;
    bool keep_entropy;
    unsigned flags;
    int droppable;
    bool preview;
  };
  const Case cases[] = {
      {7, false, kVp8FrameIsKey | kVp8FrameGoldenRefreshed | kVp8FrameAltRefRefreshed, 0, true},
      {2, false, kVp8FrameGoldenRefreshed, 0, true},
      {0, true, 0, 1, true},
      {4, false, kVp8FrameAltRefRefreshed, 0, false},
      {1, false, 0, 0, true},
  };
  int64_t t = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refresh);
    vp8_compressor_refresh_references(cpi, c.refresh);
    if (c.keep_entropy) vp8_compressor_keep_entropy(cpi, 0);
    const unsigned flags = e.Code(t, t + 333333);
    t += 333333;
    EXPECT_EQ(flags & 7u, c.flags);
    EXPECT_EQ(cpi->droppable, c.droppable);
    vp8_frame_buffer preview;  // described by the instance, not owned
    vp8_postproc_request request;
    EXPECT_EQ(vp8_compressor_get_preview(cpi, &preview, &request) == 0, c.preview);
  }
}

// A quality packet that finds the packet list full fails the call with a
// detail instead of being lost.
TEST(Vp8FrameDriverTest, FullPacketListIsAnError) {
  Instance e;
  ASSERT_NE(e.cpi, nullptr);
  vpk_packet_list list;
  e.cpi->output_pkt_list = &list;
  e.cpi->psnr_packets = 1;
  e.Code(0, 333333);
  EXPECT_EQ(list.cnt, 1u);
  EXPECT_EQ(list.pkts[0].kind, VPK_PKT_PSNR);
  list.cnt = list.max;
  size_t size = 0;
  unsigned flags = 0;
  EXPECT_EQ(e.CodeOnce(333333, 666666, &size, &flags), VPK_STATUS_ERROR);
  EXPECT_STREQ(e.cpi->common.error.detail, "Packet list full");
}

// A picture larger than the configured size is refused with a detail; the
// queue stays made for the configured size.
TEST(Vp8FrameDriverTest, RefusesALargerPicture) {
  Instance e;
  ASSERT_NE(e.cpi, nullptr);
  vp8_frame_buffer fb;
  fb.y_width = 64;
  fb.y_height = 32;
  EXPECT_EQ(vp8_compressor_receive_frame(e.cpi, 0, &fb, 0, 1), -1);
  EXPECT_EQ(e.cpi->common.error.status, VPK_STATUS_ERROR);
  EXPECT_STREQ(e.cpi->common.error.detail, "Frame queue full or picture too large");
  ASSERT_NE(e.cpi->lookahead, nullptr);
  EXPECT_EQ(e.cpi->lookahead->buf[0].img.y_width, 48);
  EXPECT_EQ(e.cpi->lookahead->buf[0].img.y_height, 32);
}

}  // namespace

namespace {

// After an inter frame: a jump of the intra share asks for a key frame
// unless the frame refreshed golden; at speed 5 and above the error change
// decides instead.
TEST(Vp8FrameDriverTest, KeyFrameDecision) {
  Instance e;
  ASSERT_NE(e.cpi, nullptr);
  vp8_compressor* cpi = e.cpi;
  struct Case {
    int speed, rd, percent, last_percent, golden;
    int64_t intra, prediction, last_intra, last_prediction;
    bool key;
  };
  const int64_t big = static_cast<int64_t>(cpi->common.mbs) * 256 + 1;
  const Case cases[] = {
      {4, 0, 70, 10, 0, 0, 0, 0, 0, true},     // 10 % to 70 %
      {4, 0, 70, 10, 1, 0, 0, 0, 0, false},    // but it refreshed golden
      {4, 0, 50, 10, 0, 0, 0, 0, 0, false},    // not above 60
      {4, 0, 100, 97, 1, 0, 0, 0, 0, true},    // all intra, 3 above
      {4, 0, 96, 91, 0, 0, 0, 0, 0, true},     // above 95, 5 above
      {6, 1, 70, 10, 0, 0, 0, 0, 0, true},     // RD on: the share decides
      {6, 0, 70, 10, 0, 0, 0, 0, 0, false},    // real time: the errors decide
      {6, 0, 0, 0, 0, big, big, big / 2, big / 2, true},
      {6, 0, 0, 0, 0, 2 * big, big, 2 * big, big, false},  // no change
      {12, 1, 100, 0, 0, 0, 0, 0, 0, false},   // never above speed 11
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " " << c.percent << " " << c.intra);
    cpi->speed = c.speed;
    cpi->sf.rd = c.rd;
    cpi->percent_intra = c.percent;
    cpi->last_percent_intra = c.last_percent;
    cpi->common.refresh_golden_frame = c.golden;
    cpi->counts.intra_error = c.intra;
    cpi->counts.prediction_error = c.prediction;
    cpi->last_intra_error = c.last_intra;
    cpi->last_prediction_error = c.last_prediction;
    EXPECT_EQ(vp8_decide_key_frame(cpi), c.key);
  }
  cpi->common.refresh_golden_frame = 0;
}

// The reference probabilities for costing: the defaults of a key frame or
// of an inter frame after one that used no reference at all (an all-intra
// frame used one), then the golden and alt-ref adjustments.
TEST(Vp8FrameDriverTest, ReferenceCostProbabilities) {
  Instance e;
  ASSERT_NE(e.cpi, nullptr);
  vp8_compressor* cpi = e.cpi;
  struct Case {
    int frame_type;
    unsigned ref[4];
    int alt_ref_refresh, since_golden, alt_ref_active;
    int intra, last, golden;
  };
  const Case cases[] = {
      {0, {3, 4, 5, 6}, 0, 5, 0, 255, 128, 255},
      {1, {0, 0, 0, 0}, 0, 5, 0, 63, 128, 255},
      {1, {7, 0, 0, 0}, 0, 5, 0, 100, 110, 255},  // all intra: kept
      {1, {0, 5, 0, 0}, 1, 5, 1, 140, 200, 1},
      {1, {0, 5, 0, 0}, 0, 0, 0, 100, 214, 255},
      {1, {0, 5, 0, 0}, 0, 1, 1, 100, 192, 220},
      {1, {0, 5, 0, 0}, 0, 5, 1, 100, 110, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame_type << " " << c.ref[0] << " " << c.since_golden);
    cpi->common.frame_type = c.frame_type;
    std::memcpy(cpi->counts.ref, c.ref, sizeof(c.ref));
    cpi->common.refresh_alt_ref_frame = c.alt_ref_refresh;
    cpi->frames_since_golden = c.since_golden;
    cpi->source_alt_ref_active = c.alt_ref_active;
    cpi->prob_intra_coded = 100;
    cpi->prob_last_coded = 110;
    cpi->prob_gf_coded = 120;
    vp8_reference_cost_probs(cpi);
    EXPECT_EQ(cpi->prob_intra_coded, c.intra);
    EXPECT_EQ(cpi->prob_last_coded, c.last);
    EXPECT_EQ(cpi->prob_gf_coded, c.golden);
  }
}

// The fast filter-level search, with the error of each filtered level
// given in turn (1000 for the start, then 100, then 1000: the first level
// tried up is better, the next one not). When the minimum leaves no lower
// level to try, the step up is that of the start itself: 2 from 11 or 12.
int g_fast_search_calls = 0;
int g_fast_search_calls_per_level = 1;

uint32_t FastSearchMse(const uint8_t*, int, const uint8_t*, int, uint32_t* sse) {
  static const uint32_t kErrors[] = {1000, 100, 1000, 1000, 1000, 1000};
  const int level = g_fast_search_calls++ / g_fast_search_calls_per_level;
  *sse = kErrors[level < 6 ? level : 5];
  return *sse;
}

TEST(Vp8FrameDriverTest, FastFilterSearchStepsUpFromTheLastLevelTried) {
  Instance e;
  ASSERT_NE(e.cpi, nullptr);
  e.Code(0, 333333);
  vp8_compressor* cpi = e.cpi;
  struct Case {
    int qindex, start, level;
  };
  const Case cases[] = {
      {88, 11, 13},  // minimum 11: nothing below, up by 2
      {88, 12, 14},  // 10 is below the minimum
      {40, 5, 6},    // minimum 5, up by 1
      {88, 20, 18},  // 18 is better going down: no search up
  };
  const vp8_variance_fn saved = vp8_mse_16x16;
  vp8_mse_16x16 = FastSearchMse;
  // A 32-row picture: a band of one macroblock row over every column.
  g_fast_search_calls_per_level = cpi->common.mb_cols;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.qindex << " " << c.start);
    cpi->common.base_qindex = c.qindex;
    cpi->common.filter_level = c.start;
    cpi->source_alt_ref_active = 0;
    g_fast_search_calls = 0;
    vp8_pick_filter_level_fast(cpi->source, cpi);
    EXPECT_EQ(cpi->common.filter_level, c.level);
  }
  vp8_mse_16x16 = saved;
}

}  // namespace
