/*
 * Checks the mobile echo control through its public calls and, where those show too little, by
 * looking into the instance record. The fixture tests cover argument checks and their error codes,
 * the suppression modes, the echo path round trip, start-up and an empty far-end queue. The last
 * test stands apart from the fixture and runs synthetic audio through the whole chain to measure
 * how much echo is left.
 */
#include "morva/audio_processing/aecm/echo_control_mobile.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_processing/aecm/echo_control_mobile_internal.h"

namespace {

// Gives each test its own created but not initialised instance, so a test must call MorvaAecm_Init
// before it sends audio. The self() cast works because the opaque handle is the AecmInstance
// pointer itself.
class EchoControlMobileTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, MorvaAecm_Create(&handle_)); }
  void TearDown() override { EXPECT_EQ(0, MorvaAecm_Free(handle_)); }
  AecmInstance* self() { return static_cast<AecmInstance*>(handle_); }
  void* handle_ = nullptr;
};

TEST_F(EchoControlMobileTest, BadInputGivesClearCodes) {
  int16_t frame[160] = {};
  int16_t path[65] = {};
  // A null handle has nowhere to keep an error code, so just the return value is checked in this
  // group.
  EXPECT_EQ(-1, MorvaAecm_Create(nullptr));
  EXPECT_EQ(-1, MorvaAecm_Free(nullptr));
  EXPECT_EQ(-1, MorvaAecm_Init(nullptr, 8000));
  EXPECT_EQ(-1, MorvaAecm_BufferFarend(nullptr, frame, 80));
  EXPECT_EQ(-1, MorvaAecm_Process(nullptr, frame, nullptr, frame, 80, 0));
  EXPECT_EQ(-1, MorvaAecm_set_config(nullptr, AecmConfig{1, 3}));
  EXPECT_EQ(-1, MorvaAecm_InitEchoPath(nullptr, path, 130));
  EXPECT_EQ(-1, MorvaAecm_get_error_code(nullptr));
  struct Case {
    const char* what;
    int result;
    int code;
  };
  // The call under test runs while the Case is being built, so the code read in here is the one
  // that call has left behind. The order of the expectations therefore matters little, as long as
  // each call does fail.
  auto expect = [&](const Case& c) {
    EXPECT_EQ(-1, c.result) << c.what;
    EXPECT_EQ(c.code, MorvaAecm_get_error_code(handle_)) << c.what;
  };
  expect({"far before init", MorvaAecm_BufferFarend(handle_, frame, 80), 12002});
  expect({"near before init", MorvaAecm_Process(handle_, frame, nullptr, frame, 80, 0), 12002});
  expect({"config before init", MorvaAecm_set_config(handle_, AecmConfig{1, 3}), 12002});
  // The echo path checks null, then size, then initialisation.
  expect({"null path", MorvaAecm_InitEchoPath(handle_, nullptr, 130), 12003});
  expect({"path size", MorvaAecm_InitEchoPath(handle_, path, 129), 12004});
  expect({"path before init", MorvaAecm_InitEchoPath(handle_, path, 130), 12002});
  expect({"get before init", MorvaAecm_GetEchoPath(handle_, path, 130), 12002});
  expect({"32 kHz", MorvaAecm_Init(handle_, 32000), 12004});
  ASSERT_EQ(0, MorvaAecm_Init(handle_, 16000));
  expect({"null far", MorvaAecm_BufferFarend(handle_, nullptr, 80), 12003});
  expect({"null near", MorvaAecm_Process(handle_, nullptr, nullptr, frame, 80, 0), 12003});
  expect({"null out", MorvaAecm_Process(handle_, frame, nullptr, nullptr, 80, 0), 12003});
  // 320 is in the list because this module takes at most two 80-sample frames per call, even at 16
  // kHz.
  for (int16_t n : {0, 79, 100, 320}) {
    expect({"far length", MorvaAecm_BufferFarend(handle_, frame, n), 12004});
    expect({"near length", MorvaAecm_Process(handle_, frame, nullptr, frame, n, 0), 12004});
  }
  expect({"cng", MorvaAecm_set_config(handle_, AecmConfig{2, 3}), 12004});
  // Switches comfort noise off first, so that the 1 found further down can come from nothing but
  // the rejected call.
  ASSERT_EQ(0, MorvaAecm_set_config(handle_, AecmConfig{0, 3}));
  // (1, 7): comfort noise goes on, then the echo mode fails.
  expect({"echo mode", MorvaAecm_set_config(handle_, AecmConfig{1, 7}), 12004});
  EXPECT_EQ(1, self()->aecmCore->cngMode);
  EXPECT_EQ(130u, MorvaAecm_echo_path_size_bytes());
}

