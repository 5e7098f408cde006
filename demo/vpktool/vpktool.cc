// vpktool: facts about the VP8 library on this machine.
//
//   vpktool caps   the processor's flags, the flags after "VPK_SIMD_CAPS"
//                  and "VPK_SIMD_CAPS_MASK", the processor count and the
//                  variant installed in each dispatch slot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vpk/vp8_common.h"
#include "vpk/vp8_dispatch.h"

namespace {

std::string FlagNames(int flags) {
  static const struct {
    int bit;
    const char* name;
  } kNames[] = {{VP8_CPU_MMX, "mmx"},     {VP8_CPU_SSE, "sse"},     {VP8_CPU_SSE2, "sse2"},
                {VP8_CPU_SSE3, "sse3"},   {VP8_CPU_SSSE3, "ssse3"}, {VP8_CPU_SSE41, "sse41"}};
  std::string names;
  for (const auto& n : kNames) {
    if (flags & n.bit) {
      names += names.empty() ? "" : " ";
      names += n.name;
    }
  }
  return names.empty() ? "none" : names;
}

const char* EnvText(const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? "(unset)" : value;
}

int Caps() {
  int detected = vp8_cpu_detected_caps();
  printf("detected flags: 0x%02x (%s)\n", detected, FlagNames(detected).c_str());
  printf("VPK_SIMD_CAPS=%s VPK_SIMD_CAPS_MASK=%s\n", EnvText("VPK_SIMD_CAPS"),
         EnvText("VPK_SIMD_CAPS_MASK"));
  vp8_common* cm = new vp8_common();
  vp8_machine_setup(cm);
  printf("flags in use: 0x%02x (%s)\n", cm->cpu_caps, FlagNames(cm->cpu_caps).c_str());
  printf("processors: %d\n", cm->processor_core_count);
  printf("slots: %d\n", static_cast<int>(VP8_DISPATCH_SLOT_COUNT));
  for (int s = 0; s < VP8_DISPATCH_SLOT_COUNT; ++s) {
    printf("  %-36s %s\n", vp8_dispatch_slot_name(s), vp8_dispatch_slot_variant(s));
  }
  delete cm;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "caps") == 0) {
    return Caps();
  }
  fprintf(stderr, "usage: %s caps\n", argv[0]);
  return 2;
}
