/*
 * Checks the wideband coder end to end by running a paired encoder and decoder over chirps, noise,
 * square waves, silence and a constant. The fixture owns both states, and a test resets them to a
 * rate and options before coding, because creation alone does not. Encoder bytes go straight into
 * the decoder, and the checks look at byte counts, signal-to-noise ratio and the fields of the
 * states themselves.
 */
#include "morva/audio_codecs/g722/g722.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

class G722Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MorvaG722_CreateState(&enc_), 0);
    ASSERT_EQ(MorvaG722_CreateState(&dec_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(FreeMemoryReturnZero(enc_), 0);
    EXPECT_EQ(FreeMemoryReturnZero(dec_), 0);
  }
  // An existing state must come back as the same pointer, so the allocation that TearDown releases
  // is still the one in use. A failed ASSERT leaves just this helper; the calling test runs on.
  void Reset(int rate, int options) {
    ASSERT_EQ(MorvaG722_ResetState(enc_, rate, options), enc_);
    ASSERT_EQ(MorvaG722_ResetState(dec_, rate, options), dec_);
  }

  G722State* enc_ = nullptr;
  G722State* dec_ = nullptr;
};

std::vector<int16_t> Sweep(int n, int rate, double amplitude) {
  // A chirp from 200 Hz to 3 kHz (inside the lower band).
  std::vector<int16_t> x(n);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    const double f = 200.0 + 2800.0 * i / n;
    // Adding up the phase keeps the wave continuous while the frequency climbs. For n = 16000 at
    // 16 kHz, sample 8000 has f = 1600 Hz and a step of 0.2 pi.
    phase += 2 * M_PI * f / rate;
    x[i] = static_cast<int16_t>(amplitude * std::sin(phase));
  }
  return x;
}

// Best SNR in dB over delays 0..40 samples, skipping the start-up.
double SnrDb(const std::vector<int16_t>& x, const std::vector<int16_t>& y) {
  double best = -100;
  const size_t skip = 400;
  // The coder may delay its output, so a range of shifts is tried and the best match counts.
  for (size_t delay = 0; delay <= 40; ++delay) {
    double signal = 0, noise = 0;
    for (size_t i = skip; i + delay < y.size() && i < x.size(); ++i) {
      signal += double(x[i]) * x[i];
      const double e = double(x[i]) - y[i + delay];
      noise += e * e;
    }
    // The noise floor of 1 avoids dividing by zero on a perfect match; an all-zero input gives
    // minus infinity, which leaves |best| at -100.
    best = std::max(best, 10 * std::log10(signal / std::max(noise, 1.0)));
  }
  return best;
}

// Codes |x| frame by frame with the states carrying over, and drops a tail shorter than |frame|.
// |bytes_per_frame| ends up with the last frame's count. |frame| payload bytes are enough because
// even the 8 kHz mode makes just one code per sample.
std::vector<int16_t> RoundTrip(G722State* enc, G722State* dec, const std::vector<int16_t>& x,
                               int frame, int16_t* bytes_per_frame) {
  std::vector<int16_t> y;
  std::vector<uint8_t> payload(frame);
  std::vector<int16_t> out(2 * frame);
  for (size_t i = 0; i + frame <= x.size(); i += frame) {
    const int16_t bytes = MorvaG722_Encode(enc, x.data() + i, static_cast<int16_t>(frame),
                                           payload.data());
    *bytes_per_frame = bytes;
    int16_t type = 0;
    const int16_t n = MorvaG722_Decode(dec, payload.data(), bytes, out.data(), &type);
    EXPECT_EQ(type, 1);
    y.insert(y.end(), out.begin(), out.begin() + n);
  }
  return y;
}

