// Single-precision real FFT of the noise suppressor, in place, for any power
// of two n >= 2.
//
// Packed spectrum of a real x[0..n-1]: a[0] = R[0], a[1] = R[n/2], and
// a[2k] = R[k], a[2k+1] = I[k] for 0 < k < n/2, where
//   R[k] = sum_j x[j] cos(2 pi j k / n),  I[k] = sum_j x[j] sin(2 pi j k / n).
// The backward transform takes the same packing and returns n/2 times the
// signal: the caller scales by 2 / n.
//
// The tables live in caller-owned arrays and are built on first use:
//   ip[0]  size of the complex twiddle table (0: nothing built yet),
//   ip[1]  size of the cosine table of the real split,
//   ip[2..] bit-reversal offsets (at least 2 + sqrt(n / 2) entries in all);
//   w      n / 2 floats: the twiddle table, then the cosine table.
// Tables built for a larger n serve every smaller one; a larger n rebuilds them.
#ifndef MORVA_AUDIO_PROCESSING_NS_NS_FFT_H_
#define MORVA_AUDIO_PROCESSING_NS_NS_FFT_H_

// sign >= 0: forward (signal in, packed spectrum out); sign < 0: backward.
void MorvaFft_RealTransform(int n, int sign, float* a, int* ip, float* w);

#endif  // MORVA_AUDIO_PROCESSING_NS_NS_FFT_H_
