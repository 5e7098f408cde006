/*
 * Drives the codec wrapper with generated sine tones and checks its limits, its channel handling
 * and the quality of what comes back. The round-trip tests encode 20 frames, collect the decoded
 * samples, and compare them with the input by signal-to-noise ratio, searching over the codec's
 * delay. Other tests look into the instance directly to see that refused settings leave it as it
 * was. The fixture owns one encoder and one decoder, which each test creates as it needs them.
 */
#include "morva/audio_codecs/celt/celtinterface.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Returns |frames| frames of interleaved samples, with hz[ch] the frequency of channel |ch|, so
// |hz| needs one entry per channel.
std::vector<int16_t> Tone(int frames, int channels, const double* hz) {
  std::vector<int16_t> x(frames * kCeltFrameSize * channels);
  for (size_t i = 0; i < x.size(); ++i) {
    const int ch = static_cast<int>(i % channels);
    // Integer division gives the samples of one interleaved pair the same time: in stereo, i = 6
    // and i = 7 are both sample 3.
    const double t = double(i / channels) / kCeltSamplingFrequency;
    x[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz[ch] * t));
  }
  return x;
}

// SNR of |y| against channel |ch| of |x|, at the best delay up to one frame.
double ChannelSnrDb(const std::vector<int16_t>& x, int channels, int ch,
                    const std::vector<int16_t>& y) {
  double best = -100;
  for (int delay = 0; delay <= kCeltFrameSize; ++delay) {
    double s = 0, n = 0;
    // Frame 0 is left out because the decoder is still starting up there. For 20 frames and a
    // delay of 640, k runs from 640 to 12159, which leaves 11520 samples to compare.
    for (size_t k = kCeltFrameSize; k + delay < y.size(); ++k) {
      const double v = x[k * channels + ch];
      s += v * v;
      n += (v - y[k + delay]) * (v - y[k + delay]);
    }
    // The floor of 1 on the noise avoids a division by zero when the output matches exactly.
    best = std::max(best, 10 * std::log10(s / std::max(n, 1.0)));
  }
  return best;
}

class CeltTest : public testing::Test {
 protected:
  // Runs after a failed ASSERT too. Tests that create just one instance leave the other pointer
  // null, which both free functions accept.
  void TearDown() override {
    MorvaCelt_FreeEncoder(enc_);
    MorvaCelt_FreeDecoder(dec_);
  }
  CeltEncoderState* enc_ = nullptr;
  CeltDecoderState* dec_ = nullptr;
};

TEST_F(CeltTest, BytesPerFrameFollowTheRate) {
  ASSERT_EQ(MorvaCelt_CreateEncoder(&enc_, 1), 0);
  EXPECT_EQ(enc_->bytes_per_frame, 160);
  const double hz[] = {440};
  const std::vector<int16_t> x = Tone(1, 1, hz);
  uint8_t payload[kCeltMaxBytesPerFrame];
  struct Case {
    int32_t rate;
    // Each count is 640 * rate / 256000, for example 640 * 3200 / 256000 = 8. The rate 510000
    // lands exactly on the upper limit of 1275.
    int bytes;
  } cases[] = {{64000, 160}, {32000, 80}, {3200, 8}, {510000, 1275}};
  for (const Case& c : cases) {
    ASSERT_EQ(MorvaCelt_EncoderInit(enc_, c.rate, 1), kCeltOk) << c.rate;
    EXPECT_EQ(MorvaCelt_Encode(enc_, x.data(), payload), c.bytes) << c.rate;
  }
}

// Rates that give fewer than 2 or more than 1275 bytes per frame, and channel
// counts other than 1 and 2, are refused and change nothing.
TEST_F(CeltTest, BadRatesAndChannelsAreRefused) {
  ASSERT_EQ(MorvaCelt_CreateEncoder(&enc_, 1), 0);
  ASSERT_EQ(MorvaCelt_EncoderInit(enc_, 32000, 1), kCeltOk);
  // These come to 0, -160, 1, 1276 and 5000000 bytes. The last guards the 64-bit product: wrapped
  // to 32 bits it would give 389 bytes and be accepted.
  for (int32_t rate : {0, -64000, 799, 510400, 2000000000}) {
    EXPECT_EQ(MorvaCelt_EncoderInit(enc_, rate, 1), kCeltBadArg) << rate;
  }
  EXPECT_EQ(MorvaCelt_EncoderInit(enc_, 64000, 3), kCeltBadArg);
  // Still the 80 bytes of the 32000 bit/s set above; the refused call with 3 channels asked for a
  // rate that would have made it 160.
  EXPECT_EQ(enc_->bytes_per_frame, 80);
  const double hz[] = {440};
  uint8_t payload[kCeltMaxBytesPerFrame];
  EXPECT_EQ(MorvaCelt_Encode(enc_, Tone(1, 1, hz).data(), payload), 80);

  CeltEncoderState* none = nullptr;
  EXPECT_EQ(MorvaCelt_CreateEncoder(&none, 0), -1);
  EXPECT_EQ(none, nullptr);
  CeltDecoderState* no_decoder = nullptr;
  EXPECT_EQ(MorvaCelt_CreateDecoder(&no_decoder, 3), -1);
  EXPECT_EQ(no_decoder, nullptr);
}