TEST_F(EchoControlMobileTest, ConfigurationAndEchoPath) {
  ASSERT_EQ(0, MorvaAecm_Init(handle_, 8000));
  int16_t path[65];
  // Init has to load a default path that depends on the rate, so the same instance is initialised
  // at both rates and compared with both tables.
  ASSERT_EQ(0, MorvaAecm_GetEchoPath(handle_, path, sizeof(path)));
  EXPECT_EQ(0, std::memcmp(path, kDefaultEchoPath8k, sizeof(path)));
  ASSERT_EQ(0, MorvaAecm_Init(handle_, 16000));
  ASSERT_EQ(0, MorvaAecm_GetEchoPath(handle_, path, sizeof(path)));
  EXPECT_EQ(0, std::memcmp(path, kDefaultEchoPath16k, sizeof(path)));
  // A ramp from 100 to 164 gives each gain its own value, so a shifted or shortened copy would
  // show in the comparison.
  for (int k = 0; k < 65; ++k) path[k] = static_cast<int16_t>(100 + k);
  ASSERT_EQ(0, MorvaAecm_InitEchoPath(handle_, path, sizeof(path)));
  int16_t back[65];
  ASSERT_EQ(0, MorvaAecm_GetEchoPath(handle_, back, sizeof(back)));
  EXPECT_EQ(0, std::memcmp(path, back, sizeof(path)));
  // The imported path must also reach the adapting channel, which holds gains with 16 more
  // fraction bits: the last gain, 100 + 64 = 164, becomes 164 << 16.
  EXPECT_EQ(164 << 16, self()->aecmCore->channelAdapt32[64]);
  struct Mode {
    int16_t mode, sup, a, d, ab, bd;
  } modes[] = {{0, 32, 384, 32, 192, 160},    {1, 64, 768, 64, 384, 320},
               {2, 128, 1536, 128, 768, 640}, {3, 256, 3072, 256, 1536, 1280},
               {4, 512, 6144, 512, 3072, 2560}};
  // Each row is the mode 3 row shifted by mode - 3. For mode 0 that is 3072 >> 3 = 384 and 1280 >>
  // 3 = 160, so no bits are lost even in the mildest mode.
  for (const Mode& m : modes) {
    ASSERT_EQ(0, MorvaAecm_set_config(handle_, AecmConfig{0, m.mode}));
    const AecmCore* core = self()->aecmCore;
    EXPECT_EQ(m.sup, core->supGain);
    EXPECT_EQ(m.sup, core->supGainOld);
    EXPECT_EQ(m.a, core->supGainErrParamA);
    EXPECT_EQ(m.d, core->supGainErrParamD);
    EXPECT_EQ(m.ab, core->supGainErrParamDiffAB);
    EXPECT_EQ(m.bd, core->supGainErrParamDiffBD);
  }
}

TEST_F(EchoControlMobileTest, StartUpAndDelayWarnings) {
  ASSERT_EQ(0, MorvaAecm_Init(handle_, 16000));
  int16_t near[160], out[160];
  for (int i = 0; i < 160; ++i) near[i] = static_cast<int16_t>(i * 13 - 1000);
  // 80 samples at 16 kHz: start-up never ends, the input passes.
  for (int call = 0; call < 100; ++call) {
    ASSERT_EQ(0, MorvaAecm_Process(handle_, near, nullptr, out, 80, 50));
    ASSERT_EQ(0, std::memcmp(near, out, 80 * sizeof(int16_t)));
  }
  EXPECT_EQ(1, self()->checkBuffSize);
  // The delay is clamped to 0 and stored with 10 ms added. The call reports -1 although it has
  // run, which is why the stored value can be checked afterwards.
  EXPECT_EQ(-1, MorvaAecm_Process(handle_, near, nullptr, out, 160, -5));
  EXPECT_EQ(12100, MorvaAecm_get_error_code(handle_));
  EXPECT_EQ(10, self()->msInSndCardBuf);
  EXPECT_EQ(-1, MorvaAecm_Process(handle_, near, nullptr, out, 160, 600));
  EXPECT_EQ(510, self()->msInSndCardBuf);
  // A steady 40 ms (stored 50): (3 * 300 * 2) / (6 * 40) = 7 frames.
  ASSERT_EQ(0, MorvaAecm_Init(handle_, 16000));
  // Two frames at 16 kHz make one 10 ms block per call, so it takes all six calls to reach the
  // count that settles the size.
  for (int call = 0; call < 6; ++call) ASSERT_EQ(0, MorvaAecm_Process(handle_, near, nullptr, out, 160, 40));
  EXPECT_EQ(0, self()->checkBuffSize);
  EXPECT_EQ(7, self()->bufSizeStart);
}

