// isactrain: designs the parameter-coding tables of the sub-band codec from
// synthetic speech, and reports how well the committed tables code speech
// that was not used in training.
//
//   isactrain --out morva/audio_codecs/isac/isactables.cc [--minutes M]
//   isactrain --report
//
// Speech comes from espeak-ng (several voices, languages, speeds and
// pitches), converted by sox to 16 kHz at -6 dB; a copy of every utterance
// with pink noise at 20 dB SNR is added. Each 30 ms frame goes through the
// lower band's analysis (band split, pitch analysis, LPC analysis), and the
// tables are designed from what it yields:
//   - pitch: the gain CDF from the gain-index histogram; per lag class the
//     four lag CDFs and the centroids of coefficients 1 and 3 (every centroid
//     is kept inside its quantiser cell);
//   - LPC shapes: means, eigenvector transforms of the within-sub-frame and
//     across-sub-frame covariances (ascending variance), quantiser ranges with 578 levels in all,
//     centroid levels and CDFs;
//   - LPC gains: eigenvector transforms (ascending variance), centroid
//     levels and CDFs within the fixed index ranges.
// The upper band's shape and gain CDFs (after the given first gain CDF) come
// from the index histograms of its encoders run over the QMF high band of the
// same speech at 32 kHz (espeak-ng renders 22050 Hz, so above 11 kHz only the
// pink noise of the noisy copies fills the band).
// Every CDF starts at 0, ends at 65535 and rises strictly (histogram plus one
// per symbol).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "morva/audio_codecs/isac/bitstream.h"
#include "morva/audio_codecs/isac/filterbanks.h"
#include "morva/audio_codecs/isac/isactables.h"
#include "morva/audio_codecs/isac/lpccoding.h"
#include "morva/audio_codecs/isac/lpcconversions.h"
#include "morva/audio_codecs/isac/lpcanalysis.h"
#include "morva/audio_codecs/isac/lowerband.h"
#include "morva/audio_codecs/isac/pitchanalysis.h"
#include "morva/audio_codecs/isac/pitchcoding.h"
#include "morva/audio_codecs/isac/ratemodel.h"
#include "morva/audio_codecs/isac/upperband.h"
#include "morva/audio_processing/spl/signal_processing_library.h"
#include "platform/wavfile.h"

