/*
 * Locates landmarks in a byte image, starting from a rough input graph. The reference graph of the
 * feature set is fitted to the input graph, each local feature is searched around its predicted
 * place, and a second fit through the selected hits carries the reference graph onto the image. A
 * shape model may then regularise the result, which goes to the carrier as two graphs with a
 * confidence. With a work width set, the search runs in a normalised square image and the graphs
 * are mapped back at the end. The members satE, activitiesE, workImageE and backAltE pass data
 * between these steps, so one object can serve only one run at a time.
 */
#include "tarsel_legacy/modules/processing/epi_rflandmarker.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localfeatureset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanfunctions.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

// read() uses this number to tell which fields a stream holds. A new stored field needs a higher
// number and a matching branch there.
constexpr int32 landmarkerVersion = 103;
constexpr const char* landmarkerSignature = "void epi_RFLandmarker::inProcess() const";
constexpr const char* landmarkerReadSignature =
    "esm_InStream& epi_RFLandmarker::read( esm_InStream& inA )";

// One local entry of the set: its feature and its three vectors.
struct LandmarkerLocal {
  // Borrowed from the feature set, so it is valid only while the set lives.
  const erf_Feature* feature;
  // In pos, x and y are a place in the reference graph and z is the size of the feature there. Of
  // range and step only x and y are used.
  ets_Float3DVec pos, range, step;
};

// Entry 0 of a local is its feature and entry 1 its vector array. Each id is tested before it is
// accessed, and a missing entry ends as a null pointer just like one of the wrong class, so one
// check covers both.
LandmarkerLocal landmarkerLocal(const erf_LocalFeatureSet& setA, int32 indexA) {
  const auto* entryL = dynamic_cast<const ebs_ObjectSet*>(setA.localListE[indexA]);
  const auto* featureL = entryL != nullptr && entryL->isId(0)
                             ? dynamic_cast<const erf_Feature*>((*entryL)[0])
                             : nullptr;
  const auto* vecsL = entryL != nullptr && entryL->isId(1)
                          ? dynamic_cast<const ets_Float3DVecArr*>((*entryL)[1])
                          : nullptr;
  // Positions 0 to 2 of the array are read below, so fewer than three vectors are refused.
  if (featureL == nullptr || vecsL == nullptr || vecsL->sizeE < 3) {
    throw ert_Error("%s:\nlocal %i of the feature set has no feature or no search vectors",
                    landmarkerSignature, indexA);
  }
  return {featureL, (*vecsL)[0], (*vecsL)[1], (*vecsL)[2]};
}

// The returned reference points into the object held by |refA| and must not outlive it. |whatA|
// only names the graph in the error text.
const egp_SpatialGraph& landmarkerGraph(const ebs_ObjectRef& refA, const char* whatA) {
  const auto* graphL =
      refA.empty() ? nullptr : dynamic_cast<const egp_SpatialGraph*>(refA.ptrE.get());
  if (graphL == nullptr) throw ert_Error("%s:\n%s is no spatial graph", landmarkerSignature, whatA);
  return *graphL;
}

// The shape model's parts; throws when they are missing or disagree in
// size (2N values for the N nodes of the mean shape).
struct LandmarkerShape {
  const ets_FloatMat* mat;
  const ets_FloatVec* mean;
  const egp_SpatialGraph* shape;
};

