#include "tarsel_legacy/modules/facecode/vfh_bitcount.h"

int32 vfh_countKind() {
#if defined(__x86_64__) || defined(__i386__)
  static const int32 kindL = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("avx512f")) {
      return vfh_vectorCountInstruction;
    }
    return __builtin_cpu_supports("popcnt") ? vfh_countInstruction : vfh_countSwar;
  }();
  return kindL;
#else
  return vfh_countSwar;
#endif
}