TEST_F(G722Test, ResetChoosesTheModeAndStartsTheScaleFactors) {
  // Packing takes effect for 7- and 6-bit codes: at 64000 the option is given but |packed| stays
  // 0, as 8-bit codes fill whole bytes anyway. The last row passes both options and an unlisted
  // rate, which falls back to 8 bits.
  struct Case {
    int rate;
    int options;
    int bits;
    int packed;
    int eight_k;
  } cases[] = {{64000, 0, 8, 0, 0},        {64000, kG722Packed, 8, 0, 0},
               {56000, kG722Packed, 7, 1, 0}, {48000, kG722Packed, 6, 1, 0},
               {48000, 0, 6, 0, 0},        {16000, kG722Sample8000, 8, 0, 1},
               {0, 3, 8, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Reset(c.rate, c.options);
    EXPECT_EQ(enc_->bits_per_sample, c.bits);
    EXPECT_EQ(enc_->packed, c.packed);
    EXPECT_EQ(enc_->eight_k, c.eight_k);
    EXPECT_EQ(enc_->band[0].det, 32);
    EXPECT_EQ(enc_->band[1].det, 8);
  }
  ASSERT_EQ(MorvaG722_InitState(enc_), 0);
  EXPECT_EQ(enc_->bits_per_sample, 8);
  EXPECT_EQ(enc_->packed, 0);
  EXPECT_EQ(MorvaG722_InitState(nullptr), -1);

  // A null state makes the reset allocate one, so the test has to release it.
  G722State* fresh = MorvaG722_ResetState(nullptr, 56000, kG722Packed);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->bits_per_sample, 7);
  FreeMemoryReturnZero(fresh);
}

// Per mode: bytes per 20 ms and a quality floor for a chirp.
TEST_F(G722Test, ModesRoundTrip) {
  // The byte counts follow from the code size: 320 samples make 160 codes, so 7 bits give 1120
  // bits or 140 bytes, and 6 bits give 120. Without packing a 7-bit code takes a whole byte, hence
  // 160.
  struct Case {
    int rate;
    int options;
    int frame;  // samples per 20 ms
    int bytes;
    double min_snr;
  } cases[] = {{64000, kG722Packed, 320, 160, 20},
               {56000, kG722Packed, 320, 140, 16},
               {48000, kG722Packed, 320, 120, 12},
               {56000, 0, 320, 160, 16},
               {64000, kG722Sample8000, 160, 160, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    SCOPED_TRACE(c.options);
    Reset(c.rate, c.options);
    const int sample_rate = (c.options & kG722Sample8000) ? 8000 : 16000;
    const std::vector<int16_t> x = Sweep(50 * c.frame, sample_rate, 8000);
    int16_t bytes = 0;
    const std::vector<int16_t> y = RoundTrip(enc_, dec_, x, c.frame, &bytes);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(y.size(), x.size());
    EXPECT_GT(SnrDb(x, y), c.min_snr);
  }
}

TEST_F(G722Test, EightKilohertzModeSetsTheUpperCodeAndTestModeSkipsTheFilterBank) {
  Reset(64000, kG722Sample8000);
  const std::vector<int16_t> x = Sweep(160, 8000, 5000);
  uint8_t payload[160];
  ASSERT_EQ(MorvaG722_Encode(enc_, x.data(), 160, payload), 160);
  for (uint8_t code : payload) EXPECT_EQ(code & 0xC0, 0xC0);
  // A constant in test mode: both bands take the halved samples directly and
  // the decoder doubles them again, without the filter bank's delay.
  Reset(64000, 0);
  // The test mode is a field rather than a reset option, so it is set by hand, and on both sides,
  // since the decoder must skip the same filter bank.
  enc_->test_mode = dec_->test_mode = 1;
  std::vector<int16_t> constant(640, 3000);
  std::vector<uint8_t> codes(320);
  ASSERT_EQ(MorvaG722_Encode(enc_, constant.data(), 640, codes.data()), 320);
  std::vector<int16_t> out(640);
  int16_t type = 0;
  ASSERT_EQ(MorvaG722_Decode(dec_, codes.data(), 320, out.data(), &type), 640);
  // After the predictors settle the output follows the input closely.
  for (int i = 600; i < 640; ++i) EXPECT_NEAR(out[i], 3000, 150) << i;
}

TEST_F(G722Test, SilenceGivesConstantCodes) {
  Reset(64000, 0);
  std::vector<int16_t> silence(320, 0);
  uint8_t codes[160];
  ASSERT_EQ(MorvaG722_Encode(enc_, silence.data(), 320, codes), 160);
  // The first three codes are not compared, leaving the adaptation room to settle from its start
  // values.
  for (int i = 4; i < 160; ++i) EXPECT_EQ(codes[i], codes[3]) << i;
}

// Noise and a full-scale square wave drive the scale factors to their
// ceiling; the log scale factors never exceed their limits.
TEST_F(G722Test, ScaleFactorsStayWithinTheirLimits) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> uniform(-32768, 32767);
  std::vector<int16_t> noise(16000), square(16000);
  for (size_t i = 0; i < noise.size(); ++i) {
    noise[i] = static_cast<int16_t>(uniform(rng));
    square[i] = (i / 4) % 2 ? 32767 : -32768;
  }
  for (int rate : {64000, 56000, 48000}) {
    for (const std::vector<int16_t>* input : {&noise, &square}) {
      Reset(rate, kG722Packed);
      int max_lower = 0, max_upper = 0;
      uint8_t codes[160];
      int16_t out[320];
      int16_t type;
      for (size_t i = 0; i < input->size(); i += 320) {
        const int16_t n = MorvaG722_Encode(enc_, input->data() + i, 320, codes);
        MorvaG722_Decode(dec_, codes, n, out, &type);
        for (const G722State* s : {enc_, dec_}) {
          max_lower = std::max<int>(max_lower, s->band[0].nb);
          max_upper = std::max<int>(max_upper, s->band[1].nb);
        }
      }
      EXPECT_LE(max_lower, 18432) << rate;
      EXPECT_LE(max_upper, 22528) << rate;
      EXPECT_GT(max_lower, 9000) << rate;  // the input really was loud
    }
  }
}

