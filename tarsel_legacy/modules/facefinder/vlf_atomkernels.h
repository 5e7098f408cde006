// The responses, placement checks, transforms and stream pieces of the
// compact feature atoms, shared by the grey atoms of this library and the
// colour atoms of the precision library. Tables are read at column X, row Y
// as entry Y · rowA + X · Stride (Stride 1 for a grey table, 4 for the
// interleaved Y, U, V, 0 table whose pointer the caller moves to the
// channel). Sums are formed in unsigned 32-bit arithmetic and wrap.
#ifndef TARSEL_FACEFINDER_VLF_ATOMKERNELS_H_
#define TARSEL_FACEFINDER_VLF_ATOMKERNELS_H_

#include <array>
#include <cmath>
#include <cstdint>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

// Coordinate moves of the byte fields: the mirror of p with extent e in a
// size s is s − p − e.
inline void vlf_mirrorCoord(uint8& pA, int32 extentA, int32 sizeA) {
  pA = static_cast<uint8>(sizeA - pA - extentA);
}
// p = s − q − e, q = the old p (a quarter turn to the right).
inline void vlf_mirrorSwapCoords(uint8& pA, uint8& qA, int32 extentA, int32 sizeA) {
  const uint8 oldL = pA;
  pA = static_cast<uint8>(sizeA - qA - extentA);
  qA = oldL;
}
// p = q, q = s − the old p − e (a quarter turn to the left).
inline void vlf_swapMirrorCoords(uint8& pA, uint8& qA, int32 extentA, int32 sizeA) {
  const uint8 oldL = pA;
  pA = qA;
  qA = static_cast<uint8>(sizeA - oldL - extentA);
}

// ---- rectangle shapes ----------------------------------------------------

constexpr int32 vlf_rectShapes = 19;

struct vlf_RectShape {
  int8 cols;
  int8 rows;
  int8 weights[9];  // row by row
};

inline constexpr vlf_RectShape vlf_rectShapeArr[vlf_rectShapes] = {
    {2, 1, {1, -1}},
    {3, 1, {1, -2, 1}},
    {4, 1, {1, -1, -1, 1}},
    {1, 2, {1, -1}},
    {1, 3, {1, -2, 1}},
    {1, 4, {1, -1, -1, 1}},
    {3, 3, {1, 1, 1, 1, -8, 1, 1, 1, 1}},
    {2, 2, {1, -1, -1, 1}},
    {2, 2, {1, -3, 1, 1}},
    {2, 2, {1, 1, 1, -3}},
    {2, 2, {1, 1, -3, 1}},
    {2, 2, {-3, 1, 1, 1}},
    {3, 2, {1, -5, 1, 1, 1, 1}},
    {3, 2, {1, 1, 1, 1, -5, 1}},
    {2, 3, {1, 1, 1, -5, 1, 1}},
    {2, 3, {1, 1, -5, 1, 1, 1}},
    {3, 2, {1, -1, 1, -1, 1, -1}},
    {2, 3, {1, -1, -1, 1, 1, -1}},
    {1, 1, {1}},
};

// One non-zero corner of a shape's cell grid: column j, row i, factor c.
struct vlf_RectCorner {
  int8 j;
  int8 i;
  int8 c;
};

struct vlf_RectCorners {
  int32 count;
  vlf_RectCorner corners[25];
};

// coef(i, j) = s(i−1, j−1) − s(i−1, j) − s(i, j−1) + s(i, j) of a weight
// grid s (0 outside): the cell sums' combination as table corners.
constexpr int32 vlf_cornerCoef(const int8* weightsA, int32 colsA, int32 rowsA, int32 iA,
                               int32 jA) {
  auto sL = [&](int32 rA, int32 cA) -> int32 {
    return rA < 0 || cA < 0 || rA >= rowsA || cA >= colsA ? 0 : weightsA[rA * colsA + cA];
  };
  return sL(iA - 1, jA - 1) - sL(iA - 1, jA) - sL(iA, jA - 1) + sL(iA, jA);
}

constexpr std::array<vlf_RectCorners, vlf_rectShapes> vlf_makeRectCorners() {
  std::array<vlf_RectCorners, vlf_rectShapes> arrL{};
  for (int32 k = 0; k < vlf_rectShapes; ++k) {
    const vlf_RectShape& sL = vlf_rectShapeArr[k];
    arrL[k].count = 0;
    for (int32 i = 0; i <= sL.rows; ++i) {
      for (int32 j = 0; j <= sL.cols; ++j) {
        const int32 cL = vlf_cornerCoef(sL.weights, sL.cols, sL.rows, i, j);
        if (cL != 0) {
          arrL[k].corners[arrL[k].count++] = {static_cast<int8>(j), static_cast<int8>(i),
                                               static_cast<int8>(cL)};
        }
      }
    }
  }
  return arrL;
}