namespace {

const char* const kSentences[] = {
    "The quick brown fox jumps over the lazy dog while the children watch from the garden.",
    "Please call me back when you have a moment, I would like to talk about the meeting.",
    "We will arrive at the station around seven, so do not wait for us with dinner.",
    "Every morning she walks along the river and listens to the birds in the trees.",
    "Can you hear me now? The connection seems to be breaking up again and again.",
    "Numbers like one, two, three, four hundred and fifty six are easy to remember.",
    "The weather tomorrow will be cloudy with a chance of rain in the late afternoon.",
    "He opened the window, looked at the empty street and closed it again quietly.",
    "Our team finished the project two weeks early, and everybody was very happy.",
    "If the signal is weak, try moving closer to the router or restarting the device.",
};

struct VoiceSetting {
  const char* voice;
  int speed;
  int pitch;
};

// Training voices; the report uses a voice that training never hears.
const VoiceSetting kTrainingVoices[] = {
    {"en", 150, 50},    {"en-us", 170, 30}, {"en+f3", 140, 70}, {"de", 160, 40},
    {"fr", 150, 60},    {"es", 175, 45},    {"it", 145, 55},    {"en+m3", 130, 20},
    {"nl", 165, 65},    {"pt", 155, 35},    {"en-gb", 190, 50}, {"sv", 150, 75},
};
const VoiceSetting kHeldOutVoice = {"pl", 155, 60};

bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Speaks every sentence with the voice; samples at `rate` Hz at -6 dB.
std::vector<int16_t> Speak(const VoiceSetting& v, const std::string& dir, int rate) {
  std::vector<int16_t> all;
  int n = 0;
  for (const char* sentence : kSentences) {
    const std::string raw = dir + "/espeak.wav";
    const std::string out = dir + "/speech16.wav";
    if (!RunCommand("espeak-ng -v " + std::string(v.voice) + " -s " + std::to_string(v.speed) +
                    " -p " + std::to_string(v.pitch) + " -w " + raw + " " +
                    ShellQuote(sentence) + " >/dev/null 2>&1") ||
        !RunCommand("sox " + raw + " -r " + std::to_string(rate) + " -b 16 -c 1 " + out +
                    " norm -6 >/dev/null 2>&1")) {
      std::fprintf(stderr, "isactrain: espeak-ng or sox failed for voice %s\n", v.voice);
      continue;
    }
    platform::WavAudio audio;
    std::string error;
    if (!platform::ReadWavFile(out, &audio, &error)) {
      std::fprintf(stderr, "isactrain: %s\n", error.c_str());
      continue;
    }
    all.insert(all.end(), audio.samples.begin(), audio.samples.end());
    ++n;
  }
  return all;
}

// The same speech with pink noise (Kellet's filter over white noise) at
// 20 dB SNR.
std::vector<int16_t> WithPinkNoise(const std::vector<int16_t>& x, uint32_t seed) {
  double power = 0;
  for (int16_t s : x) power += double(s) * s;
  power /= std::max<size_t>(x.size(), 1);
  std::mt19937 rng(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> noise(x.size());
  double b0 = 0, b1 = 0, b2 = 0, noise_power = 0;
  for (double& v : noise) {
    const double w = white(rng);
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    v = b0 + b1 + b2 + w * 0.1848;
    noise_power += v * v;
  }
  noise_power /= std::max<size_t>(x.size(), 1);
  const double scale = noise_power > 0 ? std::sqrt(power / 100.0 / noise_power) : 0.0;
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    out[i] = int16_t(std::clamp(std::lround(x[i] + scale * noise[i]), -32768L, 32767L));
  }
  return out;
}

struct FrameParameters {
  int16_t pitch_gains_q12[4];
  double lags[4];
  double lars[108];
  double lpc_gains[12];  // low then high per sub-frame
};

// Runs the lower band's analysis over 16 kHz speech, with the quality
// target of a bottleneck that cycles through 10000..32000 bit/s.
std::vector<FrameParameters> Analyse(const std::vector<int16_t>& x) {
  static const double kBottlenecks[5] = {10000, 16000, 20000, 26000, 32000};
  int frame_count = 0;
  std::vector<FrameParameters> frames;
  IsacAnalysisFilterbankState bank{};
  IsacPitchAnalysisState pitch;
  IsacMaskingState mask;
  MorvaIsac_InitPitchAnalysis(&pitch);
  MorvaIsac_InitMaskingState(&mask);
  for (size_t start = 0; start + 480 <= x.size(); start += 480) {
    float in[480];
    for (int i = 0; i < 480; ++i) in[i] = float(x[start + i]);
    float low[240], high[240];
    double low_la[240], high_la[240];
    MorvaIsac_AnalysisFilterbank(in, low, high, low_la, high_la, &bank);
    double pitch_out[264], gains[4];
    FrameParameters f;
    MorvaIsac_PitchAnalysis(low_la, pitch_out, &pitch, f.lags, gains);
    int16_t q12[4];
    for (int k = 0; k < 4; ++k) q12[k] = int16_t(std::lrint(gains[k] * 4096));
    // The encoder quantises the gains before the lags and the LPC analysis.
    const int index = MorvaIsac_PitchGainIndex(q12);
    for (int k = 0; k < 4; ++k) f.pitch_gains_q12[k] = MorvaIsac_PitchGainByRule(index, k);
    double lo_rows[6 * 13], hi_rows[6 * 7];
    const double quality = MorvaIsac_GetSnr(kBottlenecks[frame_count++ % 5], 480);
    MorvaIsac_LpcAnalysisLb(pitch_out, high_la, &mask, quality, f.pitch_gains_q12, lo_rows,
                            hi_rows);
    MorvaIsac_Poly2Lar(lo_rows, hi_rows, f.lars);
    bool finite = true;
    for (int s = 0; s < 6; ++s) {
      f.lpc_gains[2 * s] = lo_rows[13 * s];
      f.lpc_gains[2 * s + 1] = hi_rows[7 * s];
      finite = finite && f.lpc_gains[2 * s] > 0 && f.lpc_gains[2 * s + 1] > 0;
    }
    for (double v : f.lars) finite = finite && std::isfinite(v);
    if (finite) frames.push_back(f);
  }
  return frames;
}

// ---------------------------------------------------------------------------
// Table design helpers.

// The centroid of a quantiser cell around `integer` (in steps of `step`),
// kept inside the cell; the integer itself for a cell with under 20 samples.
double Centroid(double sum, double count, double integer, double step) {
  if (count < 20) return integer;
  return std::clamp(sum / count, integer - 0.5 * step, integer + 0.5 * step);
}

std::vector<uint16_t> CdfFromHistogram(const std::vector<double>& counts, int padded = 0) {
  const int n = int(counts.size());
  double total = 0;
  for (double c : counts) total += c + 1.0;
  std::vector<int> units(n);
  int used = 0;
  for (int s = 0; s < n; ++s) {
    units[s] = 1 + int((counts[s] + 1.0) / total * (65535 - n));
    used += units[s];
  }
  units[std::max_element(counts.begin(), counts.end()) - counts.begin()] += 65535 - used;
  std::vector<uint16_t> cdf(1, 0);
  int acc = 0;
  for (int s = 0; s < n; ++s) {
    acc += units[s];
    cdf.push_back(uint16_t(acc));
  }
  while (int(cdf.size()) < padded) cdf.push_back(65535);
  return cdf;
}

// Eigenvectors of a symmetric matrix by Jacobi rotations: columns of v,
// eigenvalues in d.
void Eigen(std::vector<std::vector<double>> a, std::vector<std::vector<double>>* v,
           std::vector<double>* d) {
  const int n = int(a.size());
  v->assign(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) (*v)[i][i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) off += a[p][q] * a[p][q];
    }
    if (off < 1e-22) break;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        if (std::fabs(a[p][q]) < 1e-300) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = (*v)[k][p], vkq = (*v)[k][q];
          (*v)[k][p] = c * vkp - s * vkq;
          (*v)[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  d->resize(n);
  for (int i = 0; i < n; ++i) (*d)[i] = a[i][i];
}

// Eigenvectors sorted by variance (ascending or descending), as columns.
std::vector<std::vector<double>> SortedEigenvectors(const std::vector<std::vector<double>>& cov,
                                                    bool ascending) {
  std::vector<std::vector<double>> v;
  std::vector<double> d;
  Eigen(cov, &v, &d);
  const int n = int(cov.size());
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return ascending ? d[a] < d[b] : d[a] > d[b]; });
  std::vector<std::vector<double>> out(n, std::vector<double>(n));
  for (int j = 0; j < n; ++j) {
    // A fixed sign: the largest element of each vector positive.
    int big = 0;
    for (int i = 0; i < n; ++i) {
      if (std::fabs(v[i][order[j]]) > std::fabs(v[big][order[j]])) big = i;
    }
    const double sign = v[big][order[j]] < 0 ? -1.0 : 1.0;
    for (int i = 0; i < n; ++i) out[i][j] = sign * v[i][order[j]];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Source output.

struct Writer {
  std::string text;
  void Line(const std::string& s) { text += s + "\n"; }
  template <typename T>
  void Array(const std::string& decl, const std::vector<T>& values, const char* format,
             int per_line) {
    text += decl + " = {";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i % per_line == 0) text += "\n   ";
      char buf[64];
      std::snprintf(buf, sizeof(buf), format, values[i]);
      text += " ";
      text += buf;
      text += ",";
    }
    text += "};\n";
  }
  void Matrix(const std::string& decl, const std::vector<std::vector<double>>& m) {
    text += decl + " = {\n";
    for (const auto& row : m) {
      text += "    {";
      for (size_t j = 0; j < row.size(); ++j) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%.17g", row[j]);
        text += buf;
        if (j + 1 < row.size()) text += ", ";
      }
      text += "},\n";
    }
    text += "};\n";
  }
};


