/*
 * Builds audio frames and RTP packets from plain numbers and measures how alike two signals are. A
 * test can feed in a tone, collect the output and let BestCorrelation find the delay between them.
 */
#include "morva/voice_engine/testing/test_signals.h"

#include <cmath>

namespace morva {
namespace voe_test {

AudioFrame ConstantFrame(int rate, int16_t value, int channels) {
  AudioFrame frame;
  const int n = rate / 100;
  // |n| counts samples per channel: 48000 Hz stereo gives n = 480 and 960 values.
  std::vector<int16_t> samples(static_cast<size_t>(n) * channels, value);
  frame.UpdateFrame(-1, 0, samples.data(), n, rate, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadUnknown, channels);
  return frame;
}

AudioFrame ToneFrame(int rate, double hz, double amplitude, int64_t first) {
  AudioFrame frame;
  const int n = rate / 100;
  std::vector<int16_t> samples(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // The phase comes from the absolute index, so frames join smoothly when |first| grows by rate
    // / 100 each time. Nothing clamps the result: |amplitude| must fit int16_t.
    samples[i] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(first + i) / rate)));
  }
  frame.UpdateFrame(-1, 0, samples.data(), n, rate, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadUnknown, 1);
  return frame;
}

std::vector<uint8_t> RtpPacket(uint8_t payload_type, uint16_t sequence_number, uint32_t timestamp,
                               uint32_t ssrc, int payload_bytes, uint8_t fill, bool marker) {
  std::vector<uint8_t> packet(12 + static_cast<size_t>(payload_bytes), fill);
  packet[0] = 0x80;
  // The marker is the top bit: type 96 with the marker gives 0xE0.
  packet[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payload_type & 0x7F));
  packet[2] = static_cast<uint8_t>(sequence_number >> 8);
  packet[3] = static_cast<uint8_t>(sequence_number);
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  }
  return packet;
}

double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int max_lag,
                       int* lag) {
  // Below any real correlation, so -2 means no lag had energy in both signals.
  double best = -2.0;
  int best_lag = 0;
  for (int l = 0; l <= max_lag; ++l) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i + static_cast<size_t>(l) < b.size() && i < a.size(); ++i) {
      const double x = a[i];
      const double y = b[i + static_cast<size_t>(l)];
      ab += x * y;
      aa += x * x;
      bb += y * y;
    }
    if (aa > 0 && bb > 0) {
      const double c = ab / std::sqrt(aa * bb);
      // Strictly greater, so the smallest lag wins a tie.
      if (c > best) {
        best = c;
        best_lag = l;
      }
    }
  }
  if (lag != nullptr) *lag = best_lag;
  return best;
}

}  // namespace voe_test
}  // namespace morva
