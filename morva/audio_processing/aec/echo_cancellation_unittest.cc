/*
 * Tests the floating-point canceller through its public calls, and casts the handle to AecInstance
 * where a result shows only in internal state. Tests on the fixture start from a created but not
 * initialised instance, so they call MorvaAec_Init before they expect a frame to be accepted. The
 * two tests without the fixture own what they create: one drives the resampler and drift estimate
 * alone, the other feeds far and near frames in turn and measures how much echo remains.
 */
#include "morva/audio_processing/aec/echo_cancellation.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/aec/echo_cancellation_internal.h"

namespace {

// A failed assertion in SetUp skips the test body, but TearDown still runs. The sample arrays
// start as silence, and near and out are apart so that a test can compare them.
class EchoCancellationTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, MorvaAec_Create(&handle_)); }
  void TearDown() override { EXPECT_EQ(0, MorvaAec_Free(handle_)); }
  AecInstance* self() { return static_cast<AecInstance*>(handle_); }
  // Passes no high band, so it suits instances at 8 or 16 kHz; at 32 kHz the call would fail with
  // the null pointer code.
  int Process(int16_t delay_ms, int samples = 160, int32_t skew = 0) {
    return MorvaAec_Process(handle_, near_, nullptr, out_, nullptr,
                            static_cast<int16_t>(samples), delay_ms, skew);
  }

  void* handle_ = nullptr;
  int16_t near_[160] = {};
  int16_t out_[160] = {};
  int16_t far_[160] = {};
};

