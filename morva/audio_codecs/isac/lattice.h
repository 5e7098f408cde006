// Normalised lattice filters of the spectral envelope: the all-zero analysis
// lattice before the transform and the all-pole synthesis lattice after it,
// with a new polynomial and gain every 40-sample sub-frame. F and G (order + 1
// floats each, zero at start) carry the forward and backward path values.
#ifndef MORVA_AUDIO_CODECS_ISAC_LATTICE_H_
#define MORVA_AUDIO_CODECS_ISAC_LATTICE_H_

constexpr int kIsacLatticeMaxOrder = 12;
constexpr int kIsacSubframes = 6;
constexpr int kIsacSubframeSamples = 40;
// Bound of |sn|: a reflection coefficient of magnitude 1 or more would make
// the stage's cosine zero or undefined.
constexpr float kIsacMaxReflection = 0.9999f;

// Step-down recursion from a[0..order] (a[0] = 1) to the stage sines and
// cosines; overwrites a[1..order-1]. order 1..12.
void MorvaIsac_DirectToLattice(double* a, int order, float* sn, float* cs);

// coefficients: 6 rows of order + 1 doubles: the gain, then a1..a_order.
void MorvaIsac_LatticeAnalysisFilter(int order, float* f_state, float* g_state,
                                     const float* input, const double* coefficients,
                                     double* output);
void MorvaIsac_LatticeSynthesisFilter(int order, float* f_state, float* g_state,
                                      const double* input, const double* coefficients,
                                      float* output);

#endif  // MORVA_AUDIO_CODECS_ISAC_LATTICE_H_
