/*
 * Answers SSE2 and SSE3 queries from CPUID leaf 1 and publishes the query through a replaceable
 * atomic function pointer.
 */
#include "morva/audio_processing/utility/cpu_features.h"

#include "platform/sysinfo.h"

int Morva_QueryCpuFeature(int feature) {
  platform::CpuIdRegisters regs;
  if (!platform::CpuId(1, &regs)) return 0;
  if (feature == kSSE2) return (regs.edx >> 26) & 1;
  if (feature == kSSE3) return regs.ecx & 1;
  return 0;
}

std::atomic<MorvaCpuInfo> Morva_GetCpuFeature{&Morva_QueryCpuFeature};
