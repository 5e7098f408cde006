// The base of the local detectors, which move the nodes of a face graph
// onto the features they were trained on and score the result. The base
// holds nothing; actArr throws until a derived class gives the activity of
// each node of its last process call.
#ifndef TARSEL_BITFEATURE_VBF_LOCALDETECTOR_H_
#define TARSEL_BITFEATURE_VBF_LOCALDETECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class vbf_LocalDetector : public ebs_Object {
 public:
  vbf_LocalDetector() = default;
  vbf_LocalDetector(const vbf_LocalDetector&) : ert_RefCounted(), ebs_Object() {}
  ~vbf_LocalDetector() override = default;

  // Local detectors (and derived) only; there is nothing to copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when the other object is a local detector.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  virtual vbf_LocalDetector& operator=(const vbf_LocalDetector&) { return *this; }
  virtual const ebs_FloatArr& actArr() const;
  // Moves the nodes of |inGraphA| (image coordinates) into |outGraphA|; the
  // score of the result.
  virtual float process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                        egp_SpatialGraph& outGraphA) const = 0;

  // The record "vbf_LocalDetector" (0x416024).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_LOCALDETECTOR_H_
