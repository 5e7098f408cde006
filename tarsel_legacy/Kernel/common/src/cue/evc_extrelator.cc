/*
 * Routes a comparison of external cues by what the caller has set: simFPtrE first, then relatorE,
 * then the cues' own sim. The image stamps depend on relatorE alone, even while a function takes
 * over sim. Copies share the borrowed pointers, so the targets must outlive every copy that uses
 * them; read leaves the pointers as they are.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_extrelator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_extcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

namespace {

constexpr int32 extRelatorVersion = 100;

}  // namespace

const ebs_ClassId& evc_ExtRelator::staticClassId() { return evc_classIdArr[0x15]; }

ebs_Object& evc_ExtRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<evc_ExtRelator>(
      objectA, "ebs_Object& evc_ExtRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& evc_ExtRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

evc_ExtRelator& evc_ExtRelator::operator=(const evc_ExtRelator& relatorA) {
  simFPtrE = relatorA.simFPtrE;
  userDataE = relatorA.userDataE;
  relatorE = relatorA.relatorE;
  return *this;
}

esm_OutStream& evc_ExtRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, extRelatorVersion);
  return outA;
}

esm_InStream& evc_ExtRelator::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, extRelatorVersion);
  return inA;
}

bool evc_ExtRelator::hasImageStamp() const {
  return relatorE != nullptr && relatorE->hasImageStamp();
}

uint32 evc_ExtRelator::imageStamp(const uint32* arr1A, int32 arr1SizeA) const {
  return relatorE != nullptr ? relatorE->imageStamp(arr1A, arr1SizeA) : 0u;
}

uint32 evc_ExtRelator::imageStamp(const evc_Cue& cueA) const {
  // Tested before the cue, so without a relator even a cue of another class gives 0 instead of
  // throwing.
  if (relatorE == nullptr) return 0;
  const evc_ExtCue& extL =
      evc_extCueOf(cueA, "uint32 evc_ExtRelator::imageStamp( const evc_Cue& cueA ) const");
  return relatorE->imageStamp(extL.array(), extL.arrSize());
}

float evc_ExtRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  constexpr const char* signatureL =
      "float evc_ExtRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
  // Both cues are checked before a route is chosen, so every route gets arrays that are not null.
  // The function receives no sizes and has to take them from word 0 of each array.
  const evc_ExtCue& firstL = evc_extCueOf(cue1A, signatureL);
  const evc_ExtCue& secondL = evc_extCueOf(cue2A, signatureL);
  if (simFPtrE != nullptr) return simFPtrE(userDataE, firstL.array(), secondL.array());
  if (relatorE != nullptr) {
    return relatorE->sim(firstL.array(), firstL.arrSize(), secondL.array(), secondL.arrSize());
  }
  // For two plain evc_ExtCue objects this ends in evc_sim.
  return cue1A.sim(cue2A);
}
