// The cue image that holds the magnitude/phase responses of a bank as a
// pyramid. Jets are read at whole pixels; on the reduced levels magnitudes
// are bilinear and phases follow each wave vector's expected ramp, the
// wrapped residuals of the neighbours correcting it. Positions are
// periodic in the square power-of-two image.
#ifndef TARSEL_GABORCUE_EGC_APHPYRCUEIMG_H_
#define TARSEL_GABORCUE_EGC_APHPYRCUEIMG_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimage.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_absphaseimage.h"

class egc_APhPyrCueImg : public evc_CueImage {
 public:
  egc_APhPyrCueImg() = default;
  egc_APhPyrCueImg(const egc_APhPyrCueImg& imageA) : ert_RefCounted(), evc_CueImage() {
    operator=(imageA);
  }
  ~egc_APhPyrCueImg() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header and named version 1.00, "width =  ", "height = ", "gabor param
  // = ", "k offset arr:", "float image arr:" and the response images. A
  // failed read leaves the image as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_CueImage& operator=(const evc_CueImage& imageA) override;
  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  // Magnitude/phase jets (and derived).
  bool acceptsCueClass(const ebs_ClassId& cidA) const override;
  // The jet at the nearest pixel (ties to even), owned by the image and
  // overwritten by the next call.
  const evc_Cue& cue(float xA, float yA) const override;
  // egc_APhHomCueArr.
  const ebs_ClassId& cueCollectionClassId() const override;
  // Not implemented (ert_NotImplementedError).
  evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                 evc_CueCollection& outCueCollectionA) const override;
  using evc_CueImage::disp;
  using evc_CueImage::sim;

  virtual egc_APhPyrCueImg& operator=(const egc_APhPyrCueImg& imageA);
  // The jet at a whole pixel (magnitudes normalised).
  const evc_Cue& cue(int32 xA, int32 yA) const;

  // One response image per wave vector of |gaborParamA| (a sorted bank) for
  // a widthA × heightA image (square, power-of-two width); |kOffsetArrA|
  // holds each response's phase advance per pixel in x and y (one per wave
  // vector).
  void init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA,
            const ets_Float2DVecArr& kOffsetArrA);
  // The level of each response image from its width (a width that is not
  // width >> L throws) and the phase steps of the offsets.
  void updateLevels();
  const egc_GaborParam& gaborParam() const { return cueE.gaborParamE; }
  std::vector<eim_AbsPhaseImage>& imageArr() { return imageArrE; }
  const std::vector<eim_AbsPhaseImage>& imageArr() const { return imageArrE; }
  const ebs_IntArr& levelCountArr() const { return levelCountArrE; }
  const ets_Float2DVecArr& kOffsetArr() const { return kOffsetArrE; }

  // The record "egc_APhPyrCueImg" (0x1600D).
  static const ebs_ClassId& staticClassId();

 private:
  int32 widthE = 0;
  int32 heightE = 0;
  std::vector<eim_AbsPhaseImage> imageArrE;
  mutable egc_APhCue cueE;
  ets_Float2DVecArr kOffsetArrE;
  ebs_IntArr levelCountArrE;
  std::vector<int32> levelArrE;
  int32 maskE = -1;
  std::vector<int16> kxStepArrE;
  std::vector<int16> kyStepArrE;
};

#endif  // TARSEL_GABORCUE_EGC_APHPYRCUEIMG_H_
