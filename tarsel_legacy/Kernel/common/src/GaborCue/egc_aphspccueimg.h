// The cue image that answers magnitude/phase jet requests at any position
// through the spatial transform over an image pyramid (depth 4). Stores
// only its header and the labelled version ("egc_APhSpcCueImg version = ";
// reading also takes the bare number of earlier files); init rebuilds
// pyramid and transform.
#ifndef TARSEL_GABORCUE_EGC_APHSPCCUEIMG_H_
#define TARSEL_GABORCUE_EGC_APHSPCCUEIMG_H_

#include <memory>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_spctrafo.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimage.h"

class egc_APhSpcCueImg : public evc_CueImage {
 public:
  egc_APhSpcCueImg() = default;
  egc_APhSpcCueImg(const egc_APhSpcCueImg&) : ert_RefCounted(), evc_CueImage() {}
  ~egc_APhSpcCueImg() override = default;

  // This class (and derived) only; the typed assignment copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the pyramid; width and height 0.
  void free() override;

  evc_CueImage& operator=(const evc_CueImage& imageA) override;
  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  // Magnitude/phase jets (and derived).
  bool acceptsCueClass(const ebs_ClassId& cidA) const override;
  // The transform's normalised jet, without cache.
  const evc_Cue& cue(float xA, float yA) const override;
  // egc_APhHomCueArr.
  const ebs_ClassId& cueCollectionClassId() const override;
  // Into a magnitude/phase homogeneous array, a compact array or a
  // magnitude homogeneous array.
  evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                 evc_CueCollection& outCueCollectionA) const override;
  using evc_CueImage::disp;
  using evc_CueImage::sim;

  virtual egc_APhSpcCueImg& operator=(const egc_APhSpcCueImg& imageA);
  const egc_APhCue& cue(const ets_Float2DVec& posA, int32 startA, int32 countA,
                        int32 cacheRowA) const;
  const egc_APhCue& cue(const ets_Float2DVec& posA, int32 startA, int32 countA) const;
  const egc_APhCue& cue(float xA, float yA, int32 startA, int32 countA, int32 cacheRowA) const;
  const egc_APhCue& cue(float xA, float yA, int32 startA, int32 countA) const;
  const egc_APhCue& cue(const ets_Float2DVec& posA, int32 cacheRowA) const;
  const egc_APhCue& cue(const ets_Float2DVec& posA) const;
  const egc_APhCue& cue(float xA, float yA, int32 cacheRowA) const;

  // The pyramid of |imageA| and the kernels of the bank for its width.
  void init(const eim_Image& imageA, const egc_GaborParam& gaborParamA);
  const egc_SpcTrafo& trafo() const { return trafoE; }
  const eim_PyramidalImage& pyramid() const;

  // The record "egc_APhSpcCueImg" (0x1600E).
  static const ebs_ClassId& staticClassId();

 private:
  int32 widthE = 0;
  int32 heightE = 0;
  std::unique_ptr<eim_PyramidalImage> pyramidE;
  egc_SpcTrafo trafoE;
};

#endif  // TARSEL_GABORCUE_EGC_APHSPCCUEIMG_H_
