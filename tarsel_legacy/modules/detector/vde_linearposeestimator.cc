/*
 * Turns found landmarks into a rotation matrix by fitting a stored reference graph to them, and
 * copies, compares and stores the reference to that graph. Assignment from an ebs_Object or a
 * vde_PoseEstimator ends in the typed assignment, which does the copying. The reference must be
 * set, by assignment, reading or directly, before a pose can be computed.
 */
#include "tarsel_legacy/modules/detector/vde_linearposeestimator.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

constexpr int32 linearPoseEstimatorVersion = 100;

}  // namespace

const ebs_ClassId& vde_LinearPoseEstimator::staticClassId() { return vde_classIdArr[0x0A]; }

ebs_Object& vde_LinearPoseEstimator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_LinearPoseEstimator>(
      objectA, "ebs_Object& vde_LinearPoseEstimator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vde_PoseEstimator& vde_LinearPoseEstimator::operator=(const vde_PoseEstimator& estimatorA) {
  // The cast selects the overload that checks the class; without it the call would resolve to this
  // same function and recurse without end.
  operator=(static_cast<const ebs_Object&>(estimatorA));
  return *this;
}

vde_LinearPoseEstimator& vde_LinearPoseEstimator::operator=(
    const vde_LinearPoseEstimator& estimatorA) {
  if (this != &estimatorA) refGraphE = estimatorA.refGraphE;
  return *this;
}

bool vde_LinearPoseEstimator::operator==(const ebs_Object& objectA) const {
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  return refGraphE == static_cast<const vde_LinearPoseEstimator&>(objectA).refGraphE;
}

esm_OutStream& vde_LinearPoseEstimator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, linearPoseEstimatorVersion);
  evc_writeField(outA, "ref graph = ", refGraphE);
  return outA;
}

esm_InStream& vde_LinearPoseEstimator::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, linearPoseEstimatorVersion);
  ebs_ObjectRef refL;
  evc_readField(inA, "ref graph =", refL);
  refGraphE = refL;
  return inA;
}

void vde_LinearPoseEstimator::process(const egp_SpatialGraph& graphA,
                                      ets_Float3DMat& outPoseMatA) const {
  const char* signatureL =
      "void vde_LinearPoseEstimator::process( const egp_SpatialGraph& graphA, ets_Float3DMat& "
      "outPoseMatA ) const";
  // An empty reference and an object of another class both give null here, so both end in the same
  // error.
  const egp_SpatialGraph* refL = dynamic_cast<const egp_SpatialGraph*>(refGraphE.ptrE.get());
  if (refL == nullptr) throw ert_Error("%s:\nref graph missing", signatureL);
  const ets_Float3DAlt altL = vde_rigidAltOfGraphs(*refL, graphA);
  outPoseMatA = altL.matE;
  const ets_Float3DVec rowL = outPoseMatA.row0();
  const float sL = std::sqrt(rowL * rowL);
  // Takes the fit's scale out: a first row (0, 3, 4) has length 5, so the matrix is multiplied by
  // 0.2. A zero row would mean dividing by 0, so the matrix then stays as fitted.
  if (sL > 0.0f) outPoseMatA *= 1.0f / sL;
}
