/*
 * Measures how far the phases of Gabor kernels around each reference node depart from what a plain
 * wave would give, and stores these differences in radians as the feature vector. process first
 * brings face and reference graph into one work frame, then transforms the work image once per
 * frequency level and samples jets at each node and on a circle around it. vfr_phaseGradient turns
 * each pair of jet phases into one value, and the vector map is applied last. The work image,
 * graphs and jets live in mutable members that each call overwrites, so one object must not run
 * process in two threads at once.
 */
#include "tarsel_legacy/modules/facefinder/vfr_gradphasefeaturevectorcreator.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 gradPhaseVersion = 102;
constexpr size_t gradPhaseLabelWidth = 25;
constexpr const char* gradPhaseSignature =
    "float vfr_GradPhaseFeatureVectorCreator::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& graphA, ets_FloatVec& vecA ) const";
// 65536 / (2 pi) and its inverse: radians and 16-bit phase units.
constexpr double gradPhaseUnitsPerRadian = 10430.37835047045;
// Used in single precision, since the products go straight into the float vector.
constexpr float gradPhaseRadiansPerUnit = 9.587379924285257e-05f;
constexpr double gradPhaseTwoPi = 6.283185307179586;

void gradPhaseWrite(esm_OutStream& outA, const char* labelA, const auto& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, gradPhaseLabelWidth).c_str(), valueA);
}

}  // namespace

const ebs_ClassId& vfr_GradPhaseFeatureVectorCreator::staticClassId() { return vfr_classIdArr[0x37]; }

int16 vfr_phaseGradient(int16 toA, int16 fromA, const ets_Float2DVec& waveA, float dxA, float dyA) {
  const double predictedL =
      gradPhaseUnitsPerRadian * (static_cast<double>(waveA.xE) * dxA - static_cast<double>(waveA.yE) * dyA);
  // Only the value modulo 2^16 matters. The rounded prediction is otherwise
  // converted as it is; from a damaged stored radius it could be too large
  // or not finite, where the conversion would be undefined.
  const double roundedL = std::isfinite(predictedL) ? std::fmod(std::nearbyint(predictedL), 65536.0) : 0.0;
  // The cast goes through int32 because a negative double cannot be converted directly to an
  // unsigned type; after the fmod the value lies within ±65535 and fits.
  const auto unitsL = static_cast<uint32>(static_cast<int32>(roundedL));
  // Unsigned arithmetic makes the wrap-around well defined, and the low 16 bits are then read as
  // signed. With to = -32000, from = 32000 and no predicted change the difference is -64000, which
  // becomes 1536, the short way round the circle.
  return static_cast<int16>(static_cast<uint16>(static_cast<uint32>(toA) - unitsL - static_cast<uint32>(fromA)));
}

