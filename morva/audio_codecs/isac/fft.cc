/*
 * Transforms complex data in place, one dimension after another, by mixed-radix passes that swap
 * between two buffer pairs in the caller's state. MorvaIsac_Fftn turns the dimension list into a
 * count, checks each length and the total size, then calls MorvaIsac_FftRadix per dimension and
 * scales at the end. MorvaIsac_FftRadix factors the length, gathers one line at a time into the
 * work arrays, runs one IsacFftPass per factor and writes the line back. Calls overwrite the work
 * arrays and factor list, so calls running at the same time need separate states.
 */
#include "morva/audio_codecs/isac/fft.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kIsacTwoPi = 6.283185307179586476925286766559;
constexpr double kIsacSin60 = 0.8660254037844386;
constexpr double kIsacCos72 = 0.3090169943749474;
constexpr double kIsacSin72 = 0.9510565162951535;
constexpr int kIsacFftMaxDims = 64;  // bound of a zero-ended dimension list

// Splits n into factors: square factors first, then the rest, then the square
// factors again in reverse order. Returns their count, or -1 beyond the limit.
int IsacFftFactor(int n, int* factors) {
  int sq[kIsacFftMaxFactors * 2];
  int nsq = 0;
  int rest[kIsacFftMaxFactors * 2];
  int nrest = 0;
  int k = n;
  // Each 16 puts a 4 at both ends of the list. For n = 2048 two 4s are stored and k = 8 remains,
  // which yields a paired 2 and a single 2 below: 4, 4, 2, 2, 2, 4, 4.
  while (k % 16 == 0) {
    if (nsq >= kIsacFftMaxFactors) return -1;
    sq[nsq++] = 4;
    k /= 16;
  }
  // Squares are removed in ascending order, so a composite j such as 9 finds nothing left to
  // divide.
  int j = 3;
  do {
    while (k % (j * j) == 0) {
      if (nsq >= kIsacFftMaxFactors) return -1;
      sq[nsq++] = j;
      k /= j * j;
    }
    j += 2;
  } while (j * j <= k);
  if (k <= 4) {
    if (k != 1) rest[nrest++] = k;
  } else {
    if (k % 4 == 0) {
      if (nsq >= kIsacFftMaxFactors) return -1;
      sq[nsq++] = 2;
      k /= 4;
    }
    // The step turns 2 into 3 and then stays on odd numbers. No square is left in k, so each j
    // stored here is a prime that occurs once.
    for (j = 2; j <= k; j = (j + 1) / 2 * 2 + 1) {
      if (k % j == 0) {
        if (nrest >= kIsacFftMaxFactors) return -1;
        rest[nrest++] = j;
        k /= j;
      }
    }
  }
  const int count = 2 * nsq + nrest;
  // Pairs and single factors were bounded separately, so their mirrored total needs its own check
  // before anything is written to factors, which has room for 11.
  if (count > kIsacFftMaxFactors) return -1;
  int m = 0;
  for (int i = 0; i < nsq; ++i) factors[m++] = sq[i];
  for (int i = 0; i < nrest; ++i) factors[m++] = rest[i];
  for (int i = nsq - 1; i >= 0; --i) factors[m++] = sq[i];
  return count;
}

bool IsacFftDimensionOk(int span) {
  // A negative span must be stopped here, because the factoring would accept -8 as one single
  // factor and report success.
  if (span <= 0 || span > kIsacFftWorkSize) return false;
  int f[kIsacFftMaxFactors];
  return IsacFftFactor(span, f) >= 0;
}

// cos and sin of an angle from the sine alone: cos t = 1 - 2 sin^2(t/2).
inline void IsacFftRoot(double angle, double* c, double* s) {
  const double h = std::sin(0.5 * angle);
  *c = 1.0 - 2.0 * h * h;
  *s = std::sin(angle);
}