// Used both at a run and while reading, hence the signature as an argument for the error text. The
// pointers returned belong to the object set.
LandmarkerShape landmarkerShape(const ebs_ObjectRef& refA, const char* signatureA) {
  const auto* setL = dynamic_cast<const ebs_ObjectSet*>(refA.ptrE.get());
  if (setL == nullptr) throw ert_Error("%s:\npca map is no object set", signatureA);
  // A missing id gives null, which the casts below pass on, so absent and wrongly typed parts are
  // reported alike.
  const auto itemL = [setL](int32 idA) { return setL->isId(idA) ? (*setL)[idA] : nullptr; };
  const auto* matL = dynamic_cast<const ets_FloatMat*>(itemL(0x203));
  const auto* meanL = dynamic_cast<const ets_FloatVec*>(itemL(0x204));
  const auto* shapeL = dynamic_cast<const egp_SpatialGraph*>(itemL(2));
  if (matL == nullptr || meanL == nullptr || shapeL == nullptr) {
    throw ert_Error("%s:\npca map lacks its matrix, mean or mean shape", signatureA);
  }
  // A mean shape of 13 nodes needs 26 mean values and 26 matrix columns. A matrix without rows is
  // accepted whatever its width, as it has no row that could disagree.
  const int32 valuesL = 2 * shapeL->size();
  if (meanL->sizeE != valuesL || (matL->height() > 0 && matL->width() != valuesL)) {
    throw ert_Error("%s:\nshape model sizes differ", signatureA);
  }
  return {matL, meanL, shapeL};
}

}  // namespace

const ebs_ClassId& epi_RFLandmarker::staticClassId() { return epi_classIdArr[0x24]; }

// Copies the settings and references but not the working data, which a run fills anew. read() also
// hands over its result through this operator, so a field left out here would be lost on reading
// as well.
ebs_Object& epi_RFLandmarker::operator=(const ebs_Object& objectA) {
  const epi_RFLandmarker& sourceL = ebs_assignable<epi_RFLandmarker>(
      objectA, "ebs_Object& epi_RFLandmarker::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  featureRefE = sourceL.featureRefE;
  pcaMapRefE = sourceL.pcaMapRefE;
  dimPcaSubSpaceE = sourceL.dimPcaSubSpaceE;
  outGraphRefE = sourceL.outGraphRefE;
  sdkGraphRefE = sourceL.sdkGraphRefE;
  workWidthE = sourceL.workWidthE;
  workEyeDistanceE = sourceL.workEyeDistanceE;
  softConfidenceE = sourceL.softConfidenceE;
  return *this;
}

bool epi_RFLandmarker::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == staticClassId().idE;
}

void epi_RFLandmarker::collectivate() {
  for (ebs_ObjectRef* refL : {&featureRefE, &pcaMapRefE, &outGraphRefE, &sdkGraphRefE}) {
    // An empty reference has no object to call, so it is skipped.
    if (!refL->empty()) refL->ptrE->collectivate();
  }
}

// Only the references are dropped, the numeric settings stay. A run after this stops in
// featureSet() until a new set is attached.
void epi_RFLandmarker::free() {
  featureRefE.clear();
  pcaMapRefE.clear();
  outGraphRefE.clear();
  sdkGraphRefE.clear();
}

const erf_LocalFeatureSet& epi_RFLandmarker::featureSet() const {
  const auto* setL = featureRefE.empty()
                         ? nullptr
                         : dynamic_cast<const erf_LocalFeatureSet*>(featureRefE.ptrE.get());
  if (setL == nullptr) throw ert_Error("%s:\nno local feature set attached", landmarkerSignature);
  return *setL;
}

// The plain form is the share of features with a positive response. The soft form shifts it by
// their mean strength: 6 of 13 at 0.25 give 4 · 0.25 = 1 and stay at 6/13, while at 0.1 the floor
// of 0.99 applies and the result drops by only 0.01/13.
float epi_RFLandmarker::confidence(const ebs_FloatArr& activitiesA, bool softA) {
  const int32 nL = activitiesA.size();
  int32 mL = 0;
  double softSumL = 0.0;
  for (int32 i = 0; i < nL; ++i) {
    // Written as a negation so that a NaN is skipped too, where "<= 0" would let it into the sum.
    if (!(activitiesA[i] > 0.0f)) continue;
    ++mL;
    softSumL += std::max(4.0 * activitiesA[i], 0.99);
  }
  // Also covers an empty array, so neither division below can be by zero.
  if (mL == 0) return 0.0f;
  double cL = static_cast<double>(mL) / nL;
  if (softA) cL += (softSumL / mL - 1.0) / nL;
  // Strong responses can push the soft form past 1 (13 of 13 at 0.5 gives
  // 14/13); a confidence stays within [0, 1], where the sum could stand as it
  // is: a confidence above 1 would outrank every other result.
  return static_cast<float>(std::clamp(cL, 0.0, 1.0));
}

