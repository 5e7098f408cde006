// A cue made of indexed cues (a cue array, a jet array): compared element
// by element with another collection, or each element with one cue.
#ifndef TARSEL_CUE_EVC_CUECOLLECTION_H_
#define TARSEL_CUE_EVC_CUECOLLECTION_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"

class evc_CueCollection : public evc_Cue {
 public:
  evc_CueCollection() = default;
  evc_CueCollection(const evc_CueCollection&) : ert_RefCounted(), evc_Cue() {}
  ~evc_CueCollection() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override = 0;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Routed to the class-checked assignment.
  evc_Cue& operator=(const evc_Cue& cueA) override;
  // With a collection: the mean over the common prefix of the pairs' sim;
  // with another cue: the mean of every element's sim with it; 0 without
  // elements.
  float sim(const evc_Cue& cueA) const override;
  // The same pairing with disp; |vecA| the mean displacement, (0, 0)
  // without elements.
  float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const override;
  // Null for an empty collection, else the first element's.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // The collection's own operations, in slot order.
  virtual evc_CueCollection& operator=(const evc_CueCollection& cueA);
  virtual int32 size() const = 0;
  virtual const evc_Cue& cue(int32 indexA) const = 0;
  // Element i's disp with |cueA|'s element i into the outputs, sized to
  // this collection (|cueA| must hold as many); returns |dispArrA|.
  virtual ets_Float2DVecArr& dispArr(const evc_CueCollection& cueA, ets_Float2DVecArr& dispArrA,
                                     ebs_FloatArr& simArrA) const;

  // The record "evc_CueCollection" (0x15005).
  static const ebs_ClassId& staticClassId();
};

// |cueA| as a collection; null when it is none.
const evc_CueCollection* evc_asCueCollection(const evc_Cue& cueA);

#endif  // TARSEL_CUE_EVC_CUECOLLECTION_H_