TEST_F(EchoCancellationTest, BadInputGivesClearCodes) {
  int16_t frame[320] = {};
  AecConfig config{1, 0, 0, 0};
  AecMetrics metrics;
  int median = 0, std = 0;
  int16_t status = 0;
  // A null handle: -1 and no code.
  EXPECT_EQ(-1, MorvaAec_Create(nullptr));
  EXPECT_EQ(-1, MorvaAec_Free(nullptr));
  EXPECT_EQ(-1, MorvaAec_Init(nullptr, 16000, 16000));
  EXPECT_EQ(-1, MorvaAec_BufferFarend(nullptr, frame, 160));
  EXPECT_EQ(-1, MorvaAec_Process(nullptr, frame, nullptr, frame, nullptr, 160, 0, 0));
  EXPECT_EQ(-1, MorvaAec_set_config(nullptr, config));
  EXPECT_EQ(-1, MorvaAec_GetMetrics(nullptr, &metrics));
  EXPECT_EQ(-1, MorvaAec_GetDelayMetrics(nullptr, &median, &std));
  EXPECT_EQ(-1, MorvaAec_get_error_code(nullptr));

  struct Case {
    const char* what;
    int result;
    int code;
  };
  // The call under test runs while its Case is built, before this body, so the code read here is
  // the one that call left behind.
  auto expect = [&](const Case& c) {
    EXPECT_EQ(c.code, MorvaAec_get_error_code(handle_)) << c.what;
    EXPECT_EQ(-1, c.result) << c.what;
  };
  // Before Init.
  expect({"farend", MorvaAec_BufferFarend(handle_, frame, 160), 12002});
  expect({"process", MorvaAec_Process(handle_, frame, nullptr, frame, nullptr, 160, 0, 0), 12002});
  expect({"config", MorvaAec_set_config(handle_, config), 12002});
  expect({"status", MorvaAec_get_echo_status(handle_, &status), 12002});
  expect({"metrics", MorvaAec_GetMetrics(handle_, &metrics), 12002});
  expect({"delay", MorvaAec_GetDelayMetrics(handle_, &median, &std), 12002});
  // Bad rates.
  expect({"rate", MorvaAec_Init(handle_, 48000, 16000), 12004});
  expect({"card 0", MorvaAec_Init(handle_, 16000, 0), 12004});
  expect({"card high", MorvaAec_Init(handle_, 16000, 96001), 12004});
  // 96000 is the highest card rate accepted. The success also matters for what follows: without it
  // the next cases would stop at the not-initialised code.
  ASSERT_EQ(0, MorvaAec_Init(handle_, 16000, 96000));
  // Null buffers.
  expect({"null far", MorvaAec_BufferFarend(handle_, nullptr, 160), 12003});
  expect({"null near", MorvaAec_Process(handle_, nullptr, nullptr, frame, nullptr, 160, 0, 0), 12003});
  expect({"null out", MorvaAec_Process(handle_, frame, nullptr, nullptr, nullptr, 160, 0, 0), 12003});
  expect({"null metrics", MorvaAec_GetMetrics(handle_, nullptr), 12003});
  expect({"null median", MorvaAec_GetDelayMetrics(handle_, nullptr, &std), 12003});
  expect({"null status", MorvaAec_get_echo_status(handle_, nullptr), 12003});
  // Frame lengths.
  for (int16_t n : {0, 79, 81, 159, 161, 320}) {
    expect({"far length", MorvaAec_BufferFarend(handle_, frame, n), 12004});
    expect({"near length", MorvaAec_Process(handle_, frame, nullptr, frame, nullptr, n, 0, 0), 12004});
  }
  // Configuration: the first bad field fails, the earlier ones stay.
  expect({"skew", MorvaAec_set_config(handle_, AecConfig{1, 2, 0, 0}), 12004});
  // Drift mode 1 is stored before suppression mode 3 is refused. Together with the next two cases
  // this fixes the order of the checks: drift, suppression, metrics, logging.
  expect({"nlp", MorvaAec_set_config(handle_, AecConfig{3, 1, 0, 0}), 12004});
  EXPECT_EQ(1, self()->skewMode);
  expect({"metrics mode", MorvaAec_set_config(handle_, AecConfig{2, 0, 5, 0}), 12004});
  EXPECT_EQ(2, self()->nlpMode);
  EXPECT_FLOAT_EQ(-18.4f, self()->aec->targetSupp);
  EXPECT_FLOAT_EQ(5.0f, self()->aec->minOverDrive);
  expect({"logging", MorvaAec_set_config(handle_, AecConfig{0, 0, 1, 2}), 12004});
  EXPECT_EQ(1, self()->aec->metricsMode);
  // Delay metrics need delay logging.
  expect({"logging off", MorvaAec_GetDelayMetrics(handle_, &median, &std), 12001});
  // 32 kHz needs both high bands.
  ASSERT_EQ(0, MorvaAec_Init(handle_, 32000, 32000));
  expect({"no high band", MorvaAec_Process(handle_, frame, nullptr, frame, frame + 160, 160, 0, 0), 12003});
  expect({"no high out", MorvaAec_Process(handle_, frame, frame + 160, frame, nullptr, 160, 0, 0), 12003});
}

TEST_F(EchoCancellationTest, OutOfRangeDelayIsLimitedWithAWarning) {
  ASSERT_EQ(0, MorvaAec_Init(handle_, 16000, 16000));
  EXPECT_EQ(-1, Process(-5));
  EXPECT_EQ(12050, MorvaAec_get_error_code(handle_));
  // -5 is raised to 0 and then stored with the added 10 ms; 600 below is cut to 500 and stored as
  // 510.
  EXPECT_EQ(10, self()->msInSndCardBuf);
  EXPECT_EQ(-1, Process(600));
  EXPECT_EQ(12050, MorvaAec_get_error_code(handle_));
  EXPECT_EQ(510, self()->msInSndCardBuf);
  EXPECT_EQ(0, Process(500));
}

