/*
 * Wraps a float rectangle as an object of its own whose stored form is nested: the wrapper's
 * header comes first, then the rectangle with its own header, and read must follow the order of
 * write.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrectobj.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ets_FloatRectObj::staticClassId() { return ets_classIdArr[0x1E]; }

ebs_Object& ets_FloatRectObj::operator=(const ebs_Object& objectA) {
  // The class check runs before the copy, so a refused source leaves the member unchanged.
  operator=(ebs_assignable<ets_FloatRectObj>(
      objectA, "ebs_Object& ets_FloatRectObj::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ets_FloatRectObj::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return rectE.write(outA);
}

esm_InStream& ets_FloatRectObj::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  return rectE.read(inA);
}
