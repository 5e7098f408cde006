// Spectral envelope (masking model) analysis of the sub-band encoder: per
// 5 ms sub-frame a prediction polynomial of each half-rate band and a gain
// that sets the noise level from the target SNR, the hearing threshold and
// the level fluctuation of the frame; and the double-precision linear
// prediction primitives it is built from.
#ifndef MORVA_AUDIO_CODECS_ISAC_LPCANALYSIS_H_
#define MORVA_AUDIO_CODECS_ISAC_LPCANALYSIS_H_

#include <cstdint>

constexpr int kIsacLpcWindowLength = 256;
constexpr int kIsacLpcOrderLow = 12;
constexpr int kIsacLpcOrderHigh = 6;
constexpr int kIsacLpcOrderUb = 4;
constexpr int kIsacLpcSubframes = 6;
constexpr int kIsacBandwidth12 = 12;
constexpr int kIsacBandwidth16 = 16;

struct IsacMaskingState {
  double low_data[kIsacLpcWindowLength];
  double high_data[kIsacLpcWindowLength];
  double low_corr_average[kIsacLpcOrderLow + 1];
  double high_corr_average[kIsacLpcOrderHigh + 1];
  float low_analysis_f[kIsacLpcOrderLow + 1];
  float low_analysis_g[kIsacLpcOrderLow + 1];
  float high_analysis_f[kIsacLpcOrderHigh + 1];
  float high_analysis_g[kIsacLpcOrderHigh + 1];
  float low_synthesis_f[kIsacLpcOrderLow + 1];
  float low_synthesis_g[kIsacLpcOrderLow + 1];
  float high_synthesis_f[kIsacLpcOrderHigh + 1];
  float high_synthesis_g[kIsacLpcOrderHigh + 1];
  double previous_energy;
};

// Zeroes the state; the previous energy starts at 10.
void MorvaIsac_InitMaskingState(IsacMaskingState* state);

// The 256-point analysis window (sums to 1).
const double* MorvaIsac_LpcWindow();

void MorvaIsac_AutoCorrelation(double* r, const double* x, int n, int order);
// Returns the residual energy; r[0] < 1e-10 gives zero coefficients and 0.
double MorvaIsac_LevinsonDurbin(double* a, double* k, const double* r, int order);
void MorvaIsac_BandwidthExpand(double* b, const double* a, double g, int length);
// x has `order` valid samples before index 0.
void MorvaIsac_AllZeroFilter(const double* x, const double* c, int length, int order,
                             double* y);
void MorvaIsac_AllPoleFilter(double* x, const double* c, int length, int order);

// Masking factors; both update the state's previous energy. The lower-band
// one reads a 264-sample signal and four pitch gains in Q12.
double MorvaIsac_MaskingVariance(const double* low, const int16_t* pitch_gains_q12,
                                 IsacMaskingState* state);
double MorvaIsac_MaskingVarianceUb(const double* signal, IsacMaskingState* state);
// The level-fluctuation measure behind both factors.
double MorvaIsac_MaskingChange(const double* energies, double previous_energy);

// low: 264 samples, high: 240; low_coeffs: 6 rows of 13 (gain, a1..a12),
// high_coeffs: 6 rows of 7 (gain, a1..a6).
void MorvaIsac_LpcAnalysisLb(const double* low, const double* high, IsacMaskingState* state,
                             double snr, const int16_t* pitch_gains_q12, double* low_coeffs,
                             double* high_coeffs);
// signal: 240 samples (bandwidth 12) or 480 (bandwidth 16). Writes 2 or 3
// polynomials of 4 coefficients, 6 or 12 correlation rows and two factors.
void MorvaIsac_LpcAnalysisUb(const double* signal, IsacMaskingState* state, double* polys,
                             double (*corr)[5], double* factors, int16_t bandwidth);
// rows: `count` rows of 5 (an unread slot, then a1..a4).
void MorvaIsac_LpcGainUb(double snr, const double* rows, int count, double* gains,
                         const double (*corr)[5], const double* factors);

#endif  // MORVA_AUDIO_CODECS_ISAC_LPCANALYSIS_H_
