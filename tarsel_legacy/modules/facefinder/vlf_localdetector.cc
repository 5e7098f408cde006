/*
 * Finds the nodes of a graph in an image by running one feature per node over a small window
 * around the node's predicted place. process() warps the image into the reference frame,
 * scanNodes() moves the nodes to the score-weighted mean of the patches tried, and process() then
 * drops outliers, computes a confidence and builds the result graph. Nodes, tags and features
 * belong together by index, which checkNodes() enforces before a scan and before writing. Const
 * methods keep work images, scores and hits in members, so calls to process() on one detector must
 * not overlap.
 */
#include "tarsel_legacy/modules/facefinder/vlf_localdetector.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialmap.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/modules/detector/vde_nodeframe.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/detector/vlf_opinion.h"
#include "tarsel_legacy/modules/detector/vlf_patch.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

namespace {

constexpr int32 vlfLocalVersion = 101;
// Bounds of a stored detector: patch and scan extents, stride.
constexpr int32 vlfLocalMaxExtent = 4096;

const char* const vlfLocalReadSignature = "esm_InStream& vlf_LocalDetector::read( esm_InStream& inA )";

// |labelA| followed by blanks up to |widthA| characters.
std::string vlfLocalLabel(const char* labelA, size_t widthA) {
  // Pads the label so that the values line up in text: "stride =" has 8 characters and gets 15
  // blanks for a width of 23. A longer label is not cut.
  std::string labelL(labelA);
  if (labelL.size() < widthA) labelL.append(widthA - labelL.size(), ' ');
  return labelL;
}

// Patch, scan window and stride that the scan can run with. They are
// otherwise taken as stored: a stride of 0 or less never advances the scan
// (it would not end), a negative patch extent lets the patch's bounds test
// pass beyond the image (reads past the work image), and a huge one sizes
// the crop and its tables past any memory.
void vlfLocalCheckGeometry(const vlf_LocalDetector& detA, const char* signatureA) {
  // Both ends are included. Patch and scan extents may be 0; the stride starts at 1.
  const auto inRangeL = [](int32 valueA, int32 lowA) {
    return valueA >= lowA && valueA <= vlfLocalMaxExtent;
  };
  if (!inRangeL(detA.patchSizeE.widthE, 0) || !inRangeL(detA.patchSizeE.heightE, 0)) {
    throw ert_Error("%s:\npatch size %i x %i out of range", signatureA, detA.patchSizeE.widthE,
                    detA.patchSizeE.heightE);
  }
  if (!inRangeL(detA.scanWidthE, 0) || !inRangeL(detA.scanHeightE, 0)) {
    throw ert_Error("%s:\nscan size %i x %i out of range", signatureA, detA.scanWidthE,
                    detA.scanHeightE);
  }
  if (!inRangeL(detA.strideE, 1)) {
    throw ert_Error("%s:\nstride %i out of range (1 to %i)", signatureA, detA.strideE,
                    vlfLocalMaxExtent);
  }
}

}  // namespace

const ebs_ClassId& vlf_LocalDetector::staticClassId() { return vlf_classIdArr[0x0F]; }

ebs_Object& vlf_LocalDetector::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_LocalDetector>(
      objectA, "ebs_Object& vlf_LocalDetector::operator=( const ebs_Object& objectA ) : "));
}

vde_LocalDetector& vlf_LocalDetector::operator=(const vde_LocalDetector& detectorA) {
  return operator=(ebs_assignable<vlf_LocalDetector>(
      detectorA,
      "vde_LocalDetector& vlf_LocalDetector::operator=( const vde_LocalDetector& detectorA ) : "));
}

