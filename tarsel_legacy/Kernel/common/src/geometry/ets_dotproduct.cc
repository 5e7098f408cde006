#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"

#include <cstring>

namespace {

// Four float lanes; the compiler maps them onto one vector register.
typedef float dotLanes __attribute__((vector_size(16)));

dotLanes dotLoad(const float* dataA) {
  dotLanes lanesL;
  std::memcpy(&lanesL, dataA, sizeof(lanesL));
  return lanesL;
}

}  // namespace

float ets_dotProduct(const float* aA, const float* bA, int32 sizeA) {
  if (sizeA < 1) return 0;
  dotLanes sumL = {0, 0, 0, 0};
  int32 blocksL = sizeA / 8;
  for (int32 b = 0; b < blocksL; ++b) {
    const float* aL = aA + 8 * b;
    const float* bL = bA + 8 * b;
    sumL += dotLoad(aL) * dotLoad(bL) + dotLoad(aL + 4) * dotLoad(bL + 4);
  }
  long double totalL = sumL[0] + sumL[1] + sumL[2] + sumL[3];
  for (int32 i = 8 * blocksL; i < sizeA; ++i) {
    totalL += static_cast<long double>(aA[i]) * bA[i];
  }
  return static_cast<float>(totalL);
}

double ets_dotProduct(const double* aA, const double* bA, int32 sizeA) {
  long double totalL = 0;
  for (int32 i = 0; i < sizeA; ++i) totalL += static_cast<long double>(aA[i]) * bA[i];
  return static_cast<double>(totalL);
}

int32 ets_dotProduct(const int16* aA, const int16* bA, int32 sizeA) {
  // Sums modulo 2^32 do not depend on their order: the lanes and blocks
  // of sixteen that a vector unit would use give the same result.
  uint32 totalL = 0;
  for (int32 i = 0; i < sizeA; ++i) {
    totalL += static_cast<uint32>(static_cast<int32>(aA[i]) * static_cast<int32>(bA[i]));
  }
  return static_cast<int32>(totalL);
}
