// Tests only: a patch cutter that copies the upper left of the input, and a
// feature whose opinion (confidence, stage, status) is set, for the patch
// classifiers.
#ifndef TARSEL_FACEFINDER_VLF_CLASSIFIERTESTSUPPORT_H_
#define TARSEL_FACEFINDER_VLF_CLASSIFIERTESTSUPPORT_H_

#include <functional>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vde_imagetrafo.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

// Copies the input's upper left into the output (of the output's size).
class VlfCopyTrafo : public vde_ImageTrafo {
 public:
  VlfCopyTrafo() = default;
  VlfCopyTrafo(const VlfCopyTrafo&) : ert_RefCounted(), vde_ImageTrafo() {}
  using vde_ImageTrafo::process;
  void process(const eim_Image& inImageA, const egp_SpatialGraph&,
               eim_Image& outImageA) const override {
    const auto& inL = static_cast<const eim_ByteImage&>(inImageA);
    auto& outL = static_cast<eim_ByteImage&>(outImageA);
    for (int32 y = 0; y < outL.height(); ++y) {
      for (int32 x = 0; x < outL.width(); ++x) {
        outL.row(y)[x] = (x < inL.width() && y < inL.height()) ? inL.row(y)[x] : 0;
      }
    }
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VlfCopyTrafo(*this));
    return ptrL;
  }
};

// A feature that sets the opinion's confidence to |scoreE| of the window
// (by default the pixel at its upper left), the stage and the status.
class VlfOpinionFeature : public vlf_Feature {
 public:
  VlfOpinionFeature(int32 activeStagesA = 0, uint32 stageA = 0, int32 statusA = 0)
      : activeE(activeStagesA), stageE(stageA), statusE(statusA) {}
  VlfOpinionFeature(const VlfOpinionFeature& featureA) : ert_RefCounted(), vlf_Feature() {
    activeE = featureA.activeE;
    stageE = featureA.stageE;
    statusE = featureA.statusE;
    scoreE = featureA.scoreE;
    sizeE = featureA.sizeE;
  }
  float activity(const vlf_Patch& patchA) const override { return scoreE(patchA); }
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override {
    opinionA.confidenceE = scoreE(patchA);
    opinionA.stageE = stageE;
    opinionA.statusE = statusE;
    return statusE;
  }
  int32 activeStages() const override { return activeE; }
  using vlf_Feature::activeStages;
  int32 patchWidth() const override { return sizeE; }
  int32 patchHeight() const override { return sizeE; }
  void roll(float) override {}
  void mirror(float) override {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VlfOpinionFeature(*this));
    return ptrL;
  }

  int32 activeE;
  uint32 stageE;
  int32 statusE;
  int32 sizeE = 1;
  std::function<float(const vlf_Patch&)> scoreE = [](const vlf_Patch& patchA) {
    return static_cast<float>(patchA.pixelE[0]);
  };
};

// A |wA| x |hA| image whose pixel (x, y) is x + 10 * y.
inline eim_ByteImage vlfRampImage(int32 wA, int32 hA) {
  eim_ByteImage imageL(wA, hA);
  for (int32 y = 0; y < hA; ++y) {
    for (int32 x = 0; x < wA; ++x) imageL.row(y)[x] = static_cast<uint8>(x + 10 * y);
  }
  return imageL;
}

#endif  // TARSEL_FACEFINDER_VLF_CLASSIFIERTESTSUPPORT_H_