vlf_LocalDetector& vlf_LocalDetector::operator=(const vlf_LocalDetector& detectorA) {
  // Self-assignment returns early and so keeps the prepared features.
  if (&detectorA == this) return *this;
  patchSizeE = detectorA.patchSizeE;
  scanWidthE = detectorA.scanWidthE;
  scanHeightE = detectorA.scanHeightE;
  strideE = detectorA.strideE;
  denseConfThrE = detectorA.denseConfThrE;
  interpolatedWarpingE = detectorA.interpolatedWarpingE;
  warpScaleThresholdE = detectorA.warpScaleThresholdE;
  refGraphE = detectorA.refGraphE;
  scanNodeArrE = detectorA.scanNodeArrE;
  featureArrE = detectorA.featureArrE;
  stageBaseE = detectorA.stageBaseE;
  outlierDistanceE = detectorA.outlierDistanceE;
  nodeTagListE = detectorA.nodeTagListE;
  resetUndetectedE = detectorA.resetUndetectedE;
  keepInputNodesE = detectorA.keepInputNodesE;
  specsE = detectorA.specsE;
  shapeMapE = detectorA.shapeMapE;
  // The prepared features belong to the old nodes. Emptying them and clearing the flag makes the
  // next init() check and fetch the new ones.
  sharedArrE.size(0);
  initializedE = false;
  return *this;
}

// Throws unless each scan node has a tag and a feature at its own index, the feature being no
// larger than the detector's patch. Surplus tags or features are accepted. With |sharedA| the
// collection is also handed out for scanning; write() passes null because it needs just the check.
void vlf_LocalDetector::checkNodes(const char* signatureA, ebs_ObjectArr* sharedA) const {
  const ebs_ObjectCollection* collL = nullptr;
  // An empty reference is no error yet: a detector without scan nodes passes, and one with nodes
  // fails at the first of them.
  if (!featureArrE.empty()) {
    collL = dynamic_cast<const ebs_ObjectCollection*>(featureArrE.ptrE.get());
    if (collL == nullptr) {
      throw ert_Error("%s:\nfeatureArrE contains wrong object (%s)", signatureA,
                      featureArrE.ptrE->classId().nameE);
    }
  }
  const int32 pwL = patchSizeE.widthE;
  const int32 phL = patchSizeE.heightE;
  for (int32 i = 0; i < scanNodeArrE.size(); ++i) {
    const bool taggedL = i < nodeTagListE.countE;
    const char* tagL = taggedL ? nodeTagListE.at(i).cStr() : "";
    const auto* featureL = collL != nullptr && i < collL->size()
                               ? dynamic_cast<const vlf_Feature*>((*collL)[i])
                               : nullptr;
    if (!taggedL || featureL == nullptr) {
      throw ert_Error("%s:\nno feature for tag '%s' available", signatureA, tagL);
    }
    // The scan keeps the detector's patch inside the image: a larger
    // feature would read past it.
    if (featureL->patchWidth() > pwL || featureL->patchHeight() > phL) {
      throw ert_Error("%s:\nfeature for tag '%s' exceeds the patch size %i x %i", signatureA, tagL,
                      pwL, phL);
    }
  }
  // Reached after the nodes have passed, so a throw leaves the earlier content of |sharedA| alone.
  if (sharedA != nullptr) {
    sharedA->size(0);
    if (collL != nullptr) sharedA->assign(*collL, 1);
  }
}

void vlf_LocalDetector::init() const {
  if (initializedE) return;
  checkNodes("void vlf_LocalDetector::init() const", &sharedArrE);
  // Set last, so a failed check is repeated on the next call instead of being taken as done.
  initializedE = true;
}

// The detector's own specs win; without them those of the first feature stand for the whole
// detector. The reference points into the held object and is valid only as long as that object is.
const vlf_Specs& vlf_LocalDetector::specs() const {
  const char* signatureL = "const vlf_Specs& vlf_LocalDetector::specs() const";
  // The stored references are otherwise taken as they come: an object of
  // another class would be cast to specs or to a collection, an empty first
  // entry dereferenced.
  if (!specsE.empty()) {
    const auto* specsL = dynamic_cast<const vlf_Specs*>(specsE.ptrE.get());
    if (specsL == nullptr) {
      throw ert_Error("%s:\nspecsE contains wrong object (%s)", signatureL,
                      specsE.ptrE->classId().nameE);
    }
    return *specsL;
  }
  const auto* collL = dynamic_cast<const ebs_ObjectCollection*>(featureArrE.ptrE.get());
  // Comes before the class test, because an empty reference also yields a null |collL| and would
  // be reported as a wrong object.
  if (featureArrE.empty() || (collL != nullptr && collL->size() == 0)) {
    throw ert_Error("%s:\ndetector has no features", signatureL);
  }
  if (collL == nullptr) {
    throw ert_Error("%s:\nfeatureArrE contains wrong object (%s)", signatureL,
                    featureArrE.ptrE->classId().nameE);
  }
  const auto* featureL = dynamic_cast<const vlf_Feature*>((*collL)[0]);
  if (featureL == nullptr) {
    throw ert_Error("%s:\nno feature for tag '%s' available", signatureL,
                    nodeTagListE.countE > 0 ? nodeTagListE.at(0).cStr() : "");
  }
  // May itself throw, as a feature without specs support refuses the call.
  return featureL->specs();
}

