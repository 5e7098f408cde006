/*
 * Gives a 64-bit integer array, held in the member arrE, its assignment, comparison and stream
 * form. Assignment also accepts 32-bit integer arrays, while comparison never converts. Reading
 * and writing run the ebs_Object part before the numbers.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_int64arr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"

const ebs_ClassId& ebs_Int64Arr::staticClassId() { return ebs_classIdArr[0x23]; }

ebs_Object& ebs_Int64Arr::operator=(const ebs_Object& objectA) {
  if (objectA.isA(ebs_IntArr::staticClassId())) {
    const ebs_IntArr& fromL = dynamic_cast<const ebs_IntArr&>(objectA);
    arrE.size(fromL.sizeE, false);
    // Each int32 widens to int64 without loss, so no range check is needed.
    for (int32 i = 0; i < fromL.sizeE; ++i) arrE.dataE[i] = fromL.dataE[i];
    return *this;
  }
  operator=(ebs_assignable<ebs_Int64Arr>(
      objectA, "ebs_Object& ebs_Int64Arr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// An object of another class compares unequal instead of throwing. Sizes are compared before
// elements, so the loop stays within both arrays.
bool ebs_Int64Arr::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const ebs_Int64Arr* otherL = dynamic_cast<const ebs_Int64Arr*>(&objectA);
  if (otherL == nullptr || otherL->arrE.sizeE != arrE.sizeE) return false;
  for (int32 i = 0; i < arrE.sizeE; ++i) {
    if (arrE.dataE[i] != otherL->arrE.dataE[i]) return false;
  }
  return true;
}

esm_OutStream& ebs_Int64Arr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeNumArr<int64>(outA, arrE);
  return outA;
}

esm_InStream& ebs_Int64Arr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readNumArr<int64>(inA, arrE, "esm_InStream& ebs_Int64Arr::read( esm_InStream& inA )");
  return inA;
}

void ebs_Int64Arr::fill(int64 valueA) {
  for (int32 i = 0; i < arrE.sizeE; ++i) arrE.dataE[i] = valueA;
}
