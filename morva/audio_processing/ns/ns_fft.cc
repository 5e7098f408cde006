#include "morva/audio_processing/ns/ns_fft.h"

#include <cmath>
#include <utility>

namespace {

int NsFftLog2(int n) {
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  return bits;
}

int NsFftReverseBits(int value, int bits) {
  int reversed = 0;
  for (int b = 0; b < bits; ++b) {
    reversed = (reversed << 1) | (value & 1);
    value >>= 1;
  }
  return reversed;
}

// Puts the n / 2 complex pairs of a into bit-reversed order and records the
// offsets of the permutation's first level in ip.
void MorvaFft_BitReverse(int n, int* ip, float* a) {
  ip[0] = 0;
  int l = n;
  int m = 1;
  while ((m << 3) < l) {
    l >>= 1;
    for (int j = 0; j < m; ++j) ip[m + j] = ip[j] + l;
    m <<= 1;
  }
  const int pairs = n >> 1;
  const int bits = NsFftLog2(pairs);
  for (int i = 0; i < pairs; ++i) {
    const int r = NsFftReverseBits(i, bits);
    if (r > i) {
      std::swap(a[2 * i], a[2 * r]);
      std::swap(a[2 * i + 1], a[2 * r + 1]);
    }
  }
}

void MorvaFft_MakeTwiddleTable(int nw, int* ip, float* w) {
  ip[0] = nw;
  ip[1] = 1;
  if (nw <= 2) return;
  const int h = nw >> 1;
  const double delta = std::atan(1.0) / h;
  w[0] = 1;
  w[1] = 0;
  w[h] = static_cast<float>(std::cos(delta * h));
  w[h + 1] = w[h];
  if (h <= 2) return;
  for (int j = 2; j < h; j += 2) {
    const float x = static_cast<float>(std::cos(delta * j));
    const float y = static_cast<float>(std::sin(delta * j));
    w[j] = x;
    w[j + 1] = y;
    w[nw - j] = y;
    w[nw - j + 1] = x;
  }
  MorvaFft_BitReverse(nw, ip + 2, w);
}

void MorvaFft_MakeCosineTable(int nc, int* ip, float* c) {
  ip[1] = nc;
  if (nc <= 1) return;
  const int h = nc >> 1;
  const double delta = std::atan(1.0) / h;
  c[0] = static_cast<float>(std::cos(delta * h));
  c[h] = 0.5f * c[0];
  for (int j = 1; j < h; ++j) {
    c[j] = static_cast<float>(0.5 * std::cos(delta * j));
    c[nc - j] = static_cast<float>(0.5 * std::sin(delta * j));
  }
}

// In-place complex transform of the pairs = n / 2 bit-reversed complex values
// of a with the kernel exp(+2 pi i j k / pairs), in radix-2 stages rather
// than radix-4 ones closed by a radix-2 stage: the butterfly order is free,
// and the result, its packing and its scale are the same. Twiddles come from the bit-reversed quarter-circle table w of nw floats.
void NsFftComplex(int n, float* a, int nw, const float* w) {
  const int pairs = n >> 1;
  const int table_pairs = nw >> 1;  // angles 2 pi q / (4 table_pairs)
  const int table_bits = NsFftLog2(table_pairs);
  const int quarter = pairs >> 2;
  for (int len = 2; len <= pairs; len <<= 1) {
    const int half = len >> 1;
    const int stride = pairs / len;
    for (int k = 0; k < half; ++k) {
      int t = k * stride;  // angle 2 pi t / pairs, t < pairs / 2
      const bool upper = quarter > 0 && t >= quarter;
      if (upper) t -= quarter;
      float c = 1;
      float s = 0;
      if (t > 0) {
        const int q = NsFftReverseBits(t * (4 * table_pairs / pairs), table_bits);
        c = w[2 * q];
        s = w[2 * q + 1];
      }
      if (upper) {
        const float rotated = -s;
        s = c;
        c = rotated;
      }
      for (int i = 0; i < pairs; i += len) {
        float* u = a + 2 * (i + k);
        float* v = a + 2 * (i + k + half);
        const float vr = v[0] * c - v[1] * s;
        const float vi = v[0] * s + v[1] * c;
        v[0] = u[0] - vr;
        v[1] = u[1] - vi;
        u[0] += vr;
        u[1] += vi;
      }
    }
  }
}

void MorvaFft_ComplexForward(int n, float* a, int nw, const float* w) {
  NsFftComplex(n, a, nw, w);
}

// The backward split leaves the conjugated spectrum: the transform with the
// conjugate kernel of the spectrum is the conjugate of the forward transform of
// what the split left.
void MorvaFft_ComplexBackward(int n, float* a, int nw, const float* w) {
  NsFftComplex(n, a, nw, w);
  for (int j = 1; j < n; j += 2) a[j] = -a[j];
}

// The split between the half-length complex spectrum and the real one. The
// backward direction uses the conjugate twiddles and conjugates the bins.
void NsFftRealSplit(int n, float* a, int nc, const float* c, bool backward) {
  const int m = n >> 1;
  const int ks = 2 * nc / m;
  const float sign = backward ? -1.0f : 1.0f;
  int kk = 0;
  for (int j = 2; j < m; j += 2) {
    const int k = n - j;
    kk += ks;
    const float wr = 0.5f - c[nc - kk];
    const float wi = sign * c[kk];
    const float xr = a[j] - a[k];
    const float xi = a[j + 1] + a[k + 1];
    const float yr = wr * xr - wi * xi;
    const float yi = wr * xi + wi * xr;
    a[j] -= yr;
    a[j + 1] = sign * (a[j + 1] - yi);
    a[k] += yr;
    a[k + 1] = sign * (a[k + 1] - yi);
  }
}

void MorvaFft_RealForwardSplit(int n, float* a, int nc, const float* c) {
  NsFftRealSplit(n, a, nc, c, false);
}

void MorvaFft_RealBackwardSplit(int n, float* a, int nc, const float* c) {
  a[1] = -a[1];
  NsFftRealSplit(n, a, nc, c, true);
  a[(n >> 1) + 1] = -a[(n >> 1) + 1];
}

}  // namespace

void MorvaFft_RealTransform(int n, int sign, float* a, int* ip, float* w) {
  int nw = ip[0];
  if (n > (nw << 2)) {
    nw = n >> 2;
    MorvaFft_MakeTwiddleTable(nw, ip, w);
  }
  int nc = ip[1];
  if (n > (nc << 2)) {
    nc = n >> 2;
    MorvaFft_MakeCosineTable(nc, ip, w + nw);
  }
  if (sign >= 0) {
    if (n > 4) {
      MorvaFft_BitReverse(n, ip + 2, a);
      MorvaFft_ComplexForward(n, a, nw, w);
      MorvaFft_RealForwardSplit(n, a, nc, w + nw);
    } else if (n == 4) {
      MorvaFft_ComplexForward(n, a, nw, w);
    }
    const float difference = a[0] - a[1];
    a[0] += a[1];
    a[1] = difference;
  } else {
    a[1] = 0.5f * (a[0] - a[1]);
    a[0] -= a[1];
    if (n > 4) {
      MorvaFft_RealBackwardSplit(n, a, nc, w + nw);
      MorvaFft_BitReverse(n, ip + 2, a);
      MorvaFft_ComplexBackward(n, a, nw, w);
    } else if (n == 4) {
      MorvaFft_ComplexForward(n, a, nw, w);
    }
  }
}
