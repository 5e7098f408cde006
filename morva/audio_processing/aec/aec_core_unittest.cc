/*
 * Tests the echo canceller core through its public calls and by reading and setting its internal
 * state. CoreDriver feeds far-end partitions and near-end frames to a core and collects the
 * output; RunEchoCase builds on it to process a synthetic echo made by MakeEchoCase. The cases
 * cover buffer and delay bookkeeping, suppression and statistics, filter divergence, comfort
 * noise, and agreement between the plain and SSE2 kernels. Output trails the near end by one block
 * of 64 samples, so comparisons shift by that amount first. Random data comes from fixed seeds,
 * which keeps the runs repeatable.
 */
#include "morva/audio_processing/aec/aec_core.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/aec/aec_core_internal.h"
#include "morva/audio_processing/utility/cpu_features.h"

namespace {

// Reports each CPU feature as absent; installed as Morva_GetCpuFeature, it makes a core created
// afterwards use the plain kernels.
int CoreTestNoSse2(int) { return 0; }

// Drives a core the way its instance does: the far end is cut into
// partitions of 64 new samples (with the 64 before them) and counted in
// system_delay; the near end goes in 80-sample frames.
class CoreDriver {
 public:
  // The silent partitions give the far end a head start: 4 of them put 256 samples in the buffer
  // before the first near frame. With 0 the vector is empty and Far does nothing.
  CoreDriver(int rate, int prebuffer_partitions) {
    EXPECT_EQ(0, MorvaAec_CreateAec(&aec_));
    EXPECT_EQ(0, MorvaAec_InitAec(aec_, rate));
    std::vector<int16_t> silence(PART_LEN * prebuffer_partitions, 0);
    Far(silence.data(), static_cast<int>(silence.size()));
  }
  // aec_ may be null here, after RunEchoCase has handed the core to its caller; MorvaAec_FreeAec
  // then just returns -1.
  ~CoreDriver() { MorvaAec_FreeAec(aec_); }

  // A frame of 80 samples does not divide into partitions of 64, so the rest waits in pending_:
  // after one frame 16 samples are left, and four frames make exactly five partitions.
  void Far(const int16_t* samples, int count) {
    for (int i = 0; i < count; ++i) {
      pending_.push_back(samples[i]);
      if (static_cast<int>(pending_.size()) == PART_LEN) {
        float partition[PART_LEN2];
        for (int j = 0; j < PART_LEN; ++j) {
          partition[j] = previous_[j];
          partition[PART_LEN + j] = pending_[j];
          previous_[j] = pending_[j];
        }
        MorvaAec_BufferFarendPartition(aec_, partition);
        // Buffering a partition does not raise system_delay by itself, so the driver has to do the
        // counting.
        aec_->system_delay += PART_LEN;
        pending_.clear();
      }
    }
  }

  // One near frame; appends whatever output the core produced.
  void Near(const int16_t* frame, std::vector<int16_t>* out,
            int known_delay = 0) {
    MorvaAec_ProcessFrame(aec_, frame, nullptr, known_delay);
    int16_t block[PART_LEN];
    void* ptr = nullptr;
    // A frame can complete one or two blocks. The samples are copied out at once because ptr may
    // refer to the ring buffer itself instead of block.
    while (Morva_available_read(aec_->outFrBuf) > 0) {
      const size_t n = Morva_ReadBuffer(aec_->outFrBuf, &ptr, block, PART_LEN);
      const int16_t* samples = static_cast<const int16_t*>(ptr);
      out->insert(out->end(), samples, samples + n);
    }
  }

  // Public so that tests can inspect and alter the core directly.
  AecCore* aec_ = nullptr;

