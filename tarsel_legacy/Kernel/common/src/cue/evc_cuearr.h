// The general cue collection: an array of owned cues, exported to and
// imported from one packed word array.
//
// Export form (32-bit words): 0 size in bytes, 1 class id (0x15007), 2 the
// number of elements, 3 the complement of word 0 + word 1, then the
// elements' exports one after another; with elements that sum to
// 0xFFFFFFFF each, the whole export does too.
#ifndef TARSEL_CUE_EVC_CUEARR_H_
#define TARSEL_CUE_EVC_CUEARR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"

class evc_CueArr : public evc_CueCollection {
 public:
  evc_CueArr() = default;
  evc_CueArr(const evc_CueArr& arrA) : ert_RefCounted(), evc_CueCollection() { operator=(arrA); }
  ~evc_CueArr() override = default;

  // Cue arrays (and derived) only; the cues are cloned.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class header and the object array's stored form; reading refuses
  // elements that are no cues and then leaves the array as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { arrE.collectivate(); }
  void free() override { arrE.free(); }

  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  // 4 + the elements' export sizes.
  int32 exportArrSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // Every element must lie inside the buffer and the declared size.
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;
  int32 size() const override { return arrE.size(); }
  // An index outside the array, or an empty slot, throws.
  const evc_Cue& cue(int32 indexA) const override;

  evc_CueArr& operator=(const evc_CueArr& arrA);
  // Resizes; new slots are empty.
  void size(int32 sizeA) { arrE.size(sizeA); }
  // Every slot a new object of the class, which must be a cue.
  void setElementClass(const ebs_ClassId& cidA);
  evc_Cue& cueRef(int32 indexA);
  // Appends a clone of |cueA|.
  void append(const evc_Cue& cueA);

  // The record "evc_CueArr" (0x15007).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr arrE;
};

#endif  // TARSEL_CUE_EVC_CUEARR_H_
