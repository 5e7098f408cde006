// Measurements the audio tools share: the delay of a decoded channel
// against its input and the segmental SNR at that delay.
#ifndef DEMO_COMMON_AUDIO_MEASURES_H_
#define DEMO_COMMON_AUDIO_MEASURES_H_

#include <cstdint>
#include <vector>

namespace demo {

// The delay (0..|max_delay| samples) at which |y| best matches |x|, by
// normalised cross-correlation.
int FindDelay(const std::vector<double>& x, const std::vector<double>& y, int max_delay = 1000);
// Mean over |frame|-sample frames above -50 dBFS of 10 log10(sum x^2 /
// sum (x - y)^2), each clamped to -10..35 dB, with |y| late by |delay|.
double SegmentalSnr(const std::vector<double>& x, const std::vector<double>& y, int delay, int frame);
// Channel |ch| of interleaved |s|.
std::vector<double> Channel(const std::vector<int16_t>& s, int channels, int ch);

}  // namespace demo

#endif  // DEMO_COMMON_AUDIO_MEASURES_H_
