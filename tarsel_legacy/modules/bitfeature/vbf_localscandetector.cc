#include "tarsel_legacy/modules/bitfeature/vbf_localscandetector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

namespace {
constexpr int32 vbfLocalScanDetectorVersion = 100;
constexpr const char* vbfLocalScanProcessSignature =
    "float vbf_LocalScanDetector::process( const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA, "
    "egp_SpatialGraph& outGraphA ) const";
}  // namespace

// ---------------------------------------------------------------------------
// Shared steps of the local detectors.

void vbf_localFrame(const char* signatureA, const egp_SpatialGraph& inGraphA, const egp_SpatialGraph& refA,
                    const ege_Cluster2D& nodesA, int64 marginXA, int64 marginYA, vbf_LocalFrame& frameA) {
  frameA.altE = egp_float2DAlt(inGraphA, refA, ets_RIGID_MIRROR);
  egp_SpatialGraph alignedL(inGraphA);
  alignedL.map(frameA.altE);
  ege_RBFMap2D bendL;
  egp_setRBFMap2D(refA, alignedL, bendL, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  frameA.predictedE = nodesA;
  frameA.predictedE.map(bendL);
  frameA.workE = refA;
  frameA.workE.map(bendL);
  const ets_FloatRect boxL = frameA.predictedE.boundingBox();
  const float x0L = boxL.xMin() - static_cast<float>(marginXA);
  const float y0L = boxL.yMin() - static_cast<float>(marginYA);
  const float widthL = boxL.width() + 2.0f * static_cast<float>(marginXA);
  const float heightL = boxL.height() + 2.0f * static_cast<float>(marginYA);
  // The box is otherwise warped at whatever size the nodes and margins
  // give: an empty or non-finite one has no image, and one beyond 16384
  // pixels a side would overflow the int32 sizes of the warp and the bit
  // image or exhaust the memory.
  if (!(widthL >= 1.0f && heightL >= 1.0f && widthL < 16384.0f && heightL < 16384.0f &&
        widthL * heightL < 16777216.0f)) {
    vbf_throw(signatureA, "work region out of range");
  }
  const ets_Float2DVec shiftL(-x0L, -y0L);
  frameA.predictedE.translate(shiftL);
  frameA.workE.translate(shiftL);
  frameA.altE.vecE = frameA.altE.vecE + shiftL;
  frameA.widthE = static_cast<int32>(widthL);
  frameA.heightE = static_cast<int32>(heightL);
}

float vbf_localDeform(vbf_LocalFrame& frameA, const ege_Cluster2D& foundA, const ebs_FloatArr& actA, bool useAllA) {
  const int32 nL = actA.size();
  std::vector<int32> orderL(static_cast<size_t>(nL));
  std::iota(orderL.begin(), orderL.end(), 0);
  int32 usedL = nL;
  if (!useAllA) {
    std::stable_sort(orderL.begin(), orderL.end(), [&](int32 aA, int32 bA) { return actA[aA] > actA[bA]; });
    usedL = nL / 2;
    while (usedL < nL && actA[orderL[static_cast<size_t>(usedL)]] >= 0.0f) ++usedL;
  }
  ege_Cluster2D srcL;
  ege_Cluster2D dstL;
  for (int32 k = 0; k < usedL; ++k) {
    const int32 iL = orderL[static_cast<size_t>(k)];
    srcL.append(frameA.predictedE[iL]);
    dstL.append(foundA[iL]);
  }
  // No node selected (a detector without scan nodes): there is nothing to
  // fit the deformation to, and the graph keeps its prediction.
  if (srcL.size() > 0) {
    ege_RBFMap2D deformL;
    deformL.setType(ege_RBF_LINEAR);
    deformL.setAltType(ets_RIGID_MIRROR);
    deformL.setSrcCluster(srcL);
    deformL.setDstCluster(dstL);
    deformL.init();
    frameA.workE.map(deformL);
  }
  frameA.workE.map(frameA.altE.inverted());
  int32 detectedL = 0;
  float sumL = 0.0f;
  for (int32 i = 0; i < nL; ++i) {
    if (actA[i] >= 0.0f) {
      ++detectedL;
      sumL += actA[i];
    }
  }
  // (P - 1 + C) / N would divide by zero without scan nodes: 0.
  if (nL == 0) return 0.0f;
  const float meanL = detectedL > 0 ? sumL / static_cast<float>(detectedL) : 1.0f;
  return (static_cast<float>(detectedL) - 1.0f + meanL) / static_cast<float>(nL);
}

void vbf_localShapeStep(const char* signatureA, const ebs_ObjectRef& pcaA, int32 dimA, egp_SpatialGraph& graphA) {
  if (pcaA.empty()) return;
  // The model's objects are otherwise used as their ids say: another class
  // would be called as one, and a mean shape, or a row of the components
  // kept, of another length than the shape graph's would be read past its
  // end.
  const auto* setL = dynamic_cast<const ebs_ObjectSet*>(pcaA.ptrE.get());
  if (setL == nullptr) vbf_throw(signatureA, "pca map is no object set (%s)", pcaA.ptrE->classId().nameE);
  const auto* matL = dynamic_cast<const ets_FloatMat*>(setL->objectRef(515).ptrE.get());
  const auto* meanL = dynamic_cast<const ets_FloatVec*>(setL->objectRef(516).ptrE.get());
  const auto* shapeL = dynamic_cast<const egp_SpatialGraph*>(setL->objectRef(2).ptrE.get());
  if (matL == nullptr || meanL == nullptr || shapeL == nullptr) vbf_throw(signatureA, "inconsistent pca map");
  const int64 lengthL = 2 * static_cast<int64>(shapeL->size());
  bool okL = meanL->size() == lengthL && dimA >= 0;
  for (int32 r = 0; okL && r < std::min(dimA, matL->height()); ++r) okL = matL->arrE.dataE[r].size() == lengthL;
  if (!okL) vbf_throw(signatureA, "inconsistent pca map");
  egp_SpatialGraph outL;
  egp_projectShape(graphA, *shapeL, *meanL, *matL, dimA, outL);
  graphA = outL;
}

void vbf_writeScanNodes(esm_OutStream& outA, const ege_Cluster2D& centresA, const ebs_StringList& firstA,
                        const ebs_StringList& secondA) {
  outA.write("nodes = ");
  outA.write(centresA.size());
  outA.write("\n");
  for (int32 i = 0; i < centresA.size(); ++i) {
    firstA.at(i).write(outA);
    outA.write(" ");
    secondA.at(i).write(outA);
    outA.write(" ");
    centresA[i].write(outA);
    outA.write("\n");
  }
}

void vbf_readScanNodes(esm_InStream& inA, const char*, bool olderFormA, ege_Cluster2D& centresA,
                       ebs_StringList& firstA, ebs_StringList& secondA) {
  const auto readNodeL = [&] {
    ebs_String firstL;
    firstL.read(inA);
    ebs_String secondL;
    secondL.read(inA);
    ets_Float2DVec centreL;
    centreL.read(inA);
    firstA.append(firstL);
    secondA.append(secondL);
    centresA.append(centreL);
  };
  if (olderFormA && !inA.match("nodes =")) {
    inA.check("scan nodes:");
    while (!inA.match("end_of_nodes")) readNodeL();
    return;
  }
  if (!olderFormA) inA.check("nodes =");
  int32 countL = 0;
  inA.read(countL);
  for (int32 i = 0; i < countL; ++i) readNodeL();
}

const ebs_ObjectCollection& vbf_localFeatures(const char* signatureA, const ebs_Object* levelA, int32 nodesA,
                                              int32 patchWidthA, int32 patchHeightA) {
  // The features are otherwise taken as one bit feature per scan node
  // unchecked: another object would be called as a collection or a
  // feature, fewer features than nodes would be read past the end, and a
  // feature larger than the patch reads past the row words. More features
  // than nodes leave the tail unused.
  const auto* collL = dynamic_cast<const ebs_ObjectCollection*>(levelA);
  if (collL == nullptr) {
    vbf_throw(signatureA, "feature arr holds no feature collection (%s)",
              levelA != nullptr ? levelA->classId().nameE : "NULL");
  }
  if (collL->size() < nodesA) {
    vbf_throw(signatureA, "%i features for %i scan nodes", static_cast<int>(collL->size()), static_cast<int>(nodesA));
  }
  for (int32 i = 0; i < nodesA; ++i) {
    const auto* featureL = dynamic_cast<const vbf_Feature*>((*collL)[i]);
    if (featureL == nullptr) vbf_throw(signatureA, "feature of node %i is no bit feature", static_cast<int>(i));
    if (featureL->patchWidth() > patchWidthA || featureL->patchHeight() > patchHeightA) {
      vbf_throw(signatureA, "feature of node %i exceeds the patch", static_cast<int>(i));
    }
  }
  return *collL;
}

void vbf_checkLocalForm(const char* signatureA, const ege_Cluster2D& centresA, const ebs_StringList& firstA,
                        const ebs_StringList& secondA) {
  // The binary form stores the centres and the two label lists apart and
  // reads them unchecked; lists of other lengths than the centres' would
  // be read past their ends when the nodes are written or filtered.
  const int32 nodesL = centresA.size();
  if (firstA.countE != nodesL || secondA.countE != nodesL) vbf_inconsistent(signatureA, "two labels per node");
}

// ---------------------------------------------------------------------------
// The local scan detector.

const ebs_ClassId& vbf_LocalScanDetector::staticClassId() { return vbf_classIdArr[0x25]; }

ebs_Object& vbf_LocalScanDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vbf_LocalScanDetector>(
      objectA, "ebs_Object& vbf_LocalScanDetector::operator=( const ebs_Object& objectA ) : "));
}

