/*
 * Assigns, writes and reads a chain of features and names its class. Reading fills a local
 * sequence, checks the members' classes and then their patch sizes, and copies the result over
 * only at the end, so that an exception from a check leaves the target untouched.
 */
#include "tarsel_legacy/modules/facefinder/vlf_sequence.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 vlfSequenceVersion = 100;
constexpr const char* vlfSequenceReadSignature =
    "esm_InStream& vlf_Sequence::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vlf_Sequence::staticClassId() { return vlf_classIdArr[0x04]; }

ebs_Object& vlf_Sequence::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_Sequence>(
      objectA, "ebs_Object& vlf_Sequence::operator=( const ebs_Object& objectA ) : "));
}

vlf_Sequence& vlf_Sequence::operator=(const vlf_Sequence& sequenceA) {
  if (&sequenceA == this) return *this;
  copySequence(sequenceA);
  return *this;
}

esm_OutStream& vlf_Sequence::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfSequenceVersion);
  evc_writeField(outA, "arr = ", arrE);
  evc_writeField(outA, "active size = ", activeSizeE);
  return outA;
}

esm_InStream& vlf_Sequence::read(esm_InStream& inA) {
  // A member may itself be a sequence, whose read enters here again, so the guard must stand
  // before any member is read.
  const vlf_NestingGuard guardL(vlfSequenceReadSignature);
  evc_readHeader(inA, *this, vlfSequenceVersion);
  vlf_Sequence readL;
  evc_readField(inA, "arr =", readL.arrE);
  // No range check is made here: evaluation clamps the value to 0 ... size().
  evc_readField(inA, "active size =", readL.activeSizeE);
  // The members are otherwise taken as they come and evaluated as
  // features: an empty entry would be dereferenced, another class cast to a
  // feature.
  for (int32 i = 0; i < readL.arrE.size(); ++i) {
    const ebs_Object* objectL = readL.arrE[i];
    if (objectL == nullptr || !objectL->classId().isDerivedFrom(vlf_Feature::staticClassId())) {
      throw ert_Error("%s:\nmember %i is no vlf_Feature (%s)", vlfSequenceReadSignature, i,
                      objectL == nullptr ? "empty" : objectL->classId().nameE);
    }
  }
  // Has to follow the class check, since member() dereferences the result of a cast to
  // vlf_Feature.
  readL.checkMemberPatches(vlfSequenceReadSignature);
  arrE = readL.arrE;
  activeSizeE = readL.activeSizeE;
  return inA;
}

int32 vlf_Sequence::transRange() const { return size() == 0 ? 1 : member(0).transRange(); }
