// SSE2 kernels of the echo canceller core: four bins at a time over bins
// 0..63, bin 64 on its own.
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "morva/audio_processing/aec/aec_core_internal.h"
#include "morva/audio_processing/aec/aec_rdft.h"

namespace {

inline int Sse2FarPartitionIndex(const AecCore* aec, int p) {
  // xfBuf is a ring of partitions starting at xfBufBlockPos. With both values below NR_PART one
  // subtraction is enough to wrap: position NR_PART - 1 and p = 2 give partition 1.
  int pos = p + aec->xfBufBlockPos;
  if (pos >= NR_PART) pos -= NR_PART;
  return pos * PART_LEN1;
}

// pow(a, b) as exp2(b * log2(a)) with short polynomials.
__m128 ApproximatePower(__m128 a, __m128 b) {
  // Splits a into exponent and mantissa, so that 6.0 becomes exponent 2 and y = 1.5. The sign bit
  // is masked away, which means a must not be negative; the gains passed in are not.
  const __m128i bits = _mm_castps_si128(a);
  const __m128 exponent = _mm_cvtepi32_ps(_mm_sub_epi32(
      _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xff)),
      _mm_set1_epi32(127)));
  const __m128 y = _mm_castsi128_ps(_mm_or_si128(
      _mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000)));
  __m128 p = _mm_set1_ps(-0.034436006f);
  p = _mm_add_ps(_mm_mul_ps(p, y), _mm_set1_ps(0.31821337f));
  p = _mm_add_ps(_mm_mul_ps(p, y), _mm_set1_ps(-1.2315303f));
  p = _mm_add_ps(_mm_mul_ps(p, y), _mm_set1_ps(2.5988452f));
  p = _mm_add_ps(_mm_mul_ps(p, y), _mm_set1_ps(-3.324199f));
  p = _mm_add_ps(_mm_mul_ps(p, y), _mm_set1_ps(3.11579f));
  // The factor y - 1 makes the logarithm of an exact power of two exact, whatever the polynomial
  // yields.
  const __m128 log2_a =
      _mm_add_ps(exponent, _mm_mul_ps(_mm_sub_ps(y, _mm_set1_ps(1.0f)), p));
  __m128 x = _mm_mul_ps(b, log2_a);
  // The clamp keeps m + 127 within 0 to 255, so the shift below cannot spill into the sign bit.
  x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-126.99999f)), _mm_set1_ps(129.0f));
  // Rounding x - 0.5 to nearest acts as a floor: 2.3 gives m = 2 and z = 0.3, which keeps z
  // between 0 and 1, where the quadratic approximates exp2.
  const __m128i m = _mm_cvtps_epi32(_mm_sub_ps(x, _mm_set1_ps(0.5f)));
  const __m128 z = _mm_sub_ps(x, _mm_cvtepi32_ps(m));
  const __m128 two_m = _mm_castsi128_ps(
      _mm_slli_epi32(_mm_add_epi32(m, _mm_set1_epi32(127)), 23));
  __m128 q = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.33718944f), z),
                        _mm_set1_ps(0.6576363f));
  q = _mm_add_ps(_mm_mul_ps(q, z), _mm_set1_ps(1.0017247f));
  // An input of exactly 1 returns about 1.0017, the constant term of the quadratic;
  // AecComfortNoise limits 1 - lambda * lambda at 0, so such a gain does no harm there.
  return _mm_mul_ps(q, two_m);
}

}  // namespace

