/*
 * Writes and reads three int32 components through the shared component helpers.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int3dvec.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_lightform.h"

const ebs_ClassId& ets_Int3DVec::staticClassId() { return ets_classIdArr[0x17]; }

const ebs_ClassId& ets_Int3DVec::classId() const { return staticClassId(); }

esm_OutStream& ets_Int3DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, {xE, yE, zE});
  return outA;
}

esm_InStream& ets_Int3DVec::read(esm_InStream& inA) {
  // Binary data carries no labels, so this order must stay the same as in write: x, y, z.
  ets_readComponents(inA, {&xE, &yE, &zE});
  return inA;
}
