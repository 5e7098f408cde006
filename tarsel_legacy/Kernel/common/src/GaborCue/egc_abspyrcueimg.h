// The cue image that holds the magnitude responses of a bank as a pyramid:
// each wave vector's response at the resolution its frequency needs. Jets
// are sampled bilinearly on the reduced levels, at whole pixels or at
// 1/256 pixel; positions are periodic in the square power-of-two image.
#ifndef TARSEL_GABORCUE_EGC_ABSPYRCUEIMG_H_
#define TARSEL_GABORCUE_EGC_ABSPYRCUEIMG_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abscue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimage.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

class egc_AbsPyrCueImg : public evc_CueImage {
 public:
  egc_AbsPyrCueImg() = default;
  egc_AbsPyrCueImg(const egc_AbsPyrCueImg& imageA) : ert_RefCounted(), evc_CueImage() {
    operator=(imageA);
  }
  ~egc_AbsPyrCueImg() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header and named version 1.00, "width =  ", "height = ", "gabor param
  // = ", "sub pixel precision = ", "float image arr:" and the response
  // images. A failed read leaves the image as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_CueImage& operator=(const evc_CueImage& imageA) override;
  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  // Magnitude jets (and derived).
  bool acceptsCueClass(const ebs_ClassId& cidA) const override;
  // The normalised jet at the position (rounded unless sub-pixel), owned by
  // the image and overwritten by the next call.
  const evc_Cue& cue(float xA, float yA) const override;
  // egc_AbsHomCueArr.
  const ebs_ClassId& cueCollectionClassId() const override;
  bool subPixelPrecision() const override { return subPixelPrecisionE; }
  // Into a magnitude homogeneous array (or derived) only.
  evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                 evc_CueCollection& outCueCollectionA) const override;
  using evc_CueImage::disp;
  using evc_CueImage::sim;

  virtual egc_AbsPyrCueImg& operator=(const egc_AbsPyrCueImg& imageA);
  virtual const evc_Cue& cue(const ets_Float2DVec& posA) const;
  // The jet at a whole pixel.
  const evc_Cue& cue(int32 xA, int32 yA) const;

  // One response image per wave vector of |gaborParamA| (a sorted bank) for
  // a widthA × heightA image (square, power-of-two width); the images are
  // for the transform to size and fill.
  void init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA);
  // The level of each response image from its width; a width that is not
  // width >> L throws.
  void updateLevels();
  void subPixelPrecision(bool onA) { subPixelPrecisionE = onA; }
  const egc_GaborParam& gaborParam() const { return cueE.gaborParamE; }
  std::vector<eim_FloatImage>& imageArr() { return imageArrE; }
  const std::vector<eim_FloatImage>& imageArr() const { return imageArrE; }
  const ebs_IntArr& levelCountArr() const { return levelCountArrE; }

  // The record "egc_AbsPyrCueImg" (0x1600C).
  static const ebs_ClassId& staticClassId();

 private:
  // The jet at full-resolution position (xA, yA) in units of 2^-extraA
  // pixels.
  const evc_Cue& sampled(int64 xA, int64 yA, int32 extraA) const;

  int32 widthE = 0;
  int32 heightE = 0;
  std::vector<eim_FloatImage> imageArrE;
  mutable egc_AbsCue cueE;
  ebs_IntArr levelCountArrE;
  std::vector<int32> levelArrE;
  bool subPixelPrecisionE = false;
  int32 maskE = -1;
};

#endif  // TARSEL_GABORCUE_EGC_ABSPYRCUEIMG_H_
