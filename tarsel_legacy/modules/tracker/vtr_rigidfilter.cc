/*
 * Smooths a tracked graph as a rigid body in space. process fits the centred reference graph to
 * the measured one, reduces the fit to pose parameters, sends these through their scalar filters
 * and places the reference graph by the result. predict repeats the last two steps with predicted
 * values, and has no pose to work from until process has run after the latest reset.
 */
#include "tarsel_legacy/modules/tracker/vtr_rigidfilter.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"
#include "tarsel_legacy/modules/tracker/vtr_poseparams.h"
#include "tarsel_legacy/modules/tracker/vtr_scalarfilter.h"

namespace {

constexpr int32 rigidFilterVersion = 101;
constexpr size_t rigidFilterWidth = 15;
constexpr const char* rigidFilterReadSignature =
    "esm_InStream& vtr_RigidFilter::read( esm_InStream& inA )";

// The stored order of the filter references and their labels.
struct RigidFilterField {
  const char* label;
  int32 index;
};
// Roll is stored before pan and tilt while the enum runs tilt, pan, roll, so the index must come
// from this table. write and read both walk it; reordering it changes the stored form.
constexpr RigidFilterField rigidFilterFields[] = {
    {"x filter =", vtr_RigidFilter::X},       {"y filter =", vtr_RigidFilter::Y},
    {"scale filter =", vtr_RigidFilter::SCALE}, {"roll filter =", vtr_RigidFilter::ROLL},
    {"pan filter =", vtr_RigidFilter::PAN},     {"tilt filter =", vtr_RigidFilter::TILT},
};

// Turns the parameters back into a transform. The z shift is fixed at 0, so the centre of the
// rebuilt graph lies at depth 0.
ets_Float3DAlt rigidFilterAlt(const float* paramsA) {
  ets_Float3DMat matL = vde_poseMat(
      ets_Float3DVec(paramsA[vtr_RigidFilter::TILT], paramsA[vtr_RigidFilter::PAN],
                     paramsA[vtr_RigidFilter::ROLL]),
      vde_EULER_ROLL_TILT_PAN);
  matL *= std::exp(paramsA[vtr_RigidFilter::SCALE]);
  return ets_Float3DAlt(
      ets_Float3DVec(paramsA[vtr_RigidFilter::X], paramsA[vtr_RigidFilter::Y], 0.0f), matL);
}

}  // namespace

const ebs_ClassId& vtr_RigidFilter::staticClassId() { return vtr_classIdArr[0x06]; }

ebs_Object& vtr_RigidFilter::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_RigidFilter>(
      objectA, "ebs_Object& vtr_RigidFilter::operator=( const ebs_Object& objectA ) : "));
}

vtr_RigidFilter& vtr_RigidFilter::operator=(const vtr_RigidFilter& filterA) {
  if (this == &filterA) return *this;
  // Only the settings are copied. The running parameters and the pending reset stay those of the
  // target, so a newly constructed copy starts with a reset pending.
  refGraphE = filterA.refGraphE;
  for (int32 i = 0; i < COUNT; ++i) filtersE[i] = filterA.filtersE[i];
  smoothnessE = filterA.smoothnessE;
  return *this;
}

esm_OutStream& vtr_RigidFilter::write(esm_OutStream& outA) const {
  vtr_writeHeader(outA, *this, rigidFilterVersion);
  vtr_writeField(outA, "ref graph =", rigidFilterWidth, refGraphE);
  for (const RigidFilterField& fieldL : rigidFilterFields) {
    vtr_writeField(outA, fieldL.label, rigidFilterWidth, filtersE[fieldL.index]);
  }
  vtr_writeField(outA, "smoothness =", 13, smoothnessE);
  return outA;
}

esm_InStream& vtr_RigidFilter::read(esm_InStream& inA) {
  vtr_RigidFilter readL;
  // The last argument admits the older binary form, in which 1.00 is followed by a second version
  // number.
  vtr_readHeader(inA, *this, rigidFilterVersion, true);
  vtr_readRef<egp_SpatialGraph>(inA, "ref graph =", readL.refGraphE, rigidFilterReadSignature);
  for (const RigidFilterField& fieldL : rigidFilterFields) {
    vtr_readRef<vtr_ScalarFilter>(inA, fieldL.label, readL.filtersE[fieldL.index],
                                  rigidFilterReadSignature);
  }
  evc_readField(inA, "smoothness =", readL.smoothnessE);
  operator=(readL);
  return inA;
}

float vtr_RigidFilter::process(float confidenceA, double timeStampA,
                               const egp_SpatialGraph& inGraphA,
                               egp_SpatialGraph& outGraphA) const {
  egp_SpatialGraph refL;
  vtr_centredRef(refGraphE, refL,
                 "float vtr_RigidFilter::process( float confidenceA, double timeStampA, const "
                 "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const");
  const ets_Float3DAlt altL = egp_float3DAlt(refL, inGraphA, ets_LINEAR);
  paramsE[X] = altL.vecE.xE;
  paramsE[Y] = altL.vecE.yE;
  // A fit of twice the size has the determinant 8 and gives 0.333 · ln 8 = 0.6925, which
  // rigidFilterAlt turns into a factor of about 1.9986.
  paramsE[SCALE] = std::log(std::pow(altL.matE.det(), 0.333f));
  const ets_Float3DVec poseL = vde_poseVec(altL.matE, vde_EULER_ROLL_TILT_PAN);
  paramsE[TILT] = poseL.xE;
  paramsE[PAN] = poseL.yE;
  paramsE[ROLL] = poseL.zE;
  // A lower confidence gives a larger weight; at 0 or below the smoothness is used undivided,
  // which avoids a division by zero.
  const float weightL = confidenceA > 0.0f ? smoothnessE / confidenceA : smoothnessE;
  vtr_filterParams(filtersE, paramsE, COUNT, resetPendingE, weightL, timeStampA);
  outGraphA.map(rigidFilterAlt(paramsE), refL);
  lastConfidenceE = confidenceA;
  lastTimeE = timeStampA;
  return confidenceA;
}

float vtr_RigidFilter::predict(double timeA, egp_SpatialGraph& outGraphA) const {
  egp_SpatialGraph refL;
  vtr_centredRef(refGraphE, refL,
                 "float vtr_RigidFilter::predict( double timeA, egp_SpatialGraph& outGraphA ) const");
  // The reference graph is fetched before this test, so a missing one throws even while a reset is
  // pending.
  if (resetPendingE) {
    outGraphA = refL;
    return 0.0f;
  }
  float paramsL[COUNT];
  // Predicting on a copy leaves the last processed pose in place for further predictions.
  for (int32 i = 0; i < COUNT; ++i) paramsL[i] = paramsE[i];
  vtr_predictParams(filtersE, paramsL, COUNT, timeA);
  outGraphA.map(rigidFilterAlt(paramsL), refL);
  return lastConfidenceE;
}
