// Compares one cue with every element of an object collection.
#ifndef TARSEL_CUE_EVC_ARRRELATOR_H_
#define TARSEL_CUE_EVC_ARRRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"

class evc_ArrRelator : public ebs_Object {
 public:
  evc_ArrRelator() = default;
  evc_ArrRelator(const evc_ArrRelator&) : ert_RefCounted(), ebs_Object() {}
  ~evc_ArrRelator() override = default;

  using ebs_Object::operator=;
  // True for array relators and derived classes.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header and version 1.00.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The relator's own operations, in slot order; the assignment does
  // nothing.
  virtual evc_ArrRelator& operator=(const evc_ArrRelator& relatorA);
  // Element i = cueA.sim( element i ); an element that is no cue throws.
  virtual void sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA,
                   ebs_FloatArr& simArrA) const;

  // The record "evc_ArrRelator" (0x15013).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_ARRRELATOR_H_
