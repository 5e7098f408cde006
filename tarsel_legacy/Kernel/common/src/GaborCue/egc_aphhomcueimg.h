// The cue image that holds one magnitude/phase jet for every pixel at full
// resolution (filled by the homogeneous magnitude/phase transform). Between
// pixels a jet is the nearest pixel's with its phases advanced by the plane
// wave of each coefficient over the offset; positions are periodic.
#ifndef TARSEL_GABORCUE_EGC_APHHOMCUEIMG_H_
#define TARSEL_GABORCUE_EGC_APHHOMCUEIMG_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimage.h"

class egc_APhHomCueImg : public evc_CueImage {
 public:
  egc_APhHomCueImg() = default;
  egc_APhHomCueImg(const egc_APhHomCueImg& imageA) : ert_RefCounted(), evc_CueImage() {
    operator=(imageA);
  }
  ~egc_APhHomCueImg() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "width = ", "height = ", "cue arr = "; reading
  // checks width × height against the jets stored and takes the wave
  // vectors from the array's bank.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_CueImage& operator=(const evc_CueImage& imageA) override;
  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  // Magnitude/phase jets (and derived).
  bool acceptsCueClass(const ebs_ClassId& cidA) const override;
  // At a pixel the stored jet itself (a view into the array), else the
  // phase-shifted work jet; either stays valid until the next call. An
  // empty image throws.
  const evc_Cue& cue(float xA, float yA) const override;
  // egc_APhHomCueArr.
  const ebs_ClassId& cueCollectionClassId() const override;
  // Not implemented (ert_NotImplementedError).
  evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                 evc_CueCollection& outCueCollectionA) const override;
  using evc_CueImage::disp;
  using evc_CueImage::sim;

  virtual egc_APhHomCueImg& operator=(const egc_APhHomCueImg& imageA);

  // Width × height jets of |gaborParamA|, for a transform to fill.
  void init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA);

  // The record "egc_APhHomCueImg" (0x1600B).
  static const ebs_ClassId& staticClassId();

  int32 widthE = 0;
  int32 heightE = 0;
  // Pixel (x, y) at index x + y·width.
  egc_APhHomCueArr cueArrE;
  // The bank's wave vectors, in coefficient order.
  ets_Float2DVecArr kArrE;

 private:
  // The wave vectors and the work jet from |cueArrE|'s bank.
  void takeBank();

  mutable egc_APhCue workCueE;
};

#endif  // TARSEL_GABORCUE_EGC_APHHOMCUEIMG_H_
