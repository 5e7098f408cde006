/*
 * Turns a face image and its landmarks into one vector of weighted Gabor jets. process() fits the
 * reference face to the landmarks twice: first in image coordinates, to find the region and the
 * scale, then in the frame of the cut-out work image, where the jets are taken. The reference,
 * warp, work image and Gabor tables are mutable members rewritten by each call, so one object can
 * serve only one call at a time. read() fills a copy before it touches the object and also accepts
 * the older stored version.
 */
#include "tarsel_legacy/modules/facevector/vfv_compactfvc.h"

#include <cfloat>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facevector/vfv_patchfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_poseframe.h"
#include "tarsel_legacy/modules/facevector/vfv_symcuemodel.h"

namespace {

const char* const compactProcessSignature =
    "float vfv_CompactFvc::process( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "ets_FloatVec& vecA ) const";

// |valueA| held within [loA, hiA] (NaN gives loA).
inline int32 compactClamp(double valueA, int32 loA, int32 hiA) {
  // The negated comparison also catches NaN, which fails every comparison. Both bounds are tested
  // before the cast, because converting a double outside int32 is undefined.
  if (!(valueA > loA)) return loA;
  if (valueA > hiA) return hiA;
  return static_cast<int32>(valueA);
}

}  // namespace

const ebs_ClassId& vfv_CompactFvc::staticClassId() { return vfv_classIdArr[0x06]; }

ebs_Object& vfv_CompactFvc::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_CompactFvc>(
      objectA, "ebs_Object& vfv_CompactFvc::operator=( const ebs_Object& objectA ) : "));
}

vfv_CompactFvc& vfv_CompactFvc::operator=(const vfv_CompactFvc& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  eyeDistanceE = creatorA.eyeDistanceE;
  scaleMarginE = creatorA.scaleMarginE;
  cueModelRefE = creatorA.cueModelRefE;
  symmetricE = creatorA.symmetricE;
  histEqualizationE = creatorA.histEqualizationE;
  maxDepthAngleE = creatorA.maxDepthAngleE;
  weightInfluenceE = creatorA.weightInfluenceE;
  vectorMapE = creatorA.vectorMapE;
  return *this;
}

esm_OutStream& vfv_CompactFvc::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 101);
  evc_writeField(outA, vfr_paddedLabel("ref graph =", 20).c_str(), refGraphE);
  evc_writeField(outA, vfr_paddedLabel("eye distance =", 20).c_str(), eyeDistanceE);
  evc_writeField(outA, vfr_paddedLabel("scale margin =", 20).c_str(), scaleMarginE);
  evc_writeField(outA, vfr_paddedLabel("cue model =", 20).c_str(), cueModelRefE);
  evc_writeField(outA, vfr_paddedLabel("symmetric =", 20).c_str(), symmetricE);
  evc_writeField(outA, vfr_paddedLabel("hist equalization =", 20).c_str(), histEqualizationE);
  evc_writeField(outA, vfr_paddedLabel("max depth angle =", 20).c_str(), maxDepthAngleE);
  evc_writeField(outA, vfr_paddedLabel("weight influence =", 20).c_str(), weightInfluenceE);
  evc_writeField(outA, vfr_paddedLabel("vector map =", 20).c_str(), vectorMapE);
  return outA;
}

esm_InStream& vfv_CompactFvc::read(esm_InStream& inA) {
  // Starts from the present values, so a field that the stream lacks keeps its value and a failed
  // read changes nothing here.
  vfv_CompactFvc readL(*this);
  const int32 versionL = evc_readHeader(inA, readL, 101);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "eye distance =", readL.eyeDistanceE);
  evc_readField(inA, "scale margin =", readL.scaleMarginE);
  evc_readField(inA, "cue model =", readL.cueModelRefE);
  evc_readField(inA, "symmetric =", readL.symmetricE);
  evc_readField(inA, "hist equalization =", readL.histEqualizationE);
  evc_readField(inA, "max depth angle =", readL.maxDepthAngleE);
  if (versionL > 100) evc_readField(inA, "weight influence =", readL.weightInfluenceE);
  evc_readField(inA, "vector map =", readL.vectorMapE);
  operator=(readL);
  return inA;
}

