/*
 * Measures how far apart two landmark nodes, given by their ids, lie in space, and copies,
 * compares and stores the id pair with its value. The value takes no part in the measurement.
 * Reading fills a local object and assigns it at the end, so an exception on the way leaves the
 * current fields untouched.
 */
#include "tarsel_legacy/modules/detector/vde_refdistance.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

// Appears as 1.00 in the text form.
constexpr int32 refDistanceVersion = 100;

}  // namespace

// The index is the low byte of the class id 0x41F012, so table order and ids must stay in step.
const ebs_ClassId& vde_RefDistance::staticClassId() { return vde_classIdArr[0x12]; }

ebs_Object& vde_RefDistance::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_RefDistance>(
      objectA, "ebs_Object& vde_RefDistance::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vde_RefDistance& vde_RefDistance::operator=(const vde_RefDistance& distanceA) {
  set(distanceA.id1E, distanceA.id2E, distanceA.valueE);
  return *this;
}

bool vde_RefDistance::operator==(const ebs_Object& objectA) const {
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  // The cast is unchecked and relies on the class test above.
  const auto& otherL = static_cast<const vde_RefDistance&>(objectA);
  return id1E == otherL.id1E && id2E == otherL.id2E && valueE == otherL.valueE;
}

esm_OutStream& vde_RefDistance::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, refDistanceVersion);
  evc_writeField(outA, "id1 =  ", id1E);
  evc_writeField(outA, "id2 =  ", id2E);
  evc_writeField(outA, "value = ", valueE);
  return outA;
}

esm_InStream& vde_RefDistance::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, refDistanceVersion);
  vde_RefDistance readL;
  evc_readField(inA, "id1 =", readL.id1E);
  evc_readField(inA, "id2 =", readL.id2E);
  evc_readField(inA, "value =", readL.valueE);
  operator=(readL);
  return inA;
}

float vde_RefDistance::distance(const egp_SpatialGraph& graphA) const {
  ets_Float3DVec p1L, p2L;
  bool seen1L = false, seen2L = false;
  for (int32 i = 0; i < graphA.size() && !(seen1L && seen2L); ++i) {
    const egp_SpatialNode& nodeL = graphA.spatialNode(i);
    if (nodeL.idE == id1E) {
      p1L = nodeL.positionE;
      seen1L = true;
    } else if (nodeL.idE == id2E) {
      p2L = nodeL.positionE;
      seen2L = true;
    }
  }
  // A real distance is never negative, so -1 cannot be mistaken for one.
  if (!seen1L || !seen2L) return -1.0f;
  const ets_Float3DVec dL = p1L - p2L;
  // The product is the dot product: a difference of (0, 4, 3) gives 25 and so a distance of 5.
  return std::sqrt(dL * dL);
}