TEST_F(EchoCancellationTest, StartUpPassesTheNearEndAndMeasuresTheBuffer) {
  ASSERT_EQ(0, MorvaAec_Init(handle_, 16000, 16000));
  for (int i = 0; i < 160; ++i) near_[i] = static_cast<int16_t>(i * 37 - 3000);
  // 80-sample frames at 16 kHz: nBlocks10ms is 0 and the measurement
  // never ends; the input passes unchanged.
  for (int call = 0; call < 100; ++call) {
    ASSERT_EQ(0, Process(100, 80));
    ASSERT_EQ(0, std::memcmp(near_, out_, 80 * sizeof(int16_t)));
  }
  EXPECT_EQ(1, self()->checkBuffSize);
  EXPECT_EQ(1, self()->ECstartup);

  // A steady 100 ms (stored as 110): 24 * 2 * 660 / (256 * 6) = 20 at the
  // sixth call.
  ASSERT_EQ(0, MorvaAec_Init(handle_, 16000, 16000));
  for (int call = 1; call <= 6; ++call) {
    ASSERT_EQ(0, Process(100));
    EXPECT_EQ(call == 6 ? 0 : 1, self()->checkBuffSize) << call;
  }
  // Six stored delays of 110 sum to 660; 31680 / 1536 is 20.6, which integer division cuts to 20.
  EXPECT_EQ(20, self()->bufSizeStart);
  EXPECT_EQ(0, std::memcmp(near_, out_, sizeof(out_)));

  // A delay that keeps jumping: after 51 calls the size comes from the
  // current delay, (msInSndCardBuf * 2 * 3) / 40.
  ASSERT_EQ(0, MorvaAec_Init(handle_, 16000, 16000));
  for (int call = 1; call <= 51; ++call) {
    // Odd calls report 40 and even ones 200, so no steady run forms. Call 51 is odd, which leaves
    // 50 stored, and 300 / 40 gives 7.
    ASSERT_EQ(0, Process(static_cast<int16_t>(call % 2 ? 40 : 200)));
    EXPECT_EQ(call == 51 ? 0 : 1, self()->checkBuffSize) << call;
  }
  EXPECT_EQ((50 * 2 * 3) / 40, self()->bufSizeStart);
}

TEST_F(EchoCancellationTest, HighBandIsWrittenOnlyOnceRunning) {
  ASSERT_EQ(0, MorvaAec_Init(handle_, 32000, 32000));
  int16_t high[160], high_out[160];
  for (int i = 0; i < 160; ++i) high[i] = 1000;
  // 1234 marks samples that were not written, since neither silence nor the input value 1000 could
  // be confused with it.
  for (int16_t& v : high_out) v = 1234;
  ASSERT_EQ(0, MorvaAec_BufferFarend(handle_, far_, 160));
  ASSERT_EQ(0, MorvaAec_Process(handle_, near_, high, out_, high_out, 160, 0, 0));
  EXPECT_EQ(1, self()->ECstartup);
  for (int16_t v : high_out) ASSERT_EQ(1234, v);
  // The limit of 20 calls makes a start-up that never ends fail at the assertion below instead of
  // looping forever.
  for (int call = 0; call < 20 && self()->ECstartup; ++call) {
    ASSERT_EQ(0, MorvaAec_BufferFarend(handle_, far_, 160));
    ASSERT_EQ(0, MorvaAec_Process(handle_, near_, high, out_, high_out, 160, 0, 0));
  }
  ASSERT_EQ(0, self()->ECstartup);
  for (int call = 0; call < 50; ++call) {
    ASSERT_EQ(0, MorvaAec_BufferFarend(handle_, far_, 160));
    ASSERT_EQ(0, MorvaAec_Process(handle_, near_, high, out_, high_out, 160, 0, 0));
  }
  // A silent far end: the high band passes with a gain near 1, one block late.
  for (int i = 0; i < 160; ++i) EXPECT_NEAR(1000, high_out[i], 20) << i;
}

TEST_F(EchoCancellationTest, KnownDelayMovesOnlyAfterMoreThan25Calls) {
  ASSERT_EQ(0, MorvaAec_Init(handle_, 16000, 16000));
  int changes = 0;
  int previous_known = 0;
  int previous_time = 0;
  for (int call = 0; call < 400; ++call) {
    // The reported delay drops from 150 to 20 halfway, so the known delay has to move both ways.
    const int16_t delay = call < 200 ? 150 : 20;
    ASSERT_EQ(0, MorvaAec_BufferFarend(handle_, far_, 160));
    ASSERT_EQ(0, Process(delay));
    const int known = self()->knownDelay;
    EXPECT_GE(known, 0);
    if (known != previous_known) {
      ++changes;
      // The counter is read after the call that moved the delay and is still above 25, and the
      // value saved from the call before had already reached 25.
      EXPECT_GT(self()->timeForDelayChange, 25) << call;
      EXPECT_GE(previous_time, 25) << call;
      // The known delay stays 160 samples below the filtered one and stops at zero.
      EXPECT_EQ(std::max(self()->filtDelay - 160, 0), known);
    }
    previous_known = known;
    previous_time = self()->timeForDelayChange;
  }
  EXPECT_GE(changes, 2);  // up with the large delay, down with the small one
}

