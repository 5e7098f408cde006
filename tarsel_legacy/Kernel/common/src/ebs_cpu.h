// What the processor offers beyond the build's baseline, for the kernels
// that pick a wider form at run time.
#ifndef TARSEL_COMMON_EBS_CPU_H_
#define TARSEL_COMMON_EBS_CPU_H_

// True where the processor runs 256-bit integer vector instructions
// (functions built with __attribute__((target("avx2")))); asked once.
bool ebs_hasAvx2();

#endif  // TARSEL_COMMON_EBS_CPU_H_