ets_Float2DVec vlf_LocalDetector::refPose() const {
  const vlf_Specs& specsL = specs();
  // x holds the tilt and y the pan; process() relies on this order when it builds the pose matrix.
  return ets_Float2DVec(specsL.tiltE, specsL.panE);
}

const vlf_Feature& vlf_LocalDetector::feature(const ebs_String& tagA) const {
  const char* signatureL = "const vlf_Feature& vlf_LocalDetector::feature( const ebs_String& tagA ) const";
  const int32 indexL = nodeTagListE.index(tagA);
  if (indexL < 0 || indexL >= nodeTagListE.countE) throw ert_Error("%s:\ncould not find tag '%s'", signatureL, tagA.cStr());
  if (featureArrE.empty()) throw ert_Error("%s:\nno features specified", signatureL);
  // An object of another class would otherwise be cast to a collection.
  const auto* collL = dynamic_cast<const ebs_ObjectCollection*>(featureArrE.ptrE.get());
  if (collL == nullptr) {
    throw ert_Error("%s:\nfeatureArrE contains wrong object (%s)", signatureL,
                    featureArrE.ptrE->classId().nameE);
  }
  // The tag list may be longer than the collection, so the index is tested against both.
  const auto* featureL =
      indexL < collL->size() ? dynamic_cast<const vlf_Feature*>((*collL)[indexL]) : nullptr;
  if (featureL == nullptr) {
    throw ert_Error("%s:\nno feature for tag '%s' available", signatureL, tagA.cStr());
  }
  return *featureL;
}

esm_OutStream& vlf_LocalDetector::write(esm_OutStream& outA) const {
  // Checked before the header goes out, so a detector that does not fit together writes nothing.
  // The text loop below also depends on it for a tag at each node's index.
  checkNodes("esm_OutStream& vlf_LocalDetector::write( esm_OutStream& outA ) const", nullptr);
  evc_writeHeader(outA, *this, vlfLocalVersion);
  // The order of the fields is the format, and read() takes them in the same sequence. A field
  // added later needs a version test there, as the stride has.
  evc_writeField(outA, vlfLocalLabel("patch size =", 23).c_str(), patchSizeE);
  evc_writeField(outA, vlfLocalLabel("scan width =", 23).c_str(), scanWidthE);
  evc_writeField(outA, vlfLocalLabel("scan height =", 23).c_str(), scanHeightE);
  evc_writeField(outA, vlfLocalLabel("stride =", 23).c_str(), strideE);
  evc_writeField(outA, vlfLocalLabel("dense conf thr =", 23).c_str(), denseConfThrE);
  evc_writeField(outA, vlfLocalLabel("interpolated warping =", 23).c_str(), interpolatedWarpingE);
  evc_writeField(outA, vlfLocalLabel("warp scale threshold =", 23).c_str(), warpScaleThresholdE);
  evc_writeField(outA, vlfLocalLabel("ref graph =", 20).c_str(), refGraphE);
  // In text a node's tag and position share a line. The binary form stores the positions here and
  // the tags further down, after the outlier distance.
  if (outA.ascii()) {
    outA.write("scan nodes:\n");
    for (int32 i = 0; i < scanNodeArrE.size(); ++i) {
      nodeTagListE.at(i).write(outA);
      outA.write(" ");
      scanNodeArrE[i].write(outA);
      outA.write("\n");
    }
    // No node count is stored in text; this word is what ends the loop in read().
    outA.write("end_of_nodes\n");
  } else {
    scanNodeArrE.write(outA);
  }
  evc_writeField(outA, vlfLocalLabel("feature arr =", 20).c_str(), featureArrE);
  evc_writeField(outA, vlfLocalLabel("stage base =", 13).c_str(), stageBaseE);
  evc_writeField(outA, vlfLocalLabel("outlier distance =", 20).c_str(), outlierDistanceE);
  if (!outA.ascii()) nodeTagListE.write(outA);
  evc_writeField(outA, vlfLocalLabel("reset undetected positions =", 29).c_str(), resetUndetectedE);
  evc_writeField(outA, vlfLocalLabel("keep input nodes =", 29).c_str(), keepInputNodesE);
  evc_writeField(outA, vlfLocalLabel("specs =", 12).c_str(), specsE);
  evc_writeField(outA, vlfLocalLabel("shape map =", 12).c_str(), shapeMapE);
  return outA;
}

