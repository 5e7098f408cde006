/*
 * Gives the double matrix its class table entry, its assignment from a general object and its
 * reading.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_doublemat.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_rowarrform.h"

const ebs_ClassId& ets_DoubleMat::staticClassId() { return ets_classIdArr[0x30]; }

ebs_Object& ets_DoubleMat::operator=(const ebs_Object& objectA) {
  // The typed argument selects the matrix assignment; passing objectA itself would call this
  // function again.
  operator=(ebs_assignable<ets_DoubleMat>(
      objectA, "ebs_Object& ets_DoubleMat::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_InStream& ets_DoubleMat::read(esm_InStream& inA) {
  // The shared reader gets the base class read as a callback for the rows.
  ets_readRowMatrix(inA, *this, "esm_InStream& ets_DoubleMat::read( esm_InStream& inA )",
                    [&] { ets_DoubleVecArr::read(inA); });
  return inA;
}