vbf_LocalDetector& vbf_LocalScanDetector::operator=(const vbf_LocalDetector& detectorA) {
  operator=(static_cast<const ebs_Object&>(detectorA));
  return *this;
}

vbf_LocalScanDetector& vbf_LocalScanDetector::operator=(const vbf_LocalScanDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  scanWidthE = detectorA.scanWidthE;
  scanHeightE = detectorA.scanHeightE;
  refGraphE = detectorA.refGraphE;
  featureArrE = detectorA.featureArrE;
  bitParamE = detectorA.bitParamE;
  pcaMapE = detectorA.pcaMapE;
  dimPcaSubSpaceE = detectorA.dimPcaSubSpaceE;
  nodeClusterE = detectorA.nodeClusterE;
  nodeStr1ListE = detectorA.nodeStr1ListE;
  nodeStr2ListE = detectorA.nodeStr2ListE;
  return *this;
}

void vbf_LocalScanDetector::freeWorkMemory() {
  warpedE.size(0, 0);
  warpBufferE.size(0);
  scannerE.freeWorkMemory();
}

float vbf_LocalScanDetector::process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                                     egp_SpatialGraph& outGraphA) const {
  // The references are otherwise used as such unchecked: a missing or
  // foreign object would be called as a graph or as bit parameters.
  const auto* refL = dynamic_cast<const egp_SpatialGraph*>(refGraphE.ptrE.get());
  if (refL == nullptr) vbf_throw(vbfLocalScanProcessSignature, "ref graph missing");
  const auto* paramL = dynamic_cast<const vbf_BitParam*>(bitParamE.ptrE.get());
  if (paramL == nullptr) vbf_throw(vbfLocalScanProcessSignature, "Incorrect bit parameter attached");
  const int32 nodesL = nodeClusterE.size();
  const ebs_ObjectCollection& featuresL = vbf_localFeatures(vbfLocalScanProcessSignature, featureArrE.ptrE.get(),
                                                            nodesL, patchWidthE, patchHeightE);
  vbf_LocalFrame frameL;
  vbf_localFrame(vbfLocalScanProcessSignature, inGraphA, *refL, nodeClusterE,
                 vbf_searchHalf(patchWidthE, 0, scanWidthE) + 1, vbf_searchHalf(patchHeightE, 0, scanHeightE) + 1,
                 frameL);
  eim_filterWarp(warpedE, imageA, frameL.altE, frameL.widthE, frameL.heightE, warpBufferE, 2.0f, true);

  scannerE.patchWidthE = patchWidthE;
  scannerE.patchHeightE = patchHeightE;
  scannerE.minScaleE = 1.0f;
  scannerE.maxScaleE = -1.0f;
  scannerE.scaleStepE = 0.0f;
  scannerE.borderWidthE = 0;
  scannerE.borderHeightE = 0;
  scannerE.preFilterE = false;
  scannerE.minWidthE = -1;
  scannerE.minHeightE = -1;
  scannerE.setImage(warpedE, *paramL);

  const float halfScanXL = static_cast<float>(patchWidthE + scanWidthE) / 2.0f;
  const float halfScanYL = static_cast<float>(patchHeightE + scanHeightE) / 2.0f;
  const ets_Float2DVec halfPatchL(static_cast<float>(patchWidthE) / 2.0f, static_cast<float>(patchHeightE) / 2.0f);
  ege_Cluster2D foundL = frameL.predictedE;
  actArrE.size(nodesL);
  for (int32 i = 0; i < nodesL; ++i) {
    const ets_Float2DVec centreL = frameL.predictedE[i];
    ets_IntRect rectL;
    rectL.set(static_cast<int32>(std::lround(centreL.xE - halfScanXL)),
              static_cast<int32>(std::lround(centreL.yE - halfScanYL)),
              static_cast<int32>(std::lround(centreL.xE + halfScanXL)),
              static_cast<int32>(std::lround(centreL.yE + halfScanYL)));
    scannerE.setRegion(rectL);
    // The search evaluates the region's first position also when it has no
    // room for a patch. Where a patch there would reach past the bit image
    // (whose row words it would read beyond) the node keeps its prediction
    // and activity -1.
    actArrE[i] = -1.0f;
    if (!vbf_patchFits(scannerE.region().x1(), patchWidthE, scannerE.bitWidth())) continue;
    const auto& featureL = static_cast<const vbf_Feature&>(*featuresL[i]);
    float bestL = -std::numeric_limits<float>::max();
    int32 bestXL = scannerE.x();
    int32 bestYL = scannerE.y();
    do {
      const float aL = featureL.activity(scannerE.patchWords());
      if (aL > bestL) {
        bestL = aL;
        bestXL = scannerE.x();
        bestYL = scannerE.y();
      }
    } while (scannerE.next(1));
    foundL[i] = ets_Float2DVec(static_cast<float>(bestXL), static_cast<float>(bestYL)) + halfPatchL;
    actArrE[i] = bestL;
  }
  const float scoreL = vbf_localDeform(frameL, foundL, actArrE, false);
  vbf_localShapeStep(vbfLocalScanProcessSignature, pcaMapE, dimPcaSubSpaceE, frameL.workE);
  outGraphA = frameL.workE;
  return scoreL;
}

