// Two face codes of one face made by two converters: a relator decides with
// the first (fast) code and consults the second only where the first is
// ambiguous. Exported as one word array that holds both codes' own arrays.
#ifndef TARSEL_FACECODE_VFH_TWINCUE_H_
#define TARSEL_FACECODE_VFH_TWINCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

class vfh_TwinCue : public evc_Cue {
 public:
  vfh_TwinCue() = default;
  vfh_TwinCue(const vfh_TwinCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~vfh_TwinCue() override = default;

  // This class and derived ones only; the codes are cloned.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and the two references.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  using evc_Cue::operator=;
  // Word 0 the byte length, word 1 the class id, then the first code's own
  // array (one word 0 without it), the second's likewise, and the check
  // word ~(word 0 + word 1 − number of codes present).
  int32 exportArrSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // With both second codes: the mean of both codes' similarities, else the
  // first codes'. A missing first code, or a second code missing in the
  // other cue only, throws.
  float sim(const evc_Cue& cueA) const override;

  virtual vfh_TwinCue& operator=(const vfh_TwinCue& cueA);

  // The codes; null when absent (a reference to no cue throws).
  const evc_Cue* cue1() const;
  const evc_Cue* cue2() const;

  // The record "vfh_TwinCue" (0x415014).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef cue1RefE;
  ebs_ObjectRef cue2RefE;
};

// |cueA| as a twin cue, else "<signatureA>:\n<argumentA> (<class>) must be
// vfh_TwinCue".
const vfh_TwinCue& vfh_asTwinCue(const evc_Cue& cueA, const char* signatureA, const char* argumentA);

// The similarity of code |partA| (1 or 2) of two twin cues ("cue1A",
// "cue2A") by the relator that |relatorA| holds, without one the first
// cue's code's own. A missing first code throws; a second code missing in
// either gives -1.
float vfh_twinPartSim(const ebs_ObjectRef& relatorA, const evc_Cue& cue1A, const evc_Cue& cue2A, int32 partA,
                      const char* signatureA);

#endif  // TARSEL_FACECODE_VFH_TWINCUE_H_
