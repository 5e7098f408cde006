// What the array-backed images' resampling shares: the halving steps of
// rescale, the bilinear taps and steps of its interpolation, and the
// sampling of the warps, over any pixel element.
#ifndef TARSEL_IMAGE_EIM_RESAMPLE_H_
#define TARSEL_IMAGE_EIM_RESAMPLE_H_

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

// The two neighbours and the weight of the second along one axis of the
// bilinear rescale, at position |posA| of a work image |sizeA| long. A
// single column or row is its own neighbour.
// The position type is float, or double where the positions are kept in
// double precision (the columns of the integer and float images).
template <class Position>
struct eim_RescaleTapOf {
  int32 firstE;
  int32 secondE;
  Position weightE;
};
using eim_RescaleTap = eim_RescaleTapOf<float>;
template <class Position>
eim_RescaleTapOf<Position> eim_rescaleTapAt(Position posA, int32 sizeA) {
  int32 p0L = static_cast<int32>(posA);
  const int32 p1L = static_cast<int32>(posA + 1);
  Position weightL = (posA + 1) - static_cast<Position>(p1L);
  if (p1L == p0L) weightL = 0;
  if (p1L >= sizeA && p0L >= sizeA - 1) {
    p0L = p0L - 1;
    weightL = 1;
  }
  return {std::clamp(p0L, 0, sizeA - 1), std::clamp(p0L + 1, 0, sizeA - 1), weightL};
}

// The step between output positions of the rescale: the inverse ratio when
// shrinking, the ends kept when enlarging.
float eim_rescaleStep(float ratioA, int32 workA, int32 targetA);

// Halves the width of |workA| in place while it is at least twice
// |targetA|, each pair of pixels given by averageA(left, right) and an odd
// last column dropped; the number of columns of the start no longer
// covered.
template <class Element, class Average>
int32 eim_halveWidth(eim_TmplArrImage<Element>& workA, int32 targetA, Average averageA) {
  int64 droppedL = 0;
  for (int32 k = 0; workA.widthE >= 2 && workA.widthE >= 2 * static_cast<int64>(targetA); ++k) {
    const int32 fromWidthL = workA.widthE;
    const int32 halfL = fromWidthL / 2;
    if ((fromWidthL & 1) != 0) droppedL += INT64_C(1) << k;
    // In place: each half row lies before the pixels still to be read.
    Element* pixelsL = workA.dataE;
    for (int32 y = 0; y < workA.heightE; ++y) {
      const Element* fromL = pixelsL + static_cast<int64>(y) * fromWidthL;
      Element* toL = pixelsL + static_cast<int64>(y) * halfL;
      for (int32 i = 0; i < halfL; ++i) toL[i] = averageA(fromL[2 * i], fromL[2 * i + 1]);
    }
    workA.widthE = halfL;
    workA.sizeE = halfL * workA.heightE;
  }
  return ebs_saturatingCast<int32>(static_cast<double>(droppedL));
}

// The same for the height, an odd last row dropped.
template <class Element, class Average>
int32 eim_halveHeight(eim_TmplArrImage<Element>& workA, int32 targetA, Average averageA) {
  int64 droppedL = 0;
  for (int32 k = 0; workA.heightE >= 2 && workA.heightE >= 2 * static_cast<int64>(targetA);
       ++k) {
    const int32 halfL = workA.heightE / 2;
    if ((workA.heightE & 1) != 0) droppedL += INT64_C(1) << k;
    const int32 widthL = workA.widthE;
    for (int32 j = 0; j < halfL; ++j) {
      const Element* upperL = workA.dataE + static_cast<int64>(2 * j) * widthL;
      const Element* lowerL = upperL + widthL;
      Element* toL = workA.dataE + static_cast<int64>(j) * widthL;
      for (int32 x = 0; x < widthL; ++x) toL[x] = averageA(upperL[x], lowerL[x]);
    }
    workA.heightE = halfL;
    workA.sizeE = widthL * halfL;
  }
  return ebs_saturatingCast<int32>(static_cast<double>(droppedL));
}

