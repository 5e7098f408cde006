/*
 * Checks the comfort noise encoder, its level table and the decoder, mostly by feeding generated
 * noise or tones and reading the SID bytes or the instance fields. Forced SIDs are used where one
 * block must determine the result, since forcing bypasses the smoothing and the interval. Noise
 * comes from generators with fixed seeds, so runs repeat. The last test joins both sides: SIDs
 * from the encoder update the decoder, whose output energy is then compared with the input's.
 */
#include "morva/audio_codecs/cng/cng.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

class CngTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(MorvaCng_CreateEncoder(&enc_), 0); }
  void TearDown() override { FreeMemory(enc_); }
  // Uses an interval of 100 ms. Initialisation clears the whole instance, so tests that call this
  // in a loop start each round without smoothed values or elapsed time from the one before.
  void Init(int order, int fs = 8000) {
    ASSERT_EQ(MorvaCng_InitEncoder(enc_, static_cast<int16_t>(fs), 100,
                                   static_cast<int16_t>(order)),
              0);
  }
  // Leaves the SID in |sid_| and its length in |sid_length_|, and returns the encoder's own
  // result, which is -1 on an error.
  int16_t Encode(const std::vector<int16_t>& block, int16_t force = 0) {
    return MorvaCng_Encode(enc_, block.data(), static_cast<int16_t>(block.size()), sid_,
                           &sid_length_, force);
  }

  CngEncoderState* enc_ = nullptr;
  uint8_t sid_[kCngMaxSidBytes] = {};
  int16_t sid_length_ = -1;
};

std::vector<int16_t> Noise(int n, double pole, double amplitude, std::mt19937* rng) {
  std::normal_distribution<double> gauss(0, amplitude);
  std::vector<int16_t> x(n);
  double y = 0;
  for (int i = 0; i < n; ++i) {
    y = pole * y + gauss(*rng);
    // Clamped first because converting a double outside the range of int16_t is undefined.
    x[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, y)));
  }
  return x;
}

TEST(CngTableTest, ThresholdsFollowTheRuleWithTwoExceptions) {
  for (int i = 0; i < 94; ++i) {
    const int64_t rule = std::llround(1081109975.0 * std::pow(10.0, -i / 10.0));
    // The rule gives 541838517.6 here and 108110997.5 for entry 10; the table holds both without
    // their fraction instead of rounded up.
    if (i == 3) {
      EXPECT_EQ(kCngLevelThresholds[i], 541838517);
    } else if (i == 10) {
      EXPECT_EQ(kCngLevelThresholds[i], 108110997);
    } else {
      EXPECT_EQ(kCngLevelThresholds[i], rule) << i;
    }
  }
  // The entries from 89 to 93 are all 1, so an energy of 1 lies above no threshold, and the
  // encoder's search runs off its end to level 94.
  EXPECT_EQ(kCngLevelThresholds[89], 1);
  EXPECT_EQ(kCngLevelThresholds[93], 1);
}

TEST_F(CngTest, FirstSidOnTheEleventhBlockThenEveryTenth) {
  Init(8);
  std::mt19937 rng(1);
  std::vector<int> sids;
  for (int block = 1; block <= 31; ++block) {
    // 80 samples at 8000 Hz are 10 ms. The elapsed time is added after the SID decision, so block
    // 11 is the first to see 100 ms. A SID resets the count and its own block adds 10, which makes
    // block 21 the next.
    const int16_t result = Encode(Noise(80, 0.5, 300, &rng));
    ASSERT_EQ(result, sid_length_);
    if (result > 0) {
      // One level byte and 8 coefficients.
      EXPECT_EQ(result, 9);
      sids.push_back(block);
    }
  }
  EXPECT_EQ(sids, (std::vector<int>{11, 21, 31}));
}