// An encoder made for one channel and initialised for two gets an encoder
// sized for two (the address sanitiser sees any overrun), and back.
TEST_F(CeltTest, ChannelCountChangesMakeANewEncoder) {
  ASSERT_EQ(MorvaCelt_CreateEncoder(&enc_, 1), 0);
  const double hz[] = {440, 1000};
  const std::vector<int16_t> stereo = Tone(4, 2, hz);
  uint8_t payload[kCeltMaxBytesPerFrame];
  // The count differs from the one at creation, so this takes the path that replaces the encoder
  // rather than the one that resets it in place.
  ASSERT_EQ(MorvaCelt_EncoderInit(enc_, 64000, 2), kCeltOk);
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(MorvaCelt_Encode(enc_, stereo.data() + f * 2 * kCeltFrameSize, payload), 160);
  }
  ASSERT_EQ(MorvaCelt_EncoderInit(enc_, 64000, 1), kCeltOk);
  // The mono encoder reads the first 640 values of the interleaved buffer as one channel; the byte
  // count is what matters here, not the sound.
  EXPECT_EQ(MorvaCelt_Encode(enc_, stereo.data(), payload), 160);
}

TEST_F(CeltTest, MonoRoundTrip) {
  ASSERT_EQ(MorvaCelt_CreateEncoder(&enc_, 1), 0);
  ASSERT_EQ(MorvaCelt_CreateDecoder(&dec_, 1), 0);
  ASSERT_EQ(MorvaCelt_EncoderInit(enc_, 64000, 1), kCeltOk);
  ASSERT_EQ(MorvaCelt_DecoderInit(dec_), kCeltOk);
  const double hz[] = {600};
  const std::vector<int16_t> x = Tone(20, 1, hz);
  std::vector<int16_t> y;
  uint8_t payload[kCeltMaxBytesPerFrame];
  int16_t out[kCeltFrameSize];
  for (int f = 0; f < 20; ++f) {
    const int16_t n = MorvaCelt_Encode(enc_, x.data() + f * kCeltFrameSize, payload);
    int16_t type = 0;
    // A failed encode needs no check of its own: its -1 arrives here as the length and makes the
    // decode fail.
    ASSERT_EQ(MorvaCelt_Decode(dec_, payload, n, out, &type), kCeltFrameSize);
    EXPECT_EQ(type, 1);
    y.insert(y.end(), out, out + kCeltFrameSize);
  }
  // 15 dB means the error has less than about 1/32 of the tone's energy.
  EXPECT_GT(ChannelSnrDb(x, 1, 0, y), 15);

  int16_t type = 0;
  // The payload is a valid 160-byte frame, so the refusal can come only from the instance being
  // mono.
  EXPECT_EQ(MorvaCelt_DecodeSlave(dec_, payload, 160, out, &type), -1);
  EXPECT_EQ(MorvaCelt_DecoderInitSlave(dec_), kCeltBadArg);
  // The length is one more than the buffer holds, which works because it is refused before the
  // payload is read.
  EXPECT_EQ(MorvaCelt_Decode(dec_, payload, kCeltMaxBytesPerFrame + 1, out, &type), -1);
  EXPECT_EQ(MorvaCelt_Decode(dec_, payload, -1, out, &type), -1);
}

TEST_F(CeltTest, StereoMasterIsLeftAndSlaveIsRight) {
  ASSERT_EQ(MorvaCelt_CreateEncoder(&enc_, 2), 0);
  ASSERT_EQ(MorvaCelt_CreateDecoder(&dec_, 2), 0);
  ASSERT_EQ(MorvaCelt_EncoderInit(enc_, 64000, 2), kCeltOk);
  ASSERT_EQ(MorvaCelt_DecoderInit(dec_), kCeltOk);
  ASSERT_EQ(MorvaCelt_DecoderInitSlave(dec_), kCeltOk);
  // Different tones per channel let the checks below tell left from right.
  const double hz[] = {500, 1300};
  const std::vector<int16_t> x = Tone(20, 2, hz);
  std::vector<int16_t> left, right;
  uint8_t payload[kCeltMaxBytesPerFrame];
  int16_t out[kCeltFrameSize];
  int16_t type = 0;
  for (int f = 0; f < 20; ++f) {
    const int16_t n = MorvaCelt_Encode(enc_, x.data() + f * 2 * kCeltFrameSize, payload);
    ASSERT_EQ(n, 160);
    ASSERT_EQ(MorvaCelt_Decode(dec_, payload, n, out, &type), kCeltFrameSize);
    left.insert(left.end(), out, out + kCeltFrameSize);
    // Both decoders get the same payload, and |out| is reused, so the left samples are copied out
    // before this call.
    ASSERT_EQ(MorvaCelt_DecodeSlave(dec_, payload, n, out, &type), kCeltFrameSize);
    right.insert(right.end(), out, out + kCeltFrameSize);
  }
  EXPECT_GT(ChannelSnrDb(x, 2, 0, left), 10);
  EXPECT_GT(ChannelSnrDb(x, 2, 1, right), 10);
  // Against the wrong tone the error is the sum of two unrelated tones of equal energy, so the
  // ratio is near 10 * log10(1/2), about -3 dB.
  EXPECT_LT(ChannelSnrDb(x, 2, 1, left), 1);  // the channels are not swapped
}

}  // namespace
