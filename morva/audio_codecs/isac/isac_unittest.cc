#include "morva/audio_codecs/isac/isac.h"

#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/common/freememory.h"

namespace {

// Voiced speech-like test signal: harmonics of a gliding pitch under a
// syllable envelope, with a little noise.
std::vector<int16_t> Speechlike(int samples, int rate) {
  std::vector<int16_t> x(samples);
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 200);
  double phase = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = double(i) / rate;
    const double f0 = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
    phase += 2 * M_PI * f0 / rate;
    double v = 0;
    for (int h = 1; h <= 25 && h * f0 < rate / 2.2; ++h) v += std::sin(h * phase) / h;
    const double env = 0.55 + 0.45 * std::sin(2 * M_PI * 3 * t);
    x[i] = int16_t(std::clamp(5000 * env * v + noise(rng), -32000.0, 32000.0));
  }
  return x;
}

struct Instance {
  IsacInstance* inst = nullptr;
  Instance() { EXPECT_EQ(MorvaIsac_Create(&inst), 0); }
  ~Instance() { FreeMemory(inst); }
};

struct RunResult {
  std::vector<int16_t> output;
  std::vector<int> payloads;
  int first_payload_call = 0;
};

RunResult RunCodec(IsacInstance* enc, IsacInstance* dec, const std::vector<int16_t>& x, int block) {
  RunResult r;
  uint8_t payload[600];
  int16_t out[1920];
  int calls = 0;
  for (size_t start = 0; start + block <= x.size(); start += block) {
    ++calls;
    const int16_t bytes = MorvaIsac_Encode(enc, &x[start], payload);
    EXPECT_GE(bytes, 0);
    if (bytes <= 0) continue;
    if (r.first_payload_call == 0) r.first_payload_call = calls;
    r.payloads.push_back(bytes);
    int16_t type = -1;
    const int16_t n = MorvaIsac_Decode(dec, payload, bytes, out, &type);
    EXPECT_GT(n, 0) << MorvaIsac_GetErrorCode(dec);
    if (n > 0) r.output.insert(r.output.end(), out, out + n);
  }
  return r;
}

// Segmental SNR (dB) at the best delay, over 10 ms segments with signal.
double SegmentalSnr(const std::vector<int16_t>& x, const std::vector<int16_t>& y, int segment) {
  double best = -100;
  for (int delay = 0; delay < 1200 && delay < int(y.size()); ++delay) {
    double sum = 0;
    int count = 0;
    for (size_t s = 2 * segment; s + segment + delay < y.size() && s + segment < x.size();
         s += segment) {
      double sig = 0, err = 0;
      for (int i = 0; i < segment; ++i) {
        const double a = x[s + i], b = y[s + i + delay];
        sig += a * a;
        err += (a - b) * (a - b);
      }
      if (sig < 1e3 * segment) continue;
      sum += std::clamp(10 * std::log10(sig / std::max(err, 1.0)), -10.0, 35.0);
      ++count;
    }
    if (count > 0) best = std::max(best, sum / count);
  }
  return best;
}

TEST(IsacCodec, WidebandInstantaneousRoundTrip) {
  const std::vector<int16_t> x = Speechlike(16000 * 3, 16000);
  double last_snr = -100;
  for (int rate : {10000, 20000, 32000}) {
    Instance enc, dec;
    ASSERT_EQ(MorvaIsac_EncoderInit(enc.inst, 1), 0);
    ASSERT_EQ(MorvaIsac_Control(enc.inst, rate, 30), 0);
    ASSERT_EQ(MorvaIsac_DecoderInit(dec.inst), 0);
    const RunResult r = RunCodec(enc.inst, dec.inst, x, 160);
    EXPECT_EQ(r.first_payload_call, 3);
    for (int bytes : r.payloads) EXPECT_LE(bytes, 400);
    const double snr = SegmentalSnr(x, r.output, 160);
    std::printf("rate %d: snr %.2f dB, mean bytes %.1f\n", rate, snr,
                double(std::accumulate(r.payloads.begin(), r.payloads.end(), 0)) /
                    r.payloads.size());
    EXPECT_GE(snr, rate == 10000 ? 1.0 : 3.0);
    EXPECT_GE(snr, last_snr - 0.3);
    last_snr = snr;
  }
}

}  // namespace