// Multiplies each filter partition by its far-end partition and adds the products onto yf, so the
// caller has to clear yf first.
void AecFilterFarSse2(AecCore* aec, float yf[2][PART_LEN1]) {
  for (int p = 0; p < NR_PART; ++p) {
    const int x = Sse2FarPartitionIndex(aec, p);
    const int w = p * PART_LEN1;
    for (int k = 0; k < PART_LEN; k += 4) {
      // Partitions start at multiples of 65 floats and so are not generally 16-byte aligned, which
      // is why the unaligned loads are needed.
      const __m128 xr = _mm_loadu_ps(&aec->xfBuf[0][x + k]);
      const __m128 xi = _mm_loadu_ps(&aec->xfBuf[1][x + k]);
      const __m128 wr = _mm_loadu_ps(&aec->wfBuf[0][w + k]);
      const __m128 wi = _mm_loadu_ps(&aec->wfBuf[1][w + k]);
      const __m128 re = _mm_sub_ps(_mm_mul_ps(xr, wr), _mm_mul_ps(xi, wi));
      const __m128 im = _mm_add_ps(_mm_mul_ps(xr, wi), _mm_mul_ps(xi, wr));
      _mm_storeu_ps(&yf[0][k], _mm_add_ps(_mm_loadu_ps(&yf[0][k]), re));
      _mm_storeu_ps(&yf[1][k], _mm_add_ps(_mm_loadu_ps(&yf[1][k]), im));
    }
    const float xr = aec->xfBuf[0][x + PART_LEN], xi = aec->xfBuf[1][x + PART_LEN];
    const float wr = aec->wfBuf[0][w + PART_LEN], wi = aec->wfBuf[1][w + PART_LEN];
    yf[0][PART_LEN] += xr * wr - xi * wi;
    yf[1][PART_LEN] += xr * wi + xi * wr;
  }
}

// Divides the error by the far-end power, limits its magnitude to errThresh and applies the step
// size mu, all in place. Real and imaginary parts share one scale, so the limit keeps the phase.
void AecScaleErrorSignalSse2(AecCore* aec, float ef[2][PART_LEN1]) {
  const __m128 threshold = _mm_set1_ps(aec->errThresh);
  const __m128 mu = _mm_set1_ps(aec->mu);
  const __m128 guard = _mm_set1_ps(1e-10f);
  for (int k = 0; k < PART_LEN; k += 4) {
    const __m128 power = _mm_add_ps(_mm_loadu_ps(&aec->xPow[k]), guard);
    __m128 re = _mm_div_ps(_mm_loadu_ps(&ef[0][k]), power);
    __m128 im = _mm_div_ps(_mm_loadu_ps(&ef[1][k]), power);
    const __m128 magnitude =
        _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
    const __m128 over = _mm_cmpgt_ps(magnitude, threshold);
    const __m128 limit = _mm_div_ps(threshold, _mm_add_ps(magnitude, guard));
    // Selects without a branch: lanes over the threshold take limit, the others 1. With a
    // threshold of 1.5e-6, a magnitude of 3e-6 gets a scale of about 0.5.
    const __m128 scale = _mm_or_ps(_mm_and_ps(over, limit),
                                   _mm_andnot_ps(over, _mm_set1_ps(1.0f)));
    re = _mm_mul_ps(_mm_mul_ps(re, scale), mu);
    im = _mm_mul_ps(_mm_mul_ps(im, scale), mu);
    _mm_storeu_ps(&ef[0][k], re);
    _mm_storeu_ps(&ef[1][k], im);
  }
  float last_re = ef[0][PART_LEN] / (aec->xPow[PART_LEN] + 1e-10f);
  float last_im = ef[1][PART_LEN] / (aec->xPow[PART_LEN] + 1e-10f);
  const float magnitude = std::sqrt(last_re * last_re + last_im * last_im);
  if (magnitude > aec->errThresh) {
    const float scale = aec->errThresh / (magnitude + 1e-10f);
    last_re *= scale;
    last_im *= scale;
  }
  ef[0][PART_LEN] = last_re * aec->mu;
  ef[1][PART_LEN] = last_im * aec->mu;
}