// At least half of the features, rounded down, take part in the repair: of 13, 4 positive ones
// still give 6, while 9 give 9.
int32 epi_RFLandmarker::repairCount(int32 positiveA, int32 countA) {
  return positiveA > countA / 2 ? positiveA : countA / 2;
}

float epi_RFLandmarker::localise(const erf_LocalFeatureSet& setA, const egp_SpatialGraph& inGraphA,
                                 egp_SpatialGraph& graphA) const {
  const egp_SpatialGraph& refL = landmarkerGraph(setA.refGraphRefE, "reference graph of the feature set");
  ege_RBFMap2D mapL;
  egp_setRBFMap2D(refL, inGraphA, mapL, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  // A mirrored fit has a negative determinant: its magnitude gives the scale.
  const float kL = std::sqrt(std::fabs(mapL.alt().matE.det()));
  const int32 nL = setA.localListE.size();
  activitiesE.size(nL);
  ege_Cluster2D sourceL, foundL;
  sourceL.size(nL);
  foundL.size(nL);
  for (int32 i = 0; i < nL; ++i) {
    const LandmarkerLocal localL = landmarkerLocal(setA, i);
    ets_Float2DVec pL;
    mapL.map(ets_Float2DVec(localL.pos.xE, localL.pos.yE), pL);
    // The map moves only x and y, so the size has to be scaled separately: 10 in the reference
    // becomes 15 at a scale of 1.5.
    const float sL = localL.pos.zE * kL;
    // Starts below zero, so a search that sets no activity counts as no response.
    float actL = -1.0f;
    const ets_Float3DVec hitL =
        erf_searchMaximum(satE, *localL.feature, ets_Float3DVec(pL.xE, pL.yE, sL),
                          ets_Float3DVec(localL.range.xE, localL.range.yE, 0.0f),
                          ets_Float3DVec(localL.step.xE, localL.step.yE, 0.0f), &actL);
    activitiesE[i] = actL;
    // The source stays in reference coordinates while the hit is in image coordinates. The repair
    // map therefore leads straight from the reference to the image and replaces the first fit
    // instead of adding to it.
    sourceL[i] = ets_Float2DVec(localL.pos.xE, localL.pos.yE);
    foundL[i] = ets_Float2DVec(hitL.xE, hitL.yE);
  }
  int32 mL = 0;
  for (int32 i = 0; i < nL; ++i) mL += activitiesE[i] > 0.0f ? 1 : 0;
  // With fewer than half positive, places without a positive response enter the fit too: 4 of 13
  // positive means 6 points, two of them without one.
  const int32 kBestL = std::min(repairCount(mL, nL), nL);
  const ebs_IntArr orderL = ebs_sortIndex(activitiesE, 1);
  ege_Cluster2D bestSourceL, bestFoundL;
  for (int32 i = 0; i < kBestL; ++i) {
    bestSourceL.append(sourceL[orderL[i]]);
    bestFoundL.append(foundL[orderL[i]]);
  }
  graphA = refL;
  // Zero points occur when the set has no locals, or just one without a positive response (1 / 2 =
  // 0). The first fit is then all there is to place the graph.
  if (kBestL > 0) {
    ege_RBFMap2D repairL;
    repairL.setType(ege_RBF_LINEAR);
    repairL.setAltType(ets_RIGID_MIRROR);
    repairL.setSrcCluster(bestSourceL);
    repairL.setDstCluster(bestFoundL);
    // The types and both clusters must be set before init(), which computes the map from them.
    repairL.init();
    graphA.map(repairL);
  } else {
    graphA.map(mapL);
  }
  // Rates all activities, not only those chosen for the repair, so weak features lower the result.
  return confidence(activitiesE, softConfidenceE);
}

void epi_RFLandmarker::regularise(egp_SpatialGraph& graphA) const {
  const LandmarkerShape shapeL = landmarkerShape(pcaMapRefE, landmarkerSignature);
  egp_SpatialGraph outL;
  // Projects into a graph of its own, since |graphA| is still being read as the input.
  egp_projectShape(graphA, *shapeL.shape, *shapeL.mean, *shapeL.mat, dimPcaSubSpaceE, outL);
  graphA = outL;
}

// Without a template the landmarks are written as they are. With one, the template's own nodes are
// carried over by a map fitted from the template to the landmarks, so the output keeps the
// template's node set.
void epi_RFLandmarker::writeGraph(const ebs_ObjectRef& refA, const egp_SpatialGraph& graphA,
                                  uint32 idA) const {
  egp_SpatialGraph outL;
  if (refA.empty()) {
    outL = graphA;
  } else {
    outL = landmarkerGraph(refA, "graph template");
    ege_RBFMap2D mapL;
    egp_setRBFMap2D(outL, graphA, mapL, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    outL.map(mapL);
  }
  // The landmarks are still in the work image here. backAltE was set by inProcess() in this same
  // run under the same condition.
  if (workWidthE != -1) outL.map(backAltE);
  dcrE.remove(idA);
  dcrE.set(idA, outL);
}

void epi_RFLandmarker::inProcess() const {
  const erf_LocalFeatureSet& setL = featureSet();
  const auto* byteImageL = dynamic_cast<const eim_ByteImage*>(&dcrE.image(epi_MAIN_BYTE_IMAGE));
  if (byteImageL == nullptr) {
    throw ert_Error("%s:\nmain image (%s) must be eim_ByteImage", landmarkerSignature,
                    dcrE.get(epi_MAIN_BYTE_IMAGE).classId().name());
  }
  const eim_ByteImage& inImageL = *byteImageL;
  // A copy, because it may be mapped into the work image below and writeGraph() later replaces the
  // main graph in the carrier.
  egp_SpatialGraph inGraphL(dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH));
  const eim_ByteImage* imageL = &inImageL;
  if (workWidthE != -1) {
    egp_SpatialGraph refL(landmarkerGraph(setL.refGraphRefE, "reference graph of the feature set"));
    const ets_Float3DVec centerL = refL.center();
    // The distance between the nodes with ids 0 and 1 is set to the work eye distance. If either
    // is absent, dL stays 0 and the reference keeps its size.
    const int32 i0L = refL.nodeIndex(0);
    const int32 i1L = refL.nodeIndex(1);
    float dL = 0.0f;
    if (i0L >= 0 && i1L >= 0) {
      const ets_Float3DVec diffL = refL.position(i1L) - refL.position(i0L);
      dL = std::sqrt(diffL.xE * diffL.xE + diffL.yE * diffL.yE);
    }
    // Scaling about the centre leaves the centre in place, so centerL still holds for the shift
    // below. With an eye distance of 40 and a target of 30 the factor is 0.75; a centre at (50,
    // 40) in a work image of width 128 then moves by (14, 24) to (64, 64).
    refL.scale(dL > 0.0f ? workEyeDistanceE / dL : 1.0f, centerL);
    const float halfL = static_cast<float>(workWidthE / 2);
    refL.translate(ets_Float2DVec(halfL - centerL.xE, halfL - centerL.yE));
    const ets_Float2DAlt altL = egp_float2DAlt(inGraphL, refL, ets_RIGID_MIRROR);
    workImageE.warp(inImageL, altL, workWidthE, workWidthE);
    // The graph has to follow the image through the same transform, or the search would start at
    // places of the original image.
    inGraphL.map(altL);
    backAltE = altL.inverted();
    imageL = &workImageE;
  }
  // localise() searches in satE, so this has to come after the choice of image and before that
  // call.
  erf_borderIntegralImage(*imageL, satE, 0, 0);
  egp_SpatialGraph landmarksL;
  const float confidenceL = localise(setL, inGraphL, landmarksL);
  if (!pcaMapRefE.empty()) regularise(landmarksL);
  writeGraph(outGraphRefE, landmarksL, epi_MAIN_SPATIAL_GRAPH);
  writeGraph(sdkGraphRefE, landmarksL, epi_TOOLKIT_GRAPH);
  // The confidence rates the search itself; the projection onto the shape model does not change
  // it.
  dcrE.confidence(confidenceL);
  dcrE.approved(true);
}

// The fields carry no index, so their order here must match the order in read().
esm_OutStream& epi_RFLandmarker::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), landmarkerVersion, false);
  evc_writeField(outA, "feature ref = ", featureRefE);
  evc_writeField(outA, "pca map ref = ", pcaMapRefE);
  evc_writeField(outA, "dim pca sub space = ", dimPcaSubSpaceE);
  evc_writeField(outA, "out graph ref = ", outGraphRefE);
  evc_writeField(outA, "sdk graph ref = ", sdkGraphRefE);
  evc_writeField(outA, "work width =        ", workWidthE);
  evc_writeField(outA, "work eye distance = ", workEyeDistanceE);
  evc_writeField(outA, "soft confidence = ", softConfidenceE);
  return outA;
}