// The bilinear step of rescale: |destA| (sized |widthA| × |heightA|) from
// |workA| at the positions of eim_rescaleStep and eim_rescaleTapAt; each
// pixel interpolateA(upper row, lower row, column tap, row weight).
template <class ColumnPosition = float, class Element, class Interpolate>
void eim_resampleBilinear(const eim_TmplArrImage<Element>& workA, eim_TmplArrImage<Element>& destA,
                          Interpolate interpolateA) {
  const int32 workWidthL = workA.widthE;
  const int32 workHeightL = workA.heightE;
  const int32 widthL = destA.widthE;
  const int32 heightL = destA.heightE;
  const float stepXL = eim_rescaleStep(static_cast<float>(widthL) / static_cast<float>(workWidthL),
                                       workWidthL, widthL);
  const float stepYL = eim_rescaleStep(
      static_cast<float>(heightL) / static_cast<float>(workHeightL), workHeightL, heightL);
  // Every row starts at X = 0: the columns' taps are the same for all.
  ert_TmplArr<eim_RescaleTapOf<ColumnPosition>> columnsL;
  columnsL.size(widthL);
  ColumnPosition xL = 0;
  for (int32 i = 0; i < widthL; ++i, xL += stepXL) columnsL[i] = eim_rescaleTapAt(xL, workWidthL);
  float yL = 0;
  for (int32 j = 0; j < heightL; ++j, yL += stepYL) {
    const eim_RescaleTap rowTapL = eim_rescaleTapAt(yL, workHeightL);
    const Element* upperL = workA.dataE + static_cast<int64>(rowTapL.firstE) * workWidthL;
    const Element* lowerL = workA.dataE + static_cast<int64>(rowTapL.secondE) * workWidthL;
    Element* toL = destA.dataE + static_cast<int64>(j) * widthL;
    for (int32 i = 0; i < widthL; ++i) {
      toL[i] = interpolateA(upperL, lowerL, columnsL[i], rowTapL.weightE);
    }
  }
}

// The steps of the array images' rescale after the section was copied into
// |workA|: halving while at least twice the target (pairs by averageA),
// then |destA| becomes |widthA| × |heightA| by the bilinear step, or a copy
// of the work image when that has the target size. |rectA| with x2 and y2
// less the columns and rows the halvings dropped.
template <class ColumnPosition = float, class Element, class Average, class Interpolate>
ets_IntRect eim_rescaleFromWork(eim_TmplArrImage<Element>& workA, eim_TmplArrImage<Element>& destA,
                                const ets_IntRect& rectA, int32 widthA, int32 heightA,
                                Average averageA, Interpolate interpolateA) {
  ets_IntRect resultL = rectA;
  if (rectA.x2() - static_cast<int64>(rectA.x1()) > widthA) {
    resultL.vecMaxE.xE = rectA.x2() - eim_halveWidth(workA, widthA, averageA);
  }
  if (rectA.y2() - static_cast<int64>(rectA.y1()) > heightA) {
    resultL.vecMaxE.yE = rectA.y2() - eim_halveHeight(workA, heightA, averageA);
  }
  destA.size(widthA, heightA);
  if (workA.widthE == widthA && workA.heightE == heightA) {
    std::copy(workA.dataE, workA.dataE + destA.sizeE, destA.dataE);
  } else {
    eim_resampleBilinear<ColumnPosition>(workA, destA, interpolateA);
  }
  return resultL;
}

// The nearest integer (ties to even) of a float, saturated to int32.
inline int32 eim_roundToInt(float valueA) {
  return ebs_saturatingCast<int32>(std::nearbyint(valueA));
}

