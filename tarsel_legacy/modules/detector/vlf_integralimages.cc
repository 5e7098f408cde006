#include "tarsel_legacy/modules/detector/vlf_integralimages.h"

#include <algorithm>

namespace {

// One table, or both when |squareSumA| is not null.
void integralTables(const uint8* dataA, int32 strideA, int32 widthA, int32 heightA, int32* sumA,
                    int32* squareSumA) {
  if (widthA < 0 || heightA < 0) return;
  const int64 intWidthL = static_cast<int64>(widthA) + 1;
  std::fill(sumA, sumA + intWidthL, 0);
  if (squareSumA != nullptr) std::fill(squareSumA, squareSumA + intWidthL, 0);
  for (int32 r = 0; r < heightA; ++r) {
    const uint8* rowL = dataA + static_cast<int64>(r) * strideA;
    const uint32* aboveL = reinterpret_cast<const uint32*>(sumA + r * intWidthL);
    uint32* toL = reinterpret_cast<uint32*>(sumA + (r + 1) * intWidthL);
    uint32 rowSumL = 0;
    toL[0] = 0;
    for (int32 c = 0; c < widthA; ++c) {
      rowSumL += rowL[c];
      toL[c + 1] = aboveL[c + 1] + rowSumL;
    }
    if (squareSumA == nullptr) continue;
    const uint32* sqAboveL = reinterpret_cast<const uint32*>(squareSumA + r * intWidthL);
    uint32* sqL = reinterpret_cast<uint32*>(squareSumA + (r + 1) * intWidthL);
    uint32 rowSqL = 0;
    sqL[0] = 0;
    for (int32 c = 0; c < widthA; ++c) {
      rowSqL += static_cast<uint32>(rowL[c]) * rowL[c];
      sqL[c + 1] = sqAboveL[c + 1] + rowSqL;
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
