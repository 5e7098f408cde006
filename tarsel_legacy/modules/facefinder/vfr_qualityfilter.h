// The module that rates the image quality of a found face: how many grey
// levels the face region uses, its contrast around chosen landmarks, its
// sharpness as a ratio of spectral energies of the normalised face and
// whether it is overexposed. The results stay in the module; the carrier
// passes through unchanged.
#ifndef TARSEL_FACEFINDER_VFR_QUALITYFILTER_H_
#define TARSEL_FACEFINDER_VFR_QUALITYFILTER_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_QualityFilter : public epi_Module {
 public:
  vfr_QualityFilter() { histogramE.size(256); }
  vfr_QualityFilter(const vfr_QualityFilter& filterA) : ert_RefCounted(), epi_Module() {
    histogramE.size(256);
    operator=(static_cast<const ebs_Object&>(filterA));
  }
  ~vfr_QualityFilter() override = default;
  vfr_QualityFilter& operator=(const vfr_QualityFilter& filterA) {
    operator=(static_cast<const ebs_Object&>(filterA));
    return *this;
  }

  // This class and derived ones only; the module fields and the stored
  // fields (the band mask is built again).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Equal class ids.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.00, the eleven labelled fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  // Needs the main byte image and graph and the reference graph. A face
  // region without pixels ("face region is empty") and contrast nodes
  // without variance ("node variance is zero") are refused.
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // The band mask is built again at the next run.
  void invalidate() { bandMaskValidE = false; }
  // The reference graph scaled about its centre, of the last run.
  const egp_SpatialGraph& workReference() const { return refWorkE; }

  // The record "vfr_QualityFilter" (0x401020).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  float scaleFactorE = 1.3f;
  int32 workWidthE = 128;
  int32 lowFrequencyBandE = 0;
  int32 middleFrequencyBandE = 20;
  int32 highFrequencyBandE = 60;
  int32 saturationRangeE = 10;
  ebs_IntArr featureNodeOnOffE;
  int32 saturationIntensityThresholdE = 200;
  int32 saturationAreaThresholdE = 20;
  bool outputFurtherInfoE = false;

  // Results of the last run.
  mutable eim_ByteImage bandMaskE;
  mutable eim_ByteImage workImageE;
  mutable ebs_IntArr histogramE;
  mutable int32 minGreyE = 255;
  mutable int32 maxGreyE = 0;
  mutable int32 greyLevelBitsE = 0;
  mutable int32 greyRangeBitsE = 0;
  mutable float nodeMeanE = 0.0f;
  mutable float nodeVarianceE = 0.0f;
  mutable int32 saturatedCountE = 0;
  mutable float bandRatioE = 0.0f;
  mutable float qualityE = 0.0f;
  mutable bool saturatedE = false;
  mutable ebs_IntArr nodeOkArrE;
  mutable egp_SpatialGraph mappedGraphE;
  mutable eim_ByteImage saturationMaskE;

 private:
  void buildBandMask() const;
  void greyStatistics(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const;

  mutable bool bandMaskValidE = false;
  mutable egp_SpatialGraph refWorkE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_FloatImage spectrumInE;
  mutable eim_FloatImage spectrumE;
  mutable egc_FFT2D fftE;
};

// The bit length of the number of grey levels 0 .. 254 that occur more than
// 10 times in the 256-bin histogram (0 when none).
int32 vfr_greyLevelBits(const ebs_IntArr& histogramA);
// The bit length of a positive value, 0 otherwise.
int32 vfr_bitLength(int32 valueA);

#endif  // TARSEL_FACEFINDER_VFR_QUALITYFILTER_H_