// A packed stream may be cut anywhere: the bits left over wait in the state.
TEST_F(G722Test, PackedStreamDecodesTheSameInPieces) {
  for (int rate : {56000, 48000}) {
    Reset(rate, kG722Packed);
    const std::vector<int16_t> x = Sweep(640, 16000, 6000);
    std::vector<uint8_t> codes(320);
    const int16_t n = MorvaG722_Encode(enc_, x.data(), 640, codes.data());
    ASSERT_EQ(n, rate == 56000 ? 280 : 240);

    G722State* whole = MorvaG722_ResetState(nullptr, rate, kG722Packed);
    std::vector<int16_t> a(640), b(640);
    int16_t type;
    ASSERT_EQ(MorvaG722_Decode(whole, codes.data(), n, a.data(), &type), 640);
    // 37 bytes are 296 bits: 42 whole 7-bit codes or 49 whole 6-bit ones, with 2 bits over either
    // way, so the cut falls inside a code at both rates.
    int16_t got = MorvaG722_Decode(dec_, codes.data(), 37, b.data(), &type);
    got += MorvaG722_Decode(dec_, codes.data() + 37, static_cast<int16_t>(n - 37),
                            b.data() + got, &type);
    EXPECT_EQ(got, 640);
    EXPECT_EQ(a, b);
    FreeMemoryReturnZero(whole);
  }
}

TEST_F(G722Test, BadCountsAreRefusedWithoutChanges) {
  Reset(64000, 0);
  const std::vector<int16_t> x = Sweep(320, 16000, 6000);
  uint8_t codes[200];
  // Coding something first moves the state away from its reset values, so the comparison below
  // would also notice an unwanted reset.
  ASSERT_EQ(MorvaG722_Encode(enc_, x.data(), 100, codes), 50);
  G722State before;
  std::memcpy(&before, enc_, sizeof(before));
  std::memset(codes, 0x5A, sizeof(codes));
  EXPECT_EQ(MorvaG722_Encode(enc_, x.data(), 161, codes), -1);
  EXPECT_EQ(MorvaG722_Encode(enc_, x.data(), -2, codes), -1);
  EXPECT_EQ(std::memcmp(&before, enc_, sizeof(before)), 0);
  EXPECT_EQ(codes[0], 0x5A);

  int16_t out[4] = {1, 1, 1, 1};
  int16_t type = 0;
  EXPECT_EQ(MorvaG722_Decode(dec_, codes, -1, out, &type), -1);
  // 20000 bytes would be 40000 samples: more than a 16-bit count holds.
  std::vector<uint8_t> big(20000);
  EXPECT_EQ(MorvaG722_Decode(dec_, big.data(), 20000, out, &type), -1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(type, 0);

  // The 8 kHz mode codes single samples, so odd counts are fine there.
  Reset(64000, kG722Sample8000);
  EXPECT_EQ(MorvaG722_Encode(enc_, x.data(), 161, codes), 161);
}

}  // namespace