// One radix-r pass of a self-sorting (Stockham) transform of length n:
// reads (xr, xi), writes (yr, yi); ns is the length of the sub-transforms
// already done.
void IsacFftPass(const double* xr, const double* xi, double* yr, double* yi, int n, int r,
                 int ns, double s) {
  // Inputs of one butterfly lie n / r apart, outputs ns apart. For n = 240, r = 4, ns = 1, group 1
  // reads elements 1, 61, 121, 181 and writes 4, 5, 6, 7. This sorts the output along the way, but
  // x and y must be different buffers.
  const int groups = n / (ns * r);
  const int stride = n / r;
  double vr[5];
  double vi[5];
  for (int k = 0; k < ns; ++k) {
    double wc, ws;
    // The twiddle depends on k alone, so one evaluation serves all groups.
    IsacFftRoot(s * kIsacTwoPi * k / (ns * r), &wc, &ws);
    for (int g = 0; g < groups; ++g) {
      const int j = g * ns + k;
      const int out = g * ns * r + k;
      if (r == 2) {
        const double ar = xr[j], ai = xi[j];
        const double br = xr[j + stride] * wc - xi[j + stride] * ws;
        const double bi = xr[j + stride] * ws + xi[j + stride] * wc;
        yr[out] = ar + br;
        yi[out] = ai + bi;
        yr[out + ns] = ar - br;
        yi[out + ns] = ai - bi;
        continue;
      }
      if (r == 3 || r == 4 || r == 5) {
        // (tr, ti) runs through the powers w^0, w^1, ... by multiplication, so input 0 enters
        // unchanged.
        double tr = 1.0, ti = 0.0;
        for (int q = 0; q < r; ++q) {
          const double a = xr[j + q * stride], b = xi[j + q * stride];
          vr[q] = a * tr - b * ti;
          vi[q] = a * ti + b * tr;
          const double nt = tr * wc - ti * ws;
          ti = tr * ws + ti * wc;
          tr = nt;
        }
        if (r == 4) {
          // Outputs 1 and 3 differ only in the sign of the d1 term. Multiplying by i just swaps
          // the two parts and negates one, so no further root is needed.
          const double s0r = vr[0] + vr[2], s0i = vi[0] + vi[2];
          const double d0r = vr[0] - vr[2], d0i = vi[0] - vi[2];
          const double s1r = vr[1] + vr[3], s1i = vi[1] + vi[3];
          // (v1 - v3) times s*i
          const double d1r = -s * (vi[1] - vi[3]), d1i = s * (vr[1] - vr[3]);
          yr[out] = s0r + s1r;
          yi[out] = s0i + s1i;
          yr[out + ns] = d0r + d1r;
          yi[out + ns] = d0i + d1i;
          yr[out + 2 * ns] = s0r - s1r;
          yi[out + 2 * ns] = s0i - s1i;
          yr[out + 3 * ns] = d0r - d1r;
          yi[out + 3 * ns] = d0i - d1i;
        } else if (r == 3) {
          // The cube roots other than 1 are -1/2 +- i sin 60, so outputs 1 and 2 share the part m
          // and differ in the sign of d.
          const double sr = vr[1] + vr[2], si = vi[1] + vi[2];
          const double mr = vr[0] - 0.5 * sr, mi = vi[0] - 0.5 * si;
          const double dr = -s * kIsacSin60 * (vi[1] - vi[2]);
          const double di = s * kIsacSin60 * (vr[1] - vr[2]);
          yr[out] = vr[0] + sr;
          yi[out] = vi[0] + si;
          yr[out + ns] = mr + dr;
          yi[out + ns] = mi + di;
          yr[out + 2 * ns] = mr - dr;
          yi[out + 2 * ns] = mi - di;
        } else {
          constexpr double kCos144 = -0.8090169943749474;
          constexpr double kSin144 = 0.5877852522924731;
          // Roots q and 5 - q are conjugates. Pairing inputs 1 with 4 and 2 with 3 lets outputs 1
          // and 4 share a and e, and outputs 2 and 3 share b and f.
          const double s1r = vr[1] + vr[4], s1i = vi[1] + vi[4];
          const double d1r = vr[1] - vr[4], d1i = vi[1] - vi[4];
          const double s2r = vr[2] + vr[3], s2i = vi[2] + vi[3];
          const double d2r = vr[2] - vr[3], d2i = vi[2] - vi[3];
          const double ar = vr[0] + kIsacCos72 * s1r + kCos144 * s2r;
          const double ai = vi[0] + kIsacCos72 * s1i + kCos144 * s2i;
          const double br = vr[0] + kCos144 * s1r + kIsacCos72 * s2r;
          const double bi = vi[0] + kCos144 * s1i + kIsacCos72 * s2i;
          // s*i*(sin72 d1 + sin144 d2) and s*i*(sin144 d1 - sin72 d2)
          const double er = -s * (kIsacSin72 * d1i + kSin144 * d2i);
          const double ei = s * (kIsacSin72 * d1r + kSin144 * d2r);
          const double fr = -s * (kSin144 * d1i - kIsacSin72 * d2i);
          const double fi = s * (kSin144 * d1r - kIsacSin72 * d2r);
          yr[out] = vr[0] + s1r + s2r;
          yi[out] = vi[0] + s1i + s2i;
          yr[out + ns] = ar + er;
          yi[out + ns] = ai + ei;
          yr[out + 4 * ns] = ar - er;
          yi[out + 4 * ns] = ai - ei;
          yr[out + 2 * ns] = br + fr;
          yi[out + 2 * ns] = bi + fi;
          yr[out + 3 * ns] = br - fr;
          yi[out + 3 * ns] = bi - fi;
        }
        continue;
      }
      // Any other odd factor: a direct DFT of the twiddled inputs, each output's
      // root advanced by multiplication.
      double rc, rs;
      // The factoring leaves only primes from 7 upward for this branch. Its work per group grows
      // with r squared, so a large prime length is the slowest case.
      IsacFftRoot(s * kIsacTwoPi / r, &rc, &rs);
      double qc = 1.0, qs = 0.0;  // root^q
      for (int q = 0; q < r; ++q) {
        double accr = 0.0, acci = 0.0;
        double tr = 1.0, ti = 0.0;  // (w * root^q)^m
        // Merging the twiddle with root^q first lets a single running power in the inner loop
        // cover both.
        const double uc = wc * qc - ws * qs, us = wc * qs + ws * qc;
        for (int m = 0; m < r; ++m) {
          const double a = xr[j + m * stride], b = xi[j + m * stride];
          accr += a * tr - b * ti;
          acci += a * ti + b * tr;
          const double nt = tr * uc - ti * us;
          ti = tr * us + ti * uc;
          tr = nt;
        }
        yr[out + q * ns] = accr;
        yi[out + q * ns] = acci;
        const double nq = qc * rc - qs * rs;
        qs = qc * rs + qs * rc;
        qc = nq;
      }
    }
  }
}

}  // namespace

