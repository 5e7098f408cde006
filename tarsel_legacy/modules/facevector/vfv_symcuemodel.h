// A cue model doubled by left-right mirroring: cue 2j is cue j of the base
// model, cue 2j + 1 its mirror image (vfv_CueInfo::mirror). The base model
// is held through a reference: assigning a whole model clones it, the
// creators' temporary models share it. An empty base model gives an empty
// model; a base of another class is refused on reading and on assignment
// ("base model is no vfv_CueModel").
#ifndef TARSEL_FACEVECTOR_VFV_SYMCUEMODEL_H_
#define TARSEL_FACEVECTOR_VFV_SYMCUEMODEL_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/facevector/vfv_cuemodel.h"

class vfv_SymCueModel : public vfv_CueModel {
 public:
  vfv_SymCueModel() = default;
  vfv_SymCueModel(const vfv_SymCueModel& modelA) : ert_RefCounted(), vfv_CueModel() {
    operator=(modelA);
  }
  ~vfv_SymCueModel() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vfv_CueModel::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, then "base model = " and the reference.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 size() const override;
  vfv_CueInfo cueInfo(int32 indexA) const override;
  void getCueInfo(int32 indexA, vfv_CueInfo& infoA) const override;
  int32 dimension() const override;
  int32 cueDimension(int32 indexA) const override;
  // Clones the base model.
  virtual vfv_SymCueModel& operator=(const vfv_SymCueModel& modelA);

  // The base model; null when empty.
  const vfv_CueModel* base() const { return dynamic_cast<const vfv_CueModel*>(baseModelE.ptrE.get()); }

  // The record "vfv_SymCueModel" (0x428005).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef baseModelE;
};

#endif  // TARSEL_FACEVECTOR_VFV_SYMCUEMODEL_H_
