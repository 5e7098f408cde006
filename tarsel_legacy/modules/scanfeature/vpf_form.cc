#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

void vpf_throw(const char* signatureA, const char* formatA, ...) {
  char bufferL[512];
  va_list argsL;
  va_start(argsL, formatA);
  std::vsnprintf(bufferL, sizeof(bufferL), formatA, argsL);
  va_end(argsL);
  throw ert_Error("%s:\n%s", signatureA, bufferL);
}

void vpf_inconsistent(const char* signatureA, const char* detailA) {
  throw ert_Error("%s:\ninconsistent feature data (%s)", signatureA, detailA);
}

// The stored sides are otherwise taken as they come: a negative one places
// windows off the tables, a huge one overflows the int32 products of the
// window and its tables.
void vpf_checkPatchSize(const char* signatureA, int32 widthA, int32 heightA) {
  if (widthA < 0 || heightA < 0 || widthA > vpf_maxPatchSide || heightA > vpf_maxPatchSide) {
    vpf_inconsistent(signatureA, "patch size");
  }
}

int32 vpf_roundToInt32(float valueA) {
  const double roundedL = std::nearbyint(static_cast<double>(valueA));
  if (!(roundedL >= -2147483648.0 && roundedL < 2147483648.0)) return INT32_MIN;
  return static_cast<int32>(roundedL);
}

void vpf_patchStatistics(const uint8* patchA, int32 strideA, int32 widthA, int32 heightA,
                         float& avgA, float& invDevA) {
  avgA = 0;
  invDevA = 0;
  // An empty patch has no mean (a division by zero): mean and inverse
  // deviation 0.
  if (widthA <= 0 || heightA <= 0) return;
  uint32 sumL = 0;
  uint32 sumSqL = 0;
  for (int32 y = 0; y < heightA; ++y) {
    const uint8* rowL = patchA + static_cast<int64>(y) * strideA;
    for (int32 x = 0; x < widthA; ++x) {
      sumL += rowL[x];
      sumSqL += static_cast<uint32>(rowL[x]) * rowL[x];
    }
  }
  const double countL = static_cast<double>(widthA) * heightA;
  const double meanL = sumL / countL;
  const double varL = sumSqL / countL - meanL * meanL;
  avgA = static_cast<float>(meanL);
  const double devL = varL > 0 ? std::sqrt(varL) : 0.0;
  invDevA = devL > 0 ? static_cast<float>(1.0 / devL) : 0.0f;
}
