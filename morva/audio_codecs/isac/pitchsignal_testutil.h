#ifndef MORVA_AUDIO_CODECS_ISAC_PITCHSIGNAL_TESTUTIL_H_
#define MORVA_AUDIO_CODECS_ISAC_PITCHSIGNAL_TESTUTIL_H_

#include <cmath>
#include <cstddef>
#include <vector>

// A band-limited sawtooth of the given period (in half-rate samples), |frames|
// frames of 240 samples, started |phase| samples into its period.
inline std::vector<double> Saw(double period, int frames, double phase = 0) {
  std::vector<double> x(240 * frames);
  for (size_t n = 0; n < x.size(); ++n) {
    double v = 0;
    for (int h = 1; h * 8000.0 / period < 3800; ++h)
      v += std::sin(2 * M_PI * h * (n + phase) / period) / h;
    x[n] = 3000 * v;
  }
  return x;
}

#endif  // MORVA_AUDIO_CODECS_ISAC_PITCHSIGNAL_TESTUTIL_H_