ebs_Object& vfr_GradPhaseFeatureVectorCreator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_GradPhaseFeatureVectorCreator>(
      objectA, "ebs_Object& vfr_GradPhaseFeatureVectorCreator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

vfr_GradPhaseFeatureVectorCreator& vfr_GradPhaseFeatureVectorCreator::operator=(
    const vfr_GradPhaseFeatureVectorCreator& creatorA) {
  if (&creatorA == this) return *this;
  // The settings alone are copied. The mutable work members are left out because process rebuilds
  // them, so workImage() and workReference() of the target still show its own last run.
  gaborParamE = creatorA.gaborParamE;
  refGraphE = creatorA.refGraphE;
  filterBitE = creatorA.filterBitE;
  mirrorBitE = creatorA.mirrorBitE;
  eyeDistanceE = creatorA.eyeDistanceE;
  workWidthE = creatorA.workWidthE;
  backgroundSuppressionE = creatorA.backgroundSuppressionE;
  histEqualizationE = creatorA.histEqualizationE;
  radiusE = creatorA.radiusE;
  displacementsE = creatorA.displacementsE;
  trianglesE = creatorA.trianglesE;
  vectorMapE = creatorA.vectorMapE;
  return *this;
}

float vfr_GradPhaseFeatureVectorCreator::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                                 ets_FloatVec& vecA) const {
  vfr_byteImage(imageA, gradPhaseSignature);
  vfr_normalizeReference(refGraphE, eyeDistanceE, workRefGraphE, gradPhaseSignature);
  vfr_centerGraph(workRefGraphE, workWidthE);
  vfr_fitFaceToReference(imageA, graphA, workWidthE, workRefGraphE, inputGraphE, rbfMapE, workImageE);
  vfr_prepareFaceRegion(workRefGraphE, backgroundSuppressionE, histEqualizationE, toneDownE,
                        histEqualizationWorkE, workImageE);
  // Read after centring and fitting, because the jets are sampled in workImageE and the positions
  // must be in its coordinates.
  const ege_Cluster2D nodesL = vfr_selectedPositions(workRefGraphE, filterBitE);
  const int32 dL = displacementsE;
  const int32 edgesL = trianglesE ? 2 : 1;
  // The vector is otherwise sized kernels × nodes × D × edges unchecked: a
  // negative D would size it below 0, a product past int32 would wrap.
  if (dL < 0) throw ert_Error("%s:\ndisplacements must not be negative", gradPhaseSignature);
  // Computed in 64 bits so that the range test sees the true product. With 8 kernels, 3 nodes, 4
  // circle points and triangles it is 8 * 3 * 4 * 2 = 192.
  const int64 sizeL = static_cast<int64>(kernelCount()) * nodesL.size() * dL * edgesL;
  if (sizeL > INT32_MAX) throw ert_Error("%s:\nvector of %lld values too large", gradPhaseSignature, static_cast<long long>(sizeL));
  vecA.size(static_cast<int32>(sizeL));
  vecA.fill(0.0f);
  // The code below needs levels and directions as separate numbers. vecA is already resized and
  // zeroed here, so a caller that catches this error finds zeros in it, not its former contents.
  if (!gaborParamE.parametricE) {
    throw ert_Error("%s:\ngabor parameters must be specified in compact form (levels, directions, ...)",
                    gradPhaseSignature);
  }
  const int32 levelsL = gaborParamE.levelsE;
  const int32 rL = gaborParamE.directionsE;
  // One flag per selected node, later indexed by the same s as nodesL; this relies on both being
  // built with the same filter bit and in the same node order.
  std::vector<int32> mirroredL;
  for (int32 i = 0; i < workRefGraphE.size(); ++i) {
    if (!vfr_nodeSelected(workRefGraphE, i, filterBitE)) continue;
    mirroredL.push_back(mirrorBitE != -1 && vfr_nodeSelected(workRefGraphE, i, mirrorBitE) ? 1 : 0);
  }
  // Without circle points the vector is empty, and the costly transforms are skipped.
  for (int32 levelL = 0; levelL < levelsL && dL > 0; ++levelL) {
    // Level 0 has the highest frequency when factorE is below 1: with maximumE 1 and factorE
    // 0.7071 the levels use 1 and 0.7071.
    const double kL = gaborParamE.maximumE * std::pow(static_cast<double>(gaborParamE.factorE), levelL);
    // A bank of one level, so kArrE and the jets are indexed by direction alone.
    levelParamE.init(1, rL, kL, 1.0, gaborParamE.sigmaE, gaborParamE.precisionE);
    // 2 pi / kL is the wavelength in pixels, so the circle covers the same part of a wave at each
    // level. With radiusE 0.25 the radius is about 1.57 pixels at kL = 1 and 2.22 at 0.7071.
    const float radiusL = static_cast<float>(radiusE * gradPhaseTwoPi / kL);
    cueImageE.init(workImageE, levelParamE);
    for (int32 s = 0; s < nodesL.size(); ++s) {
      const bool mirrorL = mirroredL[static_cast<size_t>(s)] != 0;
      const ets_Float2DVec centerL = nodesL.dataE[s];
      // Point 0 is the node itself and points 1 to D lie on the circle; storeEdge takes these
      // indices.
      pointsE.size(0);
      pointsE.append(centerL);
      // For a mirrored node the x offset changes sign, so point k lies where the mirror image of
      // an unmirrored node's point k would. With D = 4 the points of an unmirrored node lie right,
      // below, left and above, as rows grow downwards.
      for (int32 k = 1; k <= dL; ++k) {
        const double angleL = (k - 1) * gradPhaseTwoPi / dL;
        const float cL = static_cast<float>(radiusL * std::cos(angleL));
        pointsE.append(ets_Float2DVec(centerL.xE + (mirrorL ? -cL : cL),
                                      centerL.yE + static_cast<float>(radiusL * std::sin(angleL))));
      }
      cueImageE.extractCues(pointsE, jetArrE);
      const int32 strideL = jetArrE.stride();
      const auto phaseL = [&](int32 pointA, int32 uA) {
        return jetArrE.cueDataE.dataE[static_cast<int64>(pointA) * strideL + uA].phaseE;
      };
      // Levels form the outer loop but the layout is node-major, so the start of each block is
      // computed. With 2 levels, 4 points, 4 directions and no triangles, node 1 at level 1 starts
      // at (1 * 2 + 1) * 16 = 48.
      int64 outL = static_cast<int64>(s * levelsL + levelL) * dL * rL * edgesL;
      const auto storeEdge = [&](int32 toA, int32 fromA) {
        // Taken from the stored points, so the predicted change belongs to the positions really
        // sampled, mirrored or not.
        const float dxL = pointsE.dataE[toA].xE - pointsE.dataE[fromA].xE;
        const float dyL = pointsE.dataE[toA].yE - pointsE.dataE[fromA].yE;
        for (int32 t = 0; t < rL; ++t) {
          // Mirroring swaps directions t and R - t: with 4 directions the order read is 0, 3, 2,
          // 1. Direction 0 has no partner and stays in place, so its value is negated instead. The
          // wave must use the same index uL as the phases.
          const int32 uL = mirrorL && t > 0 ? rL - t : t;
          const int16 qL = vfr_phaseGradient(phaseL(toA, uL), phaseL(fromA, uL), levelParamE.kArrE[uL], dxL, dyL);
          const float valueL = static_cast<float>(qL) * gradPhaseRadiansPerUnit;
          vecA[static_cast<int32>(outL++)] = mirrorL && t == 0 ? -valueL : valueL;
        }
      };
      for (int32 k = 1; k <= dL; ++k) {
        storeEdge(k, 0);
        // Point 1 takes point D as its predecessor, which closes the ring. With a single point the
        // edge runs from the point to itself and gives 0.
        if (trianglesE) storeEdge(k, k == 1 ? dL : k - 1);
      }
    }
  }
  vfr_applyVectorMap(vecA, vectorMapE);
  return 1.0f;
}