TEST_F(EchoControlMobileTest, EmptyQueueReusesTheLastFarEndFrame) {
  ASSERT_EQ(0, MorvaAecm_Init(handle_, 16000));
  int16_t far[160], near[160] = {}, out[160];
  // The ramp holds no zero, so a nonzero sample found later proves that the kept frame was really
  // read from the queue.
  for (int i = 0; i < 160; ++i) far[i] = static_cast<int16_t>(i + 1);
  // A reported 0 ms is stored as 10, which gives a target of (3 * 60 * 2) / (6 * 40) = 1 frame.
  // The limit of 100 calls keeps a start-up that does not end from hanging the test.
  for (int call = 0; call < 100 && self()->ECstartup; ++call) {
    ASSERT_EQ(0, MorvaAecm_BufferFarend(handle_, far, 160));
    ASSERT_EQ(0, MorvaAecm_Process(handle_, near, nullptr, out, 160, 0));
  }
  ASSERT_EQ(0, self()->ECstartup);
  for (int call = 0; call < 3; ++call) {
    ASSERT_EQ(0, MorvaAecm_BufferFarend(handle_, far, 160));
    ASSERT_EQ(0, MorvaAecm_Process(handle_, near, nullptr, out, 160, 0));
  }
  // The last frames read hold far-end samples of their frame position.
  int16_t old0[80], old1[80];
  std::memcpy(old0, self()->farendOld[0], sizeof(old0));
  std::memcpy(old1, self()->farendOld[1], sizeof(old1));
  EXPECT_NE(0, old0[5]);
  EXPECT_NE(0, old1[5]);
  // Drain the queue: the next call reuses them.
  Morva_MoveReadPosition(self()->farendBuf,
                         static_cast<int>(Morva_available_read(self()->farendBuf)));
  // No far end is added before this call, so neither frame finds 80 samples and both kept rows
  // must stay as they were.
  ASSERT_EQ(0, MorvaAecm_Process(handle_, near, nullptr, out, 160, 0));
  EXPECT_EQ(0, std::memcmp(old0, self()->farendOld[0], sizeof(old0)));
  EXPECT_EQ(0, std::memcmp(old1, self()->farendOld[1], sizeof(old1)));
}

// Bursts of far-end noise through a short path 40 ms late, the delay
// reported as 40 ms: at least 10 dB less echo after 5 s.
TEST(EchoControlMobile, ReducesADelayedEcho) {
  for (int rate : {8000, 16000}) {
    SCOPED_TRACE(rate);
    // In samples: 10 ms frames, a 40 ms delay, a 10 ms echo path and 10 s of signal.
    const int frame = rate / 100, delay = rate / 25, length = rate / 100, total = rate * 10;
    // A fixed seed for each rate makes the run repeatable.
    std::mt19937 rng(rate + 1);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> path(length);
    for (int i = 0; i < length; ++i) path[i] = 0.2f * gauss(rng) * std::exp(-5.0f * i / length);
    std::vector<int16_t> far(total), near(total), out(total);
    for (int n = 0; n < total; ++n) {
      // Quarter-second stretches alternate between quiet and loud, starting quiet. The loud ones
      // are 100 times larger in amplitude.
      far[n] = static_cast<int16_t>(((n / (rate / 4)) % 2 ? 3000.0f : 30.0f) * gauss(rng));
    }
    for (int n = 0; n < total; ++n) {
      float echo = 0.0f;
      // Direct convolution of the delayed far end; the second condition keeps the index from going
      // below the start of the signal.
      for (int i = 0; i < length && n - delay - i >= 0; ++i) echo += path[i] * far[n - delay - i];
      near[n] = static_cast<int16_t>(echo + 3.0f * gauss(rng));
    }
    void* aecm = nullptr;
    ASSERT_EQ(0, MorvaAecm_Create(&aecm));
    ASSERT_EQ(0, MorvaAecm_Init(aecm, rate));
    for (int n = 0; n + frame <= total; n += frame) {
      ASSERT_EQ(0, MorvaAecm_BufferFarend(aecm, &far[n], static_cast<int16_t>(frame)));
      ASSERT_EQ(0, MorvaAecm_Process(aecm, &near[n], nullptr, &out[n],
                                     static_cast<int16_t>(frame), 40));
    }
    // The output energy starts at 1 so that a fully silent output does not divide by zero.
    double near_energy = 0, out_energy = 1;
    // The first 5 s are left out to give the echo path time to adapt. 10 dB means that at most a
    // tenth of the near-end energy may remain.
    for (int n = rate * 5; n < total; ++n) {
      near_energy += double(near[n]) * near[n];
      out_energy += double(out[n]) * out[n];
    }
    EXPECT_GE(10 * std::log10(near_energy / out_energy), 10.0);
    MorvaAecm_Free(aecm);
  }
}

}  // namespace