// Everything is read into a local object and assigned at the end. An error on the way leaves this
// object as it was.
esm_InStream& epi_RFLandmarker::read(esm_InStream& inA) {
  epi_RFLandmarker readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), landmarkerVersion, false);
  evc_readField(inA, "feature ref =", readL.featureRefE);
  evc_readField(inA, "pca map ref =", readL.pcaMapRefE);
  evc_readField(inA, "dim pca sub space =", readL.dimPcaSubSpaceE);
  // Fields that an older stream lacks keep the defaults of the new object. A stream of version
  // 102, for example, has the work size but no soft confidence.
  if (versionL >= 101) {
    evc_readField(inA, "out graph ref =", readL.outGraphRefE);
    evc_readField(inA, "sdk graph ref =", readL.sdkGraphRefE);
  }
  if (versionL >= 102) {
    evc_readField(inA, "work width =", readL.workWidthE);
    evc_readField(inA, "work eye distance =", readL.workEyeDistanceE);
  }
  if (versionL >= 103) evc_readField(inA, "soft confidence =", readL.softConfidenceE);
  // A stored feature of another class is refused as it is read, where it
  // would be kept and taken for a feature set at the first run.
  if (!readL.featureRefE.empty() &&
      dynamic_cast<const erf_LocalFeatureSet*>(readL.featureRefE.ptrE.get()) == nullptr) {
    throw ert_Error("%s:\nfeature ref (%s) must be erf_LocalFeatureSet", landmarkerReadSignature,
                    readL.featureRefE.ptrE->classId().name());
  }
  // Called for its checks alone; the parts are fetched again at each run.
  if (!readL.pcaMapRefE.empty()) landmarkerShape(readL.pcaMapRefE, landmarkerReadSignature);
  // A work width other than -1 outside 1 to 4096 is refused, where it could
  // be kept: the work image is sized by it, and 0 or below sizes no image
  // while a huge one exhausts memory.
  if (readL.workWidthE != -1 && !(readL.workWidthE > 0 && readL.workWidthE <= 4096)) {
    throw ert_Error("%s:\nwork width %i outside 1 ... 4096", landmarkerReadSignature,
                    readL.workWidthE);
  }
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
