// Small builders for the engine's tests, tools and benchmarks: 10 ms frames
// of a tone, RTP packets by hand, and the correlation of two signals.
#ifndef MORVA_VOICE_ENGINE_TESTING_TEST_SIGNALS_H_
#define MORVA_VOICE_ENGINE_TESTING_TEST_SIGNALS_H_

#include <cstdint>
#include <vector>

#include "morva/audio_processing/audio_frame.h"

namespace morva {
namespace voe_test {

// 10 ms of |value| at |rate|, mono unless said.
AudioFrame ConstantFrame(int rate, int16_t value, int channels = 1);
// 10 ms of a sine of |hz| and |amplitude| at |rate|, starting at sample
// |first| of the tone.
AudioFrame ToneFrame(int rate, double hz, double amplitude, int64_t first);

// An RTP packet: version 2, no extension, |payload_bytes| bytes of |fill|.
std::vector<uint8_t> RtpPacket(uint8_t payload_type, uint16_t sequence_number, uint32_t timestamp,
                               uint32_t ssrc, int payload_bytes, uint8_t fill = 0x55,
                               bool marker = false);

// The largest normalised cross-correlation of |b| against |a| over lags
// 0..|max_lag| (b delayed), and that lag.
double BestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int max_lag,
                       int* lag = nullptr);

}  // namespace voe_test
}  // namespace morva

#endif  // MORVA_VOICE_ENGINE_TESTING_TEST_SIGNALS_H_