// The sampling of the warps: the value at (x, y) of a |widthA| × |heightA|
// source, bilinear between the pixels around (x - 0.5, y - 0.5), the border
// pixels repeated outside; valueA(column, row) gives one pixel's value.
template <class Value>
float eim_sampleBilinear(int32 widthA, int32 heightA, float xA, float yA, Value valueA) {
  // The rounded position is kept in 32 bits, not 16: a source position past
  // 32767 (an image that wide, or a map that lands far out) would wrap in
  // 16 bits and sample a pixel on the other side of the image.
  const int32 uL = eim_roundToInt(xA - 0.49999f);
  const int32 vL = eim_roundToInt(yA - 0.49999f);
  const float fxL = xA - static_cast<float>(uL);
  const float fyL = yA - static_cast<float>(vL);
  const bool oneRowL = vL < 0 || vL >= heightA - 1;
  const bool oneColumnL = uL < 0 || uL >= widthA - 1;
  const int32 y0L = vL < 0 ? 0 : (vL >= heightA - 1 ? heightA - 1 : vL);
  const int32 x0L = uL < 0 ? 0 : (uL >= widthA - 1 ? widthA - 1 : uL);
  if (oneRowL && oneColumnL) return valueA(x0L, y0L);
  if (oneRowL) return (1 - fxL) * valueA(x0L, y0L) + fxL * valueA(x0L + 1, y0L);
  if (oneColumnL) return (1 - fyL) * valueA(x0L, y0L) + fyL * valueA(x0L, y0L + 1);
  return (1 - fyL) * ((1 - fxL) * valueA(x0L, y0L) + fxL * valueA(x0L + 1, y0L)) +
         fyL * ((1 - fxL) * valueA(x0L, y0L + 1) + fxL * valueA(x0L + 1, y0L + 1));
}

// A source position of the rotation wrapped into [0, sizeA): the image is
// periodic. The integer part and the fraction.
void eim_wrapPosition(float posA, int32 sizeA, int32& indexA, float& fractionA);

// |destA| (sized as |sourceA|, not empty) becomes |sourceA| turned by
// |angleA| about (cx, cy), sampled periodically and bilinearly; each value
// through convertA(float).
template <class Element, class Convert>
void eim_rotatePeriodic(const eim_TmplArrImage<Element>& sourceA, eim_TmplArrImage<Element>& destA,
                        float angleA, float cxA, float cyA, Convert convertA) {
  const int32 widthL = sourceA.widthE;
  const int32 heightL = sourceA.heightE;
  const float cL = std::cos(angleA);
  const float sL = std::sin(angleA);
  const float txL = cxA * (1 - cL) + cyA * sL;
  const float tyL = cyA * (1 - cL) - cxA * sL;
  for (int32 y = 0; y < heightL; ++y) {
    const float rowXL = txL - static_cast<float>(y) * sL;
    const float rowYL = tyL + static_cast<float>(y) * cL;
    Element* toL = destA.dataE + static_cast<int64>(y) * widthL;
    for (int32 x = 0; x < widthL; ++x) {
      int32 x0L, y0L;
      float fxL, fyL;
      eim_wrapPosition(static_cast<float>(x) * cL + rowXL, widthL, x0L, fxL);
      eim_wrapPosition(static_cast<float>(x) * sL + rowYL, heightL, y0L, fyL);
      const int32 x1L = x0L + 1 == widthL ? 0 : x0L + 1;
      const int32 y1L = y0L + 1 == heightL ? 0 : y0L + 1;
      const Element* upperL = sourceA.dataE + static_cast<int64>(y0L) * widthL;
      const Element* lowerL = sourceA.dataE + static_cast<int64>(y1L) * widthL;
      const float valueL = ((1 - fxL) * upperL[x0L] + fxL * upperL[x1L]) * (1 - fyL) +
                           ((1 - fxL) * lowerL[x0L] + fxL * lowerL[x1L]) * fyL;
      toL[x] = convertA(valueL);
    }
  }
}

#endif  // TARSEL_IMAGE_EIM_RESAMPLE_H_