esm_InStream& vlf_LocalDetector::read(esm_InStream& inA) {
  const char* signatureL = vlfLocalReadSignature;
  // The older node section may hold detectors inside detectors.
  const vlf_NestingGuard guardL(signatureL);
  // Everything is read into a copy, so an error halfway leaves this detector as it was. A value
  // the stream does not carry keeps what this detector held before.
  vlf_LocalDetector readL(*this);
  const int32 versionL = evc_readHeader(inA, readL, vlfLocalVersion);
  evc_readField(inA, "patch size =", readL.patchSizeE);
  evc_readField(inA, "scan width =", readL.scanWidthE);
  evc_readField(inA, "scan height =", readL.scanHeightE);
  // Streams older than version 101 lack these two fields.
  if (versionL >= 101) {
    evc_readField(inA, "stride =", readL.strideE);
    evc_readField(inA, "dense conf thr =", readL.denseConfThrE);
  }
  evc_readField(inA, "interpolated warping =", readL.interpolatedWarpingE);
  evc_readField(inA, "warp scale threshold =", readL.warpScaleThresholdE);
  // Done as soon as the fields concerned are in, before the graph and the features are loaded.
  vlfLocalCheckGeometry(readL, signatureL);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  if (inA.ascii()) {
    // Without a node section the nodes, tags and features read into stay.
    const auto clearNodesL = [&] {
      // Text nodes are appended one at a time, so the ones copied from this detector have to go
      // first.
      readL.scanNodeArrE.size(0);
      readL.nodeTagListE.size(0);
    };
    const auto readNodeL = [&] {
      ebs_String tagL;
      tagL.read(inA);
      ets_Float2DVec posL;
      posL.read(inA);
      // Appended as a pair, which keeps tag and position at the same index.
      readL.nodeTagListE.append(tagL);
      readL.scanNodeArrE.append(posL);
    };
    if (inA.match("scan nodes:")) {
      clearNodesL();
      while (!inA.match("end_of_nodes")) readNodeL();
      evc_readField(inA, "feature arr =", readL.featureArrE);
    } else if (inA.match("scan data:")) {
      clearNodesL();
      // The older form: each node may carry its feature, or a detector
      // whose feature of the same tag it takes.
      ebs_ObjectList featuresL;
      while (!inA.match("end_of_data")) {
        readNodeL();
        // The entry is made whether or not a feature follows, so that feature indices keep step
        // with node indices.
        ebs_ObjectRef& elementL = featuresL.append();
        if (inA.match("feature =")) {
          ebs_ObjectRef givenL;
          givenL.read(inA);
          if (const auto* detL = dynamic_cast<const vlf_LocalDetector*>(givenL.ptrE.get())) {
            // The tag just read is the last in the list. feature() throws if the inner detector
            // does not know it.
            elementL.assign(detL->feature(readL.nodeTagListE.at(readL.nodeTagListE.countE - 1)));
          } else {
            elementL = givenL;
          }
        }
      }
      readL.featureArrE.assign(featuresL);
    }
  } else {
    // Same order as in write(): positions, then features; the tags follow after the outlier
    // distance.
    readL.scanNodeArrE.read(inA);
    readL.featureArrE.read(inA);
  }
  evc_readField(inA, "stage base =", readL.stageBaseE);
  evc_readField(inA, "outlier distance =", readL.outlierDistanceE);
  if (!inA.ascii()) readL.nodeTagListE.readBlock(inA);
  evc_readField(inA, "reset undetected positions =", readL.resetUndetectedE);
  evc_readField(inA, "keep input nodes =", readL.keepInputNodesE);
  evc_readField(inA, "specs =", readL.specsE);
  evc_readField(inA, "shape map =", readL.shapeMapE);
  // The stored reference graph is otherwise taken as it comes and placed as
  // a spatial graph: another class would be cast to one.
  if (!readL.refGraphE.empty() &&
      dynamic_cast<const egp_SpatialGraph*>(readL.refGraphE.ptrE.get()) == nullptr) {
    throw ert_Error("%s:\nwrong ref graph (%s)", signatureL, readL.refGraphE.ptrE->classId().nameE);
  }
  // Takes over the finished copy in one step. It also clears the prepared state, so the match of
  // nodes, tags and features is tested by init() on the next process().
  operator=(readL);
  return inA;
}

