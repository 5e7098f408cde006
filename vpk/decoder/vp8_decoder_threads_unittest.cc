#include "vpk/decoder/vp8_decoder_threads.h"
#include "vpk/testing/vp8_decoder_ptr.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_memory.h"
#include "vpk/testing/vp8_stream_builder.h"

namespace {

using vpk_testing::DecoderPtr;

int g_processors = 8;
int TestProcessorCount() { return g_processors; }

class Vp8DecoderThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_processors = 8;
    vp8_set_processor_count_for_testing(TestProcessorCount);
  }
  void TearDown() override { vp8_set_processor_count_for_testing(nullptr); }

  static DecoderPtr Make(int threads) {
    vp8_decoder_config config;
    config.max_threads = threads;
    return DecoderPtr(vp8_decoder_create(&config));
  }
};

// Every pixel of a plane with its borders (not the padding of the stride).
std::string PlaneWithBorders(const uint8_t* first, int stride, int width, int height,
                             int border) {
  std::string bytes;
  for (int y = -border; y < height + border; ++y) {
    bytes.append(reinterpret_cast<const char*>(first + static_cast<ptrdiff_t>(y) * stride - border),
                 static_cast<size_t>(width + 2 * border));
  }
  return bytes;
}

// The frame to show after each packet, borders included.
std::vector<std::string> DecodeAll(vp8_decoder* pbi,
                                   const std::vector<std::vector<uint8_t>>& stream,
                                   int* threaded_frames) {
  std::vector<std::string> frames;
  *threaded_frames = 0;
  for (const auto& packet : stream) {
    EXPECT_EQ(vp8_decoder_receive(pbi, packet.size(), packet.data(), 0), 0);
    const vp8_frame_buffer* fb = pbi->common.frame_to_show;
    EXPECT_EQ(fb->corrupted, 0);
    *threaded_frames += pbi->rows_threaded;
    const int b = fb->border;
    frames.push_back(
        PlaneWithBorders(fb->y_buffer, fb->y_stride, fb->y_width, fb->y_height, b) +
        PlaneWithBorders(fb->u_buffer, fb->uv_stride, fb->uv_width, fb->uv_height, b / 2) +
        PlaneWithBorders(fb->v_buffer, fb->uv_stride, fb->uv_width, fb->uv_height, b / 2));
  }
  return frames;
}

TEST_F(Vp8DecoderThreadsTest, WorkersFollowConfigurationAndProcessors) {
  const struct {
    int max_threads, processors, workers;
  } kCases[] = {{4, 2, 1}, {1, 8, 0}, {0, 8, 0}, {16, 16, 7}, {3, 8, 2}, {8, 1, 0}};
  for (const auto& c : kCases) {
    g_processors = c.processors;
    DecoderPtr pbi = Make(c.max_threads);
    ASSERT_NE(pbi, nullptr);
    EXPECT_EQ(pbi->allocated_decoding_thread_count, c.workers)
        << c.max_threads << " threads on " << c.processors;
    EXPECT_EQ(pbi->decoding_thread_count, c.workers);
    EXPECT_EQ(pbi->b_multithreaded_rd.load(), c.workers > 0 ? 1 : 0);
  }
}

TEST(Vp8DecoderThreadsSyncTest, SyncRangeGrowsWithTheRoundedWidth) {
  const int kCases[][2] = {{16, 1},    {624, 1},   {625, 8},   {640, 8},  {1280, 8},
                           {1281, 16}, {2560, 16}, {2561, 32}, {4096, 32}};
  for (const auto& c : kCases) EXPECT_EQ(vp8_mt_sync_range(c[0]), c[1]) << c[0];
}

