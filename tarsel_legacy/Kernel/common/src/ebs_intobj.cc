/*
 * Writes an int32 to a stream and reads it back; in text, a blank separates it from what follows.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ebs_IntObj::staticClassId() { return ebs_classIdArr[0x1A]; }

void ebs_IntObj::writeValue(esm_OutStream& outA, int32 valueA) {
  outA.write(valueA);
  if (outA.ascii()) outA.write(" ");
}

void ebs_IntObj::readValue(esm_InStream& inA, int32& valueA) { inA.read(valueA); }
