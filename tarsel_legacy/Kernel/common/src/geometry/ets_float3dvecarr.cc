/*
 * Stores an array of 3D vectors as a class header followed by the count and the vectors in one
 * list, and reads the same sequence back.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vecarrform.h"

const ebs_ClassId& ets_Float3DVecArr::staticClassId() { return ets_classIdArr[0x10]; }

ebs_Object& ets_Float3DVecArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_Float3DVecArr>(
      objectA, "ebs_Object& ets_Float3DVecArr::operator=( const ebs_Object& objectA ): "));
  return *this;
}

esm_OutStream& ets_Float3DVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeVecArr(outA, *this);
  // Only the text form ends with a line feed; the binary form gets no extra byte here.
  if (outA.ascii()) outA.write("\n");
  return outA;
}

esm_InStream& ets_Float3DVecArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ets_readVecArr(inA, *this, "esm_InStream& ets_Float3DVecArr::read( esm_InStream& inA )",
                 {"size =", "(", ","});
  return inA;
}
