// Processor feature query behind the echo canceller's choice of kernels.
#ifndef MORVA_AUDIO_PROCESSING_UTILITY_CPU_FEATURES_H_
#define MORVA_AUDIO_PROCESSING_UTILITY_CPU_FEATURES_H_

#include <atomic>

enum CpuFeature { kSSE2 = 0, kSSE3 = 1 };

using MorvaCpuInfo = int (*)(int feature);

// 1 when the processor has |feature| (identification leaf 1), else 0; any
// feature other than kSSE2 and kSSE3 gives 0.
int Morva_QueryCpuFeature(int feature);

// Process-wide and replaceable (tests put a function here that denies SSE2
// to run the plain kernels). Starts as Morva_QueryCpuFeature.
extern std::atomic<MorvaCpuInfo> Morva_GetCpuFeature;

#endif  // MORVA_AUDIO_PROCESSING_UTILITY_CPU_FEATURES_H_