TEST_F(CngTest, ForcedSidAfterDigitalSilence) {
  const std::vector<int16_t> silence(160, 0);
  for (int order : {12, 8, 1}) {
    SCOPED_TRACE(order);
    Init(order, 16000);
    // Zero energy skips the spectral analysis, so all coefficients are 0, and the energy is then
    // raised to its minimum of 1.
    ASSERT_EQ(Encode(silence, 1), order + 1);
    EXPECT_EQ(sid_[0], 94);
    // A zero coefficient is byte 0 in the signed form used for 12 coefficients, and 127 in the
    // offset form used for fewer.
    for (int i = 1; i <= order; ++i) EXPECT_EQ(sid_[i], order == 12 ? 0 : 127) << i;
  }
}

// A sine of amplitude A has energy A^2 / 2 per sample: its level is the
// first whose threshold lies below that. (One coefficient: a pure sine is
// too predictable for a stable analysis of a higher order.)
TEST_F(CngTest, SineLevel) {
  for (double amplitude : {300.0, 2000.0, 9000.0, 30000.0}) {
    Init(1);
    std::vector<int16_t> sine(80);
    for (int i = 0; i < 80; ++i) {
      // 500 Hz at 8000 Hz repeats every 16 samples, so the block holds 5 whole periods and its
      // mean energy is close to A^2 / 2. For amplitude 300 that is 45000, which gives level 44
      // (threshold 43040).
      sine[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 500 * i / 8000.0));
    }
    ASSERT_EQ(Encode(sine, 1), 2);
    int expected = 1;
    while (expected <= 92 && kCngLevelThresholds[expected] >= amplitude * amplitude / 2) ++expected;
    // One level is 1 dB; the tolerance leaves room for truncated samples and integer energy
    // scaling.
    EXPECT_NEAR(sid_[0], expected, 1) << amplitude;
  }
}

TEST_F(CngTest, FirstReflectionCoefficientOfFirstOrderNoise) {
  for (int order : {12, 8}) {
    Init(order);
    std::mt19937 rng(5);
    for (int block = 0; block < 30; ++block) Encode(Noise(80, 0.8, 1000, &rng));
    // Forcing replaces the smoothed coefficients, so these bytes describe this block alone.
    ASSERT_EQ(Encode(Noise(80, 0.8, 1000, &rng), 1), order + 1);
    const int first = order == 12 ? static_cast<int8_t>(sid_[1]) : sid_[1];
    // With pole 0.8 the first coefficient is near -0.8, which is -102 in units of 1/128; the
    // offset form adds 127 and gives 25.
    EXPECT_NEAR(first, order == 12 ? -102 : 25, 3) << order;
  }
}

// Full-scale noise is the loudest level, not a wrapped-around energy.
TEST_F(CngTest, LoudBlocksGiveTheLoudestLevels) {
  Init(8);
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> uniform(-32768, 32767);
  std::vector<int16_t> loud(640);  // the sum of squares overflows 32 bits here
  for (int16_t& s : loud) s = static_cast<int16_t>(uniform(rng));
  ASSERT_EQ(Encode(loud, 1), 9);
  // Uniform full-scale noise has about 358 million per sample, which falls at level 5. A wrapped
  // sum would show up as a much higher level byte.
  EXPECT_LE(sid_[0], 6);
}

TEST_F(CngTest, UnstableAnalysisChangesNothing) {
  Init(12);
  std::mt19937 rng(2);
  for (int block = 0; block < 5; ++block) Encode(Noise(80, 0.3, 500, &rng));
  CngEncoderState before;
  // A byte copy carries the struct's padding along, which the memcmp below also compares.
  std::memcpy(&before, enc_, sizeof(before));
  const std::vector<int16_t> dc(80, 12000);  // a constant: the recursion fails
  // Even a forced call yields no SID here, and the block's duration is not counted toward the
  // interval.
  EXPECT_EQ(Encode(dc, 1), 0);
  EXPECT_EQ(sid_length_, 0);
  EXPECT_EQ(std::memcmp(&before, enc_, sizeof(before)), 0);
}

