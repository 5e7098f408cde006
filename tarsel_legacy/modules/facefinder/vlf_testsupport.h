// Tests only: random byte images with their integral tables and a scan
// window over them, and a feature double with a set activity.
#ifndef TARSEL_FACEFINDER_VLF_TESTSUPPORT_H_
#define TARSEL_FACEFINDER_VLF_TESTSUPPORT_H_

#include <cstdint>
#include <random>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vlf_patch.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

struct VlfTestImage {
  // A widthA × heightA image of values in [lowA, highA] from |seedA|; the
  // window covers patchW × patchH at the upper left.
  VlfTestImage(int32 widthA, int32 heightA, uint32 seedA, int32 lowA = 0, int32 highA = 255,
               int32 patchWA = 24, int32 patchHA = 24) {
    image.size(widthA, heightA);
    std::mt19937 rngL(seedA);
    std::uniform_int_distribution<int32> distL(lowA, highA);
    for (int32 i = 0; i < widthA * heightA; ++i) image.dataE[i] = static_cast<uint8>(distL(rngL));
    reset(patchWA, patchHA);
  }
  void reset(int32 patchWA, int32 patchHA) {
    patch.init(image, sum, sq);
    patch.widthE = patchWA;
    patch.heightE = patchHA;
  }
  // Σ of pixels (or squares) of the box at (x, y) of the window.
  int64 box(int32 xA, int32 yA, int32 wA, int32 hA, bool squareA = false) const {
    int64 sL = 0;
    for (int32 r = yA; r < yA + hA; ++r) {
      for (int32 c = xA; c < xA + wA; ++c) {
        const int64 pL = image.row(patch.yE + r)[patch.xE + c];
        sL += squareA ? pL * pL : pL;
      }
    }
    return sL;
  }
  eim_ByteImage image;
  ebs_IntArr sum;
  ebs_IntArr sq;
  vlf_Patch patch;
};

// A feature whose activity and status are set; it counts its evaluations.
class VlfFixedFeature : public vlf_Feature {
 public:
  VlfFixedFeature(float activityA = 0.0f, int32 statusA = 0, int32 stagesA = 1)
      : activityE(activityA), statusE(statusA), stagesE(stagesA) {}
  VlfFixedFeature(const VlfFixedFeature& featureA) : ert_RefCounted(), vlf_Feature() {
    activityE = featureA.activityE;
    statusE = featureA.statusE;
    stagesE = featureA.stagesE;
    activeE = featureA.activeE;
    rolledE = featureA.rolledE;
    evaluationsE = featureA.evaluationsE;
  }
  float activity(const vlf_Patch&) const override { return activityE; }
  int32 evaluate(const vlf_Patch&, vlf_Opinion& opinionA) const override {
    if (evaluationsE != nullptr) ++*evaluationsE;
    opinionA.activityE += activityE;
    opinionA.stagesE += static_cast<uint32>(activeE);
    opinionA.stageE += static_cast<uint32>(activeE);
    opinionA.statusE = statusE;
    return statusE;
  }
  int32 stages() const override { return stagesE; }
  int32 activeStages() const override { return activeE; }
  void activeStages(int32 stagesA) override { activeE = stagesA; }
  void resetActiveStages() override { activeE = stagesE; }
  void roll(float angleA) override { rolledE += angleA; }
  void mirror(float) override {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VlfFixedFeature(*this));
    return ptrL;
  }

  float activityE;
  int32 statusE;
  int32 stagesE;
  int32 activeE = 0;
  float rolledE = 0.0f;
  // Counts the evaluations of this feature and its copies when set.
  int32* evaluationsE = nullptr;
};

#endif  // TARSEL_FACEFINDER_VLF_TESTSUPPORT_H_