TEST_F(EchoCancellationTest, ZeroDriftNeverResamples) {
  ASSERT_EQ(0, MorvaAec_Init(handle_, 16000, 44100));
  ASSERT_EQ(0, MorvaAec_set_config(handle_, AecConfig{1, 1, 0, 0}));
  for (int call = 0; call < 500; ++call) {
    ASSERT_EQ(0, MorvaAec_BufferFarend(handle_, far_, 160));
    ASSERT_EQ(0, Process(40, 160, 0));
    ASSERT_EQ(0, self()->resample);
  }
  EXPECT_EQ(0.0f, self()->skew);
  // The index has passed the estimate length, so the zero drift above also holds once a full set
  // of frames was collected.
  EXPECT_EQ(kEstimateLengthFrames + 1, self()->resampler->skewDataIndex);
}

TEST_F(EchoCancellationTest, MetricsBeforeAnyStatisticAreMinus100) {
  ASSERT_EQ(0, MorvaAec_Init(handle_, 16000, 16000));
  ASSERT_EQ(0, MorvaAec_set_config(handle_, AecConfig{1, 0, 1, 1}));
  AecMetrics metrics;
  ASSERT_EQ(0, MorvaAec_GetMetrics(handle_, &metrics));
  for (const AecLevel& level : {metrics.rerl, metrics.erl, metrics.erle, metrics.aNlp}) {
    EXPECT_EQ(-100, level.instant);
    EXPECT_EQ(-100, level.average);
    EXPECT_EQ(-100, level.max);
    EXPECT_EQ(-100, level.min);
  }
  int median = 0, std = 0;
  // Three blocks at bin 20 and one at 22 put the median at bin 20. Bin 15 means no delay and a bin
  // is 4 ms, so 5 bins give 20 ms.
  self()->aec->delay_histogram[20] = 3;
  self()->aec->delay_histogram[22] = 1;
  ASSERT_EQ(0, MorvaAec_GetDelayMetrics(handle_, &median, &std));
  EXPECT_EQ((20 - 15) * 4, median);
  // The mean distance from the median is (3 * 0 + 1 * 2) / 4 = 0.5 bins, which rounds to 1 bin, or
  // 4 ms.
  EXPECT_EQ(static_cast<int>(2.0f / 4 + 0.5f) * 4, std);
  ASSERT_EQ(0, MorvaAec_GetDelayMetrics(handle_, &median, &std));
  EXPECT_EQ(-1, median);
  EXPECT_EQ(-1, std);
}

