/*
 * Both steps advance one generator. The second carries its state between calls as a fraction of
 * the modulus.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_random.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"

namespace {
constexpr uint64 randomModulusE = 2147483647u;
}  // namespace

uint32 ebs_randomNext(uint32 seedA) {
  uint64 seedL = seedA == 0 ? 1 : seedA;
  // A seed equal to the modulus would give 0.
  if (seedL > randomModulusE - 1) seedL = randomModulusE - 1;
  // The product stays below 2^46, so 64 bits hold it; seed 1 gives 16807.
  return static_cast<uint32>(seedL * 16807u % randomModulusE);
}

double ebs_randomUnit(double uA) {
  int64 seedL = ebs_saturatingCast<int64>(
      std::floor(uA * static_cast<double>(randomModulusE) + 0.5));
  uint32 seed32L = seedL < 1 ? 0
                   : seedL > static_cast<int64>(randomModulusE)
                       ? static_cast<uint32>(randomModulusE)
                       : static_cast<uint32>(seedL);
  return ebs_randomNext(seed32L) / static_cast<double>(randomModulusE);
}
