// The base of every cue: a feature description of an image place or of a
// whole face that can be compared with another cue of its kind, exported
// to and imported from a packed word array, and turned into the transform
// that computes such cues from images.
#ifndef TARSEL_CUE_EVC_CUE_H_
#define TARSEL_CUE_EVC_CUE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

class evc_Cue : public ebs_Object {
 public:
  evc_Cue() = default;
  evc_Cue(const evc_Cue&) : ert_RefCounted(), ebs_Object() {}
  ~evc_Cue() override = default;

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The cue's own operations, in slot order. The base's assignment does
  // nothing; concrete cues route it to their class-checked assignment.
  virtual evc_Cue& operator=(const evc_Cue& cueA);
  // The converter that produced the numbers; cues compare only within one
  // format. -1 here.
  virtual int32 formatId() const { return -1; }
  // Export, import, sim, disp and vec throw ert_NotImplementedError here.
  virtual int32 exportArrSize() const;
  // The packed form: word 0 the size in bytes, word 1 the class id; the
  // words written.
  virtual int32 exportArr(uint32* arrA, int32 arrSizeA) const;
  // The words consumed.
  virtual int32 importArr(const uint32* arrA, int32 arrSizeA);
  // Similarity in [0, 1].
  virtual float sim(const evc_Cue& cueA) const;
  // Similarity after estimating |cueA|'s displacement into |vecA|.
  virtual float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const;
  // An element-wise relation vector.
  virtual void vec(const evc_Cue& cueA, ets_FloatVec& vecA) const;
  // The transform computing cues of this kind; null here.
  virtual ebs_ObjectPtr createTrafo(int32 precisionA) const;

  // The record "evc_Cue" (0x15001).
  static const ebs_ClassId& staticClassId();
};

// |objectA| as a cue; null when it is none (a null pointer, or an object
// of a class that does not derive from evc_Cue).
const evc_Cue* evc_asCue(const ebs_Object* objectA);

#endif  // TARSEL_CUE_EVC_CUE_H_
