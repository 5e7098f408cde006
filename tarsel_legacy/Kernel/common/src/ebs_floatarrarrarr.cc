/*
 * Adds one more nesting level to the stream and assignment code: each element written or read here
 * is itself an array of float arrays that streams its own contents. The ebs_Object part comes
 * first in both directions.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_floatarrarrarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"

const ebs_ClassId& ebs_FloatArrArrArr::staticClassId() { return ebs_classIdArr[0x09]; }

ebs_Object& ebs_FloatArrArrArr::operator=(const ebs_Object& objectA) {
  // The checked result selects the typed overload, which keeps this from calling itself.
  operator=(ebs_assignable<ebs_FloatArrArrArr>(
      objectA, "ebs_Object& ebs_FloatArrArrArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ebs_FloatArrArrArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeElemArr(outA, *this, " ( ", ", ",
                   [](esm_OutStream& outL, const auto& elementL) { elementL.write(outL); });
  return outA;
}

esm_InStream& ebs_FloatArrArrArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readElemArr(inA, *this, "esm_InStream& ebs_FloatArrArrArr::read( esm_InStream& inA )",
                  [](esm_InStream& inL, auto& elementL) { elementL.read(inL); });
  return inA;
}
