/*
 * Tests the codec through its plain-function interface, with checks on instance fields where the
 * return values do not tell enough. Generated signals go through an encoder in 10 ms blocks, and
 * each payload that comes out goes to a separate decoder instance. The output is then judged by
 * segmental SNR, payload size or sample count, since the coding is lossy. Other tests damage or
 * extend a payload, change rates in mid-stream, or call functions in the wrong state and read the
 * error code straight afterwards. An instance gets its sampling rate and initialisation before it
 * codes, and random inputs use fixed seeds so that runs repeat.
 */
#include "morva/audio_codecs/isac/isac.h"

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <cstdio>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "morva/audio_codecs/common/freememory.h"

namespace {

// Voiced speech-like test signal: harmonics of a gliding pitch under a
// syllable envelope, with a little noise.
std::vector<int16_t> Speechlike(int samples, int rate) {
  // The fixed seed gives the same noise in each run, which the SNR floors of the round-trip tests
  // rely on.
  std::vector<int16_t> x(samples);
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 200);
  double phase = 0;
  for (int i = 0; i < samples; ++i) {
    const double t = double(i) / rate;
    const double f0 = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
    // The phase is accumulated rather than computed as f0 * t, so the glide between 90 and 150 Hz
    // stays continuous and the harmonics, being multiples of one phase, stay locked together.
    phase += 2 * M_PI * f0 / rate;
    double v = 0;
    // The second condition keeps harmonics below the Nyquist frequency. At 16 and 32 kHz it does
    // not bite: 25 harmonics of at most 150 Hz end at 3750 Hz, so above that the signal holds
    // little but the noise.
    for (int h = 1; h <= 25 && h * f0 < rate / 2.2; ++h) v += std::sin(h * phase) / h;
    const double env = 0.55 + 0.45 * std::sin(2 * M_PI * 3 * t);
    // Clamping comes before the cast because converting a double outside the int16_t range is
    // undefined.
    x[i] = int16_t(std::clamp(5000 * env * v + noise(rng), -32000.0, 32000.0));
  }
  return x;
}

// Owns one codec instance for the length of a scope, so it is released even when an ASSERT leaves
// the test early.
struct Instance {
  IsacInstance* inst = nullptr;
  Instance() { EXPECT_EQ(MorvaIsac_Create(&inst), 0); }
  ~Instance() { FreeMemory(inst); }
};

// What one pass through the codec produced: the decoded audio joined end to end, the size of each
// payload, and the 1-based number of the encode call that gave the first payload, which stays 0 if
// none came.
struct RunResult {
  std::vector<int16_t> output;
  std::vector<int> payloads;
  int first_payload_call = 0;
};

// Feeds x to the encoder block by block and decodes each payload at once, so both sides keep their
// state from packet to packet. `block` must be 10 ms at the encoder's rate, 160 or 320 samples; a
// shorter rest at the end of x is dropped.
RunResult RunCodec(IsacInstance* enc, IsacInstance* dec, const std::vector<int16_t>& x, int block) {
  RunResult r;
  uint8_t payload[600];
  // Room for the longest packet at the highest rate: 60 ms at 32 kHz is 1920 samples.
  int16_t out[1920];
  int calls = 0;
  for (size_t start = 0; start + block <= x.size(); start += block) {
    ++calls;
    const int16_t bytes = MorvaIsac_Encode(enc, &x[start], payload);
    EXPECT_GE(bytes, 0);
    // Zero means that the packet is still filling up, so there is nothing to decode yet. A
    // negative result has already been reported by the check above.
    if (bytes <= 0) continue;
    if (r.first_payload_call == 0) r.first_payload_call = calls;
    r.payloads.push_back(bytes);
    int16_t type = -1;
    const int16_t n = MorvaIsac_Decode(dec, payload, bytes, out, &type);
    EXPECT_GT(n, 0) << MorvaIsac_GetErrorCode(dec);
    // Only a positive count may extend the output; with -1 the end pointer would lie before the
    // start.
    if (n > 0) r.output.insert(r.output.end(), out, out + n);
  }
  return r;
}

