/*
 * Supplies the class record of the double value object and the way its value is written and read.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_doubleobj.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ebs_DoubleObj::staticClassId() { return ebs_classIdArr[0x1F]; }

void ebs_DoubleObj::writeValue(esm_OutStream& outA, double valueA) {
  outA.write(valueA);
  if (outA.ascii()) outA.write(" ");
}

void ebs_DoubleObj::readValue(esm_InStream& inA, double& valueA) { inA.read(valueA); }