TEST_F(CngTest, ErrorsKeepTheirCodes) {
  const std::vector<int16_t> block(641, 100);
  // Not initialised.
  EXPECT_EQ(Encode(std::vector<int16_t>(80, 1)), -1);
  EXPECT_EQ(enc_->error_code, kCngErrorNotInitialised);
  EXPECT_EQ(MorvaCng_InitEncoder(enc_, 8000, 100, 13), -1);
  EXPECT_EQ(enc_->error_code, kCngErrorTooManyCoefficients);
  // The instance is cleared before the arguments are checked, so a failed initialisation also
  // undoes an earlier successful one.
  EXPECT_EQ(enc_->initialised, 0);
  EXPECT_EQ(MorvaCng_InitEncoder(enc_, 8000, 100, 0), -1);
  EXPECT_EQ(enc_->error_code, kCngErrorTooManyCoefficients);
  for (int16_t fs : {0, -8000}) {
    EXPECT_EQ(MorvaCng_InitEncoder(enc_, fs, 100, 8), -1);
    EXPECT_EQ(enc_->error_code, kCngErrorBadFrequency);
  }
  Init(8);
  CngEncoderState before;
  std::memcpy(&before, enc_, sizeof(before));
  EXPECT_EQ(Encode(block), -1);
  EXPECT_EQ(enc_->error_code, kCngErrorTooManySamples);
  // An empty block is refused under the same code as one that is too long.
  EXPECT_EQ(Encode({}), -1);
  // The refused calls set the error code and nothing else; with it back at 0 the instance must
  // equal the copy.
  enc_->error_code = 0;
  EXPECT_EQ(std::memcmp(&before, enc_, sizeof(before)), 0);
  // No SID is due on a first block, so 0 means that the block was accepted.
  EXPECT_EQ(Encode(std::vector<int16_t>(block.begin(), block.end() - 1)), 0);  // 640 is fine
}

TEST(CngDecoderTest, CreateAndInit) {
  CngDecoderState* dec = nullptr;
  ASSERT_EQ(MorvaCng_CreateDecoder(&dec), 0);
  EXPECT_EQ(dec->initialised, 0);
  EXPECT_EQ(dec->error_code, 0);
  ASSERT_EQ(MorvaCng_InitDecoder(dec), 0);
  EXPECT_EQ(dec->seed, 7777);
  // A starting value that the first SID replaces with its own number of coefficients.
  EXPECT_EQ(dec->order, 5);
  EXPECT_EQ(dec->initialised, 1);
  EXPECT_EQ(dec->energy, 0);
  FreeMemory(dec);
}

class CngDecoderSidTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MorvaCng_CreateDecoder(&dec_), 0);
    ASSERT_EQ(MorvaCng_InitDecoder(dec_), 0);
  }
  void TearDown() override { FreeMemory(dec_); }
  CngDecoderState* dec_ = nullptr;
};

TEST_F(CngDecoderSidTest, SidsOfAnyLengthFromOneByte) {
  std::vector<uint8_t> sid(20);
  // The coefficient bytes climb from 110, and those above 127 tell the two forms apart: byte 140
  // is 13 * 256 = 3328 with the offset, but -116 * 256 = -29696 when signed.
  for (size_t i = 0; i < sid.size(); ++i) sid[i] = static_cast<uint8_t>(i == 0 ? 30 : 100 + 10 * i);
  for (int length = 1; length <= 20; ++length) {
    SCOPED_TRACE(length);
    ASSERT_EQ(MorvaCng_UpdateSid(dec_, sid.data(), static_cast<int16_t>(length)), 0);
    // Length 13 already carries all 12 coefficients; bytes beyond that are ignored.
    const int order = length < 14 ? length - 1 : 12;
    EXPECT_EQ(dec_->order, order);
    // 5/8 of the level's energy.
    EXPECT_EQ(dec_->target_energy, (kCngLevelThresholds[30] >> 1) + (kCngLevelThresholds[30] >> 3));
    // Goes through all 12 entries, since those beyond the SID's own count must be set to 0.
    for (int i = 0; i < 12; ++i) {
      int expected = 0;
      if (i < order) {
        expected = order == 12 ? static_cast<int8_t>(sid[i + 1]) * 256 : (sid[i + 1] - 127) * 256;
      }
      // The limit matters for byte 255 in the offset form, where 128 * 256 = 32768 is one too many
      // for int16_t.
      EXPECT_EQ(dec_->target_refl[i], std::min(expected, 32767)) << i;
    }
  }
  // An empty SID changes nothing.
  const CngDecoderState before = *dec_;
  EXPECT_EQ(MorvaCng_UpdateSid(dec_, sid.data(), 0), 0);
  EXPECT_EQ(std::memcmp(&before, dec_, sizeof(before)), 0);
}

