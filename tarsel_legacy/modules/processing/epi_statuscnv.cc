/*
 * Rewrites the status word of the data carrier with two configurable masks, and copies, stores and
 * loads those masks. Reading goes through a scratch converter, so a throw part way leaves the
 * current masks in force.
 */
#include "tarsel_legacy/modules/processing/epi_statuscnv.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

constexpr int32 statusCnvVersion = 200;

}  // namespace

const ebs_ClassId& epi_StatusCnv::staticClassId() { return epi_classIdArr[0x17]; }

ebs_Object& epi_StatusCnv::operator=(const ebs_Object& objectA) {
  const epi_StatusCnv& sourceL = ebs_assignable<epi_StatusCnv>(
      objectA, "ebs_Object& epi_StatusCnv::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  statusAndE = sourceL.statusAndE;
  statusXorE = sourceL.statusXorE;
  return *this;
}

bool epi_StatusCnv::operator==(const ebs_Object& objectA) const {
  // The masks play no part in equality, only the class id does.
  return objectA.classId().idE == staticClassId().idE;
}

void epi_StatusCnv::inProcess() const {
  // For each bit, AND 1 with XOR 0 keeps it, 0 with 0 clears it, 0 with 1 sets it and 1 with 1
  // flips it. Status 0110 with AND 1100 and XOR 0001 gives 0100, then 0101.
  dcrE.statusE.valueE = (dcrE.statusE.valueE & statusAndE.valueE) ^ statusXorE.valueE;
}

esm_OutStream& epi_StatusCnv::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), statusCnvVersion, false);
  // Written to text streams only. The reader has no step for this line, so it has to remain a
  // comment that the stream skips.
  if (outA.ascii()) outA.write("#new status = ( (old status) & (status and) ) ^ (status xor)\n");
  evc_writeField(outA, "status AND = ", statusAndE);
  evc_writeField(outA, "status XOR = ", statusXorE);
  epi_writeEndLine(outA, staticClassId());
  return outA;
}

esm_InStream& epi_StatusCnv::read(esm_InStream& inA) {
  epi_StatusCnv readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), statusCnvVersion, false);
  evc_readField(inA, "status AND =", readL.statusAndE);
  evc_readField(inA, "status XOR =", readL.statusXorE);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
