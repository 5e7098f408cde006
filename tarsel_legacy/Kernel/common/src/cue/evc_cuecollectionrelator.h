// Compares one cue with every cue of a collection.
#ifndef TARSEL_CUE_EVC_CUECOLLECTIONRELATOR_H_
#define TARSEL_CUE_EVC_CUECOLLECTIONRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"

class evc_CueCollectionRelator : public evc_Relator {
 public:
  evc_CueCollectionRelator() = default;
  evc_CueCollectionRelator(const evc_CueCollectionRelator&) : ert_RefCounted(), evc_Relator() {}
  ~evc_CueCollectionRelator() override = default;

  using evc_Relator::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The relator's own operations, in slot order; the assignment does
  // nothing.
  virtual evc_CueCollectionRelator& operator=(const evc_CueCollectionRelator& relatorA);
  // The three-argument form; |contextA| is not used.
  virtual ebs_FloatArr& simArr(const evc_Cue& cueA, const evc_CueCollection& cuesA,
                               const ebs_Object* contextA, ebs_FloatArr& simArrA);
  // Element i = cueA.sim( cuesA.cue( i ) ).
  virtual ebs_FloatArr& simArr(const evc_Cue& cueA, const evc_CueCollection& cuesA,
                               ebs_FloatArr& simArrA);
  virtual ebs_FloatArr& simArr(const evc_Cue& cueA, const evc_CueCollection& cuesA, int32 contextA,
                               ebs_FloatArr& simArrA);
  // Throws ert_NotImplementedError.
  virtual ebs_FloatArr& simArrIgnoreId();

  // The record "evc_CueCollectionRelator" (0x1500A).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_CUE_EVC_CUECOLLECTIONRELATOR_H_
