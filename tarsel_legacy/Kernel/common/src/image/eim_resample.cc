#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"

#include <algorithm>
#include <cmath>

eim_RescaleTap eim_rescaleTapAt(float posA, int32 sizeA) {
  int32 p0L = static_cast<int32>(posA);
  const int32 p1L = static_cast<int32>(posA + 1);
  float weightL = (posA + 1) - static_cast<float>(p1L);
  if (p1L == p0L) weightL = 0;
  if (p1L >= sizeA && p0L >= sizeA - 1) {
    p0L = p0L - 1;
    weightL = 1;
  }
  return {std::clamp(p0L, 0, sizeA - 1), std::clamp(p0L + 1, 0, sizeA - 1), weightL};
}

float eim_rescaleStep(float ratioA, int32 workA, int32 targetA) {
  if (ratioA < 1) return 1.0f / ratioA;
  if (ratioA == 1) return 1;
  return static_cast<float>(workA - 1) / static_cast<float>(targetA - 1);
}

void eim_wrapPosition(float posA, int32 sizeA, int32& indexA, float& fractionA) {
  const float sizeL = static_cast<float>(sizeA);
  if (!(posA >= -sizeL && posA < 2 * sizeL)) {
    // Far outside, or not a number.
    double restL = std::fmod(static_cast<double>(posA), static_cast<double>(sizeA));
    if (restL < 0) restL += sizeA;
    posA = static_cast<float>(restL);
    if (!(posA >= 0 && posA < sizeL)) posA = 0;
  }
  if (posA < 0) posA += sizeL;
  int64 indexL = static_cast<int64>(posA);
  fractionA = posA - static_cast<float>(indexL);
  if (indexL >= sizeA) indexL -= sizeA;
  indexA = static_cast<int32>(std::clamp<int64>(indexL, 0, sizeA - 1));
}
