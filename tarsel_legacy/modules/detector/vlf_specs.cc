/*
 * Holds a pose of three angles with its deviations, and turns, mirrors, compares, writes and reads
 * it. Copying, assignment through the base class and reading end in the same member-wise
 * assignment, so a field left out there would be lost in each of them. Rotation and the roll
 * overlap share one wrapping helper, while mirroring and the containment test take the angles as
 * they stand.
 */
#include "tarsel_legacy/modules/detector/vlf_specs.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 specsVersion = 100;

// The angle moved by whole turns into [−180, 180]; beyond one turn the
// remainder is taken first, so that huge angles end as well.
float specsWrappedAngle(float angleA) {
  if (std::fabs(angleA) > 360.0f) angleA = std::fmod(angleA, 360.0f);
  // One turn is enough here, since the angle is within ±360 by now: −1060 leaves −340 after the
  // remainder and ends at 20.
  if (angleA > 180.0f) angleA -= 360.0f;
  if (angleA < -180.0f) angleA += 360.0f;
  return angleA;
}

}  // namespace

const ebs_ClassId& vlf_Specs::staticClassId() { return vlf_classIdArr[0x0C]; }

ebs_Object& vlf_Specs::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vlf_Specs>(
      objectA, "ebs_Object& vlf_Specs::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vlf_Specs& vlf_Specs::operator=(const vlf_Specs& specsA) {
  tiltE = specsA.tiltE;
  panE = specsA.panE;
  rollE = specsA.rollE;
  tiltDevE = specsA.tiltDevE;
  panDevE = specsA.panDevE;
  rollDevE = specsA.rollDevE;
  transDevE = specsA.transDevE;
  scaleDevE = specsA.scaleDevE;
  return *this;
}

esm_OutStream& vlf_Specs::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, specsVersion);
  evc_writeField(outA, "tilt =      ", tiltE);
  evc_writeField(outA, "pan =       ", panE);
  evc_writeField(outA, "roll =      ", rollE);
  evc_writeField(outA, "tilt dev =  ", tiltDevE);
  evc_writeField(outA, "pan dev =   ", panDevE);
  evc_writeField(outA, "roll dev =  ", rollDevE);
  evc_writeField(outA, "trans dev = ", transDevE);
  evc_writeField(outA, "scale dev = ", scaleDevE);
  return outA;
}

esm_InStream& vlf_Specs::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, specsVersion);
  // The fields go into a local object first, so an exception halfway leaves the members
  // unassigned. Their order has to match that of write.
  vlf_Specs readL;
  evc_readField(inA, "tilt =", readL.tiltE);
  evc_readField(inA, "pan =", readL.panE);
  evc_readField(inA, "roll =", readL.rollE);
  evc_readField(inA, "tilt dev =", readL.tiltDevE);
  evc_readField(inA, "pan dev =", readL.panDevE);
  evc_readField(inA, "roll dev =", readL.rollDevE);
  evc_readField(inA, "trans dev =", readL.transDevE);
  evc_readField(inA, "scale dev =", readL.scaleDevE);
  operator=(readL);
  return inA;
}

void vlf_Specs::rotateRoll(float angleA) {
  rollE = specsWrappedAngle(rollE + angleA);
}

void vlf_Specs::mirrorHorizontally() {
  // The sign picks the half turn, so a roll within ±180 stays there without wrapping: 30 gives 150
  // and −30 gives −150.
  rollE = rollE > 0.0f ? 180.0f - rollE : -180.0f - rollE;
  panE = -panE;
}

void vlf_Specs::mirror(float angleA) {
  // Compared exactly, so −90 or 360 is refused too, before a member has changed.
  if (angleA == 0.0f) {
    rollE = -rollE;
    panE = -panE;
  } else if (angleA == 90.0f) {
    mirrorHorizontally();
  } else {
    throw ert_Error("void vlf_Specs::mirror( float angleA ):\nonly angle values 0, 90 are allowed");
  }
}

float vlf_Specs::rollOverlap(float rollStartA, float rollRangeA) const {
  const float startL = specsWrappedAngle(rollStartA);
  const float lowL = specsWrappedAngle(rollE - rollDevE);
  // The upper end is counted from the wrapped lower one and may pass 180: roll 170 with deviation
  // 20 spans 150 to 190, which shares 30 degrees with 160 to 200.
  return std::min(lowL + 2.0f * rollDevE, startL + rollRangeA) - std::max(lowL, startL);
}

bool vlf_Specs::contains(float tiltA, float panA, float rollA, float tolA) const {
  return std::fabs(tiltA - tiltE) <= tiltDevE + tolA && std::fabs(panA - panE) <= panDevE + tolA &&
         std::fabs(rollA - rollE) <= rollDevE + tolA;
}
