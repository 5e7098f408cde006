/*
 * Compares packed cue arrays that the cues merely point to, so an array must outlive its use by
 * the cue. A copy starts without an array, while assigning or reading leaves the target's own one
 * attached. evc_extCueOf checks both operands here and serves evc_ExtRelator as well.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_extcue.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sim.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 extCueVersion = 100;

}  // namespace

const ebs_ClassId& evc_ExtCue::staticClassId() { return evc_classIdArr[0x14]; }

const evc_ExtCue& evc_extCueOf(const evc_Cue& cueA, const char* signatureA) {
  // isA answers from the class record and dynamic_cast from the C++ type; both must agree.
  const evc_ExtCue* extL =
      cueA.isA(evc_ExtCue::staticClassId()) ? dynamic_cast<const evc_ExtCue*>(&cueA) : nullptr;
  if (extL == nullptr) {
    throw ert_Error("%s:\n cueA is '%s' but must be evc_ExtCue", signatureA, cueA.classId().nameE);
  }
  if (extL->array() == nullptr) throw ert_Error("%s:\nno external cue array", signatureA);
  return *extL;
}

ebs_Object& evc_ExtCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<evc_ExtCue>(
      objectA, "ebs_Object& evc_ExtCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& evc_ExtCue::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

esm_OutStream& evc_ExtCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, extCueVersion);
  return outA;
}

esm_InStream& evc_ExtCue::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, extCueVersion);
  return inA;
}

int32 evc_ExtCue::arrSize() const {
  // Word 0 counts bytes and the result counts 32-bit words: 40 gives 10.
  return arrE == nullptr ? 0 : static_cast<int32>(std::min<uint32>(arrE[0] / 4, INT32_MAX));
}

float evc_ExtCue::sim(const evc_Cue& cueA) const {
  constexpr const char* signatureL = "float evc_ExtCue::sim( const evc_Cue& cueA ) const";
  const evc_ExtCue& otherL = evc_extCueOf(cueA, signatureL);
  // This cue passes the same check, so a missing array on either side throws before evc_sim is
  // called.
  const evc_ExtCue& selfL = evc_extCueOf(*this, signatureL);
  return evc_sim(selfL.arrE, selfL.arrSize(), otherL.arrE, otherL.arrSize());
}
