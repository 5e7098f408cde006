/*
 * Gives the 64-bit value object its class id, its stream form and its assignment from other value
 * objects. Assignment tries int sources, then float sources, and leaves the rest to the template
 * base.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_int64obj.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"

const ebs_ClassId& ebs_Int64Obj::staticClassId() { return ebs_classIdArr[0x25]; }

void ebs_Int64Obj::writeValue(esm_OutStream& outA, int64 valueA) {
  outA.write(valueA);
  // Without the blank, the digits of values written one after another would run together in text.
  if (outA.ascii()) outA.write(" ");
}

void ebs_Int64Obj::readValue(esm_InStream& inA, int64& valueA) { inA.read(valueA); }

ebs_Object& ebs_Int64Obj::operator=(const ebs_Object& objectA) {
  const ebs_ClassId& sourceL = objectA.classId();
  if (sourceL.isDerivedFrom(ebs_IntObj::staticClassId())) {
    // If the cast fails despite the class id, control falls through to the next case.
    if (const auto* intL = dynamic_cast<const ebs_IntObj*>(&objectA)) {
      valueE = intL->valueE;
      return *this;
    }
  }
  if (sourceL.isDerivedFrom(ebs_FloatObj::staticClassId())) {
    if (const auto* floatL = dynamic_cast<const ebs_FloatObj*>(&objectA)) {
      valueE = ebs_saturatingCast<int64>(floatL->valueE);
      return *this;
    }
  }
  return ebs_TmplValueObj::operator=(objectA);
}
