// The local detector that runs several detectors on the same graph and
// fuses their results: the most confident one ("max conf", also the empty
// method), all nodes appended ("append nodes") or the confidence-weighted
// mean of nodes and principal matrices ("fuse graphs").
#ifndef TARSEL_DETECTOR_VDE_LOCALDETECTORPRLARR_H_
#define TARSEL_DETECTOR_VDE_LOCALDETECTORPRLARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"

class ebs_ObjectCollection;

class vde_LocalDetectorPrlArr : public vde_LocalDetector {
 public:
  vde_LocalDetectorPrlArr() = default;
  vde_LocalDetectorPrlArr(const vde_LocalDetectorPrlArr& detectorA)
      : ert_RefCounted(), vde_LocalDetector() {
    operator=(detectorA);
  }
  ~vde_LocalDetectorPrlArr() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, "arr = " and the reference, "fusion method = "
  // and the quoted string (absent from version 1.00 forms).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The mean pose of the elements; (0, 0) without any.
  ets_Float2DVec pose() const override;
  using vde_LocalDetector::process;
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  virtual vde_LocalDetectorPrlArr& operator=(const vde_LocalDetectorPrlArr& detectorA);

  // The record "vde_LocalDetectorPrlArr" (0x41F007).
  static const ebs_ClassId& staticClassId();

  // An ebs_ObjectCollection of vde_LocalDetector.
  ebs_ObjectRef arrE;
  ebs_String fusionMethodE;

 private:
  const vde_LocalDetector& element(const ebs_ObjectCollection& arrA, int32 indexA) const;
};

// The mean of the poses of the collection's local detectors (elements of
// other classes skipped); (0, 0) when it holds none.
ets_Float2DVec vde_meanPose(const ebs_ObjectCollection* collectionA);

#endif  // TARSEL_DETECTOR_VDE_LOCALDETECTORPRLARR_H_
