// Places a reference graph on the object one local feature finds: the image
// is transformed (a landmark-driven image transform), scanned with the
// feature over a range of scales, and the tested positions and scales are
// averaged with their scores.
#ifndef TARSEL_FACEFINDER_VLF_SINGLELOCALDETECTOR_H_
#define TARSEL_FACEFINDER_VLF_SINGLELOCALDETECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"

class vlf_SingleLocalDetector : public vde_LocalDetector {
 public:
  vlf_SingleLocalDetector() = default;
  vlf_SingleLocalDetector(const vlf_SingleLocalDetector& detectorA)
      : ert_RefCounted(), vde_LocalDetector() {
    operator=(detectorA);
  }
  ~vlf_SingleLocalDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  // Every stored field (references cloned).
  virtual vlf_SingleLocalDetector& operator=(const vlf_SingleLocalDetector& detectorA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the fields (labels padded to 14 and 15).
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A scan over scales that never ends is refused: with min < max, "min
  // scale must be positive", "scale step must exceed 1" and "more than 1024
  // scales". A failure leaves the detector as it was.
  esm_InStream& read(esm_InStream& inA) override;

  using vde_LocalDetector::process;
  // The confidence T / N of the scan; fills |outGraphA|.
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;

  // The record "vlf_SingleLocalDetector" (0x425017).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef imageTrafoE;
  ebs_ObjectRef featureE;
  float stageBaseE = 0.0f;
  float minScaleE = 0.0f;
  float maxScaleE = 0.0f;
  float scaleStepE = 0.0f;
  int32 strideE = 0;
  int32 denseStageDropE = -1;
  ebs_ObjectRef refGraphE;
  ebs_ObjectRef confMapE;
  ebs_ObjectRef graphMergerE;

  // Work state, visible to tests: the transformed image halved in place
  // and the scaled image of the current scale.
  mutable eim_ByteImage workImageE;
  mutable eim_ByteImage scaledImageE;
  mutable float scaleE = 1.0f;
  mutable int32 downscaleCountE = 0;
  // Halves the work image as often as scale |scaleA| needs and resamples
  // it into the scaled image.
  void setScale(float scaleA) const;

 private:
  void halveWorkImage() const;
  void rescaleImage() const;

  mutable ebs_IntArr sumE;
  mutable ebs_IntArr sqSumE;
  mutable ert_TmplArr<uint32> rowBufferE;
};

#endif  // TARSEL_FACEFINDER_VLF_SINGLELOCALDETECTOR_H_
