/*
 * Builds a face's feature vector from Gabor jets, using the pair processing of the base class.
 * process() sets up the Gabor tables and then enters processPairs(), for which cueVector()
 * supplies the jet of one cue through getJet(). The tables live in a mutable member, so calls on
 * one object must not overlap.
 */
#include "tarsel_legacy/modules/facevector/vfv_advancedfvc.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facevector/vfv_patchfvc.h"

const ebs_ClassId& vfv_AdvancedFvc::staticClassId() { return vfv_classIdArr[0x08]; }

ebs_Object& vfv_AdvancedFvc::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_AdvancedFvc>(
      objectA, "ebs_Object& vfv_AdvancedFvc::operator=( const ebs_Object& objectA ) : "));
}

vfv_AdvancedFvc& vfv_AdvancedFvc::operator=(const vfv_AdvancedFvc& creatorA) {
  copyFields(creatorA);
  return *this;
}

esm_OutStream& vfv_AdvancedFvc::write(esm_OutStream& outA) const {
  // The label has 23 characters, so three spaces pad it to 26; read() must ask for the same label.
  writeFields(outA, 26, "max gabor depth angle =");
  return outA;
}

esm_InStream& vfv_AdvancedFvc::read(esm_InStream& inA) {
  // Read into a fresh object, so that a failing stream leaves this one unchanged.
  vfv_AdvancedFvc readL;
  readL.readFields(inA, "max gabor depth angle =");
  operator=(readL);
  return inA;
}

void vfv_AdvancedFvc::getJet(const vfv_CueInfo& infoA, const eim_ByteImage& workImageA,
                             const ets_Float3DAlt& poseA, const ets_VectorMap2D& warpA,
                             vfv_Gabor& gaborA, ets_FloatVec& jetA) const {
  vfv_gaborJet(infoA, workImageA, poseA, warpA, gaborA, jetA, maxDepthAngleE, true,
               "void vfv_AdvancedFvc::getJet(....)");
  // At unit length a jet's strength no longer depends on image contrast.
  vfv_unitLength(jetA);
}

float vfv_AdvancedFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                               ets_FloatVec& vecA) const {
  gaborE.initTables();
  return processPairs(imageA, graphA, vecA,
                      "float vfv_AdvancedFvc::process( const eim_Image& imageA, const "
                      "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const");
}
