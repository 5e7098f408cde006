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

// iLBC 30 ms gives one payload per three 10 ms calls, G.722 20 ms one per
// two (its time stamps on an 8 kHz clock); the calls between only pull
// audio. The decoded tone follows the encoded one.
TEST(AudioCoderTest, PayloadsSpanningSeveralCallsDecodeInStep) {
  struct {
    const char* name;
    int freq;
    int pacsize;
    int rate;
    int calls;
    uint32_t bytes;
  } cases[] = {{"iLBC", 8000, 240, 13300, 3, 50}, {"G722", 16000, 320, 64000, 2, 160}};
  for (const auto& c : cases) {
    const CodecInst codec = AudioCoderCodec(c.name, c.freq, c.pacsize, c.rate);
    AudioCoder encoder(1);
    AudioCoder decoder(2);
    ASSERT_EQ(encoder.SetEncodeCodec(codec), 0);
    ASSERT_EQ(decoder.SetDecodeCodec(codec), 0);
    const int per10 = c.freq / 100;
    std::vector<int16_t> in;
    std::vector<int16_t> out;
    for (int i = 0; i < 150; ++i) {
      const AudioFrame frame = AudioCoderToneFrame(c.freq, per10 * i);
      in.insert(in.end(), frame.data_, frame.data_ + per10);
      int8_t payload[3840];
      uint32_t length = sizeof(payload);
      ASSERT_EQ(encoder.Encode(frame, payload, length), 0);
      EXPECT_EQ(length, i % c.calls == c.calls - 1 ? c.bytes : 0u)
          << c.name << " frame " << i;
      AudioFrame decoded;
      ASSERT_EQ(decoder.Decode(decoded, c.freq, payload,
                               static_cast<int32_t>(length)), 0);
      ASSERT_EQ(decoded.samples_per_channel_, per10);
      out.insert(out.end(), decoded.data_, decoded.data_ + per10);
    }
    // Best normalised correlation over the decoder's delay, past its start.
    double best = 0;
    const size_t start = 50 * per10;
    const size_t n = 40 * per10;
    for (size_t lag = 0; lag < 15 * static_cast<size_t>(per10); ++lag) {
      double xy = 0, xx = 0, yy = 0;
      for (size_t k = start; k < start + n; ++k) {
        xy += double(in[k - lag]) * out[k];
        xx += double(in[k - lag]) * in[k - lag];
        yy += double(out[k]) * out[k];
      }
      if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    EXPECT_GT(best, 0.9) << c.name;
  }
}

}  // namespace
}  // namespace morva