esm_OutStream& vbf_LocalScanDetector::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vbfLocalScanDetectorVersion, true);
  erf_writeField(outA, "patch width =       ", patchWidthE);
  erf_writeField(outA, "patch height =      ", patchHeightE);
  erf_writeField(outA, "scan width =        ", scanWidthE);
  erf_writeField(outA, "scan height =       ", scanHeightE);
  erf_writeField(outA, "ref graph =         ", refGraphE);
  if (!outA.ascii()) nodeClusterE.write(outA);
  erf_writeField(outA, "feature arr =       ", featureArrE);
  erf_writeField(outA, "bit param =         ", bitParamE);
  erf_writeField(outA, "pca map =           ", pcaMapE);
  erf_writeField(outA, "dim pca sub space = ", dimPcaSubSpaceE);
  if (outA.ascii()) {
    vbf_writeScanNodes(outA, nodeClusterE, nodeStr1ListE, nodeStr2ListE);
  } else {
    nodeStr2ListE.write(outA);
    nodeStr1ListE.write(outA);
  }
  return outA;
}

esm_InStream& vbf_LocalScanDetector::read(esm_InStream& inA) {
  static const char* const signatureL = "esm_InStream& vbf_LocalScanDetector::read( esm_InStream& inA )";
  vbf_LocalScanDetector readL;
  erf_readHeader(inA, readL, vbfLocalScanDetectorVersion, true);
  erf_readField(inA, "patch width =", readL.patchWidthE);
  erf_readField(inA, "patch height =", readL.patchHeightE);
  erf_readField(inA, "scan width =", readL.scanWidthE);
  erf_readField(inA, "scan height =", readL.scanHeightE);
  erf_readField(inA, "ref graph =", readL.refGraphE);
  if (!inA.ascii()) readL.nodeClusterE.read(inA);
  erf_readField(inA, "feature arr =", readL.featureArrE);
  erf_readField(inA, "bit param =", readL.bitParamE);
  erf_readField(inA, "pca map =", readL.pcaMapE);
  erf_readField(inA, "dim pca sub space =", readL.dimPcaSubSpaceE);
  if (inA.ascii()) {
    vbf_readScanNodes(inA, signatureL, false, readL.nodeClusterE, readL.nodeStr1ListE, readL.nodeStr2ListE);
  } else {
    readL.nodeStr2ListE.readBlock(inA);
    readL.nodeStr1ListE.readBlock(inA);
  }
  vbf_checkLocalForm(signatureL, readL.nodeClusterE, readL.nodeStr1ListE, readL.nodeStr2ListE);
  operator=(readL);
  return inA;
}
