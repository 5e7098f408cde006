// The local detector that runs its inner detector only on graphs whose
// pose is near the inner detector's, and, on request, on the left-right
// mirrored graph for the mirrored pan (a node id map names the node pairs
// that swap under mirroring).
#ifndef TARSEL_DETECTOR_VDE_LOCALPOSEDETECTOR_H_
#define TARSEL_DETECTOR_VDE_LOCALPOSEDETECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intassoc.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"

class vde_LocalPoseDetector : public vde_LocalDetector {
 public:
  vde_LocalPoseDetector() = default;
  vde_LocalPoseDetector(const vde_LocalPoseDetector& detectorA)
      : ert_RefCounted(), vde_LocalDetector() {
    operator=(detectorA);
  }
  ~vde_LocalPoseDetector() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the five labelled values padded to 23
  // characters. A node id map read as a node registry (ebs_IntAssoc) is
  // replaced by its idMap().
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The inner detector's pose; pan 0 when pan symmetry is enforced.
  ets_Float2DVec pose() const override;
  using vde_LocalDetector::process;
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  virtual vde_LocalPoseDetector& operator=(const vde_LocalPoseDetector& detectorA);

  // Swaps the ids of the mapped node pairs and negates the pan of the
  // principal matrix. A map that is no ebs_IntArr, or of odd length, is
  // refused ("invalid node id map").
  void mirrorNodeIds(egp_SpatialGraph& graphA) const;
  // The pairs (left id, right id) of a node registry: every name holding
  // "Left" with its partner name ("Left" and "Right" swapped).
  ebs_IntArr idMap(const ebs_IntAssoc& assocA) const;

  // The record "vde_LocalPoseDetector" (0x41F008).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef detectorE;
  ebs_ObjectRef nodeIdMapE;
  bool enforcePanSymmetryE = false;
  float tiltDevE = 0.0f;
  float panDevE = 0.0f;
};

#endif  // TARSEL_DETECTOR_VDE_LOCALPOSEDETECTOR_H_
