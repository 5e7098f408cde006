#include "morva/media_file/audiocoder.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace morva {
namespace {

// 10 ms of a 440 Hz tone at |rate|, starting at sample |start|.
AudioFrame AudioCoderToneFrame(int rate, int start) {
  AudioFrame frame;
  std::vector<int16_t> samples(rate / 100);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(
        8000 * std::sin(2 * M_PI * 440.0 * (start + static_cast<int>(i)) / rate));
  }
  frame.UpdateFrame(-1, 0, samples.data(), rate / 100, rate,
                    AudioFrame::kNormalSpeech, AudioFrame::kVadActive, 1);
  return frame;
}

CodecInst AudioCoderCodec(const char* name, int freq, int pacsize, int rate) {
  CodecInst codec;
  EXPECT_EQ(AudioCodingModule::CodecByName(name, codec, freq, 1), 0) << name;
  codec.pacsize = pacsize;
  codec.rate = rate;
  return codec;
}

TEST(AudioCoderTest, PcmuWithTwentyMsPacketsGivesAPayloadEverySecondFrame) {
  AudioCoder coder(1);
  ASSERT_EQ(coder.SetEncodeCodec(AudioCoderCodec("PCMU", 8000, 160, 64000)), 0);
  int8_t payload[3840];
  for (int i = 0; i < 6; ++i) {
    uint32_t length = sizeof(payload);
    ASSERT_EQ(coder.Encode(AudioCoderToneFrame(8000, 80 * i), payload, length), 0);
    EXPECT_EQ(length, i % 2 == 1 ? 160u : 0u) << "frame " << i;
  }
  // A payload that does not fit the caller's buffer is refused.
  uint32_t small = 10;
  ASSERT_EQ(coder.Encode(AudioCoderToneFrame(8000, 480), payload, small), 0);
  small = 10;
  EXPECT_EQ(coder.Encode(AudioCoderToneFrame(8000, 560), payload, small), -1);
  EXPECT_EQ(small, 0u);
}

TEST(AudioCoderTest, RefusedCodecsAndPayloads) {
  AudioCoder coder(1);
  CodecInst bogus;
  std::snprintf(bogus.plname, sizeof(bogus.plname), "NOPE");
  bogus.plfreq = 8000;
  bogus.pacsize = 80;
  EXPECT_EQ(coder.SetEncodeCodec(bogus), -1);
  EXPECT_EQ(coder.SetDecodeCodec(bogus), -1);
  int8_t payload[160] = {};
  uint32_t length = sizeof(payload);
  // No send codec: the module refuses the audio.
  EXPECT_EQ(coder.Encode(AudioCoderToneFrame(8000, 0), payload, length), -1);
}

// iLBC 30 ms: one payload per three 10 ms calls, the calls between only
// pull audio; the decoded tone follows the encoded one.
TEST(AudioCoderTest, IlbcThirtyMsDecodesOnePayloadPerThreeCalls) {
  const CodecInst ilbc = AudioCoderCodec("iLBC", 8000, 240, 13300);
  AudioCoder encoder(1);
  AudioCoder decoder(2);
  ASSERT_EQ(encoder.SetEncodeCodec(ilbc), 0);
  ASSERT_EQ(decoder.SetDecodeCodec(ilbc), 0);
  std::vector<int16_t> in;
  std::vector<int16_t> out;
  std::vector<int8_t> pending;
  for (int i = 0; i < 150; ++i) {
    const AudioFrame frame = AudioCoderToneFrame(8000, 80 * i);
    in.insert(in.end(), frame.data_, frame.data_ + 80);
    int8_t payload[3840];
    uint32_t length = sizeof(payload);
    ASSERT_EQ(encoder.Encode(frame, payload, length), 0);
    EXPECT_EQ(length, i % 3 == 2 ? 50u : 0u) << "frame " << i;
    AudioFrame decoded;
    ASSERT_EQ(decoder.Decode(decoded, 8000, payload,
                             static_cast<int32_t>(length)), 0);
    ASSERT_EQ(decoded.samples_per_channel_, 80);
    out.insert(out.end(), decoded.data_, decoded.data_ + 80);
  }
  // Best normalised correlation over the decoder's delay.
  double best = 0;
  const size_t n = 4000;
  for (size_t lag = 0; lag < 1200; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t k = 4000; k < 4000 + n; ++k) {
      xy += double(in[k - lag]) * out[k];
      xx += double(in[k - lag]) * in[k - lag];
      yy += double(out[k]) * out[k];
    }
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  EXPECT_GT(best, 0.7);
}

}  // namespace
}  // namespace morva
