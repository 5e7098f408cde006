/*
 * Gives the byte array its class record, its assignment from a general object and its stream form.
 * Write and read each run the ebs_Object part first and then the number-array helper with the same
 * type pair, so they must change together.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"

const ebs_ClassId& ebs_ByteArr::staticClassId() { return ebs_classIdArr[0x03]; }

ebs_Object& ebs_ByteArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ebs_ByteArr>(
      objectA,
      "ebs_Object& ebs_ByteArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ebs_ByteArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeNumArr<uint8, int16>(outA, *this);
  return outA;
}

esm_InStream& ebs_ByteArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readNumArr<uint8, int16>(inA, *this,
                          "esm_InStream& ebs_ByteArr::read( esm_InStream& inA )");
  return inA;
}
