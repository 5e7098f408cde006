/*
 * Class record, stored form and whole-array operations of the int16 array. Storing and loading
 * both handle the ebs_Object part first and then the elements, so the two must stay in the same
 * order.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

const ebs_ClassId& ebs_ShortArr::staticClassId() { return ebs_classIdArr[0x0D]; }

ebs_Object& ebs_ShortArr::operator=(const ebs_Object& objectA) {
  // The checked argument is an ebs_ShortArr, so this picks the typed assignment and does not call
  // itself.
  operator=(ebs_assignable<ebs_ShortArr>(
      objectA,
      "ebs_Object& ebs_ShortArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ebs_ShortArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_writeNumArr<int16, int16>(outA, *this);
  return outA;
}

esm_InStream& ebs_ShortArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_readNumArr<int16, int16>(inA, *this,
                          "esm_InStream& ebs_ShortArr::read( esm_InStream& inA )");
  return inA;
}

void ebs_ShortArr::fill(int16 valueA) {
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = valueA;
}

int32 ebs_ShortArr::sum() const {
  if (sizeE == 0) {
    ebs_printf("int32 ebs_ShortArr::sum() const: array is empty");
    return 0;
  }
  // Summed in 64 bits, kept to the low 32 like the int32 sum it stands for.
  int64 wideL = 0;
  for (int32 i = 0; i < sizeE; ++i) wideL += dataE[i];
  // For example, 65539 elements of 32767 add up to 2147516413, which is returned as -2147450883.
  return static_cast<int32>(static_cast<uint32>(wideL));
}