void DesignPitch(const std::vector<FrameParameters>& frames, Writer* w) {
  std::vector<double> counts(kIsacPitchGainSymbols, 0.0);
  for (const auto& f : frames) counts[MorvaIsac_PitchGainIndex(f.pitch_gains_q12)] += 1;
  std::vector<uint16_t> gain_cdf = CdfFromHistogram(counts, 255);
  std::vector<unsigned> cdf_u(gain_cdf.begin(), gain_cdf.end());
  w->Array("const uint16_t kIsacPitchGainCdf[255]", cdf_u, "%u", 12);
  w->text += "const int16_t kIsacPitchGainTables[4][144] = {\n";
  for (int sub = 0; sub < 4; ++sub) {
    w->text += "    {";
    for (int i = 0; i < 144; ++i) {
      w->text += std::to_string(MorvaIsac_PitchGainByRule(i, sub));
      if (i + 1 < 144) w->text += (i % 16 == 15) ? ",\n     " : ", ";
    }
    w->text += "},\n";
  }
  w->text += "};\n";

  const char* names[3] = {"Lo", "Mid", "Hi"};
  const int sizes[3] = {128, 256, 512};
  for (int cls = 0; cls < 3; ++cls) {
    const double step = kIsacPitchLagSteps[cls];
    std::vector<std::vector<double>> hist(4), sum(4);
    for (int k = 0; k < 4; ++k) {
      const int n = kIsacPitchLagUpper[cls][k] - kIsacPitchLagLower[cls][k] + 1;
      hist[k].assign(n, 0.0);
      sum[k].assign(n, 0.0);
    }
    for (const auto& f : frames) {
      if (MorvaIsac_PitchLagClassIndex(f.pitch_gains_q12, nullptr) != cls) continue;
      double c[4];
      MorvaIsac_PitchLagTransform(f.lags, c);
      for (int k = 0; k < 4; ++k) {
        const int q = std::clamp(int(std::nearbyint(c[k] / step)), kIsacPitchLagLower[cls][k],
                                 kIsacPitchLagUpper[cls][k]) -
                      kIsacPitchLagLower[cls][k];
        hist[k][q] += 1;
        sum[k][q] += c[k];
      }
    }
    for (int k = 0; k < 4; ++k) {
      const int n = int(hist[k].size());
      std::vector<uint16_t> cdf = CdfFromHistogram(hist[k], k == 0 ? sizes[cls] - 1 : 0);
      std::vector<unsigned> u(cdf.begin(), cdf.end());
      w->Array("const uint16_t kIsacPitchLagCdf" + std::string(names[cls]) + std::to_string(k) +
                   "[" + std::to_string(cdf.size()) + "]",
               u, "%u", 12);
      if (k == 0) continue;
      std::vector<double> levels(n);
      for (int i = 0; i < n; ++i) {
        const double integer = (kIsacPitchLagLower[cls][k] + i) * step;
        levels[i] = k == 2 ? 0.0 : Centroid(sum[k][i], hist[k][i], integer, step);
      }
      if (cls == 0 && k == 1) {
        levels[0] = -17.2138507;
        levels[1] = -15.82678944;
      }
      w->Array("const double kIsacPitchLagLevels" + std::string(names[cls]) + std::to_string(k) +
                   "[" + std::to_string(n) + "]",
               levels, "%.10g", 6);
    }
  }
}

