/*
 * Stores an array of complex numbers and assigns it from a base object. Count, brackets and
 * separators come from the shared element-array helpers; the lambdas supply only the form of a
 * single number.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"

const ebs_ClassId& ebs_ComplexArr::staticClassId() { return ebs_classIdArr[0x05]; }

ebs_Object& ebs_ComplexArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ebs_ComplexArr>(
      objectA, "ebs_Object& ebs_ComplexArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ebs_ComplexArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // For the one element 3, 4 these strings give "size = 1 ( ( 3 + i4 ) )" in text.
  ebs_writeElemArr(outA, *this, " ( ", ", ",
                   [](esm_OutStream& outL, const ebs_Complex& valueL) {
                     ebs_writeComplex(valueL, outL);
                   });
  return outA;
}

esm_InStream& ebs_ComplexArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readElemArr(inA, *this, "esm_InStream& ebs_ComplexArr::read( esm_InStream& inA )",
                  [](esm_InStream& inL, ebs_Complex& valueL) { ebs_readComplex(valueL, inL); });
  return inA;
}
