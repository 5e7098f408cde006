/*
 * Free helpers that keep no state between calls; each works on the images and maps its caller
 * passes. The patch route runs masking, standardising and the forward transform in that order: the
 * mask blends towards the mean of the raw pixels, and standardising afterwards brings the blended
 * result to mean 0 before the transform. The affine helpers share one convention, in which a map
 * takes source points to destination points by its matrix first and its vector second.
 */
#include "tarsel_legacy/modules/facefinder/vfr_imagehelpers.h"

#include <algorithm>
#include <cmath>

void standardizeImage(eim_FloatImage& imageA) {
  const int32 countL = imageA.sizeE;
  if (countL == 0) return;
  float* pixelL = imageA.dataE;
  // Sums are kept in double: pixels near 1e6 have squares near 1e12, where a float could no longer
  // resolve the small spread between them.
  double sumL = 0;
  double squaresL = 0;
  for (int32 i = 0; i < countL; ++i) {
    sumL += pixelL[i];
    squaresL += static_cast<double>(pixelL[i]) * pixelL[i];
  }
  const double meanL = sumL / countL;
  // The mean of the squares less the squared mean; rounding may leave it
  // just below 0 for a constant image, which then counts as deviation 0.
  const double varianceL = squaresL / countL - meanL * meanL;
  const double deviationL = varianceL > 0 ? std::sqrt(varianceL) : 0.0;
  // A zero factor turns a constant image into zeros where a division by the deviation would give
  // NaN.
  const double factorL = deviationL > 0 ? 1.0 / deviationL : 0.0;
  for (int32 i = 0; i < countL; ++i) {
    pixelL[i] = static_cast<float>((pixelL[i] - meanL) * factorL);
  }
}

void softCircleMask(eim_FloatImage& imageA) {
  const int32 countL = imageA.sizeE;
  if (countL == 0) return;
  double sumL = 0;
  for (int32 i = 0; i < countL; ++i) sumL += imageA.dataE[i];
  // The mean must be complete before the loop below, which overwrites the pixels in place.
  const double meanL = sumL / countL;
  const int32 fL = imageA.widthE / 2;
  const int32 cyL = imageA.heightE / 2;
  // Radius and slope come from the width alone, also for images that are not square. Width 32
  // gives f = 16, radius 12 and slope 0.5.
  const int32 r0L = fL - fL / 4;
  // An image one pixel wide has f = 0: a step at the centre.
  const double slopeL = fL > 0 ? 8.0 / fL : INFINITY;
  for (int32 y = 0; y < imageA.heightE; ++y) {
    float* rowL = imageA.dataE + static_cast<int64>(y) * imageA.widthE;
    for (int32 x = 0; x < imageA.widthE; ++x) {
      const double dL = std::hypot(static_cast<double>(x - fL), static_cast<double>(y - cyL));
      // On the circle itself the exponent is set to 0, because the infinite slope times 0 would be
      // NaN; the weight there is one half.
      const double tL = dL == r0L ? 0.0 : slopeL * (dL - r0L);
      const double weightL = 1.0 / (1.0 + std::exp(tL));
      rowL[x] = static_cast<float>(weightL * rowL[x] + (1.0 - weightL) * meanL);
    }
  }
}

void prepareFourierPatch(const uint8* dataA, int32 widthA, int32 heightA, const egc_FFT2D& fftA,
                         eim_FloatImage& workA, eim_ComplexImage& outA) {
  workA.size(widthA, heightA);
  std::copy(dataA, dataA + workA.sizeE, workA.dataE);
  softCircleMask(workA);
  standardizeImage(workA);
  fftA.forwardTrafo(workA, outA);
  // Shrinking without the exact-size switch keeps the spectrum's block in
  // place and owned: the first half of the rows stays where it is.
  outA.exactSize(false);
  outA.size(widthA, heightA / 2);
}

void rotateWithExtent(eim_Image& dstA, const eim_Image& srcA, ets_Float2DAlt& mapA, float angleA) {
  const int32 widthL = srcA.width();
  const int32 heightL = srcA.height();
  ets_Float2DAlt rotationL;
  rotationL.setRotation(angleA, ets_Float2DVec(static_cast<float>(widthL / 2),
                                               static_cast<float>(heightL / 2)));
  const float wL = static_cast<float>(widthL);
  const float hL = static_cast<float>(heightL);
  // The first corner seeds all four extremes; starting from 0 would pull the origin into the box.
  // A 40 × 20 image turned by a quarter has corners from (10, -10) to (30, 30), so its minimum x
  // is 10.
  float minXL = 0, minYL = 0, maxXL = 0, maxYL = 0;
  bool firstL = true;
  for (const ets_Float2DVec& cornerL :
       {ets_Float2DVec(0, 0), ets_Float2DVec(wL, 0), ets_Float2DVec(0, hL), ets_Float2DVec(wL, hL)}) {
    const ets_Float2DVec atL = rotationL * cornerL;
    minXL = firstL ? atL.xE : std::min(minXL, atL.xE);
    maxXL = firstL ? atL.xE : std::max(maxXL, atL.xE);
    minYL = firstL ? atL.yE : std::min(minYL, atL.yE);
    maxYL = firstL ? atL.yE : std::max(maxYL, atL.yE);
    firstL = false;
  }
  // Rounding absorbs the float error of the rotation, which could otherwise cut a side of 39.9999
  // down to 39.
  const int32 outWidthL = static_cast<int32>(std::lround(maxXL - minXL));
  const int32 outHeightL = static_cast<int32>(std::lround(maxYL - minYL));
  rotationL.vecE.xE -= minXL;
  rotationL.vecE.yE -= minYL;
  dstA.warp(srcA, rotationL, outWidthL, outHeightL);
  mapA = rotationL;
}

uint32 imageSignature(const eim_ByteImage& imageA, int32 nA) {
  const int32 widthL = imageA.widthE;
  const int32 heightL = imageA.heightE;
  const int32 sideL = std::max(1, static_cast<int32>(std::floor(std::sqrt(static_cast<double>(std::max(nA, 1))))));
  // Steps of at least 1 keep the loops advancing when the image is smaller than the grid.
  const int32 bxL = std::max(1, widthL / sideL);
  const int32 byL = std::max(1, heightL / sideL);
  uint32 aL = static_cast<uint32>(widthL);
  uint32 bL = static_cast<uint32>(heightL);
  for (int64 y = 0; y < heightL; y += 2 * static_cast<int64>(byL)) {
    const uint8* rowL = imageA.row(static_cast<int32>(y));
    for (int32 x = 0; x < widthL; x += bxL) aL += rowL[x];
  }
  // With a single grid row the start already equals the height, so the low half holds just the
  // height.
  for (int64 y = byL; y < heightL; y += 2 * static_cast<int64>(byL)) {
    const uint8* rowL = imageA.row(static_cast<int32>(y));
    for (int32 x = bxL / 2; x < widthL; x += bxL) bL += rowL[x];
  }
  const uint32 signatureL = ((aL & 0xFFFFu) << 16) | (bL & 0xFFFFu);
  return signatureL == 0 ? 1u : signatureL;
}

ets_Float2DAlt compose(const ets_Float2DAlt& aA, const ets_Float2DAlt& bA) {
  return ets_Float2DAlt(aA.matE * bA.vecE + aA.vecE, aA.matE * bA.matE);
}
