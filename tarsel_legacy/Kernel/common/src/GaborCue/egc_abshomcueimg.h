// The cue image that holds one magnitude jet for every pixel at full
// resolution (filled by the homogeneous magnitude transform). Positions are
// periodic and rounded to the nearest pixel.
#ifndef TARSEL_GABORCUE_EGC_ABSHOMCUEIMG_H_
#define TARSEL_GABORCUE_EGC_ABSHOMCUEIMG_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimage.h"

class egc_AbsHomCueImg : public evc_CueImage {
 public:
  egc_AbsHomCueImg() = default;
  egc_AbsHomCueImg(const egc_AbsHomCueImg& imageA) : ert_RefCounted(), evc_CueImage() {
    operator=(imageA);
  }
  ~egc_AbsHomCueImg() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "width = ", "height = ", "cue arr = "; reading
  // checks width × height against the jets stored.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_CueImage& operator=(const evc_CueImage& imageA) override;
  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  // Magnitude jets (and derived).
  bool acceptsCueClass(const ebs_ClassId& cidA) const override;
  // The stored jet of the nearest pixel (a view into the array, valid until
  // the next call); an empty image throws.
  const evc_Cue& cue(float xA, float yA) const override;
  // egc_AbsHomCueArr.
  const ebs_ClassId& cueCollectionClassId() const override;
  bool subPixelPrecision() const override { return true; }
  // Into a magnitude homogeneous array (or derived) only.
  evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                 evc_CueCollection& outCueCollectionA) const override;
  using evc_CueImage::disp;
  using evc_CueImage::sim;

  virtual egc_AbsHomCueImg& operator=(const egc_AbsHomCueImg& imageA);
  virtual const evc_Cue& cue(const ets_Float2DVec& posA) const;

  // Width × height jets of |gaborParamA|, for a transform to fill.
  void init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA);

  // The record "egc_AbsHomCueImg" (0x1600A).
  static const ebs_ClassId& staticClassId();

  int32 widthE = 0;
  int32 heightE = 0;
  // Pixel (x, y) at index x + y·width.
  egc_AbsHomCueArr cueArrE;
};

#endif  // TARSEL_GABORCUE_EGC_ABSHOMCUEIMG_H_
