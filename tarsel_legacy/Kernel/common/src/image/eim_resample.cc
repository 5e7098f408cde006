/*
 * Turns a size ratio into the step between rescale positions, and brings a rotated source position
 * back into a periodic image.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"

#include <algorithm>
#include <cmath>

float eim_rescaleStep(float ratioA, int32 workA, int32 targetA) {
  if (ratioA < 1) return 1.0f / ratioA;
  if (ratioA == 1) return 1;
  // Enlarging maps the last output onto the last work pixel: 3 pixels to 5 gives 2 / 4 = 0.5, so
  // positions 0 to 2.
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
