/*
 * Smooths the pose of a planar fit instead of the single nodes, so the output keeps the shape of
 * the reference graph whatever distortion was measured. process measures, filters and stores the
 * parameters, and predict extrapolates from them on a copy. reset only sets a flag, and the next
 * process carries it out on the scalar filters. Assignment and reading replace the settings but
 * not the running pose.
 */
#include "tarsel_legacy/modules/tracker/vtr_rigidplanarfilter.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"
#include "tarsel_legacy/modules/tracker/vtr_poseparams.h"
#include "tarsel_legacy/modules/tracker/vtr_scalarfilter.h"

namespace {

constexpr int32 rigidPlanarFilterVersion = 100;
constexpr size_t rigidPlanarFilterWidth = 15;
constexpr const char* rigidPlanarFilterReadSignature =
    "esm_InStream& vtr_RigidPlanarFilter::read( esm_InStream& inA )";
// The labels stand in the order of the Param enum, because write and read use one index for both
// label and filter.
constexpr const char* rigidPlanarFilterLabels[] = {"x filter =", "y filter =", "scale filter =",
                                                   "roll filter ="};

// The planar similarity of scale e^logScale and roll, then the shift.
ets_Float3DAlt rigidPlanarFilterAlt(const float* paramsA) {
  // Undoes the logarithm taken in process: a parameter of 0 gives the factor 1, and 0.693 gives
  // about 2. The same factor is put on the z axis, so the depth of the reference graph grows with
  // its size in the plane.
  const float sL = std::exp(paramsA[vtr_RigidPlanarFilter::SCALE]);
  const float cL = sL * std::cos(paramsA[vtr_RigidPlanarFilter::ROLL]);
  const float nL = sL * std::sin(paramsA[vtr_RigidPlanarFilter::ROLL]);
  return ets_Float3DAlt(
      ets_Float3DVec(paramsA[vtr_RigidPlanarFilter::X], paramsA[vtr_RigidPlanarFilter::Y], 0.0f),
      ets_Float3DMat(cL, -nL, 0.0f, nL, cL, 0.0f, 0.0f, 0.0f, sL));
}

}  // namespace

const ebs_ClassId& vtr_RigidPlanarFilter::staticClassId() { return vtr_classIdArr[0x0F]; }

ebs_Object& vtr_RigidPlanarFilter::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vtr_RigidPlanarFilter>(
      objectA, "ebs_Object& vtr_RigidPlanarFilter::operator=( const ebs_Object& objectA ) : "));
}

vtr_RigidPlanarFilter& vtr_RigidPlanarFilter::operator=(const vtr_RigidPlanarFilter& filterA) {
  // Self-assignment returns before any reference is touched. Otherwise only the settings are taken
  // over; a pending reset and the current parameters remain those of the target.
  if (this == &filterA) return *this;
  refGraphE = filterA.refGraphE;
  for (int32 i = 0; i < COUNT; ++i) filtersE[i] = filterA.filtersE[i];
  smoothnessE = filterA.smoothnessE;
  return *this;
}

esm_OutStream& vtr_RigidPlanarFilter::write(esm_OutStream& outA) const {
  vtr_writeHeader(outA, *this, rigidPlanarFilterVersion);
  vtr_writeField(outA, "ref graph =", rigidPlanarFilterWidth, refGraphE);
  for (int32 i = 0; i < COUNT; ++i) {
    vtr_writeField(outA, rigidPlanarFilterLabels[i], rigidPlanarFilterWidth, filtersE[i]);
  }
  vtr_writeField(outA, "smoothness =", 13, smoothnessE);
  return outA;
}

esm_InStream& vtr_RigidPlanarFilter::read(esm_InStream& inA) {
  // The fields go into a local filter first, so a read that throws part-way leaves this one as it
  // was.
  vtr_RigidPlanarFilter readL;
  vtr_readHeader(inA, *this, rigidPlanarFilterVersion);
  vtr_readRef<egp_SpatialGraph>(inA, "ref graph =", readL.refGraphE, rigidPlanarFilterReadSignature);
  for (int32 i = 0; i < COUNT; ++i) {
    vtr_readRef<vtr_ScalarFilter>(inA, rigidPlanarFilterLabels[i], readL.filtersE[i],
                                  rigidPlanarFilterReadSignature);
  }
  evc_readField(inA, "smoothness =", readL.smoothnessE);
  operator=(readL);
  return inA;
}

float vtr_RigidPlanarFilter::process(float confidenceA, double timeStampA,
                                     const egp_SpatialGraph& inGraphA,
                                     egp_SpatialGraph& outGraphA) const {
  egp_SpatialGraph refL;
  vtr_centredRef(refGraphE, refL,
                 "float vtr_RigidPlanarFilter::process( float confidenceA, double timeStampA, const "
                 "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const");
  // The reference graph is centred, so the shift of this fit is the position of the measured
  // graph's centre in the image.
  const ets_Float2DAlt altL = egp_float2DAlt(refL, inGraphA, ets_LINEAR);
  paramsE[X] = altL.vecE.xE;
  paramsE[Y] = altL.vecE.yE;
  // The square root of the 2 × 2 determinant is the fit's scale, so that a
  // graph measured at any size is rebuilt at that size. The logarithm of the
  // cube root of a 3 x 3 determinant, which could be taken here, is not the
  // scale of a planar fit: every graph would be rebuilt smaller than it was
  // measured.
  paramsE[SCALE] = std::log(std::sqrt(altL.matE.det()));
  // The first column of the matrix is scale · cos and scale · sin of the roll, so the scale
  // cancels out. At twice the size and a quarter turn the entries are 0 and 2, and the roll is
  // π/2; the result lies within -π and π.
  paramsE[ROLL] = std::atan2(altL.matE.a21E, altL.matE.a11E);
  // With smoothness 0.5 a confidence of 0.25 gives the weight 2 and a confidence of 1 gives 0.5. A
  // confidence of 0 or less cannot be divided by and also gives 0.5.
  const float weightL = confidenceA > 0.0f ? smoothnessE / confidenceA : smoothnessE;
  // The filtered values overwrite the measured ones, so params() and later predictions see the
  // smoothed pose.
  vtr_filterParams(filtersE, paramsE, COUNT, resetPendingE, weightL, timeStampA);
  outGraphA.map(rigidPlanarFilterAlt(paramsE), refL);
  lastConfidenceE = confidenceA;
  lastTimeE = timeStampA;
  return confidenceA;
}

float vtr_RigidPlanarFilter::predict(double timeA, egp_SpatialGraph& outGraphA) const {
  egp_SpatialGraph refL;
  vtr_centredRef(refGraphE, refL,
                 "float vtr_RigidPlanarFilter::predict( double timeA, egp_SpatialGraph& outGraphA ) "
                 "const");
  if (resetPendingE) {
    outGraphA = refL;
    return 0.0f;
  }
  // The entries must follow the enum order, since vtr_predictParams pairs them with filtersE by
  // index.
  float paramsL[COUNT] = {paramsE[X], paramsE[Y], paramsE[SCALE], paramsE[ROLL]};
  vtr_predictParams(filtersE, paramsL, COUNT, timeA);
  outGraphA.map(rigidPlanarFilterAlt(paramsL), refL);
  return lastConfidenceE;
}