// Threaded rows must give the single-threaded frames byte for byte, borders
// included: filtered in the row loop with the saved unfiltered edges, or
// unfiltered with the frame's own edges.
TEST_F(Vp8DecoderThreadsTest, AnyThreadCountGivesTheSameFrames) {
  struct Case {
    int width, height, partition_code, filter_type, filter_level, sharpness;
  };
  const Case kCases[] = {
      {176, 144, 3, 0, 20, 0},  // 8 partitions, normal filter
      {176, 144, 1, 1, 30, 3},  // simple filter
      {176, 144, 2, 0, 0, 0},   // no filter: edges from the frame
      {200, 72, 3, 0, 63, 7},   // width not a multiple of 16, strongest filter
      {720, 96, 2, 0, 12, 0},   // sync range 8
      {176, 16, 3, 0, 20, 0},   // one row: the workers have none
      {64, 48, 3, 0, 40, 0},    // fewer rows than threads
  };
  for (const Case& c : kCases) {
    vp8_test_mixed_stream_config cfg;
    cfg.width = c.width;
    cfg.height = c.height;
    cfg.frames = 4;
    cfg.partition_code = c.partition_code;
    cfg.filter_type = c.filter_type;
    cfg.filter_level = c.filter_level;
    cfg.sharpness = c.sharpness;
    cfg.seed = static_cast<unsigned>(c.width * 7 + c.height);
    const auto stream = vp8_test_mixed_stream(cfg);
    int threaded = 0;
    DecoderPtr single = Make(1);
    const auto expected = DecodeAll(single.get(), stream, &threaded);
    EXPECT_EQ(threaded, 0);
    for (int threads : {2, 3, 4, 8}) {
      DecoderPtr pbi = Make(threads);
      const auto frames = DecodeAll(pbi.get(), stream, &threaded);
      EXPECT_EQ(threaded, static_cast<int>(stream.size()));
      ASSERT_EQ(frames.size(), expected.size());
      for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i] == expected[i])
            << c.width << "x" << c.height << " partitions " << (1 << c.partition_code)
            << " filter " << c.filter_type << "/" << c.filter_level << " threads " << threads
            << " frame " << i;
      }
    }
  }
}

// The workers take parts of the post-processing: the pictures handed out
// equal those of one thread, deblocked, demacroblocked or both, also when
// the workers have stopped lingering and sleep before every job.
TEST_F(Vp8DecoderThreadsTest, PostprocessedPicturesOnAnyThreadCount) {
  struct Case {
    int width, height, partition_code;
    uint32_t flags;
  };
  const Case kCases[] = {
      {176, 144, 2, VP8_PP_DEBLOCK | VP8_PP_DEMACROBLOCK},
      {200, 72, 3, VP8_PP_DEBLOCK},
      {720, 96, 0, VP8_PP_DEBLOCK | VP8_PP_DEMACROBLOCK | VP8_PP_MFQE},  // one partition
  };
  for (const Case& c : kCases) {
    vp8_test_mixed_stream_config cfg;
    cfg.width = c.width;
    cfg.height = c.height;
    cfg.frames = 4;
    cfg.partition_code = c.partition_code;
    cfg.filter_level = 20;
    cfg.seed = static_cast<unsigned>(c.width + c.height);
    const auto stream = vp8_test_mixed_stream(cfg);
    auto pictures = [&](int threads, std::chrono::milliseconds gap) {
      DecoderPtr pbi = Make(threads);
      vp8_postproc_request request;
      request.flags = c.flags;
      request.deblocking_level = 6;
      std::vector<std::string> out;
      for (const auto& packet : stream) {
        std::this_thread::sleep_for(gap);
        EXPECT_EQ(vp8_decoder_receive(pbi.get(), packet.size(), packet.data(), 0), 0);
        std::this_thread::sleep_for(gap);
        vp8_frame_buffer picture;
        int64_t start = 0, end = 0;
        EXPECT_EQ(vp8_decoder_get_frame(pbi.get(), &picture, &start, &end, &request), 0);
        out.push_back(
            PlaneWithBorders(picture.y_buffer, picture.y_stride, picture.y_width,
                             picture.y_height, 0) +
            PlaneWithBorders(picture.u_buffer, picture.uv_stride, picture.uv_width,
                             picture.uv_height, 0) +
            PlaneWithBorders(picture.v_buffer, picture.uv_stride, picture.uv_width,
                             picture.uv_height, 0));
      }
      return out;
    };
    const auto expected = pictures(1, {});
    for (int threads : {2, 4, 8}) {
      EXPECT_TRUE(pictures(threads, {}) == expected)
          << c.width << "x" << c.height << " flags " << c.flags << " threads " << threads;
    }
    EXPECT_TRUE(pictures(4, 3 * kVp8WorkerLinger) == expected)
        << c.width << "x" << c.height << " flags " << c.flags << " sleeping workers";
  }
}

