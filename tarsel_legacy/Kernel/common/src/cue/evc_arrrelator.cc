/*
 * Fills a float array with the similarities between one cue and each element of a collection,
 * leaving the comparison itself to the cue's own sim(). The relator has no state of its own, so
 * equality is a class check and its stream form is just a versioned header.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_arrrelator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 arrRelatorVersion = 100;

}  // namespace

const ebs_ClassId& evc_ArrRelator::staticClassId() { return evc_classIdArr[0x13]; }

bool evc_ArrRelator::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

evc_ArrRelator& evc_ArrRelator::operator=(const evc_ArrRelator&) { return *this; }

esm_OutStream& evc_ArrRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, arrRelatorVersion);
  return outA;
}

esm_InStream& evc_ArrRelator::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, arrRelatorVersion);
  return inA;
}

void evc_ArrRelator::sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA,
                         ebs_FloatArr& simArrA) const {
  const int32 nL = cueArrA.size();
  // Sized before the loop, so an empty collection gives an empty result.
  simArrA.size(nL);
  for (int32 i = 0; i < nL; ++i) {
    const evc_Cue* cueL = evc_asCue(cueArrA[i]);
    if (cueL == nullptr) {
      // By now the caller's array has its new size and elements 0 to i - 1 are filled; after a
      // throw its content is no complete result.
      throw ert_Error(
          "void evc_ArrRelator::sim( const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA, "
          "ebs_FloatArr& simArrA ) const: element %i is no cue",
          i);
    }
    simArrA.dataE[i] = cueA.sim(*cueL);
  }
}