// Adds to each partition the correlation of its far-end spectrum with the error, conj(X) * E. No
// step size appears here, so ef must already have been through the scaling above. fft is scratch
// space for 128 floats.
void AecFilterAdaptationSse2(AecCore* aec, float* fft, float ef[2][PART_LEN1]) {
  const __m128 scale = _mm_set1_ps(1.0f / PART_LEN);
  for (int p = 0; p < NR_PART; ++p) {
    const int x = Sse2FarPartitionIndex(aec, p);
    const int w = p * PART_LEN1;
    const float* xr = &aec->xfBuf[0][x];
    const float* xi = &aec->xfBuf[1][x];
    for (int k = 0; k < PART_LEN; k += 4) {
      const __m128 vxr = _mm_loadu_ps(xr + k), vxi = _mm_loadu_ps(xi + k);
      const __m128 er = _mm_loadu_ps(&ef[0][k]), ei = _mm_loadu_ps(&ef[1][k]);
      const __m128 re = _mm_add_ps(_mm_mul_ps(vxr, er), _mm_mul_ps(vxi, ei));
      const __m128 im = _mm_sub_ps(_mm_mul_ps(vxr, ei), _mm_mul_ps(vxi, er));
      // Interleaving gives re0, im0, re1, im1 and so on, the order the inverse transform reads.
      _mm_storeu_ps(fft + 2 * k, _mm_unpacklo_ps(re, im));
      _mm_storeu_ps(fft + 2 * k + 4, _mm_unpackhi_ps(re, im));
    }
    // Must follow the loop, which has just put bin 0's imaginary part in this slot; the packed
    // layout wants the real part of bin 64 there.
    fft[1] = xr[PART_LEN] * ef[0][PART_LEN] + xi[PART_LEN] * ef[1][PART_LEN];
    MorvaAec_RdftInverse128(fft);
    // Clearing the last 64 samples limits each partition to 64 taps; longer responses would wrap
    // around in the circular convolution.
    std::memset(fft + PART_LEN, 0, sizeof(float) * PART_LEN);
    for (int i = 0; i < PART_LEN; i += 4) {
      // Undoes the factor of 64 left by the inverse transform; the other half is already zero.
      _mm_storeu_ps(fft + i, _mm_mul_ps(_mm_loadu_ps(fft + i), scale));
    }
    MorvaAec_RdftForward128(fft);
    // Element 1 is bin 64's real part, not bin 0's imaginary one.
    const float bin64 = fft[1];
    fft[1] = 0.0f;
    for (int k = 0; k < PART_LEN; k += 4) {
      const __m128 lo = _mm_loadu_ps(fft + 2 * k);
      const __m128 hi = _mm_loadu_ps(fft + 2 * k + 4);
      // Separates the interleaved pairs again: even elements are real parts, odd ones imaginary.
      const __m128 re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
      float* wr = &aec->wfBuf[0][w + k];
      float* wi = &aec->wfBuf[1][w + k];
      _mm_storeu_ps(wr, _mm_add_ps(_mm_loadu_ps(wr), re));
      _mm_storeu_ps(wi, _mm_add_ps(_mm_loadu_ps(wi), im));
    }
    aec->wfBuf[0][w + PART_LEN] += bin64;
  }
}

// Vector counterpart of AecOverdriveAndSuppressPlain, with the power approximated, so the results
// are close to the plain ones but not identical.
void AecOverdriveAndSuppressSse2(AecCore* aec, float hNl[PART_LEN1],
                                 float hNlFb, float efw[2][PART_LEN1]) {
  const AecCoreTables& tables = AecCoreTablesGet();
  const __m128 fb = _mm_set1_ps(hNlFb);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 drive = _mm_set1_ps(aec->overDriveSm);
  for (int k = 0; k < PART_LEN; k += 4) {
    __m128 h = _mm_loadu_ps(hNl + k);
    const __m128 weight = _mm_loadu_ps(tables.weightCurve + k);
    const __m128 pulled = _mm_add_ps(_mm_mul_ps(weight, fb),
                                     _mm_mul_ps(_mm_sub_ps(one, weight), h));
    const __m128 above = _mm_cmpgt_ps(h, fb);
    // The pull is computed for all four lanes and kept only where h was above hNlFb.
    h = _mm_or_ps(_mm_and_ps(above, pulled), _mm_andnot_ps(above, h));
    h = ApproximatePower(
        h, _mm_mul_ps(drive, _mm_loadu_ps(tables.overDriveCurve + k)));
    _mm_storeu_ps(hNl + k, h);
    _mm_storeu_ps(&efw[0][k], _mm_mul_ps(_mm_loadu_ps(&efw[0][k]), h));
    _mm_storeu_ps(&efw[1][k],
                  _mm_mul_ps(_mm_loadu_ps(&efw[1][k]), _mm_sub_ps(_mm_setzero_ps(), h)));
  }
  // Bin 64 takes the scalar path with std::pow and the same sign convention.
  AecSuppressBin(aec, hNl, hNlFb, efw, PART_LEN);
}
