/*
 * Stores a carrier's status flags after the base object part and copies them from another carrier.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_datacarrier.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& ebs_DataCarrier::staticClassId() { return ebs_classIdArr[0x11]; }

ebs_Object& ebs_DataCarrier::operator=(const ebs_Object& objectA) {
  // Goes through the virtual copyStatus(), so a derived class can decide what is taken over.
  copyStatus(ebs_assignable<ebs_DataCarrier>(
      objectA, "ebs_Object& ebs_DataCarrier::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& ebs_DataCarrier::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ascii()) outA.write("status = ");
  // Writes the flags as stored, not the adjusted value of status().
  statusE.write(outA);
  if (outA.ascii()) outA.write("\n");
  return outA;
}

esm_InStream& ebs_DataCarrier::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  if (inA.ascii()) inA.check("status =");
  statusE.read(inA);
  return inA;
}
