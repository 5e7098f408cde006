// A cue model held as an explicit list of cue records. Every element must
// be a vfv_CueInfo ("element %i of list is no vfv_CueInfo"), checked on
// reading and on assignment.
#ifndef TARSEL_FACEVECTOR_VFV_CUEINFOLIST_H_
#define TARSEL_FACEVECTOR_VFV_CUEINFOLIST_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/modules/facevector/vfv_cuemodel.h"

class vfv_CueInfoList : public vfv_CueModel {
 public:
  vfv_CueInfoList() = default;
  vfv_CueInfoList(const vfv_CueInfoList& listA) : ert_RefCounted(), vfv_CueModel() {
    operator=(listA);
  }
  ~vfv_CueInfoList() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vfv_CueModel::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, then "list = " and the list's own form.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 size() const override { return listE.size(); }
  vfv_CueInfo cueInfo(int32 indexA) const override;
  void getCueInfo(int32 indexA, vfv_CueInfo& infoA) const override;
  int32 cueDimension(int32 indexA) const override;
  // Copies the list (each record cloned).
  virtual vfv_CueInfoList& operator=(const vfv_CueInfoList& listA);

  // Appends a copy of |infoA|.
  void append(const vfv_CueInfo& infoA) { listE.append(infoA); }

  // The record "vfv_CueInfoList" (0x428003).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectList listE;
};

#endif  // TARSEL_FACEVECTOR_VFV_CUEINFOLIST_H_