int32 vfv_CompactFvc::reductionFactor(float scaleA) const {
  // With a margin of 0.5 a scale of 3.4 gives 2.9 and thus 3, while 1.2 gives 0.7, raised to 1. By
  // default nearbyint takes ties to the even number, so 2.5 becomes 2.
  const double factorL = std::nearbyint(std::fmax(static_cast<double>(scaleA) - scaleMarginE, 1.0));
  // Held at 65536: the factor is otherwise converted unchecked, and a huge
  // (or infinite) scale would overflow int32.
  return factorL < 65536.0 ? static_cast<int32>(factorL) : 65536;
}

float vfv_CompactFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                              ets_FloatVec& vecA) const {
  gaborE.initTables();
  const eim_ByteImage& imageL = vfr_byteImage(imageA, compactProcessSignature);
  const vfv_CueModel& baseL = vfv_cueModelOf(cueModelRefE, compactProcessSignature);
  vfv_SymCueModel symL;
  // Shares the model instead of cloning it. modelL may refer to symL, which therefore has to live
  // until the last cue is done.
  symL.baseModelE.ptrE = cueModelRefE.ptrE;
  const vfv_CueModel& modelL = symmetricE ? static_cast<const vfv_CueModel&>(symL) : baseL;
  const int32 countL = modelL.size();
  // Leaves before the box is formed, which without cues would keep its starting values of
  // ±FLT_MAX.
  if (countL == 0) {
    vecA.size(0);
    return 1.0f;
  }
  // Rebuilt on each call, because the mapping further down moves the nodes of referenceE.
  vfv_normalizedReference(refGraphE, eyeDistanceE, referenceE, compactProcessSignature);
  vfv_checkCommonNodes(referenceE, graphA, compactProcessSignature);
  ets_Float3DAlt poseL = vde_rigidAltOfGraphs(referenceE, graphA);
  const ets_Float3DMat& matL = poseL.matE;
  // The root of the determinant of the upper left 2x2 part is the scale in the image plane:
  // doubling both axes gives sqrt(4) = 2, and a turn within the plane changes nothing. The floor
  // of 0.01 keeps the scale at 0.1 or more, also for a negative determinant.
  const float scaleL = std::sqrt(std::fmax(matL.a11E * matL.a22E - matL.a12E * matL.a21E, 0.01f));
  // The box of the jet windows, clipped to the image for either factor
  // (for f = 1 the box is copied unclipped, and what a box partly outside
  // gives is open): the landmarks are shifted by the clipped corner, so the
  // work image and the landmarks stay in one frame.
  float minXL = FLT_MAX, minYL = FLT_MAX, maxXL = -FLT_MAX, maxYL = -FLT_MAX;
  vfv_CueInfo infoL;
  for (int32 k = 0; k < countL; ++k) {
    modelL.getCueInfo(k, infoL);
    const float rL = infoL.effRadius() * scaleL;
    const ets_Float2DVec pL = (poseL * infoL.positionE).xy();
    minXL = std::fmin(minXL, pL.xE - rL);
    minYL = std::fmin(minYL, pL.yE - rL);
    maxXL = std::fmax(maxXL, pL.xE + rL);
    maxYL = std::fmax(maxYL, pL.yE + rL);
  }
  // Floor and ceil widen the box to whole pixels. The far corner is held at or beyond the near
  // one, so a box entirely outside the image becomes empty and never gets a negative size.
  const int32 x1L = compactClamp(std::floor(minXL), 0, imageL.width());
  const int32 y1L = compactClamp(std::floor(minYL), 0, imageL.height());
  const int32 x2L = compactClamp(std::ceil(maxXL), x1L, imageL.width());
  const int32 y2L = compactClamp(std::ceil(maxYL), y1L, imageL.height());
  const int32 factorL = reductionFactor(scaleL);
  egp_SpatialGraph landmarksL(graphA);
  const ets_Float3DVec cornerL(static_cast<float>(x1L), static_cast<float>(y1L), 0.0f);
  for (int32 i = 0; i < landmarksL.size(); ++i) {
    ets_Float3DVec& pL = landmarksL.position(i);
    // With corner (100, 40) and factor 2 the landmark (130, 60) moves to (15, 10). Depth is scaled
    // but not shifted, which keeps the proportions of the face in all three axes.
    pL = ets_Float3DVec(pL.xE - cornerL.xE, pL.yE - cornerL.yE, pL.zE) * (1.0f / factorL);
  }
  if (factorL == 1) {
    workImageE.copy(imageL, ets_IntRect(x1L, y1L, x2L, y2L));
  } else {
    // The division drops an incomplete last block, so 101 columns at factor 2 give 50 pixels and
    // no block reads past the clipped box.
    const int32 widthL = (x2L - x1L) / factorL;
    const int32 heightL = (y2L - y1L) / factorL;
    workImageE.size(widthL, heightL);
    // One sum per output column, gathered over factorL image rows. At the largest factor a block
    // could reach 65536 * 65536 * 255, about 1.1e12, hence int64.
    blockSumsE.size(widthL);
    const double areaL = 1.0 / (static_cast<double>(factorL) * factorL);
    for (int32 y = 0; y < heightL; ++y) {
      for (int32 x = 0; x < widthL; ++x) blockSumsE.dataE[x] = 0;
      for (int32 dy = 0; dy < factorL; ++dy) {
        const uint8* rowL = imageL.row(y1L + y * factorL + dy) + x1L;
        for (int32 x = 0; x < widthL; ++x) {
          int64 sumL = 0;
          for (int32 dx = 0; dx < factorL; ++dx) sumL += rowL[x * factorL + dx];
          blockSumsE.dataE[x] += sumL;
        }
      }
      uint8* outL = workImageE.row(y);
      for (int32 x = 0; x < widthL; ++x) {
        // The mean of bytes cannot exceed 255, and rounding absorbs the small error of the
        // reciprocal: a 2x2 block with sum 7 gives 1.75 and is stored as 2.
        outL[x] = static_cast<uint8>(std::nearbyint(static_cast<double>(blockSumsE.dataE[x]) * areaL));
      }
    }
  }
  // Fitted anew, since the landmarks now have another origin and scale. The fit must come before
  // the nodes of referenceE are moved by this pose, and the warp is then set from the moved nodes
  // to the landmarks.
  poseL = vde_rigidAltOfGraphs(referenceE, landmarksL);
  vfv_mapAllNodes(referenceE, poseL);
  egp_setRBFMap2D(referenceE, landmarksL, warpE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  // Done after the cut, so pixels outside the region have no influence on the equalisation.
  if (histEqualizationE) histEqualizationWorkE.equalize(workImageE, workImageE);
  const double cosLimitL = std::cos(maxDepthAngleE * M_PI / 180.0);
  ets_FloatVec outL;
  outL.size(modelL.dimension());
  // Back to length 0, because the jets are appended one by one.
  outL.size(0);
  ets_FloatVec jetL;
  for (int32 k = 0; k < countL; ++k) {
    modelL.getCueInfo(k, infoL);
    infoL.getAbsGaborJet(workImageE, poseL, warpE, gaborE, jetL);
    vfv_unitLength(jetL);
    const double zL = vfv_facingZ(poseL, infoL.surfaceE);
    // For a limit of 60 degrees the cosine is 0.5: a cue facing the camera (z = -1) gets 0.5, and
    // one turned 60 degrees or more away gets 0.
    const double weightL = std::fmax(-zL - cosLimitL, 0.0);
    // An influence of 0.25 with weight 0.5 gives 0.125 + 0.75 = 0.875; an influence of 0 leaves
    // all jets at unit length. A jet scaled to zero is still appended, so the later cues keep
    // their places in the vector.
    jetL *= static_cast<float>(weightInfluenceE * weightL + (1.0 - weightInfluenceE));
    outL.append(jetL);
  }
  vfr_applyVectorMap(outL, vectorMapE);
  vecA = outL;
  return 1.0f;
}