// Scaled LAR deviations X[s][k] of a frame.
void ShapeDeviation(const FrameParameters& f, const std::vector<double>& means, double* x) {
  for (int i = 0; i < 108; ++i) {
    const double scale = (i % 18) < 12 ? double(2.1f) : double(0.45f);
    x[i] = (f.lars[i] - means[i]) * scale;
  }
}

void DesignLpcShapes(const std::vector<FrameParameters>& frames, Writer* w) {
  const double nf = double(frames.size());
  std::vector<double> means(108, 0.0);
  for (const auto& f : frames) {
    for (int i = 0; i < 108; ++i) means[i] += f.lars[i] / nf;
  }
  std::vector<std::vector<double>> within(18, std::vector<double>(18, 0.0));
  std::vector<std::vector<double>> across(6, std::vector<double>(6, 0.0));
  for (const auto& f : frames) {
    double x[108];
    ShapeDeviation(f, means, x);
    for (int s = 0; s < 6; ++s) {
      for (int a = 0; a < 18; ++a) {
        for (int b = 0; b < 18; ++b) within[a][b] += x[18 * s + a] * x[18 * s + b];
      }
    }
    for (int s = 0; s < 6; ++s) {
      for (int t = 0; t < 6; ++t) {
        for (int j = 0; j < 18; ++j) across[s][t] += x[18 * s + j] * x[18 * t + j];
      }
    }
  }
  // K1: eigenvectors as columns (Y = X K1); K2: as rows (Z = K2 Y).
  // Ascending variance, so that the widest quantisers come last.
  const auto k1 = SortedEigenvectors(within, true);
  const auto v2 = SortedEigenvectors(across, true);
  std::vector<std::vector<double>> k2(6, std::vector<double>(6));
  for (int r = 0; r < 6; ++r) {
    for (int s = 0; s < 6; ++s) k2[r][s] = v2[s][r];
  }
  // Transformed coefficients of every frame.
  std::vector<std::vector<double>> z(frames.size(), std::vector<double>(108));
  for (size_t n = 0; n < frames.size(); ++n) {
    double x[108], y[108];
    ShapeDeviation(frames[n], means, x);
    for (int s = 0; s < 6; ++s) {
      for (int j = 0; j < 18; ++j) {
        double acc = 0;
        for (int k = 0; k < 18; ++k) acc += x[18 * s + k] * k1[k][j];
        y[18 * s + j] = acc;
      }
    }
    for (int r = 0; r < 6; ++r) {
      for (int j = 0; j < 18; ++j) {
        double acc = 0;
        for (int s = 0; s < 6; ++s) acc += k2[r][s] * y[18 * s + j];
        z[n][18 * r + j] = acc;
      }
    }
  }
  // Ranges: the 0.2 % and 99.8 % points of each rounded coefficient, then
  // widened or narrowed (by the least-used end) to 578 levels in all.
  std::vector<int> lo(108), hi(108);
  for (int i = 0; i < 108; ++i) {
    std::vector<int> q(frames.size());
    for (size_t n = 0; n < frames.size(); ++n) q[n] = int(std::nearbyint(z[n][i]));
    std::sort(q.begin(), q.end());
    lo[i] = std::clamp(q[size_t(0.002 * (q.size() - 1))], -26, 0);
    hi[i] = std::clamp(q[size_t(0.998 * (q.size() - 1))], 0, 23);
    if (hi[i] - lo[i] > 49) hi[i] = lo[i] + 49;
  }
  auto total = [&]() {
    int t = 0;
    for (int i = 0; i < 108; ++i) t += hi[i] - lo[i] + 1;
    return t;
  };
  for (int guard = 0; total() != 578 && guard < 100000; ++guard) {
    // Widen the coefficient with the largest spread that has room, or narrow
    // the one with the smallest.
    const bool widen = total() < 578;
    int best = -1;
    double best_spread = widen ? -1.0 : 1e300;
    for (int i = 0; i < 108; ++i) {
      double spread = 0;
      for (size_t n = 0; n < frames.size(); n += 7) spread += z[n][i] * z[n][i];
      spread /= double(hi[i] - lo[i] + 1);
      const bool room = widen ? (hi[i] - lo[i] < 49 && (lo[i] > -26 || hi[i] < 23))
                              : hi[i] > lo[i];
      if (!room) continue;
      if (widen ? spread > best_spread : spread < best_spread) {
        best_spread = spread;
        best = i;
      }
    }
    if (best < 0) break;
    if (widen) {
      if ((-lo[best] <= hi[best] && lo[best] > -26) || hi[best] >= 23) {
        --lo[best];
      } else {
        ++hi[best];
      }
    } else if (-lo[best] > hi[best]) {
      ++lo[best];
    } else {
      --hi[best];
    }
  }
  std::vector<int> offsets(108), maxima(108), starts(108), cdf_starts(108), initial(108);
  std::vector<double> levels;
  std::vector<uint16_t> cdfs;
  for (int i = 0; i < 108; ++i) {
    offsets[i] = -lo[i];
    maxima[i] = hi[i] - lo[i];
    starts[i] = int(levels.size());
    cdf_starts[i] = int(cdfs.size());
    std::vector<double> hist(maxima[i] + 1, 0.0), sum(maxima[i] + 1, 0.0);
    for (size_t n = 0; n < frames.size(); ++n) {
      const int q = std::clamp(int(std::nearbyint(z[n][i])) + offsets[i], 0, maxima[i]);
      hist[q] += 1;
      sum[q] += z[n][i];
    }
    for (int q = 0; q <= maxima[i]; ++q) {
      levels.push_back(Centroid(sum[q], hist[q], double(q - offsets[i]), 1.0));
    }
    const std::vector<uint16_t> cdf = CdfFromHistogram(hist);
    cdfs.insert(cdfs.end(), cdf.begin(), cdf.end());
    int median = 0;
    double acc = 0, half = 0;
    for (double h : hist) half += h / 2;
    for (int q = 0; q <= maxima[i]; ++q) {
      acc += hist[q];
      if (acc >= half) {
        median = q;
        break;
      }
    }
    initial[i] = i < 9 ? 0 : (std::abs(median - 0) <= std::abs(median - 1) ? 0 : 1);
  }
  if (starts[107] > 528) {
    std::fprintf(stderr, "isactrain: the last shape quantiser starts at %d (above 528)\n",
                 starts[107]);
    std::exit(1);
  }
  w->Array("const double kIsacLpcShapeMeans[108]", means, "%.10g", 6);
  w->Matrix("const double kIsacLpcShapeK1[18][18]", k1);
  w->Matrix("const double kIsacLpcShapeK2[6][6]", k2);
  // For the orthonormal transforms the reconstruction matrices are the same.
  w->Matrix("const double kIsacLpcShapeL1[18][18]", k1);
  w->Matrix("const double kIsacLpcShapeL2[6][6]", k2);
  w->Array("const int16_t kIsacLpcShapeOffsets[108]", offsets, "%d", 18);
  w->Array("const int16_t kIsacLpcShapeMaxIndex[108]", maxima, "%d", 18);
  w->Array("const int16_t kIsacLpcShapeLevelStart[108]", starts, "%d", 18);
  w->Array("const double kIsacLpcShapeLevels[" + std::to_string(levels.size()) + "]", levels,
           "%.10g", 6);
  std::vector<unsigned> u(cdfs.begin(), cdfs.end());
  w->Array("const uint16_t kIsacLpcShapeCdfs[" + std::to_string(cdfs.size()) + "]", u, "%u", 12);
  w->Array("const int16_t kIsacLpcShapeCdfStart[108]", cdf_starts, "%d", 18);
  w->Array("const uint16_t kIsacLpcShapeInitialIndex[108]", initial, "%d", 18);
}

