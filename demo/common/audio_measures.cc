/*
 * Compares a signal with a delayed copy of itself. Channel extracts one channel as doubles,
 * FindDelay finds the lag with the best match, and SegmentalSnr takes that lag to line the two up
 * before measuring the error.
 */
#include "demo/common/audio_measures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace demo {

int FindDelay(const std::vector<double>& x, const std::vector<double>& y, int max_delay) {
  const int kMaxDelay = max_delay;
  int best = 0;
  double best_score = -2;
  // Four lags at a time: each x[n] and y[n + d + 3] is loaded once for the
  // four sums, and every sum still adds its terms in the order of n.
  for (int d = 0; d <= kMaxDelay; d += 4) {
    // The last block may be smaller: a max_delay of 1000 gives 1001 lags, so the block at 1000 has
    // one lane.
    const int lanes = std::min(4, kMaxDelay + 1 - d);
    double xy[4] = {}, yy[4] = {};
    size_t count[4] = {};
    for (int k = 0; k < lanes; ++k) {
      const size_t lag = static_cast<size_t>(d + k);
      // Number of overlapping samples: with 100 samples in each signal, lag 30 leaves 70. The test
      // avoids an unsigned wrap when the lag lies beyond y.
      count[k] = lag < y.size() ? std::min(x.size(), y.size() - lag) : 0;
    }
    size_t done = 0;
    // The overlap never grows with the lag, so count[3] is the smallest and all four lanes can
    // share that many terms without reading past y.
    if (lanes == 4 && count[3] > 0) {
      const double* a = x.data();
      const double* b = y.data() + d;
      double xy0 = 0, xy1 = 0, xy2 = 0, xy3 = 0, yy0 = 0, yy1 = 0, yy2 = 0, yy3 = 0;
      double b0 = b[0], b1 = b[1], b2 = b[2];
      for (size_t n = 0; n < count[3]; ++n) {
        const double b3 = b[n + 3];
        const double an = a[n];
        xy0 += an * b0;
        yy0 += b0 * b0;
        xy1 += an * b1;
        yy1 += b1 * b1;
        xy2 += an * b2;
        yy2 += b2 * b2;
        xy3 += an * b3;
        yy3 += b3 * b3;
        b0 = b1;
        b1 = b2;
        b2 = b3;
      }
      xy[0] = xy0, xy[1] = xy1, xy[2] = xy2, xy[3] = xy3;
      yy[0] = yy0, yy[1] = yy1, yy[2] = yy2, yy[3] = yy3;
      done = count[3];
    }
    for (int k = 0; k < lanes; ++k) {
      const size_t lag = static_cast<size_t>(d + k);
      // Adds the terms the shared loop left over, or all of them if it did not run.
      for (size_t n = done; n < count[k]; ++n) {
        xy[k] += x[n] * y[n + lag];
        yy[k] += y[n + lag] * y[n + lag];
      }
      const double score = yy[k] > 0 ? xy[k] / std::sqrt(yy[k]) : 0;
      // The strict comparison keeps the smaller delay on a tie.
      if (score > best_score) {
        best_score = score;
        best = d + k;
      }
    }
  }
  return best;
}

// Mean over 20 ms frames above -50 dBFS of 10 log10(sum x^2 / sum (x - y)^2),
// each clamped to -10..35 dB.
double SegmentalSnr(const std::vector<double>& x, const std::vector<double>& y, int delay,
                    int frame) {
  // Energy of a frame at the threshold on the 16-bit scale: about 103.6 squared, or 10737 per
  // sample, times the frame length.
  const double floor = frame * std::pow(32768.0 * std::pow(10.0, -50.0 / 20), 2);
  double sum = 0;
  int frames = 0;
  for (size_t start = 0; start + frame <= x.size() && start + frame + delay <= y.size();
       start += frame) {
    double signal = 0, noise = 0;
    for (int k = 0; k < frame; ++k) {
      const double a = x[start + k];
      const double e = a - y[start + k + delay];
      signal += a * a;
      noise += e * e;
    }
    if (signal <= floor) continue;
    // An exact match has no noise to divide by and gets the upper limit.
    double snr = noise > 0 ? 10 * std::log10(signal / noise) : 35;
    snr = std::min(35.0, std::max(-10.0, snr));
    sum += snr;
    ++frames;
  }
  return frames ? sum / frames : 0;
}

// For channel 1 of 2 this picks s[1], s[3], s[5]; an incomplete last group is dropped. The channel
// count must not be zero.
std::vector<double> Channel(const std::vector<int16_t>& s, int channels, int ch) {
  std::vector<double> out(s.size() / channels);
  for (size_t i = 0; i < out.size(); ++i) out[i] = s[i * channels + ch];
  return out;
}

}  // namespace demo
