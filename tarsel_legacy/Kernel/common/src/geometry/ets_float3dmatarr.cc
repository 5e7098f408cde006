#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmatarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"

const ebs_ClassId& ets_Float3DMatArr::staticClassId() { return ets_classIdArr[0x0E]; }

ebs_Object& ets_Float3DMatArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_Float3DMatArr>(
      objectA, "ebs_Object& ets_Float3DMatArr::operator=( const ebs_Object& objectA ): "));
  return *this;
}

esm_OutStream& ets_Float3DMatArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ascii()) outA.write("size = ");
  outA.write(sizeE);
  if (outA.ascii()) outA.write("\n");
  for (int32 i = 0; i < sizeE; ++i) {
    dataE[i].write(outA);
    if (outA.ascii()) outA.write("\n");
  }
  return outA;
}

esm_InStream& ets_Float3DMatArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  if (inA.ascii()) inA.check("size =");
  int32 countL = 0;
  inA.read(countL);
  ebs_checkStoredCount(inA, countL, "esm_InStream& ets_Float3DMatArr::read( esm_InStream& inA )");
  size(countL);
  for (int32 i = 0; i < countL; ++i) dataE[i].read(inA);
  return inA;
}
