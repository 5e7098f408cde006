// Test signals shared by the band coders' tests.
#ifndef MORVA_AUDIO_CODECS_ISAC_ISAC_TEST_SIGNALS_H_
#define MORVA_AUDIO_CODECS_ISAC_ISAC_TEST_SIGNALS_H_

#include <cmath>
#include <vector>

// Ten harmonics of f0 at 16 kHz under a slow 2 Hz envelope.
inline std::vector<float> IsacTestTone(int samples, double f0, double amplitude) {
  std::vector<float> x(samples);
  for (int i = 0; i < samples; ++i) {
    double v = 0;
    for (int h = 1; h <= 10; ++h) v += std::sin(2 * M_PI * f0 * h * i / 16000.0) / h;
    x[i] = float(amplitude * v * (0.6 + 0.4 * std::sin(2 * M_PI * 2 * i / 16000.0)));
  }
  return x;
}

#endif  // MORVA_AUDIO_CODECS_ISAC_ISAC_TEST_SIGNALS_H_