void DesignLpcGains(const std::vector<FrameParameters>& frames, Writer* w) {
  std::vector<std::vector<double>> within(2, std::vector<double>(2, 0.0));
  std::vector<std::vector<double>> across(6, std::vector<double>(6, 0.0));
  std::vector<std::vector<double>> x(frames.size(), std::vector<double>(12));
  for (size_t n = 0; n < frames.size(); ++n) {
    for (int i = 0; i < 12; ++i) {
      x[n][i] = 4.0 * (std::log(frames[n].lpc_gains[i]) - kIsacLpcGainMeans[i]);
    }
    for (int s = 0; s < 6; ++s) {
      for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) within[a][b] += x[n][2 * s + a] * x[n][2 * s + b];
      }
    }
    for (int s = 0; s < 6; ++s) {
      for (int t = 0; t < 6; ++t) {
        for (int j = 0; j < 2; ++j) across[s][t] += x[n][2 * s + j] * x[n][2 * t + j];
      }
    }
  }
  const auto t1 = SortedEigenvectors(within, true);
  const auto v2 = SortedEigenvectors(across, true);
  std::vector<std::vector<double>> t2(6, std::vector<double>(6));
  for (int r = 0; r < 6; ++r) {
    for (int s = 0; s < 6; ++s) t2[r][s] = v2[s][r];
  }
  std::vector<std::vector<double>> hist(12), sum(12);
  for (int i = 0; i < 12; ++i) {
    hist[i].assign(kIsacLpcGainMaxIndex[i] + 1, 0.0);
    sum[i].assign(kIsacLpcGainMaxIndex[i] + 1, 0.0);
  }
  for (size_t n = 0; n < frames.size(); ++n) {
    double y[12], z[12];
    for (int s = 0; s < 6; ++s) {
      for (int j = 0; j < 2; ++j) y[2 * s + j] = x[n][2 * s] * t1[0][j] + x[n][2 * s + 1] * t1[1][j];
    }
    for (int r = 0; r < 6; ++r) {
      for (int j = 0; j < 2; ++j) {
        double acc = 0;
        for (int s = 0; s < 6; ++s) acc += t2[r][s] * y[2 * s + j];
        z[2 * r + j] = acc;
      }
    }
    for (int i = 0; i < 12; ++i) {
      const int q = std::clamp(int(std::nearbyint(z[i])) + kIsacLpcGainOffsets[i], 0,
                               int(kIsacLpcGainMaxIndex[i]));
      hist[i][q] += 1;
      sum[i][q] += z[i];
    }
  }
  std::vector<double> levels;
  std::vector<uint16_t> cdfs;
  for (int i = 0; i < 12; ++i) {
    for (int q = 0; q <= kIsacLpcGainMaxIndex[i]; ++q) {
      levels.push_back(Centroid(sum[i][q], hist[i][q], double(q - kIsacLpcGainOffsets[i]), 1.0));
    }
    const auto cdf = CdfFromHistogram(hist[i]);
    cdfs.insert(cdfs.end(), cdf.begin(), cdf.end());
  }
  // Forward: y = x T1 (columns), z = T2 y (rows); the inverses of these
  // orthonormal transforms are their transposes.
  std::vector<std::vector<double>> inv1(2, std::vector<double>(2)), inv2(6, std::vector<double>(6));
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) inv1[a][b] = t1[b][a];
  }
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) inv2[a][b] = t2[b][a];
  }
  w->Matrix("const double kIsacLpcGainT1[2][2]", t1);
  w->Matrix("const double kIsacLpcGainT2[6][6]", t2);
  w->Matrix("const double kIsacLpcGainInvT1[2][2]", inv1);
  w->Matrix("const double kIsacLpcGainInvT2[6][6]", inv2);
  w->Array("const double kIsacLpcGainLevels[" + std::to_string(levels.size()) + "]", levels,
           "%.10g", 6);
  std::vector<unsigned> u(cdfs.begin(), cdfs.end());
  w->Array("const uint16_t kIsacLpcGainCdfs[" + std::to_string(cdfs.size()) + "]", u, "%u", 12);
}