inline constexpr std::array<vlf_RectCorners, vlf_rectShapes> vlf_rectCornerArr =
    vlf_makeRectCorners();

template <int32 Stride>
inline uint32 vlf_tableAt(const int32* tabA, int32 rowA, int32 xA, int32 yA) {
  return static_cast<uint32>(tabA[yA * rowA + xA * Stride]);
}

// The sum of the wA × hA box at (xA, yA), modulo 2^32.
template <int32 Stride>
inline uint32 vlf_boxSum(const int32* tabA, int32 rowA, int32 xA, int32 yA, int32 wA, int32 hA) {
  return vlf_tableAt<Stride>(tabA, rowA, xA + wA, yA + hA) -
         vlf_tableAt<Stride>(tabA, rowA, xA, yA + hA) -
         vlf_tableAt<Stride>(tabA, rowA, xA + wA, yA) + vlf_tableAt<Stride>(tabA, rowA, xA, yA);
}

// argWeight · Σ weight · cell sum of shape |shapeA| in 32-bit arithmetic; 0
// for a shape outside the table.
template <int32 Stride>
inline int32 vlf_rectResponse(const int32* tabA, int32 rowA, int32 xA, int32 yA, int32 wA,
                              int32 hA, int32 shapeA, uint16 argWeightA) {
  if (shapeA < 0 || shapeA >= vlf_rectShapes) return 0;
  const vlf_RectCorners& cornersL = vlf_rectCornerArr[shapeA];
  uint32 sumL = 0;
  for (int32 k = 0; k < cornersL.count; ++k) {
    const vlf_RectCorner& cL = cornersL.corners[k];
    sumL += static_cast<uint32>(static_cast<int32>(cL.c)) *
            vlf_tableAt<Stride>(tabA, rowA, xA + cL.j * wA, yA + cL.i * hA);
  }
  return static_cast<int32>(static_cast<uint32>(argWeightA) * sumL);
}

// Whether the pattern of |shapeA| at (x, y) with cells w × h lies in the
// patch; a shape outside the table throws "invalid type".
inline bool vlf_rectInside(int32 shapeA, int32 xA, int32 yA, int32 wA, int32 hA, int32 patchWidthA,
                           int32 patchHeightA, const char* signatureA) {
  if (shapeA < 0 || shapeA >= vlf_rectShapes) throw ert_Error("%s:\ninvalid type", signatureA);
  const vlf_RectShape& sL = vlf_rectShapeArr[shapeA];
  return xA >= 0 && yA >= 0 && xA + sL.cols * wA <= patchWidthA &&
         yA + sL.rows * hA <= patchHeightA;
}

// The shape after a transform (0 rotateRight, 1 rotateLeft, 2 mirrorX, 3
// mirrorY) and whether the atom is inverted as well; −1 for a shape outside
// the table.
inline int32 vlf_rectShapeAfter(int32 shapeA, int32 opA, bool& invertA) {
  // Entries: shape + 32 when inverted.
  static constexpr int8 tableL[vlf_rectShapes][4] = {
      {3, 35, 32, 0},   {4, 4, 1, 1},     {5, 5, 2, 2},     {32, 0, 3, 35},   {1, 1, 4, 4},
      {2, 2, 5, 5},     {6, 6, 6, 6},     {39, 39, 39, 39}, {9, 11, 11, 9},   {10, 8, 10, 8},
      {11, 9, 9, 11},   {8, 10, 8, 10},   {14, 15, 12, 13}, {15, 14, 13, 12}, {13, 12, 15, 14},
      {12, 13, 14, 15}, {49, 17, 16, 48}, {16, 48, 49, 17}, {18, 18, 18, 18}};
  invertA = false;
  if (shapeA < 0 || shapeA >= vlf_rectShapes) return -1;
  const int32 eL = tableL[shapeA][opA];
  invertA = eL >= 32;
  return eL & 31;
}

// Moves x, y, w, h of an atom with pattern cols × rows cells by one of the
// four transforms (as vlf_rectShapeAfter's |opA|) in a patch of
// |patchSideA| (the height for rotateRight, else the width or height the
// transform names).
template <class Atom>
inline void vlf_moveAtom(Atom& atomA, int32 colsA, int32 rowsA, int32 opA, int32 patchSideA) {
  const int32 pwL = colsA * atomA.w;
  const int32 phL = rowsA * atomA.h;
  switch (opA) {
    case 0:
      vlf_mirrorSwapCoords(atomA.x, atomA.y, phL, patchSideA);
      break;
    case 1:
      vlf_swapMirrorCoords(atomA.x, atomA.y, pwL, patchSideA);
      break;
    case 2:
      vlf_mirrorCoord(atomA.x, pwL, patchSideA);
      return;
    default:
      vlf_mirrorCoord(atomA.y, phL, patchSideA);
      return;
  }
  const uint8 wL = atomA.w;
  atomA.w = atomA.h;
  atomA.h = wL;
}

