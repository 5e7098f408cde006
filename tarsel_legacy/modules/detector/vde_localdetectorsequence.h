// The local detector that runs its detectors one after another, each on the
// graph the previous one placed, and answers with their mean confidence.
#ifndef TARSEL_DETECTOR_VDE_LOCALDETECTORSEQUENCE_H_
#define TARSEL_DETECTOR_VDE_LOCALDETECTORSEQUENCE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"

class vde_LocalDetectorSequence : public vde_LocalDetector {
 public:
  vde_LocalDetectorSequence() = default;
  vde_LocalDetectorSequence(const vde_LocalDetectorSequence& detectorA)
      : ert_RefCounted(), vde_LocalDetector() {
    operator=(detectorA);
  }
  ~vde_LocalDetectorSequence() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_LocalDetector& operator=(const vde_LocalDetector& detectorA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "sequence = " and the list's own stored form.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The mean pose of the elements; (0, 0) without any.
  ets_Float2DVec pose() const override;
  using vde_LocalDetector::process;
  // An element that is no local detector throws "sequence contains wrong
  // detector object (%s)".
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  virtual vde_LocalDetectorSequence& operator=(const vde_LocalDetectorSequence& detectorA);

  // The record "vde_LocalDetectorSequence" (0x41F006).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectList sequenceE;
};

#endif  // TARSEL_DETECTOR_VDE_LOCALDETECTORSEQUENCE_H_