// Frames that come back to back keep the threads awake for their rows and
// their post-processing (most of them: a machine that holds the test up
// between two frames may let one sleep); a pause longer than the workers
// linger, as between a call's frames, lets them sleep, and post-processing
// alone does not wake them.
TEST_F(Vp8DecoderThreadsTest, ThreadsStayAwakeWhileFramesComeBackToBack) {
  vp8_test_mixed_stream_config cfg;
  cfg.frames = 12;
  cfg.partition_code = 2;
  const auto stream = vp8_test_mixed_stream(cfg);
  DecoderPtr pbi = Make(4);
  vp8_postproc_request request;
  request.flags = VP8_PP_DEBLOCK;
  vp8_frame_buffer picture;
  int64_t start = 0, end = 0;
  int awake = 0;
  for (size_t i = 0; i < 8; ++i) {
    ASSERT_EQ(vp8_decoder_receive(pbi.get(), stream[i].size(), stream[i].data(), 0), 0);
    const bool rows_awake = vp8_mt_stay_awake(pbi.get());
    ASSERT_EQ(vp8_decoder_get_frame(pbi.get(), &picture, &start, &end, &request), 0);
    if (i == 0) {
      EXPECT_FALSE(rows_awake);  // nothing came before
    }
    awake += rows_awake && vp8_mt_stay_awake(pbi.get()) ? 1 : 0;
  }
  EXPECT_GT(awake, 0);
  for (size_t i = 8; i < stream.size(); ++i) {
    std::this_thread::sleep_for(3 * kVp8WorkerLinger);
    ASSERT_EQ(vp8_decoder_receive(pbi.get(), stream[i].size(), stream[i].data(), 0), 0);
    EXPECT_FALSE(vp8_mt_stay_awake(pbi.get())) << i;
    if (i % 2 == 0) std::this_thread::sleep_for(3 * kVp8WorkerLinger);
    ASSERT_EQ(vp8_decoder_get_frame(pbi.get(), &picture, &start, &end, &request), 0);
    EXPECT_FALSE(vp8_mt_stay_awake(pbi.get())) << i;
    EXPECT_EQ(vp8_mt_row_yield_time(pbi.get()),
              std::chrono::steady_clock::duration(kVp8RowYieldTime));
  }
}

TEST_F(Vp8DecoderThreadsTest, OnePartitionFrameStopsTheWorkersForGood) {
  vp8_test_mixed_stream_config cfg;
  cfg.frames = 2;
  cfg.partition_code = 2;
  auto stream = vp8_test_mixed_stream(cfg);
  cfg.partition_code = 0;
  const auto one = vp8_test_mixed_stream(cfg);
  stream.insert(stream.begin() + 1, one.front());  // a key frame with one partition
  DecoderPtr pbi = Make(4);
  const int rows_threaded[] = {1, 0, 0};
  const int workers[] = {3, 0, 0};
  for (size_t i = 0; i < stream.size(); ++i) {
    ASSERT_EQ(vp8_decoder_receive(pbi.get(), stream[i].size(), stream[i].data(), 0), 0);
    EXPECT_EQ(pbi->rows_threaded, rows_threaded[i]) << i;
    EXPECT_EQ(pbi->decoding_thread_count, workers[i]) << i;
  }
  EXPECT_EQ(pbi->allocated_decoding_thread_count, 3);
}

// Concealment rewrites the modes of rows below the one being decoded and
// carries one corrupt-residual flag through the frame in raster order, so
// once it is active (after the first key frame) frames stay on the calling
// thread; without it every frame of several partitions is threaded.
TEST_F(Vp8DecoderThreadsTest, ConcealedStreamsStayOnTheCallingThread) {
  vp8_test_mixed_stream_config cfg;
  cfg.frames = 3;
  cfg.partition_code = 2;
  const auto stream = vp8_test_mixed_stream(cfg);
  const struct {
    int concealment;
    int rows_threaded[3];
  } kCases[] = {{0, {1, 1, 1}}, {1, {1, 0, 0}}};
  for (const auto& c : kCases) {
    vp8_decoder_config config;
    config.max_threads = 4;
    config.error_concealment = c.concealment;
    DecoderPtr pbi(vp8_decoder_create(&config));
    ASSERT_NE(pbi, nullptr);
    for (size_t i = 0; i < stream.size(); ++i) {
      ASSERT_EQ(vp8_decoder_receive(pbi.get(), stream[i].size(), stream[i].data(), 0), 0);
      EXPECT_EQ(pbi->rows_threaded, c.rows_threaded[i]) << c.concealment << " frame " << i;
    }
    EXPECT_EQ(pbi->decoding_thread_count, 3);
  }
}

