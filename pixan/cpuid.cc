#include "pixan/cpuid.h"

#include <atomic>
#include <cstdlib>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace pixan {

namespace {

// 0 until detected. Every thread may race into detection; each stores the
// same word, so the race is harmless.
std::atomic<int> cpu_info{0};

struct EnvOverride {
  const char* name;
  int flag;
};

const EnvOverride kOverrides[] = {
    {"PIXAN_DISABLE_X86", kCpuFlagX86},     {"PIXAN_DISABLE_SSE2", kCpuFlagSSE2},
    {"PIXAN_DISABLE_SSSE3", kCpuFlagSSSE3}, {"PIXAN_DISABLE_SSE41", kCpuFlagSSE41},
    {"PIXAN_DISABLE_SSE42", kCpuFlagSSE42}, {"PIXAN_DISABLE_AVX", kCpuFlagAVX},
    {"PIXAN_DISABLE_AVX2", kCpuFlagAVX2}, {"PIXAN_DISABLE_AVX512VBMI", kCpuFlagAVX512VBMI},
};

int DetectFeatures() {
  int flags = kCpuFlagInit;
#if defined(__i386__) || defined(__x86_64__)
  flags |= kCpuFlagX86;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    if (edx & (1u << 26)) flags |= kCpuFlagSSE2;
    if (ecx & (1u << 9)) flags |= kCpuFlagSSSE3;
    if (ecx & (1u << 19)) flags |= kCpuFlagSSE41;
    if (ecx & (1u << 20)) flags |= kCpuFlagSSE42;
    // AVX needs the system to save its registers too (OSXSAVE).
    const unsigned int kAvxBits = (1u << 27) | (1u << 28);
    if ((ecx & kAvxBits) == kAvxBits) flags |= kCpuFlagAVX;
  }
  // AVX2 also needs the system to save the XMM and YMM state (XCR0 bits 1, 2).
  if ((flags & kCpuFlagAVX) && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) &&
      (ebx & (1u << 5))) {
    unsigned int xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6u) == 6u) flags |= kCpuFlagAVX2;
    // AVX-512 F (EBX 16), BW (EBX 30), VBMI (ECX 1); XCR0 bits 5 to 7.
    const unsigned int kAvx512Bits = (1u << 16) | (1u << 30);
    if ((xcr0_low & 0xe6u) == 0xe6u && (ebx & kAvx512Bits) == kAvx512Bits && (ecx & 2u)) {
      flags |= kCpuFlagAVX512VBMI;
    }
  }
#endif
  return flags;
}

}  // namespace

int InitCpuFlags() {
  int flags = DetectFeatures();
  for (const EnvOverride& o : kOverrides) {
    if (getenv(o.name)) flags &= ~o.flag;
  }
  if (getenv("PIXAN_DISABLE_ASM")) flags = kCpuFlagInit;
  cpu_info.store(flags, std::memory_order_relaxed);
  return flags;
}

int CpuFlags() {
  int flags = cpu_info.load(std::memory_order_relaxed);
  return flags != 0 ? flags : InitCpuFlags();
}

bool TestCpuFlag(int flag) { return (CpuFlags() & flag) != 0; }

}  // namespace pixan
