/*
 * Stores an array of matrices as a class header followed by the count and one complete matrix
 * object per element, and reads it back in the same order.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmatarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"

const ebs_ClassId& ets_Float3DMatArr::staticClassId() { return ets_classIdArr[0x0E]; }

ebs_Object& ets_Float3DMatArr::operator=(const ebs_Object& objectA) {
  // The typed result selects the array's own copy assignment rather than this overload again.
  operator=(ebs_assignable<ets_Float3DMatArr>(
      objectA, "ebs_Object& ets_Float3DMatArr::operator=( const ebs_Object& objectA ): "));
  return *this;
}

esm_OutStream& ets_Float3DMatArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeElemLines(outA, *this);
  return outA;
}

esm_InStream& ets_Float3DMatArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readElemLines(inA, *this, "esm_InStream& ets_Float3DMatArr::read( esm_InStream& inA )",
                    "size =");
  return inA;
}
