/*
 * Streams one float value and supplies its class id.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ebs_FloatObj::staticClassId() { return ebs_classIdArr[0x19]; }

void ebs_FloatObj::writeValue(esm_OutStream& outA, float valueA) {
  outA.write(valueA);
  // The blank separates neighbouring values in text; binary output has none.
  if (outA.ascii()) outA.write(" ");
}

void ebs_FloatObj::readValue(esm_InStream& inA, float& valueA) { inA.read(valueA); }