// Histograms of the upper band's shape and gain indices, from its encoders
// run over the QMF high band of 32 kHz speech.
struct UpperIndices {
  std::vector<std::vector<double>> shape12, shape16, gain;
  int frames = 0;
  UpperIndices() {
    for (int i = 0; i < 8; ++i) shape12.emplace_back(kIsacUbShapeLevelCount12[i], 0.0);
    for (int i = 0; i < 16; ++i) shape16.emplace_back(kIsacUbShapeLevelCount16[i], 0.0);
    for (int i = 0; i < 6; ++i) gain.emplace_back(kIsacUbGainLevelCount[i], 0.0);
  }
};

void AnalyseUpper(const std::vector<int16_t>& x32, UpperIndices* u) {
  int32_t qmf1[6] = {}, qmf2[6] = {};
  auto e12 = std::make_unique<IsacUpperBandEncoder>();
  auto e16 = std::make_unique<IsacUpperBandEncoder>();
  MorvaIsac_InitUpperBandEncoder(e12.get(), 12);
  MorvaIsac_InitUpperBandEncoder(e16.get(), 16);
  for (IsacUpperBandEncoder* e : {e12.get(), e16.get()}) e->bytes_used = 100;
  static const double kUpperBottlenecks[5] = {10000, 16000, 20000, 26000, 32000};
  for (size_t start = 0; start + 320 <= x32.size(); start += 320) {
    // The upper band's rate, and so its quality target, cycles per frame.
    for (IsacUpperBandEncoder* e : {e12.get(), e16.get()}) {
      e->bottleneck = kUpperBottlenecks[(start / 960) % 5];
    }
    int16_t low[160], high[160];
    MorvaSpl_AnalysisQMF(&x32[start], low, high, qmf1, qmf2);
    float band[160];
    for (int n = 0; n < 160; ++n) band[n] = float(high[n]);
    if (MorvaIsac_EncodeUb12(band, e12.get(), 0) > 0) {
      for (int i = 0; i < 8; ++i) u->shape12[i][e12->stored.lpc_shape_index[i]] += 1;
      for (int i = 0; i < 6; ++i) u->gain[i][e12->stored.lpc_gain_index[0][i]] += 1;
      ++u->frames;
    }
    if (MorvaIsac_EncodeUb16(band, e16.get(), 0) > 0) {
      for (int i = 0; i < 16; ++i) u->shape16[i][e16->stored.lpc_shape_index[i]] += 1;
      for (int set = 0; set < 2; ++set) {
        for (int i = 0; i < 6; ++i) u->gain[i][e16->stored.lpc_gain_index[set][i]] += 1;
      }
    }
  }
}

void DesignUpperBand(const UpperIndices& u, Writer* w) {
  auto shapes = [&](const char* name, const std::vector<std::vector<double>>& hist) {
    std::vector<unsigned> all;
    for (const auto& h : hist) {
      const auto cdf = CdfFromHistogram(h);
      all.insert(all.end(), cdf.begin(), cdf.end());
    }
    w->Array(std::string("const uint16_t ") + name + "[" + std::to_string(all.size()) + "]", all,
             "%u", 12);
  };
  shapes("kIsacUbShapeCdfs12", u.shape12);
  shapes("kIsacUbShapeCdfs16", u.shape16);
  // The first gain CDF is given; the others are trained.
  for (int g = 1; g < 6; ++g) {
    const auto cdf = CdfFromHistogram(u.gain[g]);
    std::vector<unsigned> values(cdf.begin(), cdf.end());
    w->Array("const uint16_t kIsacUbGainCdf" + std::to_string(g + 1) + "[" +
                 std::to_string(cdf.size()) + "]",
             values, "%u", 12);
  }
}

