// Finds faces with a chain of bit features on the bit images of a rising
// series of scales (the scan of the bit-feature scan detector, whose
// stored settings it can take over), optionally confirmed by a final
// grey-value patch feature on the scaled image: a candidate it rates
// positively keeps the mean of both activities. Its scans report window
// positions and activities; the detector interface's forms that report
// detection records are refused.
#ifndef TARSEL_SCANFEATURE_VPF_SCANDETECTOR_H_
#define TARSEL_SCANFEATURE_VPF_SCANDETECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scandetector.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_scanner.h"

class vpf_Feature;

class vpf_ScanDetector : public vde_Detector {
 public:
  vpf_ScanDetector() = default;
  vpf_ScanDetector(const vpf_ScanDetector& detectorA) : ert_RefCounted(), vde_Detector() { operator=(detectorA); }
  ~vpf_ScanDetector() override = default;

  // A vpf_ScanDetector, or the settings of a vbf_ScanDetector.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, no older form. A form that fails to read or to
  // initialise leaves the detector as it was; after a read the scale
  // range is unset.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void freeWorkMemory() override;

  int32 patchWidth() const override;
  int32 patchHeight() const override;
  using vde_Detector::templateGraph;
  const egp_SpatialGraph& templateGraph() const override { return refGraph(); }
  // The reference graph (an empty one when none is set).
  using vde_Detector::refGraph;
  const egp_SpatialGraph& refGraph() const;
  void setRange(float minDistA, float maxDistA) override;
  // Refused ("function is not implemented in vpf_ScanDetector"): the
  // detection-record forms of the interface would otherwise hand the call
  // to each other without end.
  using vde_Detector::process;
  int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA, vde_DetInfoArr& infoArrA) const override;

  // Takes the stored settings of a bit-feature scan detector; no patch
  // feature, the scale range unset.
  virtual vpf_ScanDetector& operator=(const vbf_ScanDetector& detectorA);
  virtual vpf_ScanDetector& operator=(const vpf_ScanDetector& detectorA);
  // The given windows (scales not falling) that hold the object.
  virtual int32 process(const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA,
                        ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& actArrA) const;
  // The windows of the whole image that hold the object; without one the
  // single best near miss (activity 0 or less).
  virtual int32 process(const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA, ebs_FloatArr& actArrA) const;

  void init() const;
  const vpf_Scanner& scanner() const { return scannerE; }

  // The record "vpf_ScanDetector" (0x41C006).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = -1;
  int32 patchHeightE = -1;
  float minDefScaleE = 1.0f;
  float maxDefScaleE = -1.0f;
  float scaleStepE = 1.07177f;
  float overlapThrE = 0.25f;
  int32 borderWidthE = 6;
  int32 borderHeightE = 8;
  ebs_ObjectRef bitParamE;
  ebs_ObjectRef bitFeatureE;
  ebs_ObjectRef refGraphE;
  int32 refId1E = 0;
  int32 refId2E = 1;
  int32 preScanStrideE = 1;
  int32 preScanLevelE = 0;
  bool preFilterE = false;
  ebs_ObjectRef patchFeatureE;

  mutable float minScaleE = -1.0f;
  mutable float maxScaleE = -1.0f;

 private:
  // The patch feature on the scaled grey image.
  class PatchCheck : public vbf_CandidateCheck {
   public:
    float activity(const vbf_Scanner& scannerA, int32 indexA) const override;
    const vpf_Feature* featureE = nullptr;
    const vpf_Scanner* scannerE = nullptr;
  };

  void readForm(esm_InStream& inA);

  mutable bool initE = false;
  mutable vpf_Scanner scannerE;
  mutable vbf_ScanCore coreE;
  mutable PatchCheck checkE;
};

#endif  // TARSEL_SCANFEATURE_VPF_SCANDETECTOR_H_
