#include "tarsel_legacy/modules/detector/vlf_integralimages.h"

#include <algorithm>

namespace {

// One row of a table: the running sum of the row's values added to the
// row above. Unsigned, so the sums wrap.
template <bool squaresA>
void integralRow(const uint8* __restrict rowA, int32 widthA, const uint32* __restrict aboveA,
                 uint32* __restrict toA) {
  uint32 runL = 0;
  toA[0] = 0;
  for (int32 c = 0; c < widthA; ++c) {
    const uint32 vL = rowA[c];
    runL += squaresA ? vL * vL : vL;
    toA[c + 1] = aboveA[c + 1] + runL;
  }
}

// One table, or both when |squareSumA| is not null.
void integralTables(const uint8* dataA, int32 strideA, int32 widthA, int32 heightA, int32* sumA,
                    int32* squareSumA) {
  if (widthA < 0 || heightA < 0) return;
  const int64 intWidthL = static_cast<int64>(widthA) + 1;
  std::fill(sumA, sumA + intWidthL, 0);
  if (squareSumA != nullptr) std::fill(squareSumA, squareSumA + intWidthL, 0);
  uint32* sumL = reinterpret_cast<uint32*>(sumA);
  uint32* squareL = reinterpret_cast<uint32*>(squareSumA);
  for (int32 r = 0; r < heightA; ++r) {
    const uint8* rowL = dataA + static_cast<int64>(r) * strideA;
    integralRow<false>(rowL, widthA, sumL + r * intWidthL, sumL + (r + 1) * intWidthL);
    if (squareL != nullptr) {
      integralRow<true>(rowL, widthA, squareL + r * intWidthL, squareL + (r + 1) * intWidthL);
    }
  }
}

}  // namespace

void integralImages(const uint8* dataA, int32 strideA, int32 widthA, int32 heightA, int32* sumA,
                    int32* squareSumA) {
  integralTables(dataA, strideA, widthA, heightA, sumA, squareSumA);
}

void integralImage(const uint8* dataA, int32 strideA, int32 widthA, int32 heightA, int32* sumA) {
  integralTables(dataA, strideA, widthA, heightA, sumA, nullptr);
}
