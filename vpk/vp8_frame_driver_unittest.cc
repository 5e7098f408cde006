#include "vpk/vp8_frame_driver.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vp8_compressor.h"
#include "vpk/vp8_frame_buffer.h"
#include "vpk/vp8_frame_queue.h"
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
  // Codes one frame over [start, end): the frame flags.
  unsigned Code(int64_t start, int64_t end) {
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

TEST(Vp8FrameDriverTest, WorkerCount) {
  struct Case {
    int threads, processors, mb_cols, sync, workers;
  };
  const Case cases[] = {
      {4, 2, 40, 1, 1},    // capped by the processors
      {1, 8, 40, 1, 0},    // one thread: none
      {4, 1, 40, 1, 0},    // one processor: none
      {16, 16, 11, 1, 10}, // 176 wide: columns - 1
      {8, 8, 40, 4, 7},
      {16, 16, 40, 4, 9},  // 640 wide, step 4
      {3, 8, 1, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vp8_encoder_worker_count(c.threads, c.processors, c.mb_cols, c.sync), c.workers)
        << c.threads << " " << c.processors << " " << c.mb_cols;
  }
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