// The labels and their order must match read, which takes the fields one after another.
esm_OutStream& vfr_GradPhaseFeatureVectorCreator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, gradPhaseVersion);
  gradPhaseWrite(outA, "gabor param =", gaborParamE);
  gradPhaseWrite(outA, "ref graph =", refGraphE);
  gradPhaseWrite(outA, "filter bit =", filterBitE);
  gradPhaseWrite(outA, "mirror bit =", mirrorBitE);
  gradPhaseWrite(outA, "eye distance =", eyeDistanceE);
  gradPhaseWrite(outA, "work width =", workWidthE);
  gradPhaseWrite(outA, "background suppression =", backgroundSuppressionE);
  gradPhaseWrite(outA, "hist equalization =", histEqualizationE);
  gradPhaseWrite(outA, "radius =", radiusE);
  gradPhaseWrite(outA, "displacements =", displacementsE);
  gradPhaseWrite(outA, "triangles =", trianglesE);
  gradPhaseWrite(outA, "vector map =", vectorMapE);
  return outA;
}

esm_InStream& vfr_GradPhaseFeatureVectorCreator::read(esm_InStream& inA) {
  // Reading into a copy of this object keeps it unchanged if a field fails. It also means that a
  // field an older version lacks keeps the value this object had before, not the default of the
  // class.
  vfr_GradPhaseFeatureVectorCreator readL(*this);
  const int32 versionL = evc_readHeader(inA, readL, gradPhaseVersion);
  evc_readField(inA, "gabor param =", readL.gaborParamE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "filter bit =", readL.filterBitE);
  evc_readField(inA, "mirror bit =", readL.mirrorBitE);
  evc_readField(inA, "eye distance =", readL.eyeDistanceE);
  evc_readField(inA, "work width =", readL.workWidthE);
  if (versionL > 101) evc_readField(inA, "background suppression =", readL.backgroundSuppressionE);
  evc_readField(inA, "hist equalization =", readL.histEqualizationE);
  evc_readField(inA, "radius =", readL.radiusE);
  evc_readField(inA, "displacements =", readL.displacementsE);
  if (versionL > 100) evc_readField(inA, "triangles =", readL.trianglesE);
  evc_readField(inA, "vector map =", readL.vectorMapE);
  operator=(readL);
  return inA;
}
