// The interface of a cue model: a sequence of cues (vfv_CueInfo) and the
// number of vector entries each contributes. Its stored form is the object
// header alone.
#ifndef TARSEL_FACEVECTOR_VFV_CUEMODEL_H_
#define TARSEL_FACEVECTOR_VFV_CUEMODEL_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/facevector/vfv_cueinfo.h"

class vfv_CueModel : public ebs_Object {
 public:
  vfv_CueModel() = default;
  vfv_CueModel(const vfv_CueModel&) : ert_RefCounted(), ebs_Object() {}
  ~vfv_CueModel() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every cue model.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The interface's own operations, in slot order.
  // Copies nothing here.
  virtual vfv_CueModel& operator=(const vfv_CueModel& modelA);
  virtual int32 size() const = 0;
  virtual vfv_CueInfo cueInfo(int32 indexA) const = 0;
  virtual void getCueInfo(int32 indexA, vfv_CueInfo& infoA) const = 0;
  // The sum of the cues' dimensions (0 for an empty model).
  virtual int32 dimension() const;
  virtual int32 cueDimension(int32 indexA) const = 0;

  // One node per cue, in cue order, at the cue's position, each of id -1.
  egp_SpatialGraph cueGraph() const;

  // The record "vfv_CueModel" (0x428002).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_FACEVECTOR_VFV_CUEMODEL_H_
