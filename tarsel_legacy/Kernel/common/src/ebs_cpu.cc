/*
 * Asks the processor once whether it supports AVX2; other architectures answer false.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_cpu.h"

bool ebs_hasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool hasL = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return hasL;
#else
  return false;
#endif
}
