/*
 * Assigns, compares and streams an array of double vectors. Writing and reading each handle the
 * object header first, then pass to writeVecs() or readVecs() for the version and the rows. Those
 * two must keep the same order and the same version constant.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_doublevecarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_rowarrform.h"

namespace {
constexpr int32 doubleVecArrVersionE = 100;
}  // namespace

const ebs_ClassId& ets_DoubleVecArr::staticClassId() { return ets_classIdArr[0x2F]; }

ebs_Object& ets_DoubleVecArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ets_DoubleVecArr>(
      objectA, "ebs_Object& ets_DoubleVecArr::operator=( const ebs_Object& objectA ): "));
  return *this;
}

bool ets_DoubleVecArr::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const auto* otherL = dynamic_cast<const ets_DoubleVecArr*>(&objectA);
  // Equal counts are settled first, so the loop index is valid in both arrays; two empty arrays
  // are equal.
  if (otherL == nullptr || otherL->size() != size()) return false;
  for (int32 i = 0; i < size(); ++i) {
    if (!arrE.dataE[i].equal(otherL->arrE.dataE[i])) return false;
  }
  return true;
}

esm_OutStream& ets_DoubleVecArr::write(esm_OutStream& outA) const {
  // Calls ebs_Object directly, bypassing the vector base, whose own elements are unused.
  ebs_Object::write(outA);
  writeVecs(outA);
  return outA;
}

esm_InStream& ets_DoubleVecArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  readVecs(inA);
  return inA;
}

void ets_DoubleVecArr::writeVecs(esm_OutStream& outA) const {
  if (outA.ascii()) {
    // staticClassId() keeps this name even when a derived matrix is written; readVecs() passes the
    // same record.
    outA.write(staticClassId().nameE);
    outA.write(" version = ");
  }
  ebs_Version(doubleVecArrVersionE).write(outA);
  if (outA.ascii()) outA.write("\n");
  ets_writeRows(outA, arrE);
}

void ets_DoubleVecArr::readVecs(esm_InStream& inA) {
  ets_readRowsVersion(inA, staticClassId(), doubleVecArrVersionE);
  ets_readRows(inA, arrE, "esm_InStream& ets_DoubleVecArr::read( esm_InStream& inA )");
}