int MorvaIsac_FftRadix(double* re, double* im, int total, int span, int product, int sign,
                       int max_factor, int max_permutation, IsacFftState* state) {
  // This return comes before the state is written, so after a length of 1 the in-use fields and
  // factors still describe an earlier dimension.
  if (span <= 1) return 0;
  if (sign == 0 || span > kIsacFftWorkSize || product <= 0 || product % span != 0 ||
      total % product != 0)
    return -1;
  state->space_in_use = static_cast<uint32_t>(max_factor) * 8u;
  state->permutation_in_use = static_cast<uint32_t>(max_permutation);
  const int nfactors = IsacFftFactor(span, state->factors);
  if (nfactors < 0) return -1;

  const int inc = std::abs(sign);
  const double s = sign < 0 ? -1.0 : 1.0;
  // For dims {4, 6} the first call has jc = 1 and blocks = 6, the second, with product 24, has jc
  // = 4 and blocks = 1.
  const int jc = product / span;  // element step along this dimension
  const int blocks = total / product;
  double* ar = state->work[0];
  double* ai = state->work[1];
  double* br = state->work[2];
  double* bi = state->work[3];
  for (int b = 0; b < blocks; ++b) {
    for (int a = 0; a < jc; ++a) {
      const long base = static_cast<long>(a) + static_cast<long>(product) * b;
      for (int n = 0; n < span; ++n) {
        const long idx = (base + static_cast<long>(jc) * n) * inc;
        ar[n] = re[idx];
        ai[n] = im[idx];
      }
      double* xr = ar;
      double* xi = ai;
      double* yr = br;
      double* yi = bi;
      int ns = 1;
      for (int f = 0; f < nfactors; ++f) {
        IsacFftPass(xr, xi, yr, yi, span, state->factors[f], ns, s);
        ns *= state->factors[f];
        // After the swap x names the buffers just written, so the copy back can read from xr
        // whether the number of passes is odd or even.
        double* t = xr;
        xr = yr;
        yr = t;
        t = xi;
        xi = yi;
        yi = t;
      }
      for (int n = 0; n < span; ++n) {
        const long idx = (base + static_cast<long>(jc) * n) * inc;
        re[idx] = xr[n];
        im[idx] = xi[n];
      }
    }
  }
  return 0;
}

int MorvaIsac_Fftn(unsigned ndim, const int* dims, double* re, double* im, int sign,
                   double scaling, IsacFftState* state) {
  if (sign == 0) return -1;
  unsigned count = ndim;
  // A leading 0 means an empty list whatever ndim says. The walk gives up beyond 64 lengths, which
  // bounds the reads if the closing 0 is absent.
  if (ndim == 0 || dims[0] == 0) {
    count = 0;
    while (dims[count] != 0) {
      if (++count > kIsacFftMaxDims) return -1;
    }
  }
  // Check every dimension before any data is touched.
  long long total = 1;
  int largest = 1;
  for (unsigned i = 0; i < count; ++i) {
    if (!IsacFftDimensionOk(dims[i])) return -1;
    total *= dims[i];
    // Keeps total times |sign| within a 32-bit int. The old total met that bound and a length is
    // at most 2048, so the 64-bit product cannot overflow; each product below divides total and
    // therefore fits an int too.
    if (total > 0x7fffffffLL / std::abs(static_cast<long long>(sign))) return -1;
    if (dims[i] > largest) largest = dims[i];
  }
  int product = 1;
  for (unsigned i = 0; i < count; ++i) {
    // The current length must be multiplied in before the call, which derives its element step
    // from product / span.
    product *= dims[i];
    const int r = MorvaIsac_FftRadix(re, im, static_cast<int>(total), dims[i], product, sign,
                                     largest, largest, state);
    if (r != 0) return r;
  }
  if (scaling != 0.0 && scaling != 1.0) {
    // The design scales the entries at 0, |sign|, 2|sign|, ... below N. The
    // N elements of the transform lie |sign| apart, so that would scale only
    // the first N/|sign| of them and leave the rest as they were whenever
    // |sign| > 1. Every element is scaled here: the index runs to N·|sign|.
    // With the element step 1 that the codec uses both are the same.
    const double f = 1.0 / (scaling < 0.0 ? static_cast<double>(total) : scaling);
    const long step = std::abs(sign);
    for (long i = 0; i < total * step; i += step) {
      re[i] *= f;
      im[i] *= f;
    }
  }
  return 0;
}