// Expects init() to have run, the geometry to be checked and the warped image to be filled.
// Afterwards |foundA|, weightArrE and hitArrE hold one entry per node, in node order.
void vlf_LocalDetector::scanNodes(const ege_Cluster2D& predictedA, ege_Cluster2D& foundA) const {
  const int32 pwL = patchSizeE.widthE;
  const int32 phL = patchSizeE.heightE;
  const int32 wL = warpedImageE.width();
  const int32 hL = warpedImageE.height();
  const int32 nL = scanNodeArrE.size();
  // Reach of the dense pass around a grid position and, for that reason, the margin kept to the
  // image border. A stride of 1 gives 0 and no dense pass.
  const int32 halfL = strideE / 2;

  vlf_Patch baseL;
  baseL.init(warpedImageE, sumE, sqSumE);
  baseL.widthE = pwL;
  baseL.heightE = phL;
  vlf_Patch patchL;
  vlf_Opinion opinionL;
  // The prediction is the default; a node whose patches score practically nothing keeps it.
  foundA = predictedA;
  weightArrE.size(nL);
  hitArrE.size(nL);
  for (int32 i = 0; i < nL; ++i) {
    // The unchecked cast rests on checkNodes(), which has tested the class of the feature at this
    // index.
    const auto& featureL = static_cast<const vlf_Feature&>(*sharedArrE[i]);
    const int32 activeL = featureL.activeStages();
    // The penalties stage base ^ (stages not reached).
    penaltyE.resize(static_cast<size_t>(std::max(activeL, 0)) + 1);
    // Holds one entry more than there are active stages, as 0 up to all of them can be missed.
    // With three stages and a base of 0.5 the entries are 1, 0.5, 0.25 and 0.125; a patch rejected
    // with stageE 1 misses two and counts a quarter.
    for (size_t k = 0; k < penaltyE.size(); ++k) {
      penaltyE[k] = std::pow(static_cast<double>(stageBaseE), static_cast<double>(k));
    }
    bool hitL = false;
    double totalL = 0.0, sumXL = 0.0, sumYL = 0.0;
    // Scores the patch at (x, y) into the node's sums; the opinion's value.
    const auto scoreL = [&](int32 xA, int32 yA) {
      // Patch and opinion start afresh at each position, so nothing carries over from the one
      // before.
      patchL = baseL;
      patchL.move(xA, yA);
      opinionL.reset();
      featureL.evaluate(patchL, opinionL);
      double sL = opinionL.confidenceE;
      if (opinionL.statusE == -1) {
        // A rejected patch still pulls on the mean, with a reduced score. A patch that is not
        // rejected counts in full and makes the node a hit.
        const int32 missedL = std::max(0, activeL - static_cast<int32>(opinionL.stageE));
        sL *= penaltyE[static_cast<size_t>(missedL)];
      } else {
        hitL = true;
      }
      totalL += sL;
      // The sums use the patch's corner; half the patch size is added once at the end.
      sumXL += sL * xA;
      sumYL += sL * yA;
      if (scoreTraceE != nullptr) scoreTraceE->push_back({i, xA, yA, sL});
      // The dense test gets the opinion's value, not the penalised score |sL|.
      return opinionL.value();
    };
    const ets_Float2DVec pL = predictedA[i];
    // Corner of the first patch: the predicted centre less half of patch plus scan width. For
    // centre 100, patch 24 and scan 16 this is 100 - 20 = 80. With stride 4 the corners are then
    // 82, 86, 90 and 94, and the patch centres 94 to 106 lie evenly around 100.
    const int32 x0L = static_cast<int32>(
        std::nearbyint(pL.xE - static_cast<float>(pwL + scanWidthE) / 2.0f));
    const int32 y0L = static_cast<int32>(
        std::nearbyint(pL.yE - static_cast<float>(phL + scanHeightE) / 2.0f));
    const int32 xFromL = std::max(x0L + halfL, halfL);
    // Leaves room for the patch and the dense reach: at the last position a shift by |halfL| ends
    // exactly at the image edge. If the window lies outside the image the loops do not run, and
    // the node keeps its prediction with weight 0 and no hit.
    const int32 xToL = std::min(x0L + scanWidthE, wL - halfL - pwL);
    const int32 yFromL = std::max(y0L + halfL, halfL);
    const int32 yToL = std::min(y0L + scanHeightE, hL - halfL - phL);
    for (int32 y = yFromL; y <= yToL; y += strideE) {
      for (int32 x = xFromL; x <= xToL; x += strideE) {
        const float valueL = scoreL(x, y);
        // A promising grid position has its surroundings scored at every pixel. Stride 3 gives a
        // reach of 1 and eight more patches, which closes the gap to the next grid positions. The
        // centre is left out because it is already in the sums.
        if (halfL > 0 && valueL > denseConfThrE) {
          for (int32 dy = -halfL; dy <= halfL; ++dy) {
            for (int32 dx = -halfL; dx <= halfL; ++dx) {
              if (dx != 0 || dy != 0) scoreL(x + dx, y + dy);
            }
          }
        }
      }
    }
    // Guards the division. Corners 10 and 14 with scores 1 and 3 average to 13, and a patch of
    // width 24 puts the node at 13 + 12 = 25.
    if (totalL > 1e-10) {
      foundA[i] = ets_Float2DVec(static_cast<float>(sumXL / totalL) + static_cast<float>(pwL) / 2.0f,
                                 static_cast<float>(sumYL / totalL) + static_cast<float>(phL) / 2.0f);
    }
    weightArrE[i] = static_cast<float>(totalL);
    hitArrE[i] = hitL;
  }
}

