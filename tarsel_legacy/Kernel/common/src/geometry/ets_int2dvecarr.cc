/*
 * Fills an array of integer pairs from float vectors, from another object or from a stream. The
 * typed assignments do the copying, and the stored form of the elements is left to the shared
 * vector array helpers.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvecarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vecarrform.h"

const ebs_ClassId& ets_Int2DVecArr::staticClassId() { return ets_classIdArr[0x16]; }

ets_Int2DVecArr& ets_Int2DVecArr::operator=(const ets_Float2DVecArr& arrA) {
  // Sizing comes first because the loop runs to the new sizeE and writes into existing elements.
  size(arrA.sizeE);
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = arrA.dataE[i];
  return *this;
}

ebs_Object& ets_Int2DVecArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_Int2DVecArr>(
      objectA, "ebs_Object& ets_Int2DVecArr::operator=( const ebs_Object& objectA ): "));
  return *this;
}

esm_OutStream& ets_Int2DVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeVecArr(outA, *this);
  return outA;
}

esm_InStream& ets_Int2DVecArr::read(esm_InStream& inA) {
  // The header read is handed over as a function, not called first, because the older form has no
  // header.
  ets_readIntVecArr(inA, *this, "Int2DVec",
                    "esm_InStream& ets_Int2DVecArr::read( esm_InStream& inA )",
                    [&] { ebs_Object::read(inA); });
  return inA;
}
