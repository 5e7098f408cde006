/*
 * Gives an array of float arrays its class id, checked assignment and stream form. Both stream
 * directions run the ebs_Object part first and then leave each element to its own write or read,
 * so the two must keep the same order.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_floatarrarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"

const ebs_ClassId& ebs_FloatArrArr::staticClassId() { return ebs_classIdArr[0x08]; }

ebs_Object& ebs_FloatArrArr::operator=(const ebs_Object& objectA) {
  // Only the class check happens here; no other array class is converted.
  operator=(ebs_assignable<ebs_FloatArrArr>(
      objectA, "ebs_Object& ebs_FloatArrArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ebs_FloatArrArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeElemArr(outA, *this, " (\n", ", \n",
                   [](esm_OutStream& outL, const auto& elementL) { elementL.write(outL); });
  return outA;
}

esm_InStream& ebs_FloatArrArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readElemArr(inA, *this, "esm_InStream& ebs_FloatArrArr::read( esm_InStream& inA )",
                  [](esm_InStream& inL, auto& elementL) { elementL.read(inL); });
  return inA;
}
