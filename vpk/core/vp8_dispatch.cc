#include "vpk/core/vp8_dispatch.h"

#include <atomic>
#include <cstdlib>


#define VP8_DEFINE_SLOT(name, type) type name = nullptr;
VP8_DISPATCH_SLOTS(VP8_DEFINE_SLOT)
#undef VP8_DEFINE_SLOT

namespace {

const char* const kSlotNames[VP8_DISPATCH_SLOT_COUNT] = {
#define VP8_SLOT_NAME(name, type) #name,
    VP8_DISPATCH_SLOTS(VP8_SLOT_NAME)
#undef VP8_SLOT_NAME
};

std::atomic<bool (*)(uint32_t, platform::CpuIdRegisters*)> g_cpuid{nullptr};
std::atomic<int (*)()> g_processor_count{nullptr};

// An environment value as flags: unset or empty is |*present| false;
// text that does not parse as a base-0 integer is 0.
int ReadCapsVariable(const char* variable, bool* present) {
  const char* text = getenv(variable);
  *present = text != nullptr && text[0] != '\0';
  if (!*present) {
    return 0;
  }
  char* end = nullptr;
  long value = strtol(text, &end, 0);
  if (end == text) {
    return 0;
  }
  return static_cast<int>(value);
}

int DetectCpuCaps() {
  auto cpuid = g_cpuid.load();
  if (cpuid == nullptr) {
    cpuid = &platform::CpuId;
  }
  platform::CpuIdRegisters regs;
  if (!cpuid(0, &regs) || regs.eax == 0) {
    return 0;
  }
  if (!cpuid(1, &regs)) {
    return 0;
  }
  int flags = 0;
  if (regs.edx & (1u << 23)) flags |= VP8_CPU_MMX;
  if (regs.edx & (1u << 25)) flags |= VP8_CPU_SSE;
  if (regs.edx & (1u << 26)) flags |= VP8_CPU_SSE2;
  if (regs.ecx & (1u << 0)) flags |= VP8_CPU_SSE3;
  if (regs.ecx & (1u << 9)) flags |= VP8_CPU_SSSE3;
  if (regs.ecx & (1u << 19)) flags |= VP8_CPU_SSE41;
  // AVX2 needs AVX with the system's XSAVE (leaf 1), the feature itself
  // (leaf 7) and the saved 128- and 256-bit register state.
  const uint32_t kAvxBits = (1u << 27) | (1u << 28);
  uint64_t saved = 0;
  if ((regs.ecx & kAvxBits) == kAvxBits && cpuid(0, &regs) && regs.eax >= 7 &&
      cpuid(7, &regs) && (regs.ebx & (1u << 5)) && platform::ReadSavedStateMask(&saved) &&
      (saved & 6u) == 6u) {
    flags |= VP8_CPU_AVX2;
  }
  return flags;
}

}  // namespace

int vp8_cpu_caps() {
  bool present = false;
  int forced = ReadCapsVariable("VPK_SIMD_CAPS", &present);
  if (present) {
    // The word is ANDed with the detected features rather than taken as it
    // stands: an override can only take features away, since naming one the
    // processor lacks would end the process at the first kernel call.
    return forced & DetectCpuCaps();
  }
  int mask = ReadCapsVariable("VPK_SIMD_CAPS_MASK", &present);
  if (!present) {
    mask = ~0;
  }
  return DetectCpuCaps() & mask;
}

int vp8_cpu_detected_caps() { return DetectCpuCaps(); }

const char* vp8_dispatch_slot_name(int slot) {
  return slot >= 0 && slot < VP8_DISPATCH_SLOT_COUNT ? kSlotNames[slot] : "";
}

void vp8_set_cpuid_for_testing(bool (*cpuid)(uint32_t, platform::CpuIdRegisters*)) {
  g_cpuid.store(cpuid);
}

void vp8_set_processor_count_for_testing(int (*count)()) { g_processor_count.store(count); }

int vp8_processor_count() {
  auto count = g_processor_count.load();
  int n = count != nullptr ? count() : platform::AffinityProcessorCount();
  return n < 1 ? 1 : n;
}
