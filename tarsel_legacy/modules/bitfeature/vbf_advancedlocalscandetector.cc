/*
 * Finds the nodes of a graph in an image by scanning a window around each node's predicted place
 * with bit features. process runs init, which sorts the attached bit parameters and features into
 * levels, warps the image into a frame built from the input and reference graphs, and hands it to
 * one of two scans. Their positions and activities then pass through outlier marking, optional
 * resetting, deformation and a shape step into the output graph. These const methods overwrite
 * shared working members (scanner, warped image, activities, level lists), so calls on one object
 * must not overlap. Reading a stored form also drops the nodes marked as not scanned.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_advancedlocalscandetector.h"

#include <cmath>
#include <limits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

namespace {
// Written into each stored form; read compares the number it finds with 101 to 105 to know which
// fields are there. A new field needs a higher number here and its own condition in read, or older
// forms would be read out of step.
constexpr int32 vbfAdvancedVersion = 105;
constexpr const char* vbfAdvancedInitSignature = "void vbf_AdvancedLocalScanDetector::init() const";
constexpr const char* vbfAdvancedProcessSignature =
    "float vbf_AdvancedLocalScanDetector::process( const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA, "
    "egp_SpatialGraph& outGraphA ) const";
constexpr const char* vbfSequentialSignature =
    "void vbf_AdvancedLocalScanDetector::sequentialScan( const eim_ByteImage& imageA, const ebs_ObjectArr& "
    "bitParamArrA, const ebs_ObjectArr& featureArrArrA, const ege_Cluster2D& inClusterA, ege_Cluster2D& "
    "outClusterA, ebs_FloatArr& actArrA ) const";

// Null comes back both for a null object and for one that is no collection, so callers need a
// single test for the two cases.
const ebs_ObjectCollection* vbfAdvancedCollection(const ebs_Object* objectA) {
  return dynamic_cast<const ebs_ObjectCollection*>(objectA);
}

// True when |collA| holds collections (one per level).
bool vbfAdvancedNested(const ebs_ObjectCollection& collA) {
  // Only the first element decides. An empty collection counts as flat, and a mixed one has to be
  // caught by whoever walks the other elements.
  return collA.size() > 0 && vbfAdvancedCollection(collA[0]) != nullptr;
}

// The cast is unchecked: it rests on init having tested each element with dynamic_cast, and on
// levelA being below the number of bit parameter levels.
const vbf_BitParam& vbfAdvancedParam(const ebs_ObjectArr& arrA, int32 levelA) {
  return static_cast<const vbf_BitParam&>(*arrA[levelA]);
}

// Two unchecked casts, level to collection and element to feature. They hold for levels that init
// has passed through vbf_localFeatures with the present node count and patch size.
const vbf_Feature& vbfAdvancedFeature(const ebs_ObjectArr& arrA, int32 levelA, int32 nodeA) {
  return static_cast<const vbf_Feature&>(*(*static_cast<const ebs_ObjectCollection*>(arrA[levelA]))[nodeA]);
}
}  // namespace

const ebs_ClassId& vbf_AdvancedLocalScanDetector::staticClassId() { return vbf_classIdArr[0x12]; }

ebs_Object& vbf_AdvancedLocalScanDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vbf_AdvancedLocalScanDetector>(
      objectA, "ebs_Object& vbf_AdvancedLocalScanDetector::operator=( const ebs_Object& objectA ) : "));
}

// The cast picks the ebs_Object overload, which converts to the concrete type through
// ebs_assignable. Without it the call would resolve to this same overload and recurse without end.
vbf_LocalDetector& vbf_AdvancedLocalScanDetector::operator=(const vbf_LocalDetector& detectorA) {
  operator=(static_cast<const ebs_Object&>(detectorA));
  return *this;
}

// Copies the settings and the node lists but none of the working members; the level lists stay
// stale until init rebuilds them. read hands over its result through this operator, so a stored
// field left out here would be lost after reading.
vbf_AdvancedLocalScanDetector& vbf_AdvancedLocalScanDetector::operator=(
    const vbf_AdvancedLocalScanDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  scanWidthE = detectorA.scanWidthE;
  scanHeightE = detectorA.scanHeightE;
  scaleExpE = detectorA.scaleExpE;
  interpolatedWarpingE = detectorA.interpolatedWarpingE;
  warpScaleThresholdE = detectorA.warpScaleThresholdE;
  refGraphE = detectorA.refGraphE;
  featureArrE = detectorA.featureArrE;
  bitParamE = detectorA.bitParamE;
  outlierDistanceE = detectorA.outlierDistanceE;
  sequentialFilterE = detectorA.sequentialFilterE;
  pcaMapE = detectorA.pcaMapE;
  dimPcaSubSpaceE = detectorA.dimPcaSubSpaceE;
  nodeClusterE = detectorA.nodeClusterE;
  nodeStr1ListE = detectorA.nodeStr1ListE;
  nodeStr2ListE = detectorA.nodeStr2ListE;
  weightedPositionE = detectorA.weightedPositionE;
  resetUndetectedPositionsE = detectorA.resetUndetectedPositionsE;
  keepInputNodesE = detectorA.keepInputNodesE;
  return *this;
}

// Keeps every setting, so the object can go on being used: process warps the image anew and the
// scans refill the scanner and the infos. The activities and level lists stay as they are.
void vbf_AdvancedLocalScanDetector::freeWorkMemory() {
  warpedE.size(0, 0);
  warpBufferE.size(0);
  scannerE.freeWorkMemory();
  infoArrE.clear();
}

// Brings the accepted shapes of the attachments to one: a single bit parameter or a flat feature
// collection becomes one level, a collection of them one level per element. process repeats this
// on every call, so a changed attachment takes effect at the next one.
void vbf_AdvancedLocalScanDetector::init() const {
  // The scale exp is otherwise used unchecked, and the search sizes shift
  // the patch size by it before the local scanner sees it: a shift by a
  // negative count or by the word's width is undefined.
  if (scaleExpE < 0 || scaleExpE > vbf_maxScaleExp) {
    vbf_throw(vbfAdvancedInitSignature, "scale exp %i out of range", scaleExpE);
  }
  // Both lists are emptied first because the code below appends; a second call would otherwise
  // double the levels.
  bitParamLevelsE = ebs_ObjectArr();
  featureLevelsE = ebs_ObjectArr();
  const ebs_Object* paramL = bitParamE.ptrE.get();
  if (dynamic_cast<const vbf_BitParam*>(paramL) != nullptr) {
    bitParamLevelsE.append().ptrE = bitParamE.ptrE;
  } else if (const ebs_ObjectCollection* collL = vbfAdvancedCollection(paramL)) {
    // An empty collection gets through this loop with zero levels. The comparison of level counts
    // below then refuses it, since a feature collection yields at least one level.
    for (int32 i = 0; i < collL->size(); ++i) {
      if (dynamic_cast<const vbf_BitParam*>((*collL)[i]) == nullptr) {
        vbf_throw(vbfAdvancedInitSignature, "Incorrect bit parameter attached");
      }
      bitParamLevelsE.append().ptrE = collL->ptr(i);
    }
  } else {
    // Also reached when nothing is attached, as both casts give null for a null pointer.
    vbf_throw(vbfAdvancedInitSignature, "Incorrect bit parameter attached");
  }
  // The feature levels are otherwise taken unchecked (see
  // vbf_localFeatures); fewer bit parameter levels than feature levels
  // would be read past the end (more leave the tail unused).
  const ebs_ObjectCollection* featuresL = vbfAdvancedCollection(featureArrE.ptrE.get());
  if (featuresL == nullptr) {
    // featureLevelsE stays empty on this branch, so the checking loop at the end would look at
    // nothing; the attached object is therefore given to vbf_localFeatures directly.
    vbf_localFeatures(vbfAdvancedInitSignature, featureArrE.ptrE.get(), nodeClusterE.size(), patchWidthE,
                      patchHeightE);
  } else if (vbfAdvancedNested(*featuresL)) {
    for (int32 i = 0; i < featuresL->size(); ++i) featureLevelsE.append().ptrE = featuresL->ptr(i);
  } else {
    // The flat collection is itself the single level, with one feature per node.
    featureLevelsE.append().ptrE = featureArrE.ptrE;
  }
  if (featureLevelsE.size() > bitParamLevelsE.size()) {
    vbf_throw(vbfAdvancedInitSignature, "%i feature levels for %i bit parameter levels",
              static_cast<int>(featureLevelsE.size()), static_cast<int>(bitParamLevelsE.size()));
  }
  // The unchecked casts in vbfAdvancedFeature depend on this pass over every level.
  for (int32 i = 0; i < featureLevelsE.size(); ++i) {
    vbf_localFeatures(vbfAdvancedInitSignature, featureLevelsE[i], nodeClusterE.size(), patchWidthE, patchHeightE);
  }
}

ets_IntRect vbf_AdvancedLocalScanDetector::searchRect(const ets_Float2DVec& centreA) const {
  const float hxL = static_cast<float>(vbf_searchHalf(patchWidthE, scaleExpE, scanWidthE));
  const float hyL = static_cast<float>(vbf_searchHalf(patchHeightE, scaleExpE, scanHeightE));
  ets_IntRect rectL;
  // lround takes halves away from zero. With a half width of 10, centre 50.5 gives 41 to 61, which
  // is 20 wide, but centre 5.5 gives -5 to 16, which is 21 wide: a window across zero can be one
  // pixel larger.
  rectL.set(static_cast<int32>(std::lround(centreA.xE - hxL)), static_cast<int32>(std::lround(centreA.yE - hyL)),
            static_cast<int32>(std::lround(centreA.xE + hxL)), static_cast<int32>(std::lround(centreA.yE + hyL)));
  return rectL;
}

// Treats the levels as rivals: each node takes the highest activity over all phases, levels and
// positions. If level 0 reaches 0.2 and level 1 reaches 0.5, the position from level 1 wins; on a
// tie the earlier find stays.
void vbf_AdvancedLocalScanDetector::alternativeScan(const eim_ByteImage& imageA, const ebs_ObjectArr& bitParamArrA,
                                                    const ebs_ObjectArr& featureArrArrA,
                                                    const ege_Cluster2D& inClusterA, ege_Cluster2D& outClusterA,
                                                    ebs_FloatArr& actArrA) const {
  const int32 nodesL = inClusterA.size();
  // A node that never scores above −1 stays at its prediction.
  outClusterA = inClusterA;
  actArrA.size(nodesL);
  // The start value is also the mark process uses for outliers, and any negative activity counts
  // there as undetected.
  for (int32 i = 0; i < nodesL; ++i) actArrA[i] = -1.0f;
  // Reads level 0 without a test, so there must be at least one bit parameter level.
  scannerE.setImage(imageA, vbfAdvancedParam(bitParamArrA, 0));
  // Scanner positions refer to the patch corner while the clusters hold centres. The patch spans
  // its width shifted by the scale exp in image pixels: width 32 at scale exp 1 covers 64, so 32
  // is added.
  const ets_Float2DVec halfPatchL(static_cast<float>(patchWidthE << scaleExpE) / 2.0f,
                                  static_cast<float>(patchHeightE << scaleExpE) / 2.0f);
  // The best activities live outside this loop, so a later phase replaces a find only by beating
  // it.
  do {
    for (int32 levelL = 0; levelL < featureArrArrA.size(); ++levelL) {
      scannerE.setBitParam(vbfAdvancedParam(bitParamArrA, levelL));
      for (int32 i = 0; i < nodesL; ++i) {
        // The window is laid around the prediction, not around the best position so far, so the
        // levels and phases do not drag it along.
        scannerE.setSrcRegion(searchRect(inClusterA[i]));
        // The region's first position is evaluated also when it has no
        // room for a patch, except where a patch there would read past the
        // row words of the bit image.
        if (!vbf_patchFits(scannerE.region().x1(), patchWidthE, scannerE.bitWidth())) continue;
        const vbf_Feature& featureL = vbfAdvancedFeature(featureArrArrA, levelL, i);
        // The lowest finite float, not -1, so that bestIndexL follows the real maximum of this
        // window even when all its activities are lower than -1.
        float bestL = -std::numeric_limits<float>::max();
        int32 bestIndexL = 0;
        // The region's first position is already current after setSrcRegion, so it is evaluated
        // before next moves on.
        do {
          const float aL = featureL.activity(scannerE.patchWords());
          if (aL > bestL) {
            bestL = aL;
            bestIndexL = scannerE.index();
          }
        } while (scannerE.next());
        if (bestL > actArrA[i]) {
          actArrA[i] = bestL;
          outClusterA[i] = scannerE.position(bestIndexL) + halfPatchL;
        }
      }
    }
  } while (scannerE.nextPhase());
}

// Uses the levels as successive filters: level 0 scores the whole window and gathers candidates,
// and later levels score just those. The candidates wait in infoArrE between levels, because the
// level loop is the outer one.
void vbf_AdvancedLocalScanDetector::sequentialScan(const eim_ByteImage& imageA, const ebs_ObjectArr& bitParamArrA,
                                                   const ebs_ObjectArr& featureArrArrA,
                                                   const ege_Cluster2D& inClusterA, ege_Cluster2D& outClusterA,
                                                   ebs_FloatArr& actArrA) const {
  // There is no nextPhase loop here as in alternativeScan, so a scale exp other than 0 is refused.
  // process must have set the scanner's value before this call.
  if (scannerE.scaleExpE != 0) vbf_throw(vbfSequentialSignature, "scannerE.scaleExp() != 0");
  const int32 nodesL = inClusterA.size();
  scannerE.setImage(imageA, vbfAdvancedParam(bitParamArrA, 0));
  infoArrE.assign(static_cast<size_t>(nodesL), vbf_LocalScanInfo());
  for (int32 levelL = 0; levelL < featureArrArrA.size(); ++levelL) {
    scannerE.setBitParam(vbfAdvancedParam(bitParamArrA, levelL));
    for (int32 i = 0; i < nodesL; ++i) {
      vbf_LocalScanInfo& infoL = infoArrE[static_cast<size_t>(i)];
      // Candidates are kept as scanner indices, so each level has to set the same region for a
      // node again before goToIndex. This works because inClusterA does not change during the
      // scan.
      scannerE.setSrcRegion(searchRect(inClusterA[i]));
      infoL.weightedBestPositionE = weightedPositionE;
      // A region without room for a patch gets no candidate. Evaluating its
      // first position as the search does elsewhere would let a positive
      // activity there become a candidate that the next level's goToIndex
      // refuses ("xA out of range"), failing the whole call.
      const ets_IntRect& regionL = scannerE.region();
      // The comparison is strict: for a patch 32 wide, a region from 10 to 42 has no room, while
      // one from 10 to 43 has.
      const bool roomL = regionL.x2() - regionL.x1() > patchWidthE && regionL.y2() - regionL.y1() > patchHeightE;
      const vbf_Feature& featureL = vbfAdvancedFeature(featureArrArrA, levelL, i);
      if (levelL == 0) {
        // Stands outside the room test, so that a node without room still starts from a cleared
        // info.
        infoL.reset();
        if (roomL) {
          do {
            infoL.add(scannerE.index(), featureL.activity(scannerE.patchWords()));
          } while (scannerE.next());
        }
      } else if (roomL) {
        // j is the candidate's place in idxArrE, and update uses it to assign the new activity, so
        // index and activity must be passed for the same j.
        for (int32 j = 0; j < infoL.idxArrE.size(); ++j) {
          scannerE.goToIndex(infoL.idxArrE[j]);
          infoL.update(levelL, j, featureL.activity(scannerE.patchWords()));
        }
      }
      // Called for nodes without room too, and while the scanner still has this node's region and
      // level set; the next setSrcRegion would change what it sees.
      infoL.finishLevel(levelL, scannerE);
    }
  }
  // Serves to give the output its size; every position is overwritten below.
  outClusterA = inClusterA;
  actArrA.size(nodesL);
  for (int32 i = 0; i < nodesL; ++i) {
    outClusterA[i] = infoArrE[static_cast<size_t>(i)].bestPosE;
    actArrA[i] = infoArrE[static_cast<size_t>(i)].score();
  }
}

// outGraphA is assigned at the very end, after the last use of inGraphA, so an earlier throw
// leaves it as it was. The return value is the score from vbf_localDeform.
float vbf_AdvancedLocalScanDetector::process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                                             egp_SpatialGraph& outGraphA) const {
  init();
  // A missing or foreign reference graph would otherwise be used as one.
  const auto* refL = dynamic_cast<const egp_SpatialGraph*>(refGraphE.ptrE.get());
  if (refL == nullptr) vbf_throw(vbfAdvancedProcessSignature, "ref graph missing");
  const int32 nodesL = nodeClusterE.size();
  vbf_LocalFrame frameL;
  // The margins are one larger than the halves searchRect uses, whose rounding can push an edge
  // outwards by up to half a pixel. Predictions and finds are both in the coordinates of the
  // warped image from here on.
  vbf_localFrame(vbfAdvancedProcessSignature, inGraphA, *refL, nodeClusterE,
                 vbf_searchHalf(patchWidthE, scaleExpE, scanWidthE) + 1,
                 vbf_searchHalf(patchHeightE, scaleExpE, scanHeightE) + 1,
                 frameL);
  eim_filterWarp(warpedE, imageA, frameL.altE, frameL.widthE, frameL.heightE, warpBufferE, warpScaleThresholdE,
                 interpolatedWarpingE);
  // The scanner holds its own copy of the sizes, which must be set before either scan uses it.
  scannerE.patchWidthE = patchWidthE;
  scannerE.patchHeightE = patchHeightE;
  scannerE.scaleExpE = scaleExpE;
  ege_Cluster2D foundL;
  if (sequentialFilterE) {
    sequentialScan(warpedE, bitParamLevelsE, featureLevelsE, frameL.predictedE, foundL, actArrE);
  } else {
    alternativeScan(warpedE, bitParamLevelsE, featureLevelsE, frameL.predictedE, foundL, actArrE);
  }
  // Zero or a negative distance switches the test off. With distance 3 the limit is 9: an offset
  // of (2, 2) gives 8 and stays, (3, 1) gives 10 and is marked undetected.
  if (outlierDistanceE > 0.0f) {
    // One fit over all nodes, outliers and undetected ones included; it is not repeated after
    // nodes have been marked.
    const ets_Float2DAlt fitL = frameL.predictedE.alt(foundL, ets_RIGID_MIRROR);
    const float limitL = outlierDistanceE * outlierDistanceE;
    for (int32 i = 0; i < nodesL; ++i) {
      ets_Float2DVec mappedL;
      fitL.map(frameL.predictedE[i], mappedL);
      const ets_Float2DVec dL = foundL[i] - mappedL;
      if (dL.xE * dL.xE + dL.yE * dL.yE > limitL) actArrE[i] = -1.0f;
    }
  }
  // Comes after the outlier test so that nodes marked there go back to their prediction as well. A
  // node whose best activity was merely -0.2 is reset too.
  if (resetUndetectedPositionsE) {
    for (int32 i = 0; i < nodesL; ++i) {
      if (actArrE[i] < 0.0f) foundL[i] = frameL.predictedE[i];
    }
  }
  // Runs before the input nodes are added below, so these have no part in the score.
  const float scoreL = vbf_localDeform(frameL, foundL, actArrE, resetUndetectedPositionsE);
  if (keepInputNodesE) {
    for (int32 i = 0; i < inGraphA.size(); ++i) {
      const int32 idL = inGraphA.spatialNode(i).idE;
      bool heldL = false;
      // The work graph's size is read afresh each time, so nodes just added count as held: of two
      // input nodes sharing an id that was not yet there, the first alone is taken over.
      for (int32 j = 0; !heldL && j < frameL.workE.size(); ++j) heldL = frameL.workE.spatialNode(j).idE == idL;
      if (heldL) continue;
      // Kept as it came: id, groups and position.
      static_cast<egp_SpatialNode&>(*frameL.workE.addNode()) = inGraphA.spatialNode(i);
    }
  }
  // Follows the adding of input nodes, so the shape step receives the graph with them in it.
  vbf_localShapeStep(vbfAdvancedProcessSignature, pcaMapE, dimPcaSubSpaceE, frameL.workE);
  outGraphA = frameL.workE;
  return scoreL;
}

// Drops the nodes whose first string is "-", along with their features in each level, keeping the
// order. Of nodes 0, 1, 2 with node 1 marked, features 0 and 2 remain, so that feature i still
// belongs to node i. Both string lists must reach as far as the node cluster.
void vbf_AdvancedLocalScanDetector::removeUnscannedNodes() {
  std::vector<int32> keepL;
  for (int32 i = 0; i < nodeClusterE.size(); ++i) {
    if (!(nodeStr1ListE.at(i) == "-")) keepL.push_back(i);
  }
  // The features by level, of the kept nodes.
  if (const ebs_ObjectCollection* collL = vbfAdvancedCollection(featureArrE.ptrE.get())) {
    ebs_ObjectArr levelsL;
    const auto keptOfL = [&](const ebs_ObjectCollection& levelA) {
      ebs_ObjectArr keptL;
      // A level with fewer features than nodes is cut short here rather
      // than read past its end; init then refuses it.
      for (int32 i : keepL) {
        if (i < levelA.size()) keptL.append().ptrE = levelA.ptr(i);
      }
      return keptL;
    };
    if (vbfAdvancedNested(*collL)) {
      for (int32 l = 0; l < collL->size(); ++l) {
        // A level of a nested feature arr that is no collection would be
        // read as one.
        const ebs_ObjectCollection* levelL = vbfAdvancedCollection((*collL)[l]);
        if (levelL == nullptr) {
          vbf_inconsistent("esm_InStream& vbf_AdvancedLocalScanDetector::read( esm_InStream& inA )", "feature arr");
        }
        levelsL.append().assign(keptOfL(*levelL));
      }
    } else {
      // A flat collection comes out as a collection holding one level, so init and a later write
      // find the nested shape.
      levelsL.append().assign(keptOfL(*collL));
    }
    featureArrE.assign(levelsL);
  }
  // Stands after the feature part, which therefore runs even when no node is dropped.
  if (static_cast<int32>(keepL.size()) == nodeClusterE.size()) return;
  ege_Cluster2D centresL;
  ebs_StringList firstL;
  ebs_StringList secondL;
  // The kept indices refer to the old lists, so new ones are built in full before any is replaced.
  for (int32 i : keepL) {
    centresL.append(nodeClusterE[i]);
    firstL.append(nodeStr1ListE.at(i));
    secondL.append(nodeStr2ListE.at(i));
  }
  nodeClusterE = centresL;
  nodeStr1ListE = firstL;
  nodeStr2ListE = secondL;
}

// The text and binary forms differ in order, not just in coding: text puts the node data together
// after the pca fields, binary splits it around the attachments. Any change here needs the same
// change in read.
esm_OutStream& vbf_AdvancedLocalScanDetector::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vbfAdvancedVersion, true);
  erf_writeField(outA, "patch width =          ", patchWidthE);
  erf_writeField(outA, "patch height =         ", patchHeightE);
  erf_writeField(outA, "scan width =           ", scanWidthE);
  erf_writeField(outA, "scan height =          ", scanHeightE);
  erf_writeField(outA, "scale exp =            ", scaleExpE);
  erf_writeField(outA, "interpolated warping = ", interpolatedWarpingE);
  erf_writeField(outA, "warp scale threshold = ", warpScaleThresholdE);
  erf_writeField(outA, "ref graph =         ", refGraphE);
  if (!outA.ascii()) nodeClusterE.write(outA);
  erf_writeField(outA, "feature arr =       ", featureArrE);
  erf_writeField(outA, "bit param =         ", bitParamE);
  erf_writeField(outA, "outlier distance =  ", outlierDistanceE);
  erf_writeField(outA, "sequential filter = ", sequentialFilterE);
  erf_writeField(outA, "pca map =           ", pcaMapE);
  erf_writeField(outA, "dim pca sub space = ", dimPcaSubSpaceE);
  if (outA.ascii()) {
    vbf_writeScanNodes(outA, nodeClusterE, nodeStr1ListE, nodeStr2ListE);
  } else {
    // The second list goes out before the first, and read takes them back in that order.
    nodeStr2ListE.write(outA);
    nodeStr1ListE.write(outA);
  }
  erf_writeField(outA, "weighted position =          ", weightedPositionE);
  erf_writeField(outA, "reset undetected positions = ", resetUndetectedPositionsE);
  erf_writeField(outA, "keep input nodes =           ", keepInputNodesE);
  return outA;
}

// Works on a copy and assigns it at the end, so a throw on the way leaves this object unchanged.
// As the copy starts from the present settings, a field missing from an older form keeps its
// present value: a version 100 form leaves the outlier distance alone.
esm_InStream& vbf_AdvancedLocalScanDetector::read(esm_InStream& inA) {
  static const char* const signatureL = "esm_InStream& vbf_AdvancedLocalScanDetector::read( esm_InStream& inA )";
  vbf_AdvancedLocalScanDetector readL(*this);
  // The copy brought the present nodes with it; they are cleared so that the lists begin empty for
  // those of the form.
  readL.nodeClusterE.size(0);
  readL.nodeStr1ListE = ebs_StringList();
  readL.nodeStr2ListE = ebs_StringList();
  const int32 versionL = erf_readHeader(inA, readL, vbfAdvancedVersion, true);
  erf_readField(inA, "patch width =", readL.patchWidthE);
  erf_readField(inA, "patch height =", readL.patchHeightE);
  erf_readField(inA, "scan width =", readL.scanWidthE);
  erf_readField(inA, "scan height =", readL.scanHeightE);
  erf_readField(inA, "scale exp =", readL.scaleExpE);
  if (versionL >= 103) {
    erf_readField(inA, "interpolated warping =", readL.interpolatedWarpingE);
    erf_readField(inA, "warp scale threshold =", readL.warpScaleThresholdE);
  }
  erf_readField(inA, "ref graph =", readL.refGraphE);
  if (!inA.ascii()) readL.nodeClusterE.read(inA);
  erf_readField(inA, "feature arr =", readL.featureArrE);
  erf_readField(inA, "bit param =", readL.bitParamE);
  if (versionL >= 101) erf_readField(inA, "outlier distance =", readL.outlierDistanceE);
  if (versionL >= 102) erf_readField(inA, "sequential filter =", readL.sequentialFilterE);
  erf_readField(inA, "pca map =", readL.pcaMapE);
  erf_readField(inA, "dim pca sub space =", readL.dimPcaSubSpaceE);
  if (inA.ascii()) {
    vbf_readScanNodes(inA, signatureL, true, readL.nodeClusterE, readL.nodeStr1ListE, readL.nodeStr2ListE);
  } else {
    readL.nodeStr2ListE.readBlock(inA);
    readL.nodeStr1ListE.readBlock(inA);
  }
  // The order follows write, not the version numbers: a version 104 form goes straight from the
  // nodes to the reset flag.
  if (versionL >= 105) erf_readField(inA, "weighted position =", readL.weightedPositionE);
  if (versionL >= 104) {
    erf_readField(inA, "reset undetected positions =", readL.resetUndetectedPositionsE);
    erf_readField(inA, "keep input nodes =", readL.keepInputNodesE);
  }
  // Checked before the removal, which indexes both string lists by node number.
  vbf_checkLocalForm(signatureL, readL.nodeClusterE, readL.nodeStr1ListE, readL.nodeStr2ListE);
  readL.removeUnscannedNodes();
  operator=(readL);
  return inA;
}