TEST_F(CngDecoderSidTest, LevelsAboveTheTableAreItsLast) {
  const uint8_t loudest[] = {93, 127};
  const uint8_t beyond[] = {127, 127};
  ASSERT_EQ(MorvaCng_UpdateSid(dec_, loudest, 2), 0);
  const int32_t energy = dec_->target_energy;
  ASSERT_EQ(MorvaCng_UpdateSid(dec_, beyond, 2), 0);
  EXPECT_EQ(dec_->target_energy, energy);
  // Entry 93 is 1, the lowest energy in the table, and both shifts take it to 0.
  EXPECT_EQ(energy, (kCngLevelThresholds[93] >> 1) + (kCngLevelThresholds[93] >> 3));
}

TEST_F(CngDecoderSidTest, ErrorsKeepTheirCodes) {
  std::vector<int16_t> out(641);
  EXPECT_EQ(MorvaCng_Generate(dec_, out.data(), 641, 1), -1);
  EXPECT_EQ(MorvaCng_GetErrorCodeDec(dec_), kCngErrorTooManySamples);
  // The largest length allowed. A success does not clear the error code kept from the call before.
  EXPECT_EQ(MorvaCng_Generate(dec_, out.data(), 640, 1), 0);
  CngDecoderState* fresh = nullptr;
  ASSERT_EQ(MorvaCng_CreateDecoder(&fresh), 0);
  const uint8_t sid[] = {40, 120};
  // Created but not initialised, so both the update and the generation must refuse it.
  EXPECT_EQ(MorvaCng_UpdateSid(fresh, sid, 2), -1);
  EXPECT_EQ(MorvaCng_GetErrorCodeDec(fresh), kCngErrorDecoderNotInitialised);
  EXPECT_EQ(MorvaCng_Generate(fresh, out.data(), 80, 1), -1);
  FreeMemory(fresh);
}

TEST_F(CngDecoderSidTest, EncodedNoiseDecodesAtItsLevel) {
  // White and low-passed noise through the encoder's SIDs and back.
  for (double pole : {0.0, 0.8}) {
    SCOPED_TRACE(pole);
    CngEncoderState* enc = nullptr;
    ASSERT_EQ(MorvaCng_CreateEncoder(&enc), 0);
    ASSERT_EQ(MorvaCng_InitEncoder(enc, 8000, 100, 8), 0);
    ASSERT_EQ(MorvaCng_InitDecoder(dec_), 0);
    std::mt19937 rng(7);
    double in_energy = 0;
    double out_energy = 0;
    std::vector<int16_t> out(80);
    for (int block = 0; block < 100; ++block) {
      const std::vector<int16_t> x = Noise(80, pole, 600, &rng);
      uint8_t sid[kCngMaxSidBytes];
      int16_t length = 0;
      // Forcing the first block gives the decoder a target from the start; otherwise its targets
      // would stay 0 until the eleventh block.
      MorvaCng_Encode(enc, x.data(), 80, sid, &length, block == 0);
      if (length > 0) {
        ASSERT_EQ(MorvaCng_UpdateSid(dec_, sid, length), 0);
      }
      // Runs for every block, with or without a new SID, as the decoder keeps moving toward its
      // last targets. The new period on block 0 takes the target energy at once.
      ASSERT_EQ(MorvaCng_Generate(dec_, out.data(), 80, block == 0), 0);
      // The first 200 ms are left out while the smoothed values settle.
      if (block < 20) continue;
      for (int i = 0; i < 80; ++i) {
        in_energy += double(x[i]) * x[i];
        out_energy += double(out[i]) * out[i];
      }
    }
    // Within 3 dB is within a factor of 2. At pole 0.8 the synthesis filter raises the energy of
    // its input, so this also checks that the excitation gain makes up for it.
    EXPECT_NEAR(10 * std::log10(out_energy / in_energy), 0, 3.0);
    FreeMemory(enc);
  }
}

}  // namespace
