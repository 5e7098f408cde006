// Tests only: a cascade feature of a given patch size whose activity tells
// the mean grey value of its window: -1 for black, 1 for white; with the
// window's sum and its place kept for the test.
#ifndef TARSEL_FACECODE_VFH_FEATURETESTSUPPORT_H_
#define TARSEL_FACECODE_VFH_FEATURETESTSUPPORT_H_

#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"

class VfhTestMeanFeature : public erf_Feature {
 public:
  VfhTestMeanFeature(int32 widthA, int32 heightA) : widthE(widthA), heightE(heightA) {}
  int32 patchWidth() const override { return widthE; }
  int32 patchHeight() const override { return heightE; }
  using erf_Feature::activity;
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float) const override {
    xE = xA;
    yE = yA;
    imageWidthE = imageA.width();
    imageHeightE = imageA.height();
    // An empty window is black.
    if (imageA.width() == 0 || imageA.height() == 0) return -1.0f;
    sumE = imageA.row(imageA.height() - 1)[imageA.width() - 1];
    return 2.0f * static_cast<float>(sumE) / (255.0f * static_cast<float>(imageA.width() * imageA.height())) - 1.0f;
  }
  int32 widthE;
  int32 heightE;
  mutable int32 xE = -1;
  mutable int32 yE = -1;
  mutable int32 imageWidthE = 0;
  mutable int32 imageHeightE = 0;
  mutable int32 sumE = 0;
};

#endif  // TARSEL_FACECODE_VFH_FEATURETESTSUPPORT_H_
