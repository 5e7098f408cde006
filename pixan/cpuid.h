// Processor feature detection for the colour library's kernel choice.
//
// One process-wide feature word, 0 until detection has run; afterwards it
// always holds kCpuFlagInit and is never 0 again.

#ifndef PIXAN_CPUID_H_
#define PIXAN_CPUID_H_

namespace pixan {

// Set once detection has run.
static const int kCpuFlagInit = 0x1;
static const int kCpuFlagX86 = 0x10;
static const int kCpuFlagSSE2 = 0x20;
static const int kCpuFlagSSSE3 = 0x40;
static const int kCpuFlagSSE41 = 0x80;
static const int kCpuFlagSSE42 = 0x100;
static const int kCpuFlagAVX = 0x200;
// Two bits past the SSE and AVX ones of the word, and the only ones beyond
// X86, SSE2 and SSSE3 that steer a choice: they pick wider kernels that
// give the same bytes as the SSSE3 forms they stand in for, so a caller
// sees the same results, sooner. Each clears from the environment as the
// others do.
// AVX2 (CPUID leaf 7) with the YMM state saved by the system.
static const int kCpuFlagAVX2 = 0x400;
// AVX-512 F, BW and VBMI with the opmask and ZMM state saved by the system.
static const int kCpuFlagAVX512VBMI = 0x800;

// Detects the features (CPUID leaf 1), applies the environment overrides
// ("PIXAN_DISABLE_X86", "PIXAN_DISABLE_SSE2", "PIXAN_DISABLE_SSSE3",
// "PIXAN_DISABLE_SSE41", "PIXAN_DISABLE_SSE42", "PIXAN_DISABLE_AVX", "PIXAN_DISABLE_AVX2", "PIXAN_DISABLE_AVX512VBMI" clear
// their bit when present with any value; "PIXAN_DISABLE_ASM" leaves only
// kCpuFlagInit), stores the word and returns it. A later call detects again.
int InitCpuFlags();

// True when any bit of |flag| is set in the feature word; detects first
// when the word is still 0.
bool TestCpuFlag(int flag);

// The feature word, detected first when it is still 0. Entry points read it
// once per call through this.
int CpuFlags();

}  // namespace pixan

#endif  // PIXAN_CPUID_H_