// ---- quad ----------------------------------------------------------------

// The 5 × 5 corner factors of a 4 × 4 sign mask (bit r · 4 + c set: +1).
inline void vlf_quadCoefficients(uint16 sigA, int8* coefA) {
  int8 weightsL[16];
  for (int32 k = 0; k < 16; ++k) weightsL[k] = (sigA >> k) & 1 ? 1 : -1;
  for (int32 i = 0; i < 5; ++i) {
    for (int32 j = 0; j < 5; ++j) {
      coefA[5 * i + j] = static_cast<int8>(vlf_cornerCoef(weightsL, 4, 4, i, j));
    }
  }
}

// The mask after a transform (as vlf_rectShapeAfter's |opA|).
inline uint16 vlf_quadSigAfter(uint16 sigA, int32 opA) {
  uint16 outL = 0;
  for (int32 r = 0; r < 4; ++r) {
    for (int32 c = 0; c < 4; ++c) {
      int32 oldRL = r, oldCL = c;
      if (opA == 0) oldRL = 3 - c, oldCL = r;
      if (opA == 1) oldRL = c, oldCL = 3 - r;
      if (opA == 2) oldCL = 3 - c;
      if (opA == 3) oldRL = 3 - r;
      if ((sigA >> (oldRL * 4 + oldCL)) & 1) outL = static_cast<uint16>(outL | (1u << (r * 4 + c)));
    }
  }
  return outL;
}

// The region's A² · variance = A · Q − S² with A pixels; the response is 0
// when A² · minVariance reaches it.
template <int32 Stride>
inline double vlf_regionSpread(const int32* tabA, const int32* sqTabA, int32 rowA, int32 xA,
                               int32 yA, int32 wA, int32 hA, float minVarianceA, bool& flatA) {
  const double sL = vlf_boxSum<Stride>(tabA, rowA, xA, yA, wA, hA);
  const double qL = vlf_boxSum<Stride>(sqTabA, rowA, xA, yA, wA, hA);
  const double aL = static_cast<double>(wA) * hA;
  const double fL = aL * qL - sL * sL;
  flatA = !(aL * aL * static_cast<double>(minVarianceA) < fL);
  return fL;
}

// Σ cell weight · cell sum / (A · standard deviation) over the 4w × 4h
// region; 0 for a region whose variance is at most the minimum.
template <int32 Stride>
inline float vlf_quadResponse(const int32* tabA, const int32* sqTabA, int32 rowA, int32 xA,
                              int32 yA, int32 wA, int32 hA, const int8* coefA,
                              float minVarianceA) {
  bool flatL;
  const double fL =
      vlf_regionSpread<Stride>(tabA, sqTabA, rowA, xA, yA, 4 * wA, 4 * hA, minVarianceA, flatL);
  if (flatL) return 0.0f;
  uint32 sumL = 0;
  for (int32 i = 0; i < 5; ++i) {
    for (int32 j = 0; j < 5; ++j) {
      sumL += static_cast<uint32>(static_cast<int32>(coefA[5 * i + j])) *
              vlf_tableAt<Stride>(tabA, rowA, xA + j * wA, yA + i * hA);
    }
  }
  return static_cast<float>(static_cast<int32>(sumL) / std::sqrt(fL));
}

// ---- wave ----------------------------------------------------------------

struct vlf_WaveTables {
  double sine[256];   // sin(2πk / 256)
  double window[256];  // exp(−9 ((k − 128) / 128)²)
};

inline const vlf_WaveTables& vlf_waveTables() {
  static const vlf_WaveTables tablesL = [] {
    vlf_WaveTables tL;
    for (int32 k = 0; k < 256; ++k) {
      tL.sine[k] = std::sin(2.0 * 3.14159265358979323846 * k / 256.0);
      const double uL = (k - 128) / 128.0;
      tL.window[k] = std::exp(-9.0 * uL * uL);
    }
    return tL;
  }();
  return tablesL;
}

// The largest grid side of a wave atom.
constexpr int32 vlf_maxWaveCols = 255;