// Segmental SNR (dB) at the best delay, over 10 ms segments with signal.
double SegmentalSnr(const std::vector<int16_t>& x, const std::vector<int16_t>& y, int segment) {
  // Stays at -100 if no segment can be compared, so an empty or far too short output fails the
  // floors instead of passing.
  double best = -100;
  // The codec's delay is not known here, so shifts up to 1199 samples are tried (about 75 ms at 16
  // kHz, 37 ms at 32 kHz) and the best mean wins.
  for (int delay = 0; delay < 1200 && delay < int(y.size()); ++delay) {
    double sum = 0;
    int count = 0;
    // Starts at the third segment to leave out the codec's start-up, and stops while both the
    // segment in x and its delayed partner in y are still inside their vectors.
    for (size_t s = 2 * segment; s + segment + delay < y.size() && s + segment < x.size();
         s += segment) {
      double sig = 0, err = 0;
      for (int i = 0; i < segment; ++i) {
        const double a = x[s + i], b = y[s + i + delay];
        sig += a * a;
        err += (a - b) * (a - b);
      }
      // Skips segments whose mean square is under 1000, an RMS of about 32, where the ratio would
      // say little about speech quality.
      if (sig < 1e3 * segment) continue;
      // The error is held at 1 or more so that a perfect match does not divide by zero. The limits
      // of -10 and 35 dB keep a single very bad or very good segment from ruling the mean.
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
  // Floors about 1 dB below today's 5.2, 5.5 and 5.9 dB.
  const struct {
    int rate;
    double floor;
  } cases[] = {{10000, 4.3}, {20000, 4.6}, {32000, 5.0}};
  for (const auto& [rate, floor] : cases) {
    Instance enc, dec;
    // Mode 1 is the instantaneous mode, in which the caller sets the rate; Control is refused in
    // mode 0.
    ASSERT_EQ(MorvaIsac_EncoderInit(enc.inst, 1), 0);
    ASSERT_EQ(MorvaIsac_Control(enc.inst, rate, 30), 0);
    ASSERT_EQ(MorvaIsac_DecoderInit(dec.inst), 0);
    const RunResult r = RunCodec(enc.inst, dec.inst, x, 160);
    // A 30 ms packet needs three 10 ms blocks, so the first two calls return 0.
    EXPECT_EQ(r.first_payload_call, 3);
    for (int bytes : r.payloads) EXPECT_LE(bytes, 400);
    const double snr = SegmentalSnr(x, r.output, 160);
    std::printf("rate %d: snr %.2f dB, mean bytes %.1f\n", rate, snr,
                double(std::accumulate(r.payloads.begin(), r.payloads.end(), 0)) /
                    r.payloads.size());
    EXPECT_GE(snr, floor) << rate;
    // A higher rate should not sound worse. The 0.3 dB slack allows for small ups and downs
    // between neighbouring rates; the first case passes because last_snr starts at -100.
    EXPECT_GE(snr, last_snr - 0.3);
    last_snr = snr;
  }
}

}  // namespace

namespace {

TEST(IsacCodec, SuperWidebandRoundTrip) {
  const std::vector<int16_t> x = Speechlike(32000 * 2, 32000);
  // Floors about 1 dB below today's 5.8 and 5.6 dB.
  const struct {
    int rate;
    double floor;
  } cases[] = {{44000, 4.8}, {56000, 4.7}};
  for (const auto& [rate, floor] : cases) {
    Instance enc, dec;
    ASSERT_EQ(MorvaIsac_SetEncSampRate(enc.inst, 32), 0);
    ASSERT_EQ(MorvaIsac_SetDecSampRate(dec.inst, 32), 0);
    ASSERT_EQ(MorvaIsac_EncoderInit(enc.inst, 1), 0);
    ASSERT_EQ(MorvaIsac_Control(enc.inst, rate, 30), 0);
    // The bandwidth follows from the total rate as in MorvaIsac_RateAllocation: 44000 gives the
    // 8-12 kHz upper band and 56000 the 8-16 kHz one.
    EXPECT_EQ(enc.inst->bandwidth_khz, rate == 44000 ? 12 : 16);
    ASSERT_EQ(MorvaIsac_DecoderInit(dec.inst), 0);
    const RunResult r = RunCodec(enc.inst, dec.inst, x, 320);
    EXPECT_EQ(r.first_payload_call, 3);
    for (int bytes : r.payloads) EXPECT_LE(bytes, 600);
    const double snr = SegmentalSnr(x, r.output, 320);
    std::printf("32 kHz rate %d: snr %.2f dB\n", rate, snr);
    EXPECT_GE(snr, floor) << rate;
  }
}

TEST(IsacCodec, AdaptiveWidebandStartsWith60ms) {
  const std::vector<int16_t> x = Speechlike(16000, 16000);
  Instance enc, dec;
  ASSERT_EQ(MorvaIsac_EncoderInit(enc.inst, 0), 0);
  // 960 samples are 60 ms at 16 kHz, which is why the first payload below comes with the sixth
  // block.
  EXPECT_EQ(MorvaIsac_GetNewFrameLen(enc.inst), 960);
  ASSERT_EQ(MorvaIsac_DecoderInit(dec.inst), 0);
  const RunResult r = RunCodec(enc.inst, dec.inst, x, 160);
  EXPECT_EQ(r.first_payload_call, 6);
  for (int bytes : r.payloads) EXPECT_LE(bytes, 400);
}

TEST(IsacCodec, LimitsAndRateAllocation) {
  Instance i;
  // Before the encoder is initialised even a valid rate is refused.
  EXPECT_EQ(MorvaIsac_SetMaxRate(i.inst, 40000), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6410);
  ASSERT_EQ(MorvaIsac_EncoderInit(i.inst, 1), 0);
  // An out-of-range rate returns -1 but still takes effect at the nearest limit. The field holds
  // the bytes of 30 ms: 32000 * 0.03 / 8 = 120, and 53400 gives 200.25, cut to 200. In the same
  // way 48000 gives 180.
  EXPECT_EQ(MorvaIsac_SetMaxRate(i.inst, 31999), -1);
  EXPECT_EQ(i.inst->max_rate_bytes, 120);
  EXPECT_EQ(MorvaIsac_SetMaxRate(i.inst, 53401), -1);
  EXPECT_EQ(i.inst->max_rate_bytes, 200);
  EXPECT_EQ(MorvaIsac_SetMaxRate(i.inst, 48000), 0);
  EXPECT_EQ(i.inst->max_rate_bytes, 180);
  // The same pattern as for the rate: 100 is refused, yet the limit ends up at the minimum of 120.
  EXPECT_EQ(MorvaIsac_SetMaxPayloadSize(i.inst, 100), -1);
  EXPECT_EQ(i.inst->max_payload_size, 120);

  Instance s;
  ASSERT_EQ(MorvaIsac_SetEncSampRate(s.inst, 32), 0);
  ASSERT_EQ(MorvaIsac_EncoderInit(s.inst, 1), 0);
  EXPECT_EQ(MorvaIsac_SetMaxPayloadSize(s.inst, 230), 0);
  // At 32 kHz one cap on the whole packet is turned into a smaller limit for the lower band, which
  // leaves room for the upper band, while the upper encoder gets the full 230.
  EXPECT_EQ(s.inst->lower_encoder.payload_limit_30, 192);
  EXPECT_EQ(s.inst->upper_encoder.max_payload_size, 230);

  // The two results are bottlenecks for the band coders and not shares that add up to the total:
  // 44000 gives 32000 and 29428. At 30000 the upper band is off and the lower band gets the whole
  // rate.
  const struct {
    int32_t rate;
    double lower, upper;
    int bandwidth;
  } cases[] = {{44000, 32000, 29428, 12}, {38000, 29000, 25000, 12}, {50000, 31000, 28000, 16},
               {30000, 30000, 0, 8},      {56000, 32000, 31999, 16}};  // x = 6000 / 1200 rounds below 5
  for (const auto& c : cases) {
    double lower = 0, upper = 0;
    int bandwidth = 0;
    ASSERT_EQ(MorvaIsac_RateAllocation(c.rate, &lower, &upper, &bandwidth), 0) << c.rate;
    EXPECT_EQ(lower, c.lower) << c.rate;
    EXPECT_EQ(upper, c.upper) << c.rate;
    EXPECT_EQ(bandwidth, c.bandwidth) << c.rate;
  }
  double lower, upper;
  int bandwidth;
  EXPECT_EQ(MorvaIsac_RateAllocation(56001, &lower, &upper, &bandwidth), -1);
}

TEST(IsacCodec, ControlErrors) {
  Instance i;
  int16_t samples[320] = {};
  uint8_t payload[600];
  // Each failing call is followed at once by a read of the error code, because the next failure
  // replaces it. The order of the calls matters too: these first ones need an instance that has
  // not been initialised.
  EXPECT_EQ(MorvaIsac_Encode(i.inst, samples, payload), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6410);
  int16_t index, jitter;
  EXPECT_EQ(MorvaIsac_GetDownLinkBwIndex(i.inst, &index, &jitter), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6410);
  int16_t out[1920], type;
  EXPECT_EQ(MorvaIsac_Decode(i.inst, payload, 10, out, &type), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6610);
  EXPECT_EQ(MorvaIsac_EncoderInit(i.inst, 2), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6420);
  ASSERT_EQ(MorvaIsac_EncoderInit(i.inst, 1), 0);
  EXPECT_EQ(MorvaIsac_Control(i.inst, 9000, 30), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6030);
  EXPECT_EQ(MorvaIsac_Control(i.inst, 20000, 45), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6040);
  // ControlBwe belongs to the adaptive mode and this instance is in mode 1. Further down, Control
  // on a mode 0 instance gives the same 6020.
  EXPECT_EQ(MorvaIsac_ControlBwe(i.inst, 20000, 30, 0), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6020);
  EXPECT_EQ(MorvaIsac_SetEncSampRate(i.inst, 48), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6050);
  EXPECT_EQ(MorvaIsac_UpdateUplinkBw(i.inst, 24), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6240);
  ASSERT_EQ(MorvaIsac_DecoderInit(i.inst), 0);
  EXPECT_EQ(MorvaIsac_Decode(i.inst, payload, 0, out, &type), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6620);
  EXPECT_EQ(MorvaIsac_UpdateBwEstimate(i.inst, payload, 0, 0, 0, 0), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(i.inst), 6620);

  Instance a;
  ASSERT_EQ(MorvaIsac_EncoderInit(a.inst, 0), 0);
  EXPECT_EQ(MorvaIsac_Control(a.inst, 20000, 30), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(a.inst), 6020);
  Instance s;
  ASSERT_EQ(MorvaIsac_SetEncSampRate(s.inst, 32), 0);
  ASSERT_EQ(MorvaIsac_EncoderInit(s.inst, 1), 0);
  // 60 ms is a packet length the codec has, but not together with a rate that needs the upper
  // band; 50000 is allocated 16 kHz.
  EXPECT_EQ(MorvaIsac_Control(s.inst, 50000, 60), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(s.inst), 6040);
}

TEST(IsacCodec, UplinkBandwidthSkipsTheGaps) {
  Instance i;
  ASSERT_EQ(MorvaIsac_EncoderInit(i.inst, 0), 0);
  // Values inside both gaps, one above the top rate and one ordinary rate. The gaps end just below
  // 38000 and 50000, which the allocation test maps to 12 and 16 kHz.
  for (float v : {33000.0f, 37999.0f, 45001.0f, 49999.0f, 60000.0f, 20000.0f}) {
    // Written straight into the estimator, so that the reported value can be tested without a run
    // of received packets.
    i.inst->bwe.send_bandwidth_average = v;
    int32_t b = 0;
    MorvaIsac_GetUplinkBw(i.inst, &b);
    EXPECT_FALSE(b >= 32001 && b <= 37999) << v;
    EXPECT_FALSE(b >= 45001 && b <= 49999) << v;
    EXPECT_LE(b, 56000);
  }
}

TEST(IsacCodec, CrcCheckValue) {
  const uint8_t digits[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  uint32_t crc = 0;
  EXPECT_EQ(MorvaIsac_GetCrc(digits, 9, &crc), 0);
  // The well-known check value of the CRC-32 form used by bzip2 for the digits 1 to 9.
  EXPECT_EQ(crc, 0xFC891918u);
  EXPECT_EQ(MorvaIsac_GetCrc(nullptr, 9, &crc), -1);
  EXPECT_EQ(MorvaIsac_GetCrc(digits, 0, &crc), 0);
  // With no bytes the preset of all ones meets the final complement, which leaves 0.
  EXPECT_EQ(crc, 0u);
}

// One 30 ms wideband payload of the test signal at 20000 bit/s.
std::vector<uint8_t> OnePayload(IsacInstance* enc, int rate_khz) {
  // Rate, frame length and bandwidth are those the caller has set on the encoder; rate_khz only
  // has to match its sampling rate. One second of signal is made.
  const std::vector<int16_t> x = Speechlike(rate_khz * 1000, rate_khz * 1000);
  uint8_t payload[600];
  const int block = rate_khz * 10;
  for (size_t start = 0; start + block <= x.size(); start += block) {
    const int16_t bytes = MorvaIsac_Encode(enc, &x[start], payload);
    // Takes the first payload from the second half, when the encoder has left its start-up behind.
    // Returning at once also leaves this packet as the encoder's last one, which the redundant
    // copy and the reduced-rate copy are made from.
    if (bytes > 0 && start > x.size() / 2) return std::vector<uint8_t>(payload, payload + bytes);
  }
  return {};
}

TEST(IsacCodec, ChunkChainIsWalkedExactly) {
  Instance enc, dec;
  ASSERT_EQ(MorvaIsac_EncoderInit(enc.inst, 1), 0);
  ASSERT_EQ(MorvaIsac_Control(enc.inst, 20000, 30), 0);
  ASSERT_EQ(MorvaIsac_DecoderInit(dec.inst), 0);
  std::vector<uint8_t> p = OnePayload(enc.inst, 16);
  ASSERT_FALSE(p.empty());
  int16_t out[1920], type;
  EXPECT_EQ(MorvaIsac_Decode(dec.inst, p.data(), int16_t(p.size()), out, &type), 480);
  // A filler chunk: count byte c, then c - 1 arbitrary bytes.
  std::vector<uint8_t> filled = p;
  // The count includes its own byte: 5 covers itself and the four nines, so the chain ends exactly
  // at the end of the payload.
  filled.insert(filled.end(), {5, 9, 9, 9, 9});
  EXPECT_EQ(MorvaIsac_Decode(dec.inst, filled.data(), int16_t(filled.size()), out, &type), 480);
  std::vector<uint8_t> zero = p;
  // A count of 0 would never move the walk forward, so it has to be an error.
  zero.insert(zero.end(), {0, 1});
  EXPECT_EQ(MorvaIsac_Decode(dec.inst, zero.data(), int16_t(zero.size()), out, &type), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(dec.inst), 6730);
  std::vector<uint8_t> hops = p;
  // Eleven one-byte chunks are one too many, while the ten further down still decode. Together the
  // two cases pin the limit on the number of chunks.
  for (int i = 0; i < 11; ++i) hops.push_back(1);
  EXPECT_EQ(MorvaIsac_Decode(dec.inst, hops.data(), int16_t(hops.size()), out, &type), -1);
  EXPECT_EQ(MorvaIsac_GetErrorCode(dec.inst), 6730);
  std::vector<uint8_t> ten = p;
  for (int i = 0; i < 10; ++i) ten.push_back(1);
  EXPECT_EQ(MorvaIsac_Decode(dec.inst, ten.data(), int16_t(ten.size()), out, &type), 480);
  std::vector<uint8_t> past = p;
  // The count of 4 points past the end, as only two bytes are left.
  past.insert(past.end(), {4, 1});
  EXPECT_EQ(MorvaIsac_Decode(dec.inst, past.data(), int16_t(past.size()), out, &type), -1);

  // A wideband payload at a 32 kHz decoder: twice the samples, silent
  // upper band.
  Instance wide;
  ASSERT_EQ(MorvaIsac_SetDecSampRate(wide.inst, 32), 0);
  ASSERT_EQ(MorvaIsac_DecoderInit(wide.inst), 0);
  EXPECT_EQ(MorvaIsac_Decode(wide.inst, p.data(), int16_t(p.size()), out, &type), 960);
  EXPECT_EQ(wide.inst->upper_reset_count, 2);
}

TEST(IsacCodec, FlippedUpperBandByteSilencesOnlyTheUpperBand) {
  Instance enc, dec, ref;
  for (IsacInstance* i : {enc.inst, dec.inst, ref.inst}) {
    ASSERT_EQ(MorvaIsac_SetEncSampRate(i, 32), 0);
    ASSERT_EQ(MorvaIsac_SetDecSampRate(i, 32), 0);
  }
  ASSERT_EQ(MorvaIsac_EncoderInit(enc.inst, 1), 0);
  ASSERT_EQ(MorvaIsac_Control(enc.inst, 56000, 30), 0);
  ASSERT_EQ(MorvaIsac_DecoderInit(dec.inst), 0);
  ASSERT_EQ(MorvaIsac_DecoderInit(ref.inst), 0);
  std::vector<uint8_t> p = OnePayload(enc.inst, 32);
  ASSERT_FALSE(p.empty());
  int16_t out[1920], good[1920], type;
  ASSERT_EQ(MorvaIsac_Decode(ref.inst, p.data(), int16_t(p.size()), good, &type), 960);
  // The lower band ends where the chain's length byte says the upper part
  // starts; flip a byte in the upper-band payload.
  IsacInstance* probe = nullptr;
  // A third decoder is used to find the boundary, so that neither dec nor ref has its state moved
  // by it. It decodes the lower band only, and its result k is the number of bytes that band took
  // up.
  ASSERT_EQ(MorvaIsac_Create(&probe), 0);
  MorvaIsac_DecoderInit(probe);
  MorvaIsac_LoadBitstream(&probe->lower_decoder.stream, p.data(), p.size());
  float lower[960];
  int16_t frame;
  const int k = MorvaIsac_DecodeLb(lower, &probe->lower_decoder, &frame, 0);
  // Freed before the checks on k, since a failing ASSERT returns from the test.
  FreeMemory(probe);
  ASSERT_GT(k, 0);
  ASSERT_LT(size_t(k), p.size());
  // Byte k holds the length, so k + 3 lies past it in the coded data. The chain can still be
  // walked, but the CRC no longer matches.
  p[k + 3] ^= 0x40;
  ASSERT_EQ(MorvaIsac_Decode(dec.inst, p.data(), int16_t(p.size()), out, &type), 960);
  double diff = 0, energy = 0;
  for (int n = 0; n < 960; ++n) {
    diff += double(out[n] - good[n]) * (out[n] - good[n]);
    energy += double(good[n]) * good[n];
  }
  // Both decoders began from the same state and got the same lower band, so a difference can only
  // come from the upper one. It stays small against the energy because the test signal has its
  // harmonics below 4 kHz.
  EXPECT_GT(diff, 0.0);           // the upper band changed (silenced)
  EXPECT_LT(diff, 0.5 * energy);  // the lower band is intact
}

TEST(IsacCodec, RedundantAndReducedRateCopies) {
  Instance enc, dec;
  ASSERT_EQ(MorvaIsac_EncoderInit(enc.inst, 1), 0);
  ASSERT_EQ(MorvaIsac_Control(enc.inst, 32000, 30), 0);
  ASSERT_EQ(MorvaIsac_DecoderInit(dec.inst), 0);
  std::vector<uint8_t> p = OnePayload(enc.inst, 16);
  ASSERT_FALSE(p.empty());
  uint8_t red[600];
  const int16_t red_bytes = MorvaIsac_GetRedPayload(enc.inst, red);
  ASSERT_GT(red_bytes, 0);
  // The redundant copy codes the same 30 ms at a lower quality, so it must be smaller than the
  // packet it backs up. It goes through DecodeRedundant and still gives 480 samples.
  EXPECT_LT(red_bytes, int(p.size()));
  int16_t out[960], type;
  EXPECT_EQ(MorvaIsac_DecodeRedundant(dec.inst, red, red_bytes, out, &type), 480);
  enc.inst->bwe.send_bandwidth_average = 56000;
  uint8_t lower_rate[600];
  // 15000 is below the bottleneck of 32000, so the stored packet is scaled down and coded again in
  // fewer bytes. With the last argument 0 the result is a normal payload, which Decode accepts.
  const int16_t n = MorvaIsac_GetNewBitStream(enc.inst, 7, 0, 15000, lower_rate, 0);
  ASSERT_GT(n, 0);
  EXPECT_LT(n, int(p.size()));
  EXPECT_EQ(MorvaIsac_Decode(dec.inst, lower_rate, n, out, &type), 480);
  // Scale 1 (a rate equal to the bottleneck) re-codes the same packet.
  uint8_t same[600];
  const int16_t m = MorvaIsac_GetNewBitStream(enc.inst, 0, 0, 32000, same, 0);
  EXPECT_GT(m, 0);
}

TEST(IsacCodec, RandomPayloadsFailCleanly) {
  std::mt19937 rng(21);
  for (int rate : {16, 32}) {
    Instance dec;
    ASSERT_EQ(MorvaIsac_SetDecSampRate(dec.inst, rate), 0);
    ASSERT_EQ(MorvaIsac_DecoderInit(dec.inst), 0);
    int16_t out[1920], type;
    for (int length = 1; length <= 600; length += 3) {
      std::vector<uint8_t> p(length);
      for (auto& b : p) b = uint8_t(rng());
      const int16_t n = MorvaIsac_Decode(dec.inst, p.data(), int16_t(length), out, &type);
      // Random bytes may happen to decode, so success is allowed; a failure has to carry the
      // length-mismatch code.
      if (n < 0) {
        EXPECT_EQ(MorvaIsac_GetErrorCode(dec.inst), 6730);
      }
      // The result is not checked, as the point is that arbitrary headers do no harm. Arrival
      // times grow faster than send times, 500 against 480 per step of length, so the estimator
      // sees a growing delay.
      MorvaIsac_UpdateBwEstimate(dec.inst, p.data(), length, uint16_t(length), 480u * length,
                                 500u * length);
    }
    // Longer than the buffer: 600 bytes are read, the chain must still end.
    std::vector<uint8_t> big(700, 0xAB);
    EXPECT_EQ(MorvaIsac_Decode(dec.inst, big.data(), 700, out, &type), -1);
  }
}

// Switching the encoder rate after initialisation sets the caps but leaves
// the payload limits to SetMaxPayloadSize and SetMaxRate: 16 -> 32 gives the
// limits of a fresh 32 kHz instance, 32 -> 16 keeps the derived ones.
TEST(IsacCodec, RateSwitchLeavesThePayloadLimits) {
  // In the third row the cap of 230 at 32 kHz sets limits of 192 and 230. The switch to 16 kHz
  // then moves max_payload_size to 400 and max_rate_bytes to 200, yet 192 and 230 stay as they
  // were.
  const struct {
    int16_t mode;
    int first_rate, second_rate;
    int16_t payload_cap;  // SetMaxPayloadSize before the switch, 0 for none
    int16_t limit_30, limit_60, upper_limit;
  } cases[] = {
      {0, 16, 32, 0, 200, 400, 400},
      {1, 16, 32, 0, 200, 400, 400},
      {1, 32, 16, 230, 192, 400, 230},
      {0, 32, 16, 230, 192, 400, 230},
  };
  for (const auto& c : cases) {
    Instance i;
    ASSERT_EQ(MorvaIsac_SetEncSampRate(i.inst, c.first_rate), 0);
    ASSERT_EQ(MorvaIsac_EncoderInit(i.inst, c.mode), 0);
    if (c.payload_cap) {
      ASSERT_EQ(MorvaIsac_SetMaxPayloadSize(i.inst, c.payload_cap), 0);
    }
    ASSERT_EQ(MorvaIsac_SetEncSampRate(i.inst, c.second_rate), 0);
    const int16_t cap = c.second_rate == 32 ? 600 : 400;
    EXPECT_EQ(i.inst->max_payload_size, cap) << c.mode << " " << c.second_rate;
    EXPECT_EQ(i.inst->max_rate_bytes, c.second_rate == 32 ? 600 : 200);
    EXPECT_EQ(i.inst->lower_encoder.payload_limit_30, c.limit_30) << c.mode << " " << c.second_rate;
    EXPECT_EQ(i.inst->lower_encoder.payload_limit_60, c.limit_60) << c.mode << " " << c.second_rate;
    EXPECT_EQ(i.inst->upper_encoder.max_payload_size, c.upper_limit) << c.mode << " " << c.second_rate;
  }
}

TEST(IsacCodec, SamplingRateSwitches) {
  const std::vector<int16_t> x = Speechlike(32000, 32000);
  for (int mode : {0, 1}) {
    Instance enc;
    ASSERT_EQ(MorvaIsac_EncoderInit(enc.inst, int16_t(mode)), 0);
    if (mode == 1) {
      // 30000 can be used at both sampling rates: at 32 kHz it falls in the range where only the
      // lower band is coded.
      ASSERT_EQ(MorvaIsac_Control(enc.inst, 30000, 30), 0);
    }
    uint8_t payload[600];
    // The encoder is not initialised again between the rates. Going up and back down covers both
    // directions of the switch.
    for (int rate : {16, 32, 16}) {
      ASSERT_EQ(MorvaIsac_SetEncSampRate(enc.inst, rate), 0);
      int payloads = 0;
      const int block = rate * 10;
      // 9600 samples last 600 ms at 16 kHz and 300 ms at 32 kHz, enough for several packets of
      // either length. The signal was made for 32 kHz, but only the number of payloads counts
      // here.
      for (int start = 0; start + block <= 9600; start += block) {
        const int16_t bytes = MorvaIsac_Encode(enc.inst, &x[start], payload);
        ASSERT_GE(bytes, 0);
        payloads += bytes > 0;
      }
      EXPECT_GT(payloads, 0) << mode << " " << rate;
    }
  }
}

}  // namespace

namespace {

// The CRC against one that python3 computes bit by bit from its definition
// (polynomial 0x04C11DB7, not reflected, preset and final complement).
TEST(IsacCodec, CrcMatchesAnIndependentComputation) {
  std::mt19937 rng(99);
  std::string hex_lines;
  std::vector<uint32_t> ours;
  for (int n = 0; n < 20; ++n) {
    // At least one byte, because an empty buffer would leave no argument on the command line and
    // the results would no longer pair up.
    std::vector<uint8_t> bytes(1 + rng() % 300);
    for (auto& b : bytes) b = uint8_t(rng());
    uint32_t crc = 0;
    ASSERT_EQ(MorvaIsac_GetCrc(bytes.data(), int16_t(bytes.size()), &crc), 0);
    ours.push_back(crc);
    for (uint8_t b : bytes) {
      char buf[3];
      std::snprintf(buf, sizeof(buf), "%02x", b);
      hex_lines += buf;
    }
    hex_lines += " ";
  }
  const std::string script =
      "import sys\n"
      "for h in sys.argv[1:]:\n"
      "  r = 0xFFFFFFFF\n"
      "  for b in bytes.fromhex(h):\n"
      "    r ^= b << 24\n"
      "    for _ in range(8):\n"
      "      r = ((r << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if r & 0x80000000 else (r << 1) & 0xFFFFFFFF\n"
      "  print(r ^ 0xFFFFFFFF)\n";
  // The script contains no single quotes, so it can be passed inside them unchanged. Each buffer
  // becomes one hexadecimal argument and gives one line of output, in the order of `ours`.
  const std::string command = "/usr/bin/python3 -c '" + script + "' " + hex_lines;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  for (uint32_t crc : ours) {
    unsigned long theirs = 0;
    // popen succeeds once the shell starts, so a missing or failing interpreter shows up here as a
    // line that cannot be read.
    ASSERT_EQ(std::fscanf(pipe, "%lu", &theirs), 1);
    EXPECT_EQ(crc, uint32_t(theirs));
  }
  pclose(pipe);
}

}  // namespace

namespace {

// Filler bytes come from each instance's own generator: two encoders fed
// the same input give the same payloads, filler included.
TEST(IsacCodec, FillerIsPerInstanceAndRepeatable) {
  // A plain tone codes small: the start-up minimum of the rate model asks
  // for filler.
  std::vector<int16_t> x(16000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = int16_t(100 * std::sin(0.1 * double(i)));
  Instance a, b;
  ASSERT_EQ(MorvaIsac_EncoderInit(a.inst, 0), 0);
  ASSERT_EQ(MorvaIsac_EncoderInit(b.inst, 0), 0);
  uint8_t pa[600], pb[600];
  int with_filler = 0;
  // The calls alternate between the encoders. A generator shared by both would move on between
  // them and give different filler, so the comparison below would fail.
  for (size_t start = 0; start + 160 <= x.size(); start += 160) {
    const int16_t na = MorvaIsac_Encode(a.inst, &x[start], pa);
    const int16_t nb = MorvaIsac_Encode(b.inst, &x[start], pb);
    ASSERT_EQ(na, nb);
    // A negative count would put the end of the range before its start.
    EXPECT_TRUE(std::equal(pa, pa + std::max<int16_t>(na, 0), pb));
    // At 16 kHz there is no upper band, so bytes beyond the end of the lower band's stream are
    // filler. The final check makes sure that the comparison really covered some.
    if (na > a.inst->lower_encoder.stream.index) ++with_filler;
  }
  EXPECT_GT(with_filler, 0);
}

TEST(IsacCodec, WidebandPacketSilencesTheNextTwelveKilohertzBands) {
  Instance wide_enc, super_enc, dec;
  ASSERT_EQ(MorvaIsac_EncoderInit(wide_enc.inst, 1), 0);
  ASSERT_EQ(MorvaIsac_Control(wide_enc.inst, 20000, 30), 0);
  ASSERT_EQ(MorvaIsac_SetEncSampRate(super_enc.inst, 32), 0);
  ASSERT_EQ(MorvaIsac_EncoderInit(super_enc.inst, 1), 0);
  ASSERT_EQ(MorvaIsac_Control(super_enc.inst, 44000, 30), 0);
  ASSERT_EQ(MorvaIsac_SetDecSampRate(dec.inst, 32), 0);
  ASSERT_EQ(MorvaIsac_DecoderInit(dec.inst), 0);
  const std::vector<uint8_t> wide = OnePayload(wide_enc.inst, 16);
  const std::vector<uint8_t> twelve = OnePayload(super_enc.inst, 32);
  ASSERT_FALSE(wide.empty());
  ASSERT_FALSE(twelve.empty());
  int16_t out[1920], type;
  EXPECT_EQ(MorvaIsac_Decode(dec.inst, wide.data(), int16_t(wide.size()), out, &type), 960);
  // A packet without an upper band sets the count to 2, and each 12 kHz packet after it takes one
  // off until 0. Repeating one payload is enough, as only the counter and the sample count are
  // tested.
  EXPECT_EQ(dec.inst->upper_reset_count, 2);
  for (int expected : {1, 0, 0}) {
    EXPECT_EQ(MorvaIsac_Decode(dec.inst, twelve.data(), int16_t(twelve.size()), out, &type), 960);
    EXPECT_EQ(dec.inst->upper_reset_count, expected);
  }
}

TEST(IsacCodec, LoudNoiseKeepsPacketsWithinTheirCaps) {
  std::mt19937 rng(4);
  std::normal_distribution<double> noise(0, 9000);
  std::vector<int16_t> x(32000);
  // Loud white noise fills both bands and can hardly be predicted, which makes it about the most
  // costly input for the coder at its top rate.
  for (auto& v : x) v = int16_t(std::clamp(noise(rng), -32000.0, 32000.0));
  Instance enc, dec;
  ASSERT_EQ(MorvaIsac_SetEncSampRate(enc.inst, 32), 0);
  ASSERT_EQ(MorvaIsac_SetDecSampRate(dec.inst, 32), 0);
  ASSERT_EQ(MorvaIsac_EncoderInit(enc.inst, 1), 0);
  ASSERT_EQ(MorvaIsac_Control(enc.inst, 56000, 30), 0);
  ASSERT_EQ(MorvaIsac_DecoderInit(dec.inst), 0);
  const RunResult r = RunCodec(enc.inst, dec.inst, x, 320);
  ASSERT_FALSE(r.payloads.empty());
  // 600 bytes is also the size of the payload buffer in RunCodec, so a packet over the cap would
  // overrun it.
  for (int bytes : r.payloads) EXPECT_LE(bytes, 600);
}

}  // namespace
