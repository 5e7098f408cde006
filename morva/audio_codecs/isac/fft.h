// Mixed-radix complex FFT over any number of dimensions, in double precision,
// with every work array in a caller-owned state (nothing is allocated).
#ifndef MORVA_AUDIO_CODECS_ISAC_FFT_H_
#define MORVA_AUDIO_CODECS_ISAC_FFT_H_

#include <cstdint>

constexpr int kIsacFftMaxFactors = 11;
constexpr int kIsacFftWorkSize = 2048;

struct IsacFftState {
  uint32_t space_in_use;        // largest dimension of the last pass x 8 bytes
  uint32_t permutation_in_use;  // largest dimension of the last pass
  double work[4][kIsacFftWorkSize];
  int permutation[kIsacFftWorkSize];
  int factors[kIsacFftMaxFactors];
};

// X[k] = sum_n x[n] exp(s 2 pi i n k / L) along every dimension of length L,
// s the sign of `sign`, |sign| the index step between elements. The first
// dimension varies fastest. With ndim > 0 and dims[0] != 0, dims holds ndim
// lengths; otherwise dims is a list ended by 0 (dims[0] == 0: no dimension,
// nothing transformed). A scaling other than 0 and 1 divides the result by
// it, a negative one by the total number of elements. Returns 0, or -1 with
// the data untouched for a dimension that is not positive, needs more than
// 11 factors or exceeds the 2048-entry work arrays, or for a sign of 0.
int MorvaIsac_Fftn(unsigned ndim, const int* dims, double* re, double* im, int sign,
                   double scaling, IsacFftState* state);

// One dimension of span `span` inside arrays of `total` elements, where
// `product` is the product of the spans up to and including this one.
int MorvaIsac_FftRadix(double* re, double* im, int total, int span, int product, int sign,
                       int max_factor, int max_permutation, IsacFftState* state);

#endif  // MORVA_AUDIO_CODECS_ISAC_FFT_H_
