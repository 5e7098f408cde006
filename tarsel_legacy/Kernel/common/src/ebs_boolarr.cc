#include "tarsel_legacy/Kernel/common/src/ebs_boolarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"

const ebs_ClassId& ebs_BoolArr::staticClassId() { return ebs_classIdArr[0x02]; }

ebs_Object& ebs_BoolArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ebs_BoolArr>(
      objectA, "ebs_Object& ebs_BoolArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ebs_BoolArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeElemArr(outA, *this, " ( ", ", ",
                   [](esm_OutStream& outL, bool valueL) { outL.write(valueL); });
  return outA;
}

esm_InStream& ebs_BoolArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  // Stored flags are read as bytes: any non-zero byte is true. A byte is not
  // copied into the flag as it stands: a stored value other than 0 or 1 is
  // no valid flag, and every later test of it would be undefined.
  ebs_readElemArr(inA, *this, "esm_InStream& ebs_BoolArr::read( esm_InStream& inA )",
                  [](esm_InStream& inL, bool& valueL) {
                    if (inL.ascii()) {
                      inL.read(valueL);
                    } else {
                      uint8 byteL = 0;
                      inL.read(byteL);
                      valueL = byteL != 0;
                    }
                  });
  return inA;
}

void ebs_BoolArr::fill(bool valueA) {
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = valueA;
}

int32 ebs_BoolArr::count(bool valueA) const {
  int32 countL = 0;
  for (int32 i = 0; i < sizeE; ++i) countL += dataE[i] == valueA ? 1 : 0;
  return countL;
}
