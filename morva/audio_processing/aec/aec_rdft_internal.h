// Tables and kernels of the 128-point real FFT, shared by its plain and
// SSE2 halves.
#ifndef MORVA_AUDIO_PROCESSING_AEC_AEC_RDFT_INTERNAL_H_
#define MORVA_AUDIO_PROCESSING_AEC_AEC_RDFT_INTERNAL_H_

#include <atomic>

// The 64-point complex transform with the positive exponent runs on
// bit-reversed data as six radix-2 stages of spans 1, 2, ..., 32: the first
// kernel does spans 1 and 2 (no multiplications), the middle kernel two
// spans L and 2L (L = 4, 16).
struct AecRdftTables {
  // e^(+i pi t / L) for span L at index 2 * (L - 4 + t) (re, im), L >= 4.
  alignas(16) float span_twiddles[2 * 60];
  // Real post- and pre-processing weights for k = 1..31, each held twice
  // (index 2k and 2k + 1) so that two bins load as one vector.
  alignas(16) float wkr2[64];
  alignas(16) float wki2[64];
  unsigned char bit_reverse[64];
};

extern AecRdftTables g_aec_rdft_tables;

// Offset of span |span|'s twiddles in span_twiddles, in floats.
inline int AecRdftSpanOffset(int span) { return 2 * (span - 4); }

using AecRdftStageKernel = void (*)(float* a);
using AecRdftSpanKernel = void (*)(float* a, int span);

// The real passes over bins k_first..31 (the inverse without the sign
// flips of a[1] and a[65]).
void AecRdftForwardPostBins(float* a, int k_first);
void AecRdftInversePreBins(float* a, int k_first);

void AecRdftFirstStagePlain(float* a);
void AecRdftMiddleStagePlain(float* a, int span);
void AecRdftForwardPostPlain(float* a);
void AecRdftInversePrePlain(float* a);

void AecRdftFirstStageSse2(float* a);
void AecRdftMiddleStageSse2(float* a, int span);
void AecRdftForwardPostSse2(float* a);
void AecRdftInversePreSse2(float* a);

// The kernels the transforms call; stored at every init.
extern std::atomic<AecRdftStageKernel> g_aec_rdft_first_stage;
extern std::atomic<AecRdftSpanKernel> g_aec_rdft_middle_stage;
extern std::atomic<AecRdftStageKernel> g_aec_rdft_forward_post;
extern std::atomic<AecRdftStageKernel> g_aec_rdft_inverse_pre;

#endif  // MORVA_AUDIO_PROCESSING_AEC_AEC_RDFT_INTERNAL_H_
