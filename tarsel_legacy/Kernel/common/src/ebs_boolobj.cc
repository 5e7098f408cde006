/*
 * Binds ebs_BoolObj to table record 0x1D and hands its value to the stream's own bool overloads.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_boolobj.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ebs_BoolObj::staticClassId() { return ebs_classIdArr[0x1D]; }

void ebs_BoolObj::writeValue(esm_OutStream& outA, bool valueA) {
  outA.write(valueA);
}

void ebs_BoolObj::readValue(esm_InStream& inA, bool& valueA) { inA.read(valueA); }