TEST_F(Vp8DecoderThreadsTest, TenRowsOnThreeThreads) {
  vp8_test_mixed_stream_config cfg;
  cfg.width = 48;
  cfg.height = 160;
  cfg.frames = 1;
  cfg.partition_code = 2;
  const auto stream = vp8_test_mixed_stream(cfg);
  DecoderPtr pbi = Make(3);
  ASSERT_EQ(pbi->decoding_thread_count, 2);
  ASSERT_EQ(vp8_decoder_receive(pbi.get(), stream[0].size(), stream[0].data(), 0), 0);
  EXPECT_EQ(pbi->rows_threaded, 1);
  // The calling thread takes rows 0, 3, 6, 9; the workers end on 7 and 8.
  EXPECT_EQ(pbi->mb_row_di[0].current_mb_row, 7);
  EXPECT_EQ(pbi->mb_row_di[1].current_mb_row, 8);
  for (int row = 0; row < 10; ++row) {
    EXPECT_EQ(pbi->mt_current_mb_col[row].done.load(), 2) << row;
  }
}

TEST_F(Vp8DecoderThreadsTest, SizeChangeRemakesTheRowBuffers) {
  vp8_test_mixed_stream_config cfg;
  cfg.partition_code = 3;
  cfg.frames = 2;
  auto stream = vp8_test_mixed_stream(cfg);
  cfg.width = 704;
  cfg.height = 48;
  const auto wide = vp8_test_mixed_stream(cfg);
  stream.insert(stream.end(), wide.begin(), wide.end());
  DecoderPtr pbi = Make(4);
  DecoderPtr single = Make(1);
  int threaded = 0;
  const auto frames = DecodeAll(pbi.get(), stream, &threaded);
  EXPECT_EQ(threaded, 4);
  EXPECT_EQ(pbi->mt_rows, 3);
  EXPECT_EQ(pbi->sync_range, 8);
  const auto expected = DecodeAll(single.get(), stream, &threaded);
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(frames[i] == expected[i]) << i;
}

// Every allocation of creation and of the row buffers fails once: creation
// gives null, a key frame fails with no memory and a later one decodes;
// nothing leaks.
TEST_F(Vp8DecoderThreadsTest, AllocationFailuresLeaveNothingBehind) {
  vp8_test_mixed_stream_config cfg;
  cfg.frames = 1;
  cfg.partition_code = 1;
  const auto stream = vp8_test_mixed_stream(cfg);
  const auto& key = stream[0];
  bool creation_failed = false;
  bool frame_failed = false;
  for (int n = 0; n < 400; ++n) {
    vp8_mem_fail_after_for_testing(n);
    vp8_decoder_config config;
    config.max_threads = 4;
    DecoderPtr pbi(vp8_decoder_create(&config));
    if (pbi == nullptr) {
      vp8_mem_fail_after_for_testing(-1);
      creation_failed = true;
      continue;
    }
    const int result = vp8_decoder_receive(pbi.get(), key.size(), key.data(), 0);
    vp8_mem_fail_after_for_testing(-1);
    if (result != 0) {
      frame_failed = true;
      EXPECT_EQ(pbi->common.error.status, VPK_STATUS_NO_MEMORY) << n;
      ASSERT_EQ(vp8_decoder_receive(pbi.get(), key.size(), key.data(), 0), 0) << n;
      EXPECT_EQ(pbi->rows_threaded, 1);
      continue;
    }
    EXPECT_EQ(pbi->rows_threaded, 1);
    break;
  }
  EXPECT_TRUE(creation_failed);
  EXPECT_TRUE(frame_failed);
}

}  // namespace
