/*
 * Builds, from the size, cueDimension and getCueInfo that a concrete model supplies, the total
 * vector length and a graph of the cue positions.
 */
#include "tarsel_legacy/modules/facevector/vfv_cuemodel.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

const ebs_ClassId& vfv_CueModel::staticClassId() { return vfv_classIdArr[0x02]; }

ebs_Object& vfv_CueModel::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_CueModel>(
      objectA, "ebs_Object& vfv_CueModel::operator=( const ebs_Object& objectA ) : "));
}

bool vfv_CueModel::operator==(const ebs_Object& objectA) const {
  // Only the class of |objectA| counts, so models with different cues compare equal unless a
  // subclass overrides this.
  return objectA.isA(staticClassId());
}

vfv_CueModel& vfv_CueModel::operator=(const vfv_CueModel&) { return *this; }

int32 vfv_CueModel::dimension() const {
  int64 sumL = 0;
  for (int32 i = 0; i < size(); ++i) sumL += cueDimension(i);
  // Summed in 64 bits: many cues could overflow the int32 dimension.
  if (sumL >= (int64{1} << 26)) {
    // A total of 67108864 (2^26) is already refused; 67108863 still passes.
    throw ert_Error("%s:\nmodel dimension %lld out of range", "int32 vfv_CueModel::dimension() const",
                    static_cast<long long>(sumL));
  }
  return static_cast<int32>(sumL);
}

egp_SpatialGraph vfv_CueModel::cueGraph() const {
  egp_SpatialGraph graphL;
  // One record serves all the cues: getCueInfo refills it before its position is taken.
  vfv_CueInfo infoL;
  for (int32 i = 0; i < size(); ++i) {
    getCueInfo(i, infoL);
    vde_appendNode(graphL, -1, infoL.positionE);
  }
  return graphL;
}
