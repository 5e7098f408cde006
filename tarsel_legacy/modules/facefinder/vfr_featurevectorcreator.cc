/*
 * Provides the steps that feature-vector creators share: checking the image, bringing a reference
 * graph and a face together, choosing nodes by group and finishing the vector. The functions keep
 * no state of their own and write into objects owned by the caller. The stored reference is copied
 * into a work graph before it is scaled or moved, so it stays unchanged between faces. Where a
 * signature is passed in, it heads the error text, which then names the calling method.
 */
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intpolygon.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/facefinder/vfr_mastergraph.h"

const ebs_ClassId& vfr_FeatureVectorCreator::staticClassId() { return vfr_classIdArr[0x21]; }

const eim_ByteImage& vfr_byteImage(const eim_Image& imageA, const char* signatureA) {
  const eim_ByteImage* byteL = imageA.classId().isDerivedFrom(eim_ByteImage::staticClassId())
                                   ? dynamic_cast<const eim_ByteImage*>(&imageA)
                                   : nullptr;
  if (byteL == nullptr) throw ert_Error("%s:\nimageA must be eim_ByteImage", signatureA);
  return *byteL;
}

void vfr_copyReference(const ebs_ObjectRef& refGraphA, egp_SpatialGraph& workA, const char* signatureA) {
  if (refGraphA.empty()) throw ert_Error("%s:\nreference graph missing", signatureA);
  workA = static_cast<const egp_SpatialGraph&>(refGraphA.object(egp_SpatialGraph::staticClassId()));
}

// Scales the copy so that its eye nodes are eyeDistanceA apart: eyes at a distance of 50 and a
// wanted 100 give a factor of 2. A distance of -1 is the sign for missing eye nodes and must be
// caught before the division.
void vfr_normalizeReference(const ebs_ObjectRef& refGraphA, float eyeDistanceA,
                            egp_SpatialGraph& workA, const char* signatureA) {
  vfr_copyReference(refGraphA, workA, signatureA);
  const float distanceL = graphNodeDistance01XY(workA);
  if (distanceL == -1.0f) throw ert_Error("%s:\nreference graph has no eye nodes", signatureA);
  workA.scale(eyeDistanceA / distanceL);
}

// The half side is an integer division, so sides of 128 and 129 both centre on 64.
void vfr_centerGraph(egp_SpatialGraph& graphA, int32 sideA) {
  const ets_Float3DVec centerL = graphA.center();
  const float halfL = static_cast<float>(sideA / 2);
  graphA.translate(ets_Float2DVec(halfL - centerL.xE, halfL - centerL.yE));
}

// Aligns in two stages. The rigid transform turns the image and the input landmarks into the work
// frame; the RBF map then moves the reference onto those landmarks, so it has to be set after
// inputA is mapped. referenceA is changed and should be a work copy.
void vfr_fitFaceToReference(const eim_Image& imageA, const egp_SpatialGraph& graphA, int32 sideA,
                            egp_SpatialGraph& referenceA, egp_SpatialGraph& inputA,
                            ege_RBFMap2D& rbfMapA, eim_ByteImage& workImageA) {
  inputA = graphA;
  const ets_Float2DAlt altL = egp_float2DAlt(inputA, referenceA, ets_RIGID_MIRROR);
  workImageA.warp(imageA, altL, sideA, sideA);
  inputA.map(altL);
  egp_setRBFMap2D(referenceA, inputA, rbfMapA, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  referenceA.map(rbfMapA);
}

void vfr_prepareFaceRegion(const egp_SpatialGraph& referenceA, bool suppressA, bool equalizeA,
                           const eim_ToneDownBckSpp& suppressionA,
                           const eim_HistEqualization& equalizationA, eim_ByteImage& workImageA) {
  // Suppression comes first, so the equalisation of the face box works on the toned-down
  // background.
  if (suppressA) suppressionA.suppress(workImageA, ets_IntPolygon(referenceA.convexHull()));
  if (equalizeA) vfr_equalizeFaceBox(referenceA, equalizationA, workImageA);
}

void vfr_equalizeFaceBox(const egp_SpatialGraph& referenceA, const eim_HistEqualization& equalizationA,
                         eim_ByteImage& workImageA) {
  const ets_IntRect boxL(referenceA.boundingBox());
  equalizationA.equalize(workImageA, boxL, workImageA);
}

// Bit 3 gives 8, -1 gives all 32 bits, and 32 gives 0, which matches no node.
uint32 vfr_groupMask(int32 bitA) {
  if (bitA == -1) return 0xffffffffu;
  // The 32-bit group field has no bit outside 0 to 31, so no node holds
  // one (and a shift past the word would be undefined).
  if (bitA < 0 || bitA > 31) return 0u;
  return uint32{1} << static_cast<uint32>(bitA);
}

bool vfr_nodeSelected(const egp_SpatialGraph& graphA, int32 indexA, int32 bitA) {
  // Not the same as testing against the full mask: a node without any group shares no bit with it,
  // yet is selected here.
  if (bitA == -1) return true;
  return graphA.node(indexA)->groupsE.any(vfr_groupMask(bitA));
}

// Keeps the node order but closes the gaps, so an index into the result is a node index only if no
// earlier node was skipped.
ege_Cluster2D vfr_selectedPositions(const egp_SpatialGraph& graphA, int32 bitA) {
  ege_Cluster2D pointsL;
  for (int32 i = 0; i < graphA.size(); ++i) {
    if (!vfr_nodeSelected(graphA, i, bitA)) continue;
    const ets_Float3DVec& posL = graphA.position(i);
    pointsL.append(ets_Float2DVec(posL.xE, posL.yE));
  }
  return pointsL;
}

void vfr_normalizeIf(ets_FloatVec& vecA, bool normalizeA) {
  if (normalizeA) vecA.normalize();
}

void vfr_applyVectorMap(ets_FloatVec& vecA, const ebs_ObjectRef& mapA) {
  if (mapA.empty()) return;
  const auto& mapL = static_cast<const ets_VectorMap&>(mapA.object(ets_VectorMap::staticClassId()));
  // vecA is also the target of the map, so the input has to be a separate copy.
  const ets_FloatVec inL(vecA);
  mapL.map(inL, vecA);
}

// At least one space follows the label, even one longer than the width. "ref graph =" has 11
// characters and gets 11 spaces for a width of 22. The comparison also keeps the unsigned
// difference from wrapping round.
std::string vfr_paddedLabel(const char* labelA, size_t widthA) {
  std::string labelL(labelA);
  labelL += ' ';
  if (labelL.size() < widthA) labelL.append(widthA - labelL.size(), ' ');
  return labelL;
}
