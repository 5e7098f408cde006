// A revisor: re-locates a tracked graph near its last place, normally with
// a detector.
#ifndef TARSEL_TRACKER_VTR_REVISOR_H_
#define TARSEL_TRACKER_VTR_REVISOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"

class vtr_Revisor : public ebs_Object {
 public:
  vtr_Revisor() = default;
  vtr_Revisor(const vtr_Revisor&) : ert_RefCounted(), ebs_Object() {}
  ~vtr_Revisor() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  virtual vtr_Revisor& operator=(const vtr_Revisor&) { return *this; }

  // True when process needs a detector.
  virtual bool usesDetector() const { return false; }
  // The detector to use (borrowed).
  virtual void setDetector(vde_Detector*) {}
  virtual vde_Detector* detector() const { return nullptr; }
  // Looks for the object near |inGraphA|; the found graph's confidence
  // (0 or less: not found).
  virtual float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                        egp_SpatialGraph& outGraphA) const = 0;
  virtual bool setSensitivity(float) { return false; }

  // The record "vtr_Revisor" (0x429009).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_TRACKER_VTR_REVISOR_H_