TEST(EchoCancellation, ResamplerFollowsTheSkew) {
  AecResampler* resampler = nullptr;
  ASSERT_EQ(0, MorvaAec_CreateResampler(&resampler));
  ASSERT_EQ(0, MorvaAec_InitResampler(resampler, 16000));
  int16_t in[160], out[kResamplerMaxOutput];
  for (int i = 0; i < 160; ++i) in[i] = static_cast<int16_t>(10 * i);
  int count = 0;
  ASSERT_EQ(0, MorvaAec_ResampleLinear(resampler, in, 160, 0.0f, out, &count));
  EXPECT_EQ(160, count);
  EXPECT_EQ(0, out[0]);     // one sample of delay: the previous call's last
  EXPECT_EQ(0, out[1]);     // the first new sample
  EXPECT_EQ(1580, out[159]);
  // A skew of 0.25 reads the input in steps of 1.25 samples: 160 / 1.25 = 128 outputs. The first
  // is 1590, the last sample of the call before.
  ASSERT_EQ(0, MorvaAec_ResampleLinear(resampler, in, 160, 0.25f, out, &count));
  EXPECT_EQ(128, count);
  EXPECT_EQ(1590, out[0]);
  // Output 2 lies at 2 * 1.25 - 1 = 1.5 input samples, halfway between 10 and 20, so it is 15.
  EXPECT_EQ(static_cast<int16_t>(10 * (1.25f * 2 - 1)), out[2]);
  ASSERT_EQ(0, MorvaAec_ResampleLinear(resampler, in, 160, -0.5f, out, &count));
  EXPECT_LE(count, kResamplerMaxOutput);
  EXPECT_EQ(-1, MorvaAec_ResampleLinear(resampler, in, 161, 0.0f, out, &count));
  MorvaAec_FreeResampler(resampler);

  // A steady drift of 2 samples per frame gives a slope of 2.
  std::vector<int> raw(kEstimateLengthFrames, 2);
  float estimate = 0.0f;
  ASSERT_EQ(0, MorvaAec_EstimateSkew(raw.data(), kEstimateLengthFrames, 16000, &estimate));
  EXPECT_NEAR(2.0f, estimate, 1e-3);
  std::vector<int> wild(kEstimateLengthFrames, 100000);
  // A jump of 100000 samples per frame is refused as a measurement, and the estimate falls back to
  // 0 rather than keeping the earlier 2.
  EXPECT_EQ(-1, MorvaAec_EstimateSkew(wild.data(), kEstimateLengthFrames, 16000, &estimate));
  EXPECT_EQ(0.0f, estimate);
}

// Far end white noise, near end its echo 40 ms late through a 20 ms path,
// the stream delay reported as 40 ms.
TEST(EchoCancellation, CancelsADelayedEcho) {
  for (int rate : {8000, 16000, 32000}) {
    SCOPED_TRACE(rate);
    // At 32 kHz the caller has already split the signal, so the frames are still 160 samples of a
    // 16 kHz band.
    const int split = rate == 32000 ? 16000 : rate;
    const int frame = split / 100;
    const int delay = split / 25, path_length = split / 50;
    std::mt19937 rng(rate);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> path(path_length);
    for (int i = 0; i < path_length; ++i) {
      path[i] = 0.1f * gauss(rng) * std::exp(-6.0f * i / path_length);
    }
    const int total = split * 8;
    std::vector<int16_t> far(total), near(total), out(total), high(frame, 500),
        high_out(frame);
    for (int16_t& v : far) v = static_cast<int16_t>(3000.0f * gauss(rng));
    for (int n = 0; n < total; ++n) {
      float echo = 0.0f;
      for (int i = 0; i < path_length && n - delay - i >= 0; ++i) {
        echo += path[i] * far[n - delay - i];
      }
      near[n] = static_cast<int16_t>(echo + 3.0f * gauss(rng));
    }
    void* aec = nullptr;
    ASSERT_EQ(0, MorvaAec_Create(&aec));
    ASSERT_EQ(0, MorvaAec_Init(aec, rate, rate));
    for (int n = 0; n + frame <= total; n += frame) {
      ASSERT_EQ(0, MorvaAec_BufferFarend(aec, &far[n], static_cast<int16_t>(frame)));
      ASSERT_EQ(0, MorvaAec_Process(aec, &near[n], high.data(), &out[n],
                                    high_out.data(), static_cast<int16_t>(frame),
                                    40, 0));
    }
    // The tiny start value keeps the ratio and its logarithm defined if the output is pure
    // silence.
    double near_energy = 1e-9, out_energy = 1e-9;
    // Skips the first 5 of the 8 seconds, so that adaptation does not count against the result.
    for (int n = split * 5; n < total; ++n) {
      near_energy += double(near[n]) * near[n];
      out_energy += double(out[n]) * out[n];
    }
    // 20 dB means the output keeps at most a hundredth of the near-end energy.
    EXPECT_GE(10 * std::log10(near_energy / out_energy), 20.0);
    int16_t status = -1;
    ASSERT_EQ(0, MorvaAec_get_echo_status(aec, &status));
    EXPECT_TRUE(status == 0 || status == 1);
    MorvaAec_Free(aec);
  }
}

}  // namespace
