#include "tarsel_legacy/modules/facevector/vfv_advancedfvc.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facevector/vfv_patchfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_symcuemodel.h"

namespace {

const char* const advancedProcessSignature =
    "float vfv_AdvancedFvc::process( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "ets_FloatVec& vecA ) const";

}  // namespace

const ebs_ClassId& vfv_AdvancedFvc::staticClassId() { return vfv_classIdArr[0x08]; }

ebs_Object& vfv_AdvancedFvc::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_AdvancedFvc>(
      objectA, "ebs_Object& vfv_AdvancedFvc::operator=( const ebs_Object& objectA ) : "));
}

vfv_AdvancedFvc& vfv_AdvancedFvc::operator=(const vfv_AdvancedFvc& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  eyeDistanceE = creatorA.eyeDistanceE;
  borderE = creatorA.borderE;
  cueModelRefE = creatorA.cueModelRefE;
  histEqualizationE = creatorA.histEqualizationE;
  maxDepthAngleE = creatorA.maxDepthAngleE;
  weightExpE = creatorA.weightExpE;
  vectorMapE = creatorA.vectorMapE;
  return *this;
}

esm_OutStream& vfv_AdvancedFvc::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100, true);
  evc_writeField(outA, vfr_paddedLabel("ref graph =", 26).c_str(), refGraphE);
  evc_writeField(outA, vfr_paddedLabel("eye distance =", 26).c_str(), eyeDistanceE);
  evc_writeField(outA, vfr_paddedLabel("border =", 26).c_str(), borderE);
  evc_writeField(outA, vfr_paddedLabel("cue model =", 26).c_str(), cueModelRefE);
  evc_writeField(outA, vfr_paddedLabel("hist equalization =", 26).c_str(), histEqualizationE);
  evc_writeField(outA, vfr_paddedLabel("max gabor depth angle =", 26).c_str(), maxDepthAngleE);
  evc_writeField(outA, vfr_paddedLabel("weight exp =", 26).c_str(), weightExpE);
  evc_writeField(outA, vfr_paddedLabel("vector map =", 26).c_str(), vectorMapE);
  return outA;
}

esm_InStream& vfv_AdvancedFvc::read(esm_InStream& inA) {
  vfv_AdvancedFvc readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "eye distance =", readL.eyeDistanceE);
  evc_readField(inA, "border =", readL.borderE);
  evc_readField(inA, "cue model =", readL.cueModelRefE);
  evc_readField(inA, "hist equalization =", readL.histEqualizationE);
  evc_readField(inA, "max gabor depth angle =", readL.maxDepthAngleE);
  evc_readField(inA, "weight exp =", readL.weightExpE);
  evc_readField(inA, "vector map =", readL.vectorMapE);
  operator=(readL);
  return inA;
}

void vfv_AdvancedFvc::getJet(const vfv_CueInfo& infoA, const eim_ByteImage& workImageA,
                             const ets_Float3DAlt& poseA, const ets_VectorMap2D& warpA,
                             vfv_Gabor& gaborA, ets_FloatVec& jetA) const {
  vfv_gaborJet(infoA, workImageA, poseA, warpA, gaborA, jetA, maxDepthAngleE, true,
               "void vfv_AdvancedFvc::getJet(....)");
  vfv_unitLength(jetA);
}

float vfv_AdvancedFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                               ets_FloatVec& vecA) const {
  gaborE.initTables();
  const eim_ByteImage& imageL = vfr_byteImage(imageA, advancedProcessSignature);
  const vfv_CueModel& modelL = vfv_cueModelOf(cueModelRefE, advancedProcessSignature);
  vfv_SymCueModel symL;
  symL.baseModelE.ptrE = cueModelRefE.ptrE;
  const int32 countL = modelL.size();
  if (countL == 0) {
    vecA.size(0);
    return 1.0f;
  }
  frameE.build(refGraphE, eyeDistanceE, borderE, symL, imageL, graphA, histEqualizationE,
               advancedProcessSignature);
  ets_FloatVec outL;
  outL.size(2 * modelL.dimension());
  outL.size(0);
  vfv_CueInfo aL;
  vfv_CueInfo bL;
  ets_FloatVec jetAL;
  ets_FloatVec jetBL;
  for (int32 j = 0; j < countL; ++j) {
    symL.getCueInfo(2 * j, aL);
    symL.getCueInfo(2 * j + 1, bL);
    getJet(aL, frameE.workImageE, frameE.poseE, frameE.warpE, gaborE, jetAL);
    getJet(bL, frameE.workImageE, frameE.poseE, frameE.warpE, gaborE, jetBL);
    vfv_weighPair(frameE.poseE, aL.surfaceE, bL.surfaceE, weightExpE, jetAL, jetBL);
    outL.append(jetAL);
    outL.append(jetBL);
  }
  vfr_applyVectorMap(outL, vectorMapE);
  vecA = outL;
  return 1.0f;
}
