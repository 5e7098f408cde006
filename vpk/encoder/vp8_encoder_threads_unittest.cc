/*
 * Checks how many row workers are chosen, that they live exactly as long as the encoder instance,
 * and that creation fails cleanly when memory runs out. The instance tests replace the processor
 * count with a fixed 2, so the results do not depend on the machine, and clear the replacement at
 * the end.
 */
#include "vpk/encoder/vp8_encoder_threads.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_memory.h"
#include "vpk/encoder/vp8_compressor.h"
#include "vpk/vpk_enc_config.h"

namespace {

TEST(Vp8EncoderThreadsTest, WorkerCount) {
  struct Case {
    int threads, processors, mb_cols, sync, workers;
  };
  // The last column follows from two limits: 8 threads on 8 processors give 7, below the width
  // limit of 40 / 4 - 1 = 9, while 16 threads give 15 and are cut to 9.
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

int TwoProcessors() { return 2; }

// The workers are started with the instance, fixed for its life, and end
// with it; one thread starts none.
TEST(Vp8EncoderThreadsTest, StartedWithTheInstance) {
  vp8_set_processor_count_for_testing(TwoProcessors);
  for (unsigned threads : {4u, 1u}) {
    SCOPED_TRACE(threads);
    vpk_enc_config cfg;
    cfg.g_threads = threads;
    vp8_enc_extra_config vp8_cfg;
    vp8_encoder_settings settings;
    vp8e_map_config(cfg, vp8_cfg, &settings);
    settings.mode = 0;
    vp8_compressor* cpi = vp8_compressor_create(&settings);
    ASSERT_NE(cpi, nullptr);
    // Four threads exceed the two processors, so the count is 2 - 1 = 1.
    EXPECT_EQ(vp8_encoder_thread_workers(cpi), threads == 4 ? 1 : 0);
    EXPECT_EQ(cpi->threads != nullptr, threads == 4);
    // A higher thread count given later must leave the running workers as they are.
    settings.thread_count = 8;
    vp8_compressor_apply_settings(cpi, &settings);
    EXPECT_EQ(vp8_encoder_thread_workers(cpi), threads == 4 ? 1 : 0);
    vp8_compressor_remove(&cpi);
  }
  vp8_set_processor_count_for_testing(nullptr);
}

// Each failed allocation of the thread state fails the creation with its
// message and leaves nothing behind.
TEST(Vp8EncoderThreadsTest, AllocationFailuresGiveNull) {
  vp8_set_processor_count_for_testing(TwoProcessors);
  vpk_enc_config cfg;
  cfg.g_w = 64;
  cfg.g_h = 48;
  cfg.g_threads = 2;
  vp8_enc_extra_config vp8_cfg;
  vp8_encoder_settings settings;
  vp8e_map_config(cfg, vp8_cfg, &settings);
  std::vector<std::string> messages;
  // Each round lets the failure strike one allocation later, until creation succeeds and ends the
  // loop; the messages gathered on the way show which allocations were reached.
  for (int n = 0; n < 400; ++n) {
    vp8_mem_fail_after_for_testing(n);
    vp8_error_info error;
    vp8_compressor* cpi = vp8_compressor_create(&settings, &error);
    // Switched off before the checks, so that neither they nor the removal meet a forced failure.
    vp8_mem_fail_after_for_testing(-1);
    if (cpi != nullptr) {
      EXPECT_EQ(vp8_encoder_thread_workers(cpi), 1);
      vp8_compressor_remove(&cpi);
      break;
    }
    if (error.has_detail) messages.push_back(error.detail);
  }
  vp8_set_processor_count_for_testing(nullptr);
  for (const char* expected :
       {"Failed to allocate cpi->h_encoding_thread", "Failed to allocate cpi->h_event_start_encoding",
        "Failed to allocate cpi->mb_row_ei", "Failed to allocate cpi->en_thread_data"}) {
    EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end()) << expected;
  }
}

}  // namespace
