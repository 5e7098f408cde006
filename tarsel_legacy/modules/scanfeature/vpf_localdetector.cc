/*
 * Refines the node positions of a graph by scanning a small region around each node with that
 * node's own feature. process() warps the image into a work frame, scans every predicted node,
 * discards outliers and fits the whole graph to the nodes that were detected. Node positions, the
 * three string lists and the features belong together by index, so merging and removing nodes must
 * change them all alike. init() builds the prepared features on demand, and each change to nodes
 * or features clears initializedE so that it runs again.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_localdetector.h"

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialmap.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/modules/detector/vde_nodeframe.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/scanfeature/vpf_compactrectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_scanhelpers.h"

namespace {

// Writing uses this version. Reading also accepts older data: the compact flag and contrast came
// with 101, the shape map with 102 and the reference pose with 103.
constexpr int32 vpfLocalDetectorVersion = 103;

// |labelA| followed by blanks up to |widthA| characters.
std::string vpfLocalLabel(const char* labelA, size_t widthA) {
  std::string labelL(labelA);
  // A label already at the width gets no blank added, so the width must exceed the longest label.
  // "reset undetected positions =" has 28 characters, which leaves one blank at 29.
  if (labelL.size() < widthA) labelL.append(widthA - labelL.size(), ' ');
  return labelL;
}

const ebs_ObjectCollection* vpfLocalCollection(const ebs_ObjectRef& refA) {
  // The result is null both for an empty reference and for an object of another class, so callers
  // that must tell them apart test empty() first.
  return dynamic_cast<const ebs_ObjectCollection*>(refA.ptrE.get());
}

// Keeps the elements of |collA| whose index is listed, in order.
ebs_ObjectArr vpfLocalSelect(const ebs_ObjectCollection& collA, const ebs_IntArr& keepA) {
  ebs_ObjectArr arrL;
  for (int32 i = 0; i < keepA.sizeE; ++i) {
    // An index beyond the collection is skipped, which can make the result shorter than the list
    // of kept indices.
    if (keepA.dataE[i] < collA.size()) arrL.append().ptrE = collA.ptr(keepA.dataE[i]);
  }
  return arrL;
}

// The flags and, from version 1.01 on, the compact flag and the contrast.
void vpfLocalReadFlags(esm_InStream& inA, int32 versionA, vpf_LocalDetector& readA) {
  erf_readField(inA, "weighted position =", readA.weightedPositionE);
  erf_readField(inA, "reset undetected positions =", readA.resetUndetectedE);
  erf_readField(inA, "keep input nodes =", readA.keepInputNodesE);
  // Older data has neither field, so the detector being read keeps its defaults for them.
  if (versionA >= 101) {
    erf_readField(inA, "compact features =", readA.compactFeaturesE);
    erf_readField(inA, "min contrast =", readA.minContrastE);
  }
}

// The shape map; below version 1.02 the old projection map and its
// dimension, read and dropped (no shape map).
void vpfLocalReadShapeMap(esm_InStream& inA, int32 versionA, vpf_LocalDetector& readA) {
  if (versionA < 102) {
    ebs_ObjectRef pcaMapL;
    int32 pcaDimL = 0;
    // The two old fields must still be consumed, or the next read would start in the middle of
    // them.
    erf_readField(inA, "pca map =", pcaMapL);
    erf_readField(inA, "dim pca sub space =", pcaDimL);
    readA.shapeMapE.clear();
  } else {
    erf_readField(inA, "shape map =", readA.shapeMapE);
  }
}

}  // namespace

const ebs_ClassId& vpf_LocalDetector::staticClassId() { return vpf_classIdArr[0x11]; }

ebs_Object& vpf_LocalDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_LocalDetector>(
      objectA, "ebs_Object& vpf_LocalDetector::operator=( const ebs_Object& objectA ) : "));
}

vde_LocalDetector& vpf_LocalDetector::operator=(const vde_LocalDetector& detectorA) {
  operator=(static_cast<const ebs_Object&>(detectorA));
  return *this;
}

// The prepared features and activities are not copied. Clearing initializedE makes the next init()
// rebuild them from the copied feature array.
vpf_LocalDetector& vpf_LocalDetector::operator=(const vpf_LocalDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  scanWidthE = detectorA.scanWidthE;
  scanHeightE = detectorA.scanHeightE;
  interpolatedWarpingE = detectorA.interpolatedWarpingE;
  warpScaleThresholdE = detectorA.warpScaleThresholdE;
  refGraphE = detectorA.refGraphE;
  nodeClusterE = detectorA.nodeClusterE;
  featureArrE = detectorA.featureArrE;
  outlierDistanceE = detectorA.outlierDistanceE;
  shapeMapE = detectorA.shapeMapE;
  nodeStr1ListE = detectorA.nodeStr1ListE;
  nodeStr2ListE = detectorA.nodeStr2ListE;
  nodeStr3ListE = detectorA.nodeStr3ListE;
  resetUndetectedE = detectorA.resetUndetectedE;
  keepInputNodesE = detectorA.keepInputNodesE;
  weightedPositionE = detectorA.weightedPositionE;
  compactFeaturesE = detectorA.compactFeaturesE;
  minContrastE = detectorA.minContrastE;
  refPoseE = detectorA.refPoseE;
  initializedE = false;
  return *this;
}

esm_OutStream& vpf_LocalDetector::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfLocalDetectorVersion, false);
  erf_writeField(outA, vpfLocalLabel("patch width =", 23).c_str(), patchWidthE);
  erf_writeField(outA, vpfLocalLabel("patch height =", 23).c_str(), patchHeightE);
  erf_writeField(outA, vpfLocalLabel("scan width =", 23).c_str(), scanWidthE);
  erf_writeField(outA, vpfLocalLabel("scan height =", 23).c_str(), scanHeightE);
  erf_writeField(outA, vpfLocalLabel("interpolated warping =", 23).c_str(), interpolatedWarpingE);
  erf_writeField(outA, vpfLocalLabel("warp scale threshold =", 23).c_str(), warpScaleThresholdE);
  erf_writeField(outA, vpfLocalLabel("ref graph =", 20).c_str(), refGraphE);
  // The binary form stores all positions here as one block, while the text form puts each position
  // in its node's row further down.
  if (!outA.ascii()) nodeClusterE.write(outA);
  erf_writeField(outA, vpfLocalLabel("feature arr =", 20).c_str(), featureArrE);
  erf_writeField(outA, vpfLocalLabel("outlier distance =", 20).c_str(), outlierDistanceE);
  erf_writeField(outA, vpfLocalLabel("shape map =", 20).c_str(), shapeMapE);
  // In text every node gets one row with its three strings followed by its position, which is the
  // order the reader expects.
  if (outA.ascii()) {
    outA.write("nodes = ");
    outA.write(nodeClusterE.size());
    outA.write("\n");
    for (int32 i = 0; i < nodeClusterE.size(); ++i) {
      outA.write("  ");
      nodeStr1ListE.at(i).write(outA);
      outA.write(" ");
      nodeStr2ListE.at(i).write(outA);
      outA.write(" ");
      nodeStr3ListE.at(i).write(outA);
      outA.write(" ");
      nodeClusterE[i].write(outA);
      outA.write("\n");
    }
  } else {
    // The binary form stores the three lists whole, so nothing in the data itself ties their
    // lengths to the number of nodes.
    nodeStr1ListE.write(outA);
    nodeStr2ListE.write(outA);
    nodeStr3ListE.write(outA);
  }
  erf_writeField(outA, vpfLocalLabel("weighted position =", 29).c_str(), weightedPositionE);
  erf_writeField(outA, vpfLocalLabel("reset undetected positions =", 29).c_str(), resetUndetectedE);
  erf_writeField(outA, vpfLocalLabel("keep input nodes =", 29).c_str(), keepInputNodesE);
  erf_writeField(outA, vpfLocalLabel("compact features =", 29).c_str(), compactFeaturesE);
  erf_writeField(outA, vpfLocalLabel("min contrast =", 29).c_str(), minContrastE);
  erf_writeField(outA, vpfLocalLabel("ref pose =", 29).c_str(), refPoseE);
  return outA;
}

esm_InStream& vpf_LocalDetector::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vpf_LocalDetector::read( esm_InStream& inA )";
  // Everything is read into a local detector and assigned at the end, so a failure part of the way
  // leaves this one unchanged.
  vpf_LocalDetector readL;
  const int32 versionL = erf_readHeader(inA, readL, vpfLocalDetectorVersion, false);
  // A text form may hold a list of detectors in place of the fields. The header is already
  // consumed, so only the rest is handed on.
  if (inA.ascii() && inA.lookAhead("ebs_ObjectList")) {
    readListForm(inA, versionL);
    return inA;
  }
  erf_readField(inA, "patch width =", readL.patchWidthE);
  erf_readField(inA, "patch height =", readL.patchHeightE);
  erf_readField(inA, "scan width =", readL.scanWidthE);
  erf_readField(inA, "scan height =", readL.scanHeightE);
  // The scan sides obey the same limit as the patch sides, since both go into the extent of the
  // scanned region.
  vpf_checkPatchSize(signatureL, readL.patchWidthE, readL.patchHeightE);
  vpf_checkPatchSize(signatureL, readL.scanWidthE, readL.scanHeightE);
  erf_readField(inA, "interpolated warping =", readL.interpolatedWarpingE);
  erf_readField(inA, "warp scale threshold =", readL.warpScaleThresholdE);
  erf_readField(inA, "ref graph =", readL.refGraphE);
  if (!inA.ascii()) readL.nodeClusterE.read(inA);
  erf_readField(inA, "feature arr =", readL.featureArrE);
  erf_readField(inA, "outlier distance =", readL.outlierDistanceE);
  vpfLocalReadShapeMap(inA, versionL, readL);
  if (inA.ascii()) {
    // Both text layouts share this reader for one node: three strings into their lists, then the
    // position.
    const auto readNodeL = [&] {
      for (ebs_StringList* listL : {&readL.nodeStr1ListE, &readL.nodeStr2ListE, &readL.nodeStr3ListE}) {
        ebs_String stringL;
        stringL.read(inA);
        listL->append(stringL);
      }
      ets_Float2DVec posL;
      posL.read(inA);
      readL.nodeClusterE.append(posL);
    };
    // One layout states the number of nodes in advance, the other opens with "scan nodes:" and
    // runs until the end mark.
    if (inA.match("nodes =")) {
      int32 countL = 0;
      inA.read(countL);
      for (int32 i = 0; i < countL; ++i) readNodeL();
    } else {
      inA.check("scan nodes:");
      while (!inA.match("end_of_nodes")) readNodeL();
    }
  } else {
    readL.nodeStr1ListE.readBlock(inA);
    readL.nodeStr2ListE.readBlock(inA);
    readL.nodeStr3ListE.readBlock(inA);
  }
  vpfLocalReadFlags(inA, versionL, readL);
  // Before version 103 there is no stored pose, and the default of the fresh detector stays.
  if (versionL >= 103) erf_readField(inA, "ref pose =", readL.refPoseE);

  // The lists are otherwise taken as they come (the binary form stores them
  // apart), while every node is written and evaluated with its three
  // strings: a shorter list would be read past its end.
  const int32 nodesL = readL.nodeClusterE.size();
  if (readL.nodeStr1ListE.countE != nodesL ||
      readL.nodeStr2ListE.countE != nodesL || readL.nodeStr3ListE.countE != nodesL) {
    vpf_inconsistent(signatureL, "three strings per node");
  }
  // The stored reference graph is otherwise taken as it comes and placed as
  // a spatial graph: another class would be cast to one.
  if (!readL.refGraphE.empty() &&
      dynamic_cast<const egp_SpatialGraph*>(readL.refGraphE.ptrE.get()) == nullptr) {
    vpf_throw(signatureL, "ref graph is no spatial graph (%s)",
              readL.refGraphE.ptrE->classId().nameE);
  }
  operator=(readL);
  return inA;
}

// Combines the listed detectors into one and reads the fields that follow the list. It also works
// on a local detector, so a failure changes nothing here.
void vpf_LocalDetector::readListForm(esm_InStream& inA, int32 versionA) {
  const char* signatureL = "esm_InStream& vpf_LocalDetector::read( esm_InStream& inA )";
  ebs_ObjectList listL;
  listL.read(inA);
  for (int32 i = 0; i < listL.size(); ++i) {
    // A null element fails the cast as well and is reported as "null".
    if (dynamic_cast<const vpf_LocalDetector*>(listL[i]) == nullptr) {
      vpf_throw(signatureL, "invalid detector in array (%s)",
                listL[i] != nullptr ? listL[i]->classId().nameE : "null");
    }
  }
  vpf_LocalDetector readL;
  // The combination has to come first, because create() replaces the whole detector and would
  // overwrite the flags and the shape map read after it.
  readL.create(listL);
  vpfLocalReadFlags(inA, versionA, readL);
  vpfLocalReadShapeMap(inA, versionA, readL);
  if (versionA >= 103) erf_readField(inA, "ref pose =", readL.refPoseE);
  operator=(readL);
}

// Checks the features against the nodes and builds the prepared array. process() and merge() call
// it, and it returns at once while nothing has changed.
void vpf_LocalDetector::init() const {
  if (initializedE) return;
  const char* signatureL = "void vpf_LocalDetector::init() const";
  preparedArrE.size(0);
  if (!featureArrE.empty()) {
    const ebs_ObjectCollection* collL = vpfLocalCollection(featureArrE);
    if (collL == nullptr) {
      vpf_throw(signatureL, "featureArrE contains wrong object (%s)",
                featureArrE.ptrE->classId().nameE);
    }
    // The negated comparison also refuses a NaN contrast.
    if (compactFeaturesE && !(minContrastE >= 1.0f)) {
      vpf_throw(signatureL,
                "Use of compact features but minContrastE < 1.0When using compact features keep "
                "the contrast limit at or above 1.0 to avoid overflow");
    }
    preparedArrE.assign(*collL, 1);
    // Every node is otherwise scanned with the element of its index as a
    // feature: a missing element or another class would be dereferenced or
    // cast, and a feature larger than the patch would read beyond the
    // tables.
    for (int32 i = 0; i < nodeClusterE.size(); ++i) {
      // The index is tested before the element is fetched, so a collection shorter than the node
      // list ends in the error below and is not read past its end. Surplus features are allowed.
      const vpf_Feature* featureL =
          i < collL->size() ? dynamic_cast<const vpf_Feature*>((*collL)[i]) : nullptr;
      if (featureL == nullptr) {
        vpf_throw(signatureL, "feature missing for node %i (%s)", static_cast<int>(i),
                  i < nodeStr1ListE.countE ? nodeStr1ListE.at(i).cStr() : "");
      }
      if (featureL->patchWidth() > patchWidthE || featureL->patchHeight() > patchHeightE) {
        vpf_throw(signatureL, "feature of node %i (%s) exceeds the patch", static_cast<int>(i),
                  i < nodeStr1ListE.countE ? nodeStr1ListE.at(i).cStr() : "");
      }
      if (compactFeaturesE) {
        // Only rectangle features have a compact form here, and other features stay as they are,
        // so the array may hold a mixture.
        if (const auto* rectL = dynamic_cast<const vpf_RectFeature*>(featureL)) {
          preparedArrE.arrE.dataE[i].assign(vpf_CompactRectFeature(*rectL));
        }
      }
    }
    if (compactFeaturesE) {
      // The detector keeps the compact array, which the prepared one shares.
      auto& featuresL = const_cast<ebs_ObjectRef&>(featureArrE);
      // This changes the stored feature array from a const method. A detector written after its
      // first run with compact features therefore stores the compact ones.
      featuresL.assign(preparedArrE);
      preparedArrE.assign(*vpfLocalCollection(featuresL), 1);
    }
  } else if (nodeClusterE.size() > 0) {
    // Nodes without features would be scanned with nothing.
    vpf_throw(signatureL, "feature missing for node 0 (%s)",
              nodeStr1ListE.countE > 0 ? nodeStr1ListE.at(0).cStr() : "");
  }
  // One slot per node, which process() fills.
  activityArrE.size(nodeClusterE.size());
  // The flag is set last, so that after a throw the next call repeats all the checks.
  initializedE = true;
}

// Appends the nodes of another detector. The graph, the flags, the outlier distance and the shape
// map remain those of this detector.
void vpf_LocalDetector::merge(const vde_LocalDetector& detectorA) {
  const char* signatureL = "void vpf_LocalDetector::merge( const vde_LocalDetector& detectorA )";
  const auto* otherL = dynamic_cast<const vpf_LocalDetector*>(&detectorA);
  if (otherL == nullptr) vpf_throw(signatureL, "Incorrect detector (%s)", detectorA.classId().nameE);
  // All nodes are scanned with one patch size, one scan range and one warp, so the geometry has to
  // agree exactly. These comparisons come before the first change.
  if (patchWidthE != otherL->patchWidthE) vpf_throw(signatureL, "patchWidthE differs");
  if (patchHeightE != otherL->patchHeightE) vpf_throw(signatureL, "patchHeightE differs");
  if (scanWidthE != otherL->scanWidthE || scanHeightE != otherL->scanHeightE) {
    vpf_throw(signatureL, "scanWidthE differs");
  }
  if (interpolatedWarpingE != otherL->interpolatedWarpingE) {
    vpf_throw(signatureL, "interpolatedWarpingE differs");
  }
  if (warpScaleThresholdE != otherL->warpScaleThresholdE) {
    vpf_throw(signatureL, "warpScaleThresholdE differs");
  }
  const ebs_ObjectRef* const bothRefsL[] = {&featureArrE, &otherL->featureArrE};
  // Both feature references are joined element by element: another object
  // would be cast to a collection.
  for (const ebs_ObjectRef* refL : bothRefsL) {
    // An empty reference passes, since it merely contributes no features.
    if (!refL->empty() && vpfLocalCollection(*refL) == nullptr) {
      vpf_throw(signatureL, "featureArrE contains wrong object (%s)", refL->ptrE->classId().nameE);
    }
  }
  ebs_ObjectArr featuresL;
  for (const ebs_ObjectRef* refL : bothRefsL) {
    if (const ebs_ObjectCollection* collL = vpfLocalCollection(*refL)) {
      // This detector's features come first, in the same order as the nodes. With 3 nodes and 3
      // features here, node 0 of the other detector becomes node 3 and its feature also lands at
      // index 3.
      for (int32 i = 0; i < collL->size(); ++i) featuresL.append().ptrE = collL->ptr(i);
    }
  }
  nodeClusterE.append(otherL->nodeClusterE);
  featureArrE.assign(featuresL);
  nodeStr1ListE.append(otherL->nodeStr1ListE);
  nodeStr2ListE.append(otherL->nodeStr2ListE);
  nodeStr3ListE.append(otherL->nodeStr3ListE);
  initializedE = false;
  // Preparing at once makes a mismatch of nodes and features fail during the merge instead of at
  // the first scan.
  init();
}

void vpf_LocalDetector::create(const ebs_ObjectCollection& detectorArrA) {
  const char* signatureL =
      "void vpf_LocalDetector::create( const ebs_ObjectCollection& detectorArrE )";
  if (detectorArrA.size() == 0) vpf_throw(signatureL, "array is empty");
  // Every element is checked before any is merged, so that a failure
  // leaves this detector as it was; an empty first element would otherwise
  // be dereferenced.
  for (int32 i = 1; i < detectorArrA.size(); ++i) {
    // The loop starts at 1 because the class of the first element is checked by the assignment
    // below.
    if (dynamic_cast<const vpf_LocalDetector*>(detectorArrA[i]) == nullptr) {
      vpf_throw(signatureL, "invalid detector in array (%s)",
                detectorArrA[i] != nullptr ? detectorArrA[i]->classId().nameE : "null");
    }
  }
  if (detectorArrA[0] == nullptr) vpf_throw(signatureL, "invalid detector in array (null)");
  vpf_LocalDetector combinedL;
  // Assigning through the general object operator refuses an element of another class. The result
  // takes its settings from this first detector.
  combinedL = *detectorArrA[0];
  for (int32 i = 1; i < detectorArrA.size(); ++i) {
    // The cast relies on the class check in the loop above.
    combinedL.merge(static_cast<const vpf_LocalDetector&>(*detectorArrA[i]));
  }
  // Unscanned nodes are dropped only after all merges. Until then each keeps its slot, so that
  // node and feature indices agree.
  combinedL.removeUnscannedNodes();
  operator=(combinedL);
}

void vpf_LocalDetector::removeUnscannedNodes() {
  ebs_IntArr keepL;
  for (int32 i = 0; i < nodeClusterE.size(); ++i) {
    // A first string of "-" marks a node that is not to be scanned. A node without a first string
    // is kept.
    if (i >= nodeStr1ListE.countE || !(nodeStr1ListE.at(i) == "-")) {
      appendInt(keepL, i);
    }
  }
  // With nothing to drop, the prepared features stay valid and the flag is left as it is.
  if (keepL.sizeE == nodeClusterE.size()) return;
  ege_Cluster2D clusterL;
  ebs_StringList s1L, s2L, s3L;
  for (int32 k = 0; k < keepL.sizeE; ++k) {
    const int32 i = keepL.dataE[k];
    clusterL.append(nodeClusterE[i]);
    // Each list is tested on its own, because this method does not presume three strings per node.
    if (i < nodeStr1ListE.countE) s1L.append(nodeStr1ListE.at(i));
    if (i < nodeStr2ListE.countE) s2L.append(nodeStr2ListE.at(i));
    if (i < nodeStr3ListE.countE) s3L.append(nodeStr3ListE.at(i));
  }
  if (const ebs_ObjectCollection* collL = vpfLocalCollection(featureArrE)) {
    // The features may be a flat collection with one per node, or a collection of such
    // collections. It counts as nested only if it is not empty and every element is itself a
    // collection.
    bool nestedL = collL->size() > 0;
    for (int32 i = 0; nestedL && i < collL->size(); ++i) {
      nestedL = dynamic_cast<const ebs_ObjectCollection*>((*collL)[i]) != nullptr;
    }
    ebs_ObjectArr featuresL;
    if (nestedL) {
      for (int32 i = 0; i < collL->size(); ++i) {
        // In the nested case the outer length stays and each inner collection is thinned. Keeping
        // nodes 0 and 2 takes elements 0 and 2 of every inner one.
        featuresL.append().assign(
            vpfLocalSelect(static_cast<const ebs_ObjectCollection&>(*(*collL)[i]), keepL));
      }
    } else {
      featuresL = vpfLocalSelect(*collL, keepL);
    }
    featureArrE.assign(featuresL);
  }
  // The members are replaced only now, since the loops above still read the old nodes and lists.
  nodeClusterE = clusterL;
  nodeStr1ListE = s1L;
  nodeStr2ListE = s2L;
  nodeStr3ListE = s3L;
  initializedE = false;
}

// Predicts the nodes from the input graph, scans around each, and returns a confidence along with
// the fitted graph. The activity of each node remains in activityArrE, where a negative value
// means undetected.
float vpf_LocalDetector::process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                                 egp_SpatialGraph& outGraphA) const {
  const char* signatureL =
      "float vpf_LocalDetector::process( const eim_ByteImage& imageA, const egp_SpatialGraph& "
      "inGraphA, egp_SpatialGraph& outGraphA ) const";
  init();
  // Without a reference graph there is no frame to place: an empty one
  // would be dereferenced.
  const auto* refL = dynamic_cast<const egp_SpatialGraph*>(refGraphE.ptrE.get());
  if (refL == nullptr) vpf_throw(signatureL, "ref graph missing");
  // The limit is the square of patch area times contrast: a 16 × 16 patch with contrast 1 gives
  // 256² = 65536. The product is formed in double and narrowed once.
  const double limitRootL = static_cast<double>(patchWidthE) * patchHeightE * minContrastE;
  const float limitL = static_cast<float>(limitRootL * limitRootL);
  const int32 nodesL = nodeClusterE.size();

  // The work frame.
  const float hxL = static_cast<float>(patchWidthE + scanWidthE) / 2;
  // A patch 16 wide with a scan width of 8 gives a half extent of 12, so the region is 24 wide and
  // the patch can travel 8 pixels within it.
  const float hyL = static_cast<float>(patchHeightE + scanHeightE) / 2;
  vde_NodeFrame frameL;
  // The half extents get one more pixel, which leaves room for the rounding of the region corners
  // below.
  vde_warpNodeFrame(imageA, inGraphA, *refL, nodeClusterE, hxL + 1, hyL + 1, warpScaleThresholdE,
                    interpolatedWarpingE, workImageE, warpBufferE, frameL, signatureL);
  const ege_Cluster2D& predictedL = frameL.predictedE;

  // The scan around every predicted node.
  scannerE.patchWidthE = patchWidthE;
  scannerE.patchHeightE = patchHeightE;
  scannerE.assign(workImageE);
  // Starting from the predictions lets a node without any accepted window keep its predicted
  // place.
  ege_Cluster2D foundL = predictedL;
  activityArrE.size(nodesL);
  const ets_Float2DVec halfPatchL(static_cast<float>(patchWidthE) / 2,
                                  static_cast<float>(patchHeightE) / 2);
  for (int32 i = 0; i < nodesL; ++i) {
    // The cast relies on init(), which has verified that each node has an element and that it is a
    // feature.
    const auto& featureL = static_cast<const vpf_Feature&>(*preparedArrE[i]);
    const ets_Float2DVec cL = predictedL[i];
    scannerE.setRegion(ets_IntRect(vpf_roundToInt32(cL.xE - hxL), vpf_roundToInt32(cL.yE - hyL),
                                   vpf_roundToInt32(cL.xE + hxL), vpf_roundToInt32(cL.yE + hyL)));
    double sumL = 0, sumXL = 0, sumYL = 0;
    // -1 doubles as the mark of an undetected node, so it remains if no window passes the contrast
    // limit.
    float bestL = -1.0f;
    bool foundAnyL = false;
    ets_Float2DVec bestPosL;
    scannerE.forEachWindowRow(limitL, [&](int32 yA, int32 x1A, int32 countA, const float* invDevA,
                                          const uint32* tableA, int32 tableWidthA) {
      // The row buffer is a member that is reused from row to row, and its old contents are
      // overwritten.
      rowActivityE.resize(static_cast<size_t>(countA));
      vpf_rowActivities(featureL, tableA, tableWidthA, invDevA, countA, rowActivityE.data());
      for (int32 k = 0; k < countA; ++k) {
        const float evalL = rowActivityE[static_cast<size_t>(k)];
        // A window below the contrast limit is passed over: a node whose
        // windows all fail it keeps activity -1 and its predicted position
        // (undetected), where its squashed -1 would otherwise rank as the
        // best window found.
        if (evalL == -1.0f) continue;
        // The response is scaled and squashed into -1 to 1. A response of 100 becomes tanh(0.5),
        // about 0.46.
        const float aL = vpf_halfTanh(0.01f * evalL);
        const ets_Float2DVec posL(static_cast<float>(x1A + k), static_cast<float>(yA));
        // Only positive windows vote for the weighted position, as negative weights could move the
        // mean outside the region.
        if (aL > 0) {
          sumL += aL;
          sumXL += static_cast<double>(aL) * posL.xE;
          sumYL += static_cast<double>(aL) * posL.yE;
        }
        // The first accepted window is taken whatever its value, and of equal windows the earlier
        // one stays.
        if (!foundAnyL || aL > bestL) {
          bestL = aL;
          bestPosL = posL;
          foundAnyL = true;
        }
      }
    });
    // Windows at x = 10 with weight 0.2 and x = 14 with 0.6 average to (2 + 8.4) / 0.8 = 13.
    // Window positions are top left corners, so half a patch is added to reach the centre.
    if (weightedPositionE && sumL > 0) {
      foundL[i] = ets_Float2DVec(static_cast<float>(sumXL / sumL), static_cast<float>(sumYL / sumL)) +
                  halfPatchL;
    } else if (foundAnyL) {
      foundL[i] = bestPosL + halfPatchL;
    }
    // The sum of the positive windows is used even when the position comes from the best one, and
    // it can exceed 1. Without a positive window the best value remains, which is 0 or less.
    activityArrE[i] = sumL > 0 ? static_cast<float>(sumL) : bestL;
  }

  // Outliers.
  if (outlierDistanceE > 0) {
    // The fit runs over all nodes, including undetected ones, which still sit at their predictions
    // and so pull the mapping towards no movement.
    const ets_Float2DAlt fitL = predictedL.alt(foundL, ets_RIGID_MIRROR);
    const float limitSqL = outlierDistanceE * outlierDistanceE;
    for (int32 i = 0; i < nodesL; ++i) {
      ets_Float2DVec mappedL;
      fitL.map(predictedL[i], mappedL);
      const ets_Float2DVec dL = foundL[i] - mappedL;
      // Comparing squares avoids a root. A node too far from where the common motion puts it
      // becomes undetected, and its found position is then either reset or left out below.
      if (dL.xE * dL.xE + dL.yE * dL.yE > limitSqL) activityArrE[i] = -1.0f;
    }
  }

  // The whole graph follows the detected nodes.
  ege_Cluster2D srcL, dstL;
  if (resetUndetectedE) {
    for (int32 i = 0; i < nodesL; ++i) {
      // In this mode an undetected node still takes part in the fit, but with no displacement.
      // That holds its part of the graph near the prediction.
      if (activityArrE[i] < 0) foundL[i] = predictedL[i];
    }
    srcL = predictedL;
    dstL = foundL;
  } else {
    ebs_BoolArr detectedL;
    detectedL.size(nodesL);
    // An activity of exactly 0 counts as detected, here and in the confidence.
    for (int32 i = 0; i < nodesL; ++i) detectedL[i] = activityArrE[i] >= 0;
    ebs_IntArr rankL;
    const int32 kL = vde_keptNodes(activityArrE, detectedL, rankL);
    for (int32 r = 0; r < kL; ++r) {
      // Both clusters are filled in the same order, because the fit pairs their entries by index.
      srcL.append(predictedL[rankL.dataE[r]]);
      dstL.append(foundL[rankL.dataE[r]]);
    }
  }
  egp_SpatialGraph workL = vde_nodeFrameResult(frameL, srcL, dstL);

  // Confidence.
  int32 detectedL = 0;
  double actSumL = 0;
  for (int32 i = 0; i < nodesL; ++i) {
    if (activityArrE[i] >= 0) {
      ++detectedL;
      actSumL += activityArrE[i];
    }
  }
  // Missing nodes lower the confidence, and so does a mean activity below 1. With 4 nodes, 3
  // detected and mean 0.6 it is (3 - 0.4) / 4 = 0.65. If none is detected the mean is set to 1,
  // which makes the result 0.
  const double meanL = detectedL > 0 ? actSumL / detectedL : 1.0;
  // A detector without nodes would divide by zero: confidence 0.
  const float confidenceL =
      nodesL > 0 ? static_cast<float>((detectedL - (1.0 - meanL)) / nodesL) : 0.0f;

  if (keepInputNodesE) {
    for (int32 i = 0; i < inGraphA.size(); ++i) {
      const int32 idL = inGraphA.spatialNode(i).idE;
      bool coveredL = false;
      // Input nodes whose id occurs in the reference graph are already in the result, and adding
      // them again would duplicate the id.
      for (int32 j = 0; !coveredL && j < refL->size(); ++j) coveredL = refL->spatialNode(j).idE == idL;
      if (coveredL) continue;
      auto& nodeL = static_cast<egp_SpatialNode&>(*workL.addNode());
      nodeL.idE = idL;
      // The added node keeps its input position and does not follow the fit. It is added before
      // the shape map, which therefore sees it too.
      nodeL.positionE = inGraphA.position(i);
    }
  }
  // The shape map is checked when it is applied: a run with a wrong one
  // has still scanned, and its activities are reported.
  if (!shapeMapE.empty()) {
    const auto* shapeMapL = dynamic_cast<const egp_SpatialMap*>(shapeMapE.ptrE.get());
    if (shapeMapL == nullptr) {
      vpf_throw(signatureL, "wrong shape map attached (%s)", shapeMapE.ptrE->classId().nameE);
    }
    egp_SpatialGraph mappedL;
    // The map writes to a separate graph, so its input stays intact while it works.
    shapeMapL->map(workL, mappedL);
    workL = mappedL;
  }
  // The pose is set after the shape map, because taking over the mapped graph would replace it.
  workL.principalMatE = vde_poseMat(refPoseE, vde_EULER_ROLL_PAN_TILT);
  // The output is written last. inGraphA is read until shortly before, and an exception leaves the
  // caller's graph as it was.
  outGraphA = workL;
  return confidenceL;
}
