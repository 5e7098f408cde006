/*
 * Copies, writes and reads a box-pair feature set together with its upper and lower thresholds.
 * The base class handles the patch, boxes and weights, and the thresholds follow them in the same
 * order in both directions.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_dbfcentipede.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"

namespace {
constexpr int32 erfDbfCentipedeVersion = 100;
}  // namespace

const ebs_ClassId& erf_DbfCentipede::staticClassId() { return erf_classIdArr[0x07]; }

ebs_Object& erf_DbfCentipede::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<erf_DbfCentipede>(
      objectA, "ebs_Object& erf_DbfCentipede::operator=( const ebs_Object& objectA ) : "));
}

erf_DbfCentipede& erf_DbfCentipede::operator=(const erf_DbfCentipede& setA) {
  if (&setA == this) return *this;
  // The call must be qualified: unqualified, it would reach the override for erf_DbfSet, which
  // converts and comes back here without end.
  erf_DbfSet::operator=(static_cast<const erf_DbfSet&>(setA));
  uthArrE = setA.uthArrE;
  lthArrE = setA.lthArrE;
  return *this;
}

esm_OutStream& erf_DbfCentipede::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, erfDbfCentipedeVersion, false);
  writeFields(outA);
  erf_writeField(outA, "uth arr = ", uthArrE);
  erf_writeField(outA, "lth arr = ", lthArrE);
  return outA;
}

esm_InStream& erf_DbfCentipede::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& erf_DbfCentipede::read( esm_InStream& inA )";
  erf_readHeader(inA, *this, erfDbfCentipedeVersion, false);
  readFields(inA, signatureL);
  // Array lengths are not compared here; corridorCount() later limits the votes to the shorter
  // threshold array.
  erf_readField(inA, "uth arr =", uthArrE);
  erf_readField(inA, "lth arr =", lthArrE);
  return inA;
}