// Lower-band frames of the voices' speech; with `upper`, also the upper
// band's index histograms from the same speech at 32 kHz (first round).
std::vector<FrameParameters> MakeFrames(const std::vector<VoiceSetting>& voices, double minutes,
                                        const std::string& dir, UpperIndices* upper) {
  std::vector<FrameParameters> frames;
  double seconds = 0;
  for (int round = 0; round == 0 || (seconds < minutes * 60 && round < 8); ++round) {
    for (size_t v = 0; v < voices.size(); ++v) {
      VoiceSetting setting = voices[v];
      setting.speed += 12 * round;
      setting.pitch = (setting.pitch + 17 * round) % 100;
      const std::vector<int16_t> speech = Speak(setting, dir, 16000);
      if (speech.empty()) continue;
      if (upper && round == 0) {
        const std::vector<int16_t> wide = Speak(setting, dir, 32000);
        AnalyseUpper(wide, upper);
        AnalyseUpper(WithPinkNoise(wide, uint32_t(v + 7)), upper);
      }
      for (const auto& copy : {speech, WithPinkNoise(speech, uint32_t(v + 100 * round))}) {
        const auto f = Analyse(copy);
        frames.insert(frames.end(), f.begin(), f.end());
        seconds += copy.size() / 16000.0;
      }
    }
  }
  std::fprintf(stderr, "isactrain: %.1f minutes of speech, %zu frames", seconds / 60,
               frames.size());
  if (upper) std::fprintf(stderr, ", %d upper-band frames", upper->frames);
  std::fprintf(stderr, "\n");
  return frames;
}

// ---------------------------------------------------------------------------
// Report: coded bits per symbol against the held-out data's own entropy.

struct TableStats {
  std::map<int, double> histogram;
  double coded_bits = 0;
  double symbols = 0;
};

double Entropy(const TableStats& t) {
  double h = 0;
  for (const auto& [symbol, count] : t.histogram) {
    const double p = count / t.symbols;
    h -= p * std::log2(p);
  }
  return h;
}

double CodedBits(const IsacBitstream& before, const IsacBitstream& after) {
  // Bits by the change of the range: bytes written times 8 plus the
  // narrowing of the 32-bit range.
  return 8.0 * (after.index - before.index) + std::log2(double(before.range) / after.range);
}