// |outGraphA| is assigned at the very end, so a throw on the way leaves it untouched.
float vlf_LocalDetector::process(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                                 egp_SpatialGraph& outGraphA) const {
  const char* signatureL =
      "float vlf_LocalDetector::process( const eim_ByteImage& imageA, const egp_SpatialGraph& "
      "inGraphA, egp_SpatialGraph& outGraphA ) const";
  init();
  // Repeated on each call, because init() returns at once when it has run before.
  vlfLocalCheckGeometry(*this, signatureL);
  // Without a reference graph there is no frame to place: an empty one
  // would be dereferenced.
  const auto* refL = dynamic_cast<const egp_SpatialGraph*>(refGraphE.ptrE.get());
  if (refL == nullptr) throw ert_Error("%s:\nno ref graph", signatureL);
  // Fetched ahead of the image work, so a detector without usable specs fails early.
  const ets_Float2DVec poseL = refPose();
  const int32 nL = scanNodeArrE.size();
  const int32 pwL = patchSizeE.widthE;
  const int32 phL = patchSizeE.heightE;

  // The face region in the reference frame.
  vde_NodeFrame frameL;
  // The two extents are the offsets scanNodes() subtracts from a predicted centre, plus one pixel.
  vde_warpNodeFrame(imageA, inGraphA, *refL, scanNodeArrE,
                    static_cast<float>(pwL + scanWidthE) / 2.0f + 1.0f,
                    static_cast<float>(phL + scanHeightE) / 2.0f + 1.0f, warpScaleThresholdE,
                    interpolatedWarpingE, warpedImageE, warpBufferE, frameL, signatureL);
  const ege_Cluster2D& predictedL = frameL.predictedE;

  scanNodes(predictedL, foundE);
  // Later steps move nodes in this copy; foundE keeps the positions as scanned.
  ege_Cluster2D foundL = foundE;

  if (outlierDistanceE > 0.0f) {
    // One transform is fitted from the predicted to the found nodes, including those without a
    // hit, and is not refitted after a node drops out. An outlier distance of 0 or less skips the
    // step.
    const ets_Float2DAlt fitL = predictedL.alt(foundL, ets_RIGID_MIRROR);
    const float limitL = outlierDistanceE * outlierDistanceE;
    for (int32 i = 0; i < nL; ++i) {
      ets_Float2DVec mappedL;
      fitL.map(predictedL[i], mappedL);
      const ets_Float2DVec dL = foundL[i] - mappedL;
      // Squared lengths are compared: with a distance of 5, an offset of (3, 4) gives 25, which is
      // not above 25, and the hit stays. An outlier loses its hit but keeps its weight.
      if (dL.xE * dL.xE + dL.yE * dL.yE > limitL) hitArrE[i] = false;
    }
  }

  double hitSumL = 0.0;
  for (int32 i = 0; i < nL; ++i) {
    if (hitArrE[i]) hitSumL += weightArrE[i];
  }
  ege_Cluster2D srcL, dstL;
  // With the reset, each node takes part, the undetected ones at their predicted places. Without
  // it, just the nodes chosen by vde_keptNodes() do. Either way |srcL| and |dstL| correspond index
  // by index.
  if (resetUndetectedE) {
    for (int32 i = 0; i < nL; ++i) {
      if (!hitArrE[i]) foundL[i] = predictedL[i];
    }
    srcL = predictedL;
    dstL = foundL;
  } else {
    ebs_IntArr orderL;
    const int32 kL = vde_keptNodes(weightArrE, hitArrE, orderL);
    for (int32 r = 0; r < kL; ++r) {
      srcL.append(predictedL[orderL.dataE[r]]);
      dstL.append(foundL[orderL.dataE[r]]);
    }
  }
  // A detector without scan nodes would divide 0 by 0: confidence 0.
  const double xL = nL > 0 ? 0.002 * hitSumL / nL : 0.0;
  // Equals tanh(x / 2), which runs from 0 towards 1 as the hit weights grow. A hit sum of 2000
  // over 4 nodes gives x = 1 and a confidence of about 0.46. The division is by the number of scan
  // nodes, so missed ones lower the result.
  const float confidenceL = static_cast<float>((1.0 - std::exp(-xL)) / (1.0 + std::exp(-xL)));

  egp_SpatialGraph workL = vde_nodeFrameResult(frameL, srcL, dstL);

  if (keepInputNodesE) {
    for (int32 i = 0; i < inGraphA.size(); ++i) {
      const int32 idL = inGraphA.spatialNode(i).idE;
      bool presentL = false;
      for (int32 j = 0; !presentL && j < workL.size(); ++j) {
        // Matched by id, so a node already in the result wins over the input node. The search
        // includes nodes added by this loop, hence an id repeated in the input is added once.
        presentL = workL.spatialNode(j).idE == idL;
      }
      if (!presentL) static_cast<egp_SpatialNode&>(*workL.addNode()) = inGraphA.spatialNode(i);
    }
  }
  // Applied after the input nodes have been joined in, so the map receives those too.
  if (!shapeMapE.empty()) {
    const auto* shapeMapL = dynamic_cast<const egp_SpatialMap*>(shapeMapE.ptrE.get());
    if (shapeMapL == nullptr) {
      throw ert_Error("%s:\nwrong shape map attached (%s)", signatureL,
                      shapeMapE.ptrE->classId().nameE);
    }
    egp_SpatialGraph mappedL;
    shapeMapL->map(workL, mappedL);
    workL = mappedL;
  }
  // Set after the shape map, which replaces the whole graph. The roll is passed as 0; tilt and pan
  // are those of the reference pose.
  workL.principalMatE =
      vde_poseMat(ets_Float3DVec(poseL.xE, poseL.yE, 0.0f), vde_EULER_ROLL_PAN_TILT);
  outGraphA = workL;
  return confidenceL;
}