// The energy of the mean-free cell sums of the n × n grid at frequency
// (kx, ky) / 256 cycles per cell, windowed when gaussStep is not 0,
// relative to the region's A² · variance; 0 for a flat region. The caller
// has checked 1 ≤ n ≤ 255 and the window's reach (checkIntegrity).
template <int32 Stride>
inline float vlf_waveResponse(const int32* tabA, const int32* sqTabA, int32 rowA, int32 xA,
                              int32 yA, int32 wA, int32 hA, int8 kxA, int8 kyA,
                              uint8 gaussStartA, uint8 gaussStepA, int32 nA, float minVarianceA,
                              float invN2A) {
  bool flatL;
  const double fL = vlf_regionSpread<Stride>(tabA, sqTabA, rowA, xA, yA, nA * wA, nA * hA,
                                             minVarianceA, flatL);
  if (flatL) return 0.0f;
  const vlf_WaveTables& tL = vlf_waveTables();
  const double meanL =
      static_cast<double>(vlf_boxSum<Stride>(tabA, rowA, xA, yA, nA * wA, nA * hA)) * invN2A;
  const int32 halfL = nA / 2;
  const bool evenL = nA % 2 == 0;
  const uint8 phiXL = static_cast<uint8>(-kxA * halfL + (evenL ? (kxA >> 1) : 0));
  const uint8 phiYL = static_cast<uint8>(-kyA * halfL + (evenL ? (kyA >> 1) : 0));
  double snL = 0.0, csL = 0.0;
  for (int32 i = 0; i < nA; ++i) {
    const double wiL = gaussStepA == 0 ? 1.0 : tL.window[(gaussStartA + i * gaussStepA) & 255];
    for (int32 j = 0; j < nA; ++j) {
      const double wL =
          gaussStepA == 0 ? 1.0 : wiL * tL.window[(gaussStartA + j * gaussStepA) & 255];
      const double dL =
          static_cast<double>(vlf_boxSum<Stride>(tabA, rowA, xA + j * wA, yA + i * hA, wA, hA)) -
          meanL;
      const uint8 phiL = static_cast<uint8>(phiXL + phiYL + j * kxA + i * kyA);
      snL += wL * dL * tL.sine[phiL];
      csL += wL * dL * tL.sine[(phiL + 64) & 255];
    }
  }
  return static_cast<float>((snL * snL + csL * csL) / fL);
}

// ---- quantisation --------------------------------------------------------

// How many of the 15 ascending thresholds are ≤ v, by the binary search
// over thresholds 7; 3 or 11; 1, 5, 9 or 13; then the even ones.
inline int32 vlf_thresholdIndex(const uint8* thrA, int32 vA) {
  int32 kL = vA >= thrA[7] ? 8 : 0;
  if (vA >= thrA[kL + 3]) kL += 4;
  if (vA >= thrA[kL + 1]) kL += 2;
  if (vA >= thrA[kL]) kL += 1;
  return kL;
}

// A whole float as an int32, saturated at the limits; NaN gives 0.
inline int32 vlf_saturatedInt(float wholeA) {
  if (!(wholeA == wholeA)) return 0;
  if (wholeA >= 2147483520.0f) return 2147483647;
  if (wholeA <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int32>(wholeA);
}

// round((r + argOffset) · argWeight) as an int32.
inline int32 vlf_roundedArg(float responseA, float argOffsetA, float argWeightA) {
  return vlf_saturatedInt(std::nearbyint((responseA + argOffsetA) * argWeightA));
}

// actArr[index] · 2^actShift (x86 shifts take the count modulo 32).
inline int32 vlf_activation(const int8* actArrA, int32 indexA, uint8 actShiftA) {
  return static_cast<int32>(static_cast<uint32>(static_cast<int32>(actArrA[indexA]))
                            << (actShiftA & 31));
}

// ---- stream pieces -------------------------------------------------------

// Text: the label, the value and a blank (|lineEndA|: a line break).
template <class Type>
inline void vlf_writeAtomValue(esm_OutStream& outA, const char* labelA, Type valueA,
                               bool lineEndA = false) {
  if (outA.ascii()) outA.write(labelA);
  outA.write(valueA);
  if (outA.ascii()) outA.write(lineEndA ? "\n" : " ");
}

template <class Type>
inline void vlf_readAtomValue(esm_InStream& inA, const char* labelA, Type& valueA) {
  if (inA.ascii()) inA.check(labelA);
  inA.read(valueA);
}

// Text: the label ("... = ("), the values separated by "," and ")" with a
// line break; binary: the values.
template <class Type, int32 Size>
inline void vlf_writeAtomList(esm_OutStream& outA, const char* labelA, const Type (&arrA)[Size]) {
  if (outA.ascii()) outA.write(labelA);
  for (int32 k = 0; k < Size; ++k) {
    if (outA.ascii() && k > 0) outA.write(",");
    outA.write(arrA[k]);
  }
  if (outA.ascii()) outA.write(")\n");
}

template <class Type, int32 Size>
inline void vlf_readAtomList(esm_InStream& inA, const char* labelA, Type (&arrA)[Size]) {
  if (inA.ascii()) inA.check(labelA);
  for (int32 k = 0; k < Size; ++k) {
    if (inA.ascii() && k > 0) inA.check(",");
    inA.read(arrA[k]);
  }
  if (inA.ascii()) inA.check(")");
}

#endif  // TARSEL_FACEFINDER_VLF_ATOMKERNELS_H_
