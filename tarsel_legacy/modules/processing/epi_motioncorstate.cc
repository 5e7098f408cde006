/*
 * Copies, compares, clears and stores the sequence state of the motion correction. Six fields are
 * written and read back in the same order; the seventh, the previous positions, is derived from
 * the stored graph on reading. Clearing is split in two: reset zeroes the count and times and
 * leaves the graph and arrays, while free empties those and leaves the numbers.
 */
#include "tarsel_legacy/modules/processing/epi_motioncorstate.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

namespace {

constexpr int32 motionCorStateVersion = 100;

}  // namespace

const ebs_ClassId& epi_MotionCorState::staticClassId() { return epi_classIdArr[0x21]; }

ebs_Object& epi_MotionCorState::operator=(const ebs_Object& objectA) {
  // The checked reference has the exact type and so picks the overload below, which does the
  // copying.
  return operator=(ebs_assignable<epi_MotionCorState>(
      objectA, "ebs_Object& epi_MotionCorState::operator=( const ebs_Object& objectA ) : "));
}

epi_MotionCorState& epi_MotionCorState::operator=(const epi_MotionCorState& stateA) {
  if (this == &stateA) return *this;
  seqCountE = stateA.seqCountE;
  timeE = stateA.timeE;
  timeQE = stateA.timeQE;
  timeRE = stateA.timeRE;
  inSpatialGraphE = stateA.inSpatialGraphE;
  momentumArrE = stateA.momentumArrE;
  previousPositionsE = stateA.previousPositionsE;
  return *this;
}

bool epi_MotionCorState::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

void epi_MotionCorState::reset() {
  seqCountE = 0;
  timeE = timeQE = timeRE = 0.0;
}

void epi_MotionCorState::free() {
  inSpatialGraphE.free();
  momentumArrE.free();
  previousPositionsE.free();
}

esm_OutStream& epi_MotionCorState::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), motionCorStateVersion, false);
  evc_writeField(outA, "seq count =        ", seqCountE);
  evc_writeField(outA, "time =             ", timeE);
  evc_writeField(outA, "time Q =           ", timeQE);
  evc_writeField(outA, "time R =           ", timeRE);
  evc_writeField(outA, "in spatial graph = ", inSpatialGraphE);
  evc_writeField(outA, "momentum arr =     ", momentumArrE);
  return outA;
}

esm_InStream& epi_MotionCorState::read(esm_InStream& inA) {
  // Fields go into a local first, so a read that throws half way leaves this object's seven fields
  // as they were.
  epi_MotionCorState readL;
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), motionCorStateVersion, false);
  evc_readField(inA, "seq count =", readL.seqCountE);
  evc_readField(inA, "time =", readL.timeE);
  evc_readField(inA, "time Q =", readL.timeQE);
  evc_readField(inA, "time R =", readL.timeRE);
  evc_readField(inA, "in spatial graph =", readL.inSpatialGraphE);
  evc_readField(inA, "momentum arr =", readL.momentumArrE);
  // One position per graph node: the size has to match before the loop writes by index, and an
  // empty graph gives an empty array.
  readL.previousPositionsE.size(readL.inSpatialGraphE.size());
  for (int32 i = 0; i < readL.inSpatialGraphE.size(); ++i) {
    readL.previousPositionsE.dataE[i] = readL.inSpatialGraphE.position(i);
  }
  operator=(readL);
  return inA;
}
