/*
 * Fills an array with the similarities of one cue to each element of a collection. The overloads
 * that take a context drop it and forward to the one without, which does the work. That one is
 * virtual, so overriding it in a derived class changes the forwarding forms as well.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollectionrelator.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& evc_CueCollectionRelator::staticClassId() { return evc_classIdArr[0x0A]; }

evc_CueCollectionRelator& evc_CueCollectionRelator::operator=(const evc_CueCollectionRelator&) {
  return *this;
}

ebs_FloatArr& evc_CueCollectionRelator::simArr(const evc_Cue& cueA, const evc_CueCollection& cuesA,
                                               const ebs_Object*, ebs_FloatArr& simArrA) {
  return simArr(cueA, cuesA, simArrA);
}

ebs_FloatArr& evc_CueCollectionRelator::simArr(const evc_Cue& cueA, const evc_CueCollection& cuesA,
                                               ebs_FloatArr& simArrA) {
  const int32 nL = cuesA.size();
  // Sized to the collection, so an empty one yields an empty array.
  simArrA.size(nL);
  // cueA is the receiver, so its class decides how the comparison is done.
  for (int32 i = 0; i < nL; ++i) simArrA.dataE[i] = cueA.sim(cuesA.cue(i));
  return simArrA;
}

ebs_FloatArr& evc_CueCollectionRelator::simArr(const evc_Cue& cueA, const evc_CueCollection& cuesA,
                                               int32, ebs_FloatArr& simArrA) {
  return simArr(cueA, cuesA, simArrA);
}

ebs_FloatArr& evc_CueCollectionRelator::simArrIgnoreId() {
  // classId() is virtual, so the message names the class of the actual object.
  throw ert_NotImplementedError(
      "ebs_FloatArr& evc_CueCollectionRelator::simArrIgnoreId(): not available in %s",
      classId().nameE);
}