 private:
  std::vector<int16_t> pending_;
  float previous_[PART_LEN] = {};
};

// Far end: white noise; near end: the far end through a decaying-noise
// echo path |delay| samples late, plus faint noise.
struct EchoCase {
  std::vector<int16_t> far, near;
};

EchoCase MakeEchoCase(int samples, int delay, int path_length, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> path(path_length);
  for (int i = 0; i < path_length; ++i) {
    // The path decays by exp(-6), to about 0.25 % of its initial scale. With 320 taps the expected
    // power gain is 0.0225 * 27, roughly 0.6, so the echo comes back about 2 dB below the far end.
    path[i] = 0.15f * gauss(rng) * std::exp(-6.0f * i / path_length);
  }
  EchoCase c;
  c.far.resize(samples);
  for (int16_t& v : c.far) v = static_cast<int16_t>(3000.0f * gauss(rng));
  c.near.resize(samples);
  for (int n = 0; n < samples; ++n) {
    float echo = 0.0f;
    for (int i = 0; i < path_length; ++i) {
      const int j = n - delay - i;
      // Indices before the start of the far end count as silence.
      if (j >= 0) echo += path[i] * c.far[j];
    }
    c.near[n] = static_cast<int16_t>(echo + 3.0f * gauss(rng));
  }
  return c;
}

// Runs the case through a 16 kHz core (four silent partitions ahead of the
// far end) and returns the output aligned with the near end.
std::vector<int16_t> RunEchoCase(const EchoCase& c, AecCore** keep = nullptr,
                                 int metrics = 0) {
  CoreDriver driver(16000, 4);
  driver.aec_->metricsMode = metrics;
  std::vector<int16_t> out;
  for (size_t n = 0; n + FRAME_LEN <= c.near.size(); n += FRAME_LEN) {
    driver.Far(&c.far[n], FRAME_LEN);
    driver.Near(&c.near[n], &out);
  }
  if (keep != nullptr) {
    // Swapping hands the core over and leaves the driver with the old value of *keep. That value
    // must be null, or the driver would free it; the caller then has to free the core.
    std::swap(*keep, driver.aec_);
  }
  // The output trails by one block.
  out.erase(out.begin(), out.begin() + PART_LEN);
  return out;
}

double EnergyDb(const std::vector<int16_t>& v, size_t from, size_t to) {
  // The tiny start value keeps the logarithm finite: pure silence gives -90 dB.
  double sum = 1e-9;
  for (size_t i = from; i < to && i < v.size(); ++i) sum += double(v[i]) * v[i];
  return 10.0 * std::log10(sum);
}

TEST(AecCore, CreateFreeInit) {
  EXPECT_EQ(-1, MorvaAec_CreateAec(nullptr));
  EXPECT_EQ(-1, MorvaAec_FreeAec(nullptr));
  CoreDriver driver(8000, 0);
  AecCore* aec = driver.aec_;
  EXPECT_EQ(1, aec->mult);
  EXPECT_FLOAT_EQ(0.6f, aec->mu);
  EXPECT_EQ(777u, aec->seed);
  EXPECT_EQ(aec->dInitMinPow, aec->noisePow);
  EXPECT_FLOAT_EQ(-100.0f, aec->erle.instant);
  EXPECT_FLOAT_EQ(100.0f, aec->erle.min);
  EXPECT_FLOAT_EQ(1e17f, aec->farlevel.minlevel);
  // The same core can be initialised again at another rate, and the values that depend on the rate
  // follow.
  ASSERT_EQ(0, MorvaAec_InitAec(aec, 32000));
  EXPECT_EQ(2, aec->mult);
  EXPECT_FLOAT_EQ(1.5e-6f, aec->errThresh);
}

// With a silent far end there is nothing to adapt to and no coherence to find, so the filter stays
// at zero, the overdrive stays at its minimum and the near end should pass almost unchanged.
TEST(AecCore, SilentFarEndPassesTheNearEndOneBlockLate) {
  for (int rate : {8000, 16000}) {
    SCOPED_TRACE(rate);
    CoreDriver driver(rate, 4);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> sample(-3000, 3000);
    std::vector<int16_t> near(FRAME_LEN * 200), out, silence(FRAME_LEN, 0);
    for (int16_t& v : near) v = static_cast<int16_t>(sample(rng));
    for (size_t n = 0; n < near.size(); n += FRAME_LEN) {
      driver.Far(silence.data(), FRAME_LEN);
      driver.Near(&near[n], &out);
      EXPECT_EQ(0, driver.aec_->echoState);
      EXPECT_FLOAT_EQ(driver.aec_->minOverDrive, driver.aec_->overDrive);
    }
    ASSERT_GE(out.size(), near.size() - PART_LEN);
    for (int i = 0; i < NR_PART * PART_LEN1; ++i) {
      ASSERT_EQ(0.0f, driver.aec_->wfBuf[0][i]);
    }
    // Only the slight gains below 1 while the smoothed spectra settle and
    // their comfort noise differ from the input.
    double signal = 0, error = 0;
    int worst = 0;
    // Skips the first 50 frames, 4000 samples, while the smoothed spectra settle, and pairs out[i
    // + 64] with near[i] because of the block delay.
    for (size_t i = 50 * FRAME_LEN; i + PART_LEN < out.size(); ++i) {
      const int d = out[i + PART_LEN] - near[i];
      worst = std::max(worst, std::abs(d));
      signal += double(near[i]) * near[i];
      error += double(d) * d;
    }
    EXPECT_GE(10 * std::log10(signal / (error + 1e-9)), 50.0);
    EXPECT_LE(worst, 16);
    // Nothing of the high band at 8 and 16 kHz.
    EXPECT_EQ(0u, Morva_available_read(driver.aec_->outFrBufH));
  }
}

// Without the limit a value just over 32767 could wrap to a large negative one and fail the check.
// Only the second half of the output counts, after the start-up has passed.
TEST(AecCore, FullScaleOutputIsLimitedNotWrapped) {
  for (int16_t level : {int16_t{32767}, int16_t{-32768}}) {
    CoreDriver driver(16000, 4);
    std::vector<int16_t> near(FRAME_LEN, level), silence(FRAME_LEN, 0), out;
    for (int n = 0; n < 200; ++n) {
      driver.Far(silence.data(), FRAME_LEN);
      driver.Near(near.data(), &out);
    }
    for (size_t i = out.size() / 2; i < out.size(); ++i) {
      // Negating out[i] is done in int, so -32768 becomes 32768 without overflow.
      ASSERT_GE(level > 0 ? out[i] : -out[i], 32000) << level << " " << i;
    }
  }
}

TEST(AecCore, ShortFarEndRewindsAndKnownDelayMovesTheReadPosition) {
  CoreDriver driver(16000, 0);
  AecCore* aec = driver.aec_;
  std::vector<int16_t> frame(FRAME_LEN, 0), out;
  // Three partitions queued but system_delay below one frame: rewind by
  // mult + 1 = 3 partitions, then one block reads one of them.
  std::vector<int16_t> far(3 * PART_LEN, 100);
  driver.Far(far.data(), static_cast<int>(far.size()));
  // Overrides what Far counted, 192 samples, to force the rewind.
  aec->system_delay = 0;
  driver.Near(frame.data(), &out);
  // The rewind adds three partitions and the frame takes 80 samples: 192 - 80 = 112. Likewise 3
  // queued + 3 rewound - 1 read leaves the 5 expected below.
  EXPECT_EQ(3 * PART_LEN - FRAME_LEN, aec->system_delay);
  EXPECT_EQ(5u, Morva_available_read(aec->far_buf));
  EXPECT_EQ(5u, Morva_available_read(aec->far_buf_windowed));

  // Well above one frame, so the rewind for a short far end stays out of play and only the known
  // delay moves the read position.
  aec->system_delay = 1000;
  size_t before = Morva_available_read(aec->far_buf);
  size_t out_before = out.size();
  driver.Near(frame.data(), &out, 100);  // (0 - 100 - 32) / 64 = -2
  // Derived from the output, because the number of far partitions read depends on how many blocks
  // the frame completed.
  size_t blocks = (out.size() - out_before) / PART_LEN;
  EXPECT_EQ(before + 2 - blocks, Morva_available_read(aec->far_buf));
  // Two partitions back are recorded as 2 * 64 = 128, not as the 100 passed in. The next call
  // compares against this value and therefore does not move again.
  EXPECT_EQ(128, aec->knownDelay);
  EXPECT_EQ(1000 + 128 - FRAME_LEN, aec->system_delay);

  before = Morva_available_read(aec->far_buf);
  out_before = out.size();
  driver.Near(frame.data(), &out, 100);  // (128 - 100 - 32) / 64 = 0
  blocks = (out.size() - out_before) / PART_LEN;
  EXPECT_EQ(before - blocks, Morva_available_read(aec->far_buf));
  EXPECT_EQ(128, aec->knownDelay);
}

TEST(AecCore, FullFarBufferDropsTheOldestPartition) {
  CoreDriver driver(16000, 0);
  AecCore* aec = driver.aec_;
  float partition[PART_LEN2] = {};
  for (int i = 0; i < kAecFarBufferPartitions; ++i) {
    // Only the last sample is non-zero, so bin 0 of the unwindowed spectrum equals i and
    // identifies the partition.
    partition[PART_LEN2 - 1] = static_cast<float>(i);
    MorvaAec_BufferFarendPartition(aec, partition);
  }
  // Nothing has been dropped yet, and buffering alone leaves the count at 0; the extra partition
  // below costs one dropped partition, hence -64.
  EXPECT_EQ(0, aec->system_delay);
  partition[PART_LEN2 - 1] = 1000.0f;
  MorvaAec_BufferFarendPartition(aec, partition);
  EXPECT_EQ(static_cast<size_t>(kAecFarBufferPartitions),
            Morva_available_read(aec->far_buf));
  EXPECT_EQ(-PART_LEN, aec->system_delay);
  // The oldest left is the second partition: its bin 0 is the sample sum 1.
  float copy[2 * PART_LEN1];
  void* ptr = nullptr;
  ASSERT_EQ(1u, Morva_ReadBuffer(aec->far_buf, &ptr, copy, 1));
  EXPECT_FLOAT_EQ(1.0f, static_cast<const float*>(ptr)[0]);
}

TEST(AecCore, CancelsEchoAndKeepsStatisticsForEchoPeriods) {
  const int rate = 16000;
  const EchoCase c = MakeEchoCase(rate * 8, 320, 320, 11);
  AecCore* aec = nullptr;
  const std::vector<int16_t> out = RunEchoCase(c, &aec, 1);
  // Measuring starts after five seconds, to give the filter time to adapt.
  const size_t from = rate * 5, to = out.size();
  const double erle = EnergyDb(c.near, from, to) - EnergyDb(out, from, to);
  EXPECT_GE(erle, 20.0);
  EXPECT_GT(aec->erle.counter, 0);
  EXPECT_GT(aec->erl.average, 0.0f);  // the path attenuates
  EXPECT_GT(aec->erle.average, 10.0f);
  // RunEchoCase released the core from its driver, so the test has to free it.
  MorvaAec_FreeAec(aec);
}

TEST(AecCore, StatisticsOnlyAfterMoreThan100EchoBlocksInAPeriod) {
  const EchoCase c = MakeEchoCase(16000 * 4, 320, 320, 5);
  CoreDriver driver(16000, 4);
  AecCore* aec = driver.aec_;
  aec->metricsMode = 1;
  std::vector<int16_t> out;
  int previous_counter = 0;
  int previous_state = 0;
  for (size_t n = 0; n + FRAME_LEN <= c.near.size(); n += FRAME_LEN) {
    driver.Far(&c.far[n], FRAME_LEN);
    driver.Near(&c.near[n], &out);
    if (aec->erl.counter != previous_counter) {
      // The counter is sampled after each frame, and a frame may hold two blocks. Provided it
      // rises by at most one per block, a statistic at 101 can follow a sampled value of 99.
      EXPECT_GE(previous_state, 99) << n;
    }
    previous_counter = aec->erl.counter;
    previous_state = aec->stateCounter;
  }
  EXPECT_GT(aec->erl.counter, 0);

  // An inactive (silent) far end never gives a statistic.
  CoreDriver silent(16000, 4);
  // Same near end, but without far-end activity; the counter and the instant value must stay as
  // initialised.
  silent.aec_->metricsMode = 1;
  std::vector<int16_t> zeros(FRAME_LEN, 0);
  for (size_t n = 0; n + FRAME_LEN <= c.near.size(); n += FRAME_LEN) {
    silent.Far(zeros.data(), FRAME_LEN);
    silent.Near(&c.near[n], &out);
  }
  EXPECT_EQ(0, silent.aec_->erl.counter);
  EXPECT_FLOAT_EQ(-100.0f, silent.aec_->erle.instant);
}

TEST(AecCore, DelayHistogramCountsOnlyValidEstimates) {
  const EchoCase c = MakeEchoCase(16000 * 4, 320, 32, 8);
  CoreDriver driver(16000, 4);
  driver.aec_->delay_logging_enabled = 1;
  std::vector<int16_t> out;
  std::vector<int16_t> zeros(FRAME_LEN, 0);
  // First pass: the near end contains an echo but the far end fed in is silent, so no estimate may
  // enter the histogram.
  for (size_t n = 0; n + FRAME_LEN <= c.near.size(); n += FRAME_LEN) {
    driver.Far(zeros.data(), FRAME_LEN);
    driver.Near(&c.near[n], &out);
  }
  for (int v : driver.aec_->delay_histogram) ASSERT_EQ(0, v);

  CoreDriver echo(16000, 4);
  echo.aec_->delay_logging_enabled = 1;
  for (size_t n = 0; n + FRAME_LEN <= c.near.size(); n += FRAME_LEN) {
    echo.Far(&c.far[n], FRAME_LEN);
    echo.Near(&c.near[n], &out);
  }
  // The near block trails the newest far partition by one partition.
  int peak = 0;
  for (int i = 1; i < kAecHistogramSize; ++i) {
    if (echo.aec_->delay_histogram[i] > echo.aec_->delay_histogram[peak]) peak = i;
  }
  // The echo is 320 samples late, five partitions, and the four silent partitions ahead of the far
  // end take up four of them; that leaves 1, plus the lookahead.
  EXPECT_EQ(1 + kAecLookahead, peak);
}

TEST(AecCore, DivergentFilterIsReplacedAndCleared) {
  const EchoCase c = MakeEchoCase(16000, 320, 320, 2);
  CoreDriver driver(16000, 4);
  AecCore* aec = driver.aec_;
  std::vector<int16_t> out;
  size_t n = 0;
  // 8000 samples are exactly 125 blocks, so no remainder is left and the next frame completes a
  // single block. A second block could adapt the filter again and spoil the check for zeros.
  for (; n < 8000; n += FRAME_LEN) {
    driver.Far(&c.far[n], FRAME_LEN);
    driver.Near(&c.near[n], &out);
  }
  // Large weights make the filter output far stronger than the near end, enough to exceed the
  // ratio at which the filter is cleared.
  for (float& w : aec->wfBuf[0]) w = 50.0f;
  driver.Far(&c.far[n], FRAME_LEN);
  driver.Near(&c.near[n], &out);
  EXPECT_EQ(1, aec->divergeState);
  for (int i = 0; i < NR_PART * PART_LEN1; ++i) {
    ASSERT_EQ(0.0f, aec->wfBuf[0][i]) << i;
  }
}

TEST(AecCore, ComfortNoiseFillsOnlyWhatWasSuppressed) {
  // Only at 32 kHz does AecComfortNoise write the high band that this test reads.
  CoreDriver driver(32000, 0);
  AecCore* aec = driver.aec_;
  float efw[2][PART_LEN1] = {};
  float band[PART_LEN1][2];
  float noise[PART_LEN1], lambda[PART_LEN1];
  for (int k = 0; k < PART_LEN1; ++k) {
    noise[k] = 0.0f;
    lambda[k] = 0.5f;
  }
  AecComfortNoise(aec, efw, band, noise, lambda);  // zero noise floor
  for (int k = 0; k < PART_LEN1; ++k) {
    EXPECT_EQ(0.0f, efw[0][k]);
    EXPECT_EQ(0.0f, efw[1][k]);
    EXPECT_EQ(0.0f, band[k][0]);
  }
  for (int k = 0; k < PART_LEN1; ++k) {
    noise[k] = 100.0f;
    lambda[k] = (k % 2) ? 1.0f : 0.0f;
  }
  // efw is still all zero after the first call, so what it holds now is the noise alone.
  AecComfortNoise(aec, efw, band, noise, lambda);
  EXPECT_EQ(0.0f, efw[0][0]);  // no noise in bin 0
  for (int k = 1; k < PART_LEN; ++k) {
    const float magnitude = std::hypot(efw[0][k], efw[1][k]);
    if (k % 2) {
      EXPECT_EQ(0.0f, magnitude) << k;  // a gain of 1 suppressed nothing
    } else {
      // A gain of 0 lets the full noise magnitude in, sqrt(100) = 10.
      EXPECT_NEAR(10.0f, magnitude, 1e-3) << k;
    }
  }
  EXPECT_EQ(0.0f, efw[1][PART_LEN]);
  // The high band gets the average noise and share, 10 * 17 / 33.
  EXPECT_NEAR(10.0f * 17 / 33, std::hypot(band[2][0], band[2][1]), 1e-3);
}

TEST(AecCore, PlainAndSse2KernelsAgree) {
  const EchoCase c = MakeEchoCase(16000 * 6, 320, 320, 21);
  // Has to be set before RunEchoCase creates its core. The pointer is global, so it is put back
  // before the first assertion, since a failing ASSERT would leave the test early.
  Morva_GetCpuFeature = &CoreTestNoSse2;
  const std::vector<int16_t> plain = RunEchoCase(c);
  Morva_GetCpuFeature = &Morva_QueryCpuFeature;
  const std::vector<int16_t> fast = RunEchoCase(c);
  ASSERT_EQ(plain.size(), fast.size());
  double signal = 1e-9, diff = 1e-9;
  for (size_t i = 0; i < plain.size(); ++i) {
    signal += double(plain[i]) * plain[i];
    diff += double(plain[i] - fast[i]) * (plain[i] - fast[i]);
  }
  const size_t from = 16000 * 3;
  const double erle_plain = EnergyDb(c.near, from, plain.size()) -
                            EnergyDb(plain, from, plain.size());
  const double erle_fast = EnergyDb(c.near, from, fast.size()) -
                           EnergyDb(fast, from, fast.size());
  EXPECT_NEAR(erle_plain, erle_fast, 1.0);
  // Residuals are small, so compare the echo-cancelled signals against the
  // near end's level.
  EXPECT_GE(EnergyDb(c.near, 0, c.near.size()) - 10 * std::log10(diff), 40.0);
  (void)signal;
}

}  // namespace
