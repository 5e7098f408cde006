// Real FFT of exactly 128 floats for the echo canceller, in place.
//
// Packed spectrum of a real x[0..127]: a[0] = R[0], a[1] = R[64], and
// a[2k] = R[k], a[2k+1] = I[k] for k in 1..63, where
//   R[k] = sum_j x[j] cos(2 pi j k / 128),  I[k] = sum_j x[j] sin(2 pi j k / 128).
// I[k] is the sum with a positive exponent: the opposite sign of the usual
// transform's imaginary part.
#ifndef MORVA_AUDIO_PROCESSING_AEC_AEC_RDFT_H_
#define MORVA_AUDIO_PROCESSING_AEC_AEC_RDFT_H_

// Fills the tables (once per process) and points the kernels at the SSE2
// variants when the processor feature query reports SSE2, else at the plain
// ones. Every canceller init calls it; it must run before any transform.
void MorvaAec_RdftInit();

// Real samples in, packed spectrum out.
void MorvaAec_RdftForward128(float a[128]);
// Packed spectrum in, 64 * x out (the caller scales by 2 / 128).
void MorvaAec_RdftInverse128(float a[128]);

#endif  // MORVA_AUDIO_PROCESSING_AEC_AEC_RDFT_H_
