// isacprobe: runs 16 kHz mono speech through the lower band's encoder-side
// signal processing and back through the decoder side with unquantised
// parameters, printing per 30 ms frame the four pitch lags (with F0), the
// four pitch gains and the 12 LPC gains, then the reconstruction SNR and the
// delay at which it is measured.
//
//   isacprobe --in s16.wav [--out back.wav]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/wavfile.h"
#include "morva/audio_codecs/isac/fft.h"
#include "morva/audio_codecs/isac/filterbanks.h"
#include "morva/audio_codecs/isac/lattice.h"
#include "morva/audio_codecs/isac/lpcanalysis.h"
#include "morva/audio_codecs/isac/pitchanalysis.h"
#include "morva/audio_codecs/isac/transform.h"

namespace {

// Filter and analysis memories that carry over from one frame to the next, so one Probe must see
// the frames of a signal in order. The mask state holds the lattice filter memories of both
// directions besides serving the LPC analysis.
struct Probe {
  IsacAnalysisFilterbankState analysis{};
  IsacSynthesisFilterbankState synthesis{};
  IsacPitchAnalysisState pitch;
  IsacMaskingState mask;
  IsacPitchFilterState prefilter{};
  IsacPitchFilterState postfilter{};
  IsacFftState fft;
  Probe() {
    MorvaIsac_InitPitchAnalysis(&pitch);
    MorvaIsac_InitMaskingState(&mask);
  }
};

// Takes 480 samples and gives 480 back. The encoder half splits the bands, finds lags, gains and
// LPC rows, whitens both bands and transforms them; the decoder half goes back through these
// stages in reverse order with the same lags and LPC rows. A difference from the input thus comes
// from the processing chain and its delay, not from parameter coding.
void RunFrame(Probe* p, int index, const float* in, float* out) {
  float low[240], high[240];
  double low_la[240], high_la[240];
  // The _la outputs feed the pitch and LPC analysis, while low and high are the signals that get
  // filtered.
  MorvaIsac_AnalysisFilterbank(in, low, high, low_la, high_la, &p->analysis);
  double pitch_out[264], lags[4], gains[4];
  MorvaIsac_PitchAnalysis(low_la, pitch_out, &p->pitch, lags, gains);
  int16_t q12[4];
  // The LPC analysis takes the gains in Q12, so 0.5 becomes 2048; the pitch filters keep the
  // unrounded values.
  for (int k = 0; k < 4; ++k) q12[k] = static_cast<int16_t>(std::lrint(gains[k] * 4096));
  // One row per sub-frame: the gain first, then 12 coefficients for the low band or 6 for the high
  // band.
  double lo_rows[6 * 13], hi_rows[6 * 7];
  MorvaIsac_LpcAnalysisLb(pitch_out, high_la, &p->mask, 20.0, q12, lo_rows, hi_rows);
  double lo_white[240], hi_white[240], lo_pf[240];
  MorvaIsac_LatticeAnalysisFilter(12, p->mask.low_analysis_f, p->mask.low_analysis_g, low,
                                  lo_rows, lo_white);
  MorvaIsac_LatticeAnalysisFilter(6, p->mask.high_analysis_f, p->mask.high_analysis_g, high,
                                  hi_rows, hi_white);
  MorvaIsac_PitchPrefilter(lo_white, lo_pf, &p->prefilter, lags, gains);
  double re[240], im[240];
  MorvaIsac_TimeToSpectrumUnrounded(lo_pf, hi_white, re, im, &p->fft);

  // Decoder side.
  double x1[240], x2[240], lo_post[240];
  MorvaIsac_SpectrumToTime(re, im, x1, x2, &p->fft);
  // Both bands need the inverse transform's output scaled down by 128 before the filters that put
  // pitch and spectral envelope back.
  for (int n = 0; n < 240; ++n) {
    x1[n] /= 128.0;
    x2[n] /= 128.0;
  }
  // The postfilter gets gains divided by kIsacPostfilterGainFactor; the array gains stays as
  // found, for the printout.
  double post_gains[4];
  for (int k = 0; k < 4; ++k) post_gains[k] = gains[k] / kIsacPostfilterGainFactor;
  MorvaIsac_PitchPostfilter(x1, lo_post, &p->postfilter, lags, post_gains);
  float lo_out[240], hi_out[240];
  MorvaIsac_LatticeSynthesisFilter(12, p->mask.low_synthesis_f, p->mask.low_synthesis_g, lo_post,
                                   lo_rows, lo_out);
  MorvaIsac_LatticeSynthesisFilter(6, p->mask.high_synthesis_f, p->mask.high_synthesis_g, x2,
                                   hi_rows, hi_out);
  MorvaIsac_SynthesisFilterbank(lo_out, hi_out, out, &p->synthesis);

  std::printf("frame %d lags", index);
  // Lags count samples of the low band at 8 kHz, so a lag of 50 prints as 160 Hz.
  for (double l : lags) std::printf(" %.2f (%.1f Hz)", l, 8000.0 / l);
  std::printf(" gains");
  for (double g : gains) std::printf(" %.3f", g);
  std::printf(" lpc gains");
  for (int s = 0; s < 6; ++s) std::printf(" %.3g", lo_rows[13 * s]);
  for (int s = 0; s < 6; ++s) std::printf(" %.3g", hi_rows[7 * s]);
  std::printf("\n");
}

constexpr char kUsage[] =
    "usage: isacprobe --in s16.wav [--out back.wav]   per 30 ms frame pitch lags, pitch and LPC"
    " gains; the reconstruction SNR\n"
    "  --in s16.wav    16 kHz mono speech\n"
    "  --out back.wav  writes the reconstruction\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string in_path, out_path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--in" && i + 1 < argc) {
      in_path = argv[++i];
    } else if (a == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (in_path.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  platform::WavAudio wav;
  std::string error;
  if (!platform::ReadWavFile(in_path, &wav, &error)) {
    std::fprintf(stderr, "isacprobe: %s\n", error.c_str());
    return 1;
  }
  if (wav.rate != 16000 || wav.channels != 1) {
    std::fprintf(stderr, "isacprobe: %s: need 16000 Hz mono, got %u Hz, %u channels\n",
                 in_path.c_str(), static_cast<unsigned>(wav.rate),
                 static_cast<unsigned>(wav.channels));
    return 1;
  }
  // Rounds up so that the tail is processed too: 1000 samples make 3 frames, the last one filled
  // up with zeros.
  const size_t frames = (wav.samples.size() + 479) / 480;
  std::vector<float> x(frames * 480, 0.f), y(frames * 480, 0.f);
  for (size_t i = 0; i < wav.samples.size(); ++i) x[i] = wav.samples[i];
  auto probe = std::make_unique<Probe>();
  for (size_t f = 0; f < frames; ++f)
    RunFrame(probe.get(), static_cast<int>(f), &x[480 * f], &y[480 * f]);

  // Delay alignment: the best SNR over delays of up to 400 samples, skipping
  // the first 100 ms while the filters settle.
  double best = -1e9;
  int delay = 0;
  for (int d = 0; d <= 400; ++d) {
    double sig = 0, err = 0;
    // Starting at 1600 + d keeps x[n - d] at or beyond sample 1600 for every delay.
    for (size_t n = 1600 + d; n < x.size(); ++n) {
      sig += double(x[n - d]) * x[n - d];
      err += (double(y[n]) - x[n - d]) * (double(y[n]) - x[n - d]);
    }
    // Without input energy after the first 100 ms there is nothing to compare and the logarithm
    // would have no valid argument, so the search ends.
    if (sig <= 0) break;
    const double snr = 10 * std::log10(sig / std::max(err, 1e-20));
    // Strictly greater, so the shortest delay wins a tie.
    if (snr > best) {
      best = snr;
      delay = d;
    }
  }
  std::printf("snr %.2f dB delay %d samples (%.2f ms)\n", best, delay, delay / 16.0);
  if (!out_path.empty()) {
    platform::WavAudio out;
    out.rate = 16000;
    out.channels = 1;
    // Cuts the zero padding of the last frame off again; the samples written still carry the delay
    // reported above.
    out.samples.resize(wav.samples.size());
    for (size_t i = 0; i < out.samples.size(); ++i)
      out.samples[i] = static_cast<int16_t>(std::clamp(std::lrint(y[i]), -32768L, 32767L));
    if (!platform::WriteWavFile(out_path, out, &error)) {
      std::fprintf(stderr, "isacprobe: cannot write %s\n", out_path.c_str());
      return 1;
    }
  }
  return 0;
}