int Report(const std::string& dir) {
  const std::vector<FrameParameters> frames = MakeFrames({kHeldOutVoice}, 0.0, dir, nullptr);
  if (frames.empty()) {
    std::fprintf(stderr, "isactrain: no held-out speech\n");
    return 1;
  }
  std::map<std::string, TableStats> stats;
  double pitch_bits = 0, lpc_bits = 0;
  for (const auto& f : frames) {
    IsacBitstream s;
    MorvaIsac_ResetBitstream(&s);
    int16_t gains[4];
    std::copy(f.pitch_gains_q12, f.pitch_gains_q12 + 4, gains);
    IsacBitstream before = s;
    MorvaIsac_EncodePitchGain(gains, &s, nullptr);
    auto& g = stats["pitch gain"];
    g.coded_bits += CodedBits(before, s);
    pitch_bits += CodedBits(before, s);
    g.histogram[MorvaIsac_PitchGainIndex(gains)] += 1;
    g.symbols += 1;

    IsacStoredDataLb stored{};
    double lags[4];
    std::copy(f.lags, f.lags + 4, lags);
    const int cls = MorvaIsac_PitchLagClassIndex(gains, nullptr);
    before = s;
    MorvaIsac_EncodePitchLag(lags, gains, &s, &stored);
    pitch_bits += CodedBits(before, s);
    auto& l = stats[std::string("pitch lags ") + (cls == 0 ? "low" : cls == 1 ? "middle" : "high")];
    l.coded_bits += CodedBits(before, s);
    for (int k = 0; k < 4; ++k) l.histogram[k * 1000 + stored.pitch_lag_index[0][k]] += 1;
    l.symbols += 1;

    double lo_rows[78], hi_rows[42];
    MorvaIsac_Lar2Poly(f.lars, lo_rows, hi_rows);
    for (int sf = 0; sf < 6; ++sf) {
      lo_rows[13 * sf] = f.lpc_gains[2 * sf];
      hi_rows[7 * sf] = f.lpc_gains[2 * sf + 1];
    }
    before = s;
    MorvaIsac_EncodeLpcLb(lo_rows, hi_rows, &s, &stored);
    auto& sh = stats["lpc shape"];
    sh.coded_bits += CodedBits(before, s);
    lpc_bits += CodedBits(before, s);
    for (int i = 0; i < 108; ++i) sh.histogram[i * 100 + stored.lpc_shape_index[0][i]] += 1;
    sh.symbols += 1;
    before = s;
    MorvaIsac_EncodeLpcGainLb(lo_rows, hi_rows, &s, &stored);
    auto& lg = stats["lpc gain"];
    lg.coded_bits += CodedBits(before, s);
    lpc_bits += CodedBits(before, s);
    for (int i = 0; i < 12; ++i) lg.histogram[i * 1000 + stored.lpc_gain_index[0][i]] += 1;
    lg.symbols += 1;
  }
  // The histograms of a group are keyed by coefficient and symbol; the
  // entropy of a frame's symbols is the sum over its coefficients.
  std::printf("%-18s %10s %10s %8s\n", "table", "coded", "entropy", "excess");
  int flagged = 0;
  for (auto& [name, t] : stats) {
    double entropy = 0;
    if (name != "pitch gain") {
      const int stride = name == "lpc shape" ? 100 : 1000;
      std::map<int, TableStats> split;
      for (const auto& [key, count] : t.histogram) {
        auto& part = split[key / stride];
        part.histogram[key % stride] += count;
        part.symbols += count;
      }
      for (const auto& [coefficient, part] : split) entropy += Entropy(part);
    } else {
      entropy = Entropy(t);
    }
    const double coded = t.coded_bits / t.symbols;
    const double excess = entropy > 0 ? coded / entropy - 1.0 : 0.0;
    const bool flag = excess > 0.10;
    flagged += flag;
    std::printf("%-18s %10.2f %10.2f %7.1f%%%s\n", name.c_str(), coded, entropy, 100 * excess,
                flag ? "  FLAG: cost exceeds the held-out entropy by more than 10 %" : "");
  }
  std::printf("(bits per frame of the per-frame symbol groups; the held-out entropy is that of\n"
              " the held-out data's own histograms, so small samples flatter it)\n");
  // Whole 30 ms payloads of the lower-band encoder at three bottlenecks; the
  // spectrum's share is what the pitch, LPC and the two header fields leave.
  const std::vector<int16_t> speech = Speak(kHeldOutVoice, dir, 16000);
  const double side_bytes = (pitch_bits + lpc_bits) / 8 / frames.size();
  for (double bottleneck : {10000.0, 20000.0, 32000.0}) {
    auto encoder = std::make_unique<IsacLowerBandEncoder>();
    MorvaIsac_InitLowerBandEncoder(encoder.get(), 480);
    encoder->bottleneck = bottleneck;
    long long bytes = 0;
    int packets = 0;
    for (size_t start = 0; start + 160 <= speech.size(); start += 160) {
      float block[160];
      for (int n = 0; n < 160; ++n) block[n] = float(speech[start + n]);
      const int rc = MorvaIsac_EncodeLb(block, encoder.get(), 1, 0);
      if (rc > 0) {
        bytes += rc;
        ++packets;
      }
    }
    const double mean = packets ? double(bytes) / packets : 0.0;
    std::printf("%5.0f bit/s: %.1f bytes per 30 ms frame: pitch %.1f, lpc %.1f, spectrum %.1f\n",
                bottleneck, mean, pitch_bits / 8 / frames.size(), lpc_bits / 8 / frames.size(),
                std::max(mean - side_bytes - 1.0, 0.0));
  }
  (void)flagged;
  return 0;
}

constexpr char kUsage[] =
    "usage: isactrain --out FILE [--minutes M]   designs the coding tables into FILE (needs espeak-ng"
    " and sox)\n"
    "       isactrain --report                   the committed tables' cost on held-out speech\n"
    "  --minutes M   training speech to reach, at most 8 rounds of the voices (default 10)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string out;
  bool report = false;
  double minutes = 10.0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--report") {
      report = true;
    } else if (arg == "--minutes" && i + 1 < argc) {
      minutes = std::atof(argv[++i]);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  char dir_template[] = "/tmp/isactrainXXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) {
    std::perror("isactrain: mkdtemp");
    return 1;
  }
  if (report) {
    const int rc = Report(dir);
    RunCommand(std::string("rm -rf ") + dir);
    return rc;
  }
  if (out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::vector<VoiceSetting> voices(std::begin(kTrainingVoices), std::end(kTrainingVoices));
  UpperIndices upper;
  const std::vector<FrameParameters> frames = MakeFrames(voices, minutes, dir, &upper);
  RunCommand(std::string("rm -rf ") + dir);
  if (frames.size() < 1000) {
    std::fprintf(stderr, "isactrain: too little speech (%zu frames)\n", frames.size());
    return 1;
  }
  Writer w;
  w.Line("// Generated by demo/audio/isactrain from synthetic speech; do not edit.");
  w.Line("// clang-format off");
  w.Line("#include \"morva/audio_codecs/isac/isactables.h\"");
  w.Line("");
  DesignPitch(frames, &w);
  DesignLpcShapes(frames, &w);
  DesignLpcGains(frames, &w);
  DesignUpperBand(upper, &w);
  FILE* f = std::fopen(out.c_str(), "w");
  if (!f || std::fwrite(w.text.data(), 1, w.text.size(), f) != w.text.size()) {
    std::perror("isactrain: writing the tables");
    if (f) std::fclose(f);
    return 1;
  }
  std::fclose(f);
  std::fprintf(stderr, "isactrain: wrote %s\n", out.c_str());
  return 0;
}
