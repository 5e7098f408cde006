/*
 * Copies, compares and streams a pair of float bounds, taking two text forms on reading; the order
 * of the two bounds is not enforced.
 */
#include "tarsel_legacy/modules/tracker/vtr_range.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"

namespace {

constexpr int32 rangeVersion = 100;

}  // namespace

const ebs_ClassId& vtr_Range::staticClassId() { return vtr_classIdArr[0x0B]; }

ebs_Object& vtr_Range::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_Range>(
      objectA, "ebs_Object& vtr_Range::operator=( const ebs_Object& objectA ) : "));
}

vtr_Range& vtr_Range::operator=(const vtr_Range& rangeA) {
  minE = rangeA.minE;
  maxE = rangeA.maxE;
  return *this;
}

bool vtr_Range::operator==(const ebs_Object& objectA) const {
  // An object of another class gives null and so compares unequal; the bounds are compared
  // exactly, without a tolerance.
  const vtr_Range* otherL = ebs_sameClass(objectA, *this);
  return otherL != nullptr && minE == otherL->minE && maxE == otherL->maxE;
}

esm_OutStream& vtr_Range::write(esm_OutStream& outA) const {
  vtr_writeHeader(outA, *this, rangeVersion);
  vtr_writeField(outA, "min =", 6, minE);
  vtr_writeField(outA, "max =", 6, maxE);
  return outA;
}

esm_InStream& vtr_Range::read(esm_InStream& inA) {
  // Reading into a local object keeps the old bounds if a read throws.
  vtr_Range readL;
  // A binary stream is not probed for the bracket. "[ 0.2, 0.8 ]" gives min 0.2 and max 0.8
  // without header or labels.
  if (inA.ascii() && inA.match("[")) {
    inA.read(readL.minE);
    inA.check(",");
    inA.read(readL.maxE);
    inA.check("]");
  } else {
    vtr_readHeader(inA, *this, rangeVersion);
    evc_readField(inA, "min =", readL.minE);
    evc_readField(inA, "max =", readL.maxE);
  }
  operator=(readL);
  return inA;
}
