/*
 * Assigns an array of integer triples from a general object and moves it to and from streams, with
 * the element form left to the shared vector array helpers.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int3dvecarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vecarrform.h"

const ebs_ClassId& ets_Int3DVecArr::staticClassId() { return ets_classIdArr[0x18]; }

ebs_Object& ets_Int3DVecArr::operator=(const ebs_Object& objectA) {
  // ebs_assignable yields the typed array, so this calls the overload that copies the elements.
  operator=(ebs_assignable<ets_Int3DVecArr>(
      objectA, "ebs_Object& ets_Int3DVecArr::operator=( const ebs_Object& objectA ): "));
  return *this;
}

esm_OutStream& ets_Int3DVecArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeVecArr(outA, *this);
  return outA;
}

esm_InStream& ets_Int3DVecArr::read(esm_InStream& inA) {
  // The ebs_Object read is passed in because input in the older form lacks that header.
  ets_readIntVecArr(inA, *this, "Int3DVec",
                    "esm_InStream& ets_Int3DVecArr::read( esm_InStream& inA )",
                    [&] { ebs_Object::read(inA); });
  return inA;
}
