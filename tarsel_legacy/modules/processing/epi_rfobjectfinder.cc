/*
 * Scans a byte image for a trained pattern once per in and hands the hits out one per out. The
 * scan fills parallel arrays of positions, activities and mirror modes plus an index sorted by
 * activity; each out takes the next index, restores the carrier's items as they were at in, and
 * writes a graph, a box, a confidence and an approval for that hit. These mutable arrays, the
 * table and the border offset link the two steps, so an out without a preceding in finds nothing.
 * Settings come from the public fields, the "set range" command or the stored form.
 */
#include "tarsel_legacy/modules/processing/epi_rfobjectfinder.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanfunctions.h"
#include "tarsel_legacy/modules/cascadefeature/erf_slantdetector.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"

namespace {

// Stands for version 1.03. A new stored field needs a higher number here and a matching version
// condition in read, so that older data still loads.
constexpr int32 objectFinderVersion = 103;
constexpr const char* objectFinderListSignature =
    "ebs_ObjectPtr epi_RFObjectFinder::execute( const ebs_String& commandA, const ebs_ObjectList& "
    "objectListA )";
// Also heads the error thrown by feature(), so that message names inProcess even when outProcess
// or "set range" made the call.
constexpr const char* objectFinderInSignature = "void epi_RFObjectFinder::inProcess() const";

}  // namespace

const ebs_ClassId& epi_RFObjectFinder::staticClassId() { return epi_classIdArr[0x15]; }

// Copies the settings but none of the scan state. A newly copied finder therefore has no hits to
// hand out until its own in, and an assigned one keeps the hits of its own last scan.
ebs_Object& epi_RFObjectFinder::operator=(const ebs_Object& objectA) {
  const epi_RFObjectFinder& sourceL = ebs_assignable<epi_RFObjectFinder>(
      objectA, "ebs_Object& epi_RFObjectFinder::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  featureRefE = sourceL.featureRefE;
  scanParamE = sourceL.scanParamE;
  mirrorArrE = sourceL.mirrorArrE;
  slantDetectorRefE = sourceL.slantDetectorRefE;
  denseSearchIfNoDetectionE = sourceL.denseSearchIfNoDetectionE;
  imageBorderFractionE = sourceL.imageBorderFractionE;
  return *this;
}

bool epi_RFObjectFinder::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == staticClassId().idE;
}

void epi_RFObjectFinder::collectivate() {
  if (!featureRefE.empty()) featureRefE.ptrE->collectivate();
  if (!slantDetectorRefE.empty()) slantDetectorRefE.ptrE->collectivate();
}

// Drops the referenced objects but keeps the scan settings. A later in throws "no feature
// attached" until a feature is assigned again.
void epi_RFObjectFinder::free() {
  featureRefE.clear();
  slantDetectorRefE.clear();
}

// An empty reference and an object of another class end in the same error. The class is tested at
// each call because the reference is a public field that can be assigned at any time.
const erf_ScanFeature& epi_RFObjectFinder::feature() const {
  const auto* featureL = featureRefE.empty()
                             ? nullptr
                             : dynamic_cast<const erf_ScanFeature*>(featureRefE.ptrE.get());
  if (featureL == nullptr) throw ert_Error("%s:\nno feature attached", objectFinderInSignature);
  return *featureL;
}

// Null tells outProcess to leave the graph upright.
const erf_SlantDetector* epi_RFObjectFinder::slantDetector() const {
  return slantDetectorRefE.empty()
             ? nullptr
             : dynamic_cast<const erf_SlantDetector*>(slantDetectorRefE.ptrE.get());
}

void epi_RFObjectFinder::inProcess() const {
  // Fetched first, so that a missing feature throws before the results of the previous run are
  // touched.
  const erf_ScanFeature& featureL = feature();
  // Each out starts again from this copy of the carrier's items.
  savedItemsE = dcrE.items();
  // Cleared before the image is checked: if that check throws, no hits of an earlier image can be
  // handed out.
  posArrE.size(0);
  actArrE.size(0);
  modeArrE.size(0);
  orderE.size(0);
  nextE = 0;
  const auto* byteImageL = dynamic_cast<const eim_ByteImage*>(&dcrE.image(epi_MAIN_BYTE_IMAGE));
  if (byteImageL == nullptr) {
    throw ert_Error("%s:\nmain image (%s) must be eim_ByteImage", objectFinderInSignature,
                    dcrE.get(epi_MAIN_BYTE_IMAGE).classId().name());
  }
  const eim_ByteImage& imageL = *byteImageL;
  int32 borderXL = 0;
  int32 borderYL = 0;
  if (imageBorderFractionE != 0.0f) {
    // The border is cut to whole pixels per side: 0.1 of 320 x 240 gives 32 and 24, 0.25 of 40 x
    // 30 gives 10 and 7.
    borderXL = static_cast<int32>(static_cast<float>(imageL.width()) * imageBorderFractionE);
    borderYL = static_cast<int32>(static_cast<float>(imageL.height()) * imageBorderFractionE);
  }
  erf_borderIntegralImage(imageL, satE, borderXL, borderYL);
  // Scan positions count from the corner of the bordered table, so outProcess subtracts this
  // offset to get back to image pixels.
  borderOffsetE = ets_Float2DVec(static_cast<float>(borderXL), static_cast<float>(borderYL));
  if (mirrorArrE.size() > 0) {
    erf_scanMirrored(satE, featureL, scanParamE, mirrorArrE, posArrE, actArrE, modeArrE, 0.25f,
                     denseSearchIfNoDetectionE);
  } else {
    erf_scan(satE, featureL, scanParamE, posArrE, actArrE, 0.25f, denseSearchIfNoDetectionE);
  }
  // Only the index is sorted, greatest activity first. The arrays keep their scan order, so one
  // index still picks the position, activity and mode of the same hit: activities 0.3, 0.8 give
  // the order 1, 0.
  orderE = ebs_sortIndex(actArrE, 1);
}

// Once every hit has been handed out, this returns without writing to the carrier.
void epi_RFObjectFinder::outProcess() const {
  if (nextE >= orderE.size()) return;
  const erf_ScanFeature& featureL = feature();
  const int32 kL = orderE[nextE++];
  const float actL = actArrE[kL];
  // Without mirror codes the scan fills no modes, and the hit counts as mode 0.
  const int32 modeL = mirrorArrE.size() > 0 && kL < modeArrE.size() ? modeArrE[kL] : 0;
  const ets_Float3DVec& tablePosL = posArrE[kL];
  // The z of a scan position carries the scale of the hit. With a border of (32, 24), the table
  // corner (40, 30) becomes the image corner (8, 6).
  const float sL = tablePosL.zE;
  const float xL = tablePosL.xE - borderOffsetE.xE;
  const float yL = tablePosL.yE - borderOffsetE.yE;

  egp_SpatialGraph graphL;
  const ege_Cluster2D& clusterL = featureL.refCluster();
  const ebs_IntArr& idsL = featureL.refIdArr();
  for (int32 i = 0; i < clusterL.size(); ++i) {
    auto& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    // Reference points are given in patch pixels at scale 1, hence the scaling before the shift:
    // corner (40, 20), scale 1 and point (15, 5) give (55, 25).
    nodeL.positionE = ets_Float3DVec(xL + sL * clusterL[i].xE, yL + sL * clusterL[i].yE, 0.0f);
    // A reference point without a stored id takes its index instead.
    nodeL.idE = i < idsL.size() ? idsL[i] : i;
    nodeL.groupsE = 0x80000008u;
  }
  // The box spans the scaled patch and stays axis-parallel; the slant below turns only the graph.
  const ets_FloatRect boxL(xL, yL, xL + static_cast<float>(featureL.patchWidth()) * sL,
                           yL + static_cast<float>(featureL.patchHeight()) * sL);
  if (const erf_SlantDetector* slantL = slantDetector()) {
    const float angleL = slantL->slant(satE, static_cast<int32>(xL), static_cast<int32>(yL), sL,
                                       static_cast<uint32>(modeL), nullptr);
    // The turn is about the middle of the slant detector's patch, laid at the hit's corner, which
    // need not be the middle of the box: corner (30, 20) with a 16 x 12 patch at scale 1 gives
    // (38, 26).
    const ets_Float3DVec centerL(xL + static_cast<float>(slantL->patchWidth()) * sL * 0.5f,
                                 yL + static_cast<float>(slantL->patchHeight()) * sL * 0.5f, 0.0f);
    // The upright graph is kept as the source while graphL receives the turned positions.
    const egp_SpatialGraph uprightL(graphL);
    graphL.rotate(angleL, centerL, uprightL);
  }
  // Restoring must come before the results are set, or it would wipe them out. It also discards
  // what was added to the carrier for the previous hit.
  dcrE.items() = savedItemsE;
  // The carrier given to in may already hold graphs or a box of its own, which must not pass for
  // this hit's.
  dcrE.remove(epi_MAIN_SPATIAL_GRAPH);
  dcrE.remove(epi_TOOLKIT_GRAPH);
  dcrE.remove(epi_TOOLKIT_BOUNDING_BOX);
  // Maps an activity of -1 ... 1 to 0 ... 1, so 0.8 gives 0.9. Nothing is clamped here, so a far
  // smaller activity gives a negative confidence.
  dcrE.confidence((actL + 1.0f) * 0.5f);
  dcrE.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  dcrE.set(epi_TOOLKIT_GRAPH, graphL);
  dcrE.set(epi_TOOLKIT_BOUNDING_BOX, boxL);
  // An activity of exactly 0 has confidence 0.5 and is not approved.
  dcrE.approved(actL > 0.0f);
}

bool epi_RFObjectFinder::canExecute(const ebs_String& commandA) const {
  return std::string_view(commandA.cStr()) == "set range";
}

ebs_ObjectPtr epi_RFObjectFinder::execute(const ebs_String& commandA,
                                          const ebs_ObjectList& objectListA) {
  if (!canExecute(commandA)) return epi_Module::execute(commandA, objectListA);
  // Any count other than two, or an element of another class, leaves a null pointer and ends in
  // the argument error. Both checks come before the first assignment, so a refused call keeps the
  // old range.
  const auto* minL = objectListA.size() == 2 ? dynamic_cast<const ebs_FloatObj*>(objectListA[0])
                                             : nullptr;
  const auto* maxL = objectListA.size() == 2 ? dynamic_cast<const ebs_FloatObj*>(objectListA[1])
                                             : nullptr;
  if (minL == nullptr || maxL == nullptr) {
    throw ert_Error("%s\nFunction 'set range'\nTwo float arguments needed: (min distance, max distance)",
                    objectFinderListSignature);
  }
  if (minL->valueE > maxL->valueE) {
    throw ert_Error("%s\nFunction 'set range'\nmaxRefDistanceL < minRefDistanceL",
                    objectFinderListSignature);
  }
  // Without a feature the lower limit is 0. With a preferred minimum of 8, the call (5, 10) sets 8
  // ... 10.
  const float preferredL = featureRefE.empty() ? 0.0f : feature().preferredScanParam().minRefDistanceE;
  scanParamE.minRefDistanceE = std::max(minL->valueE, preferredL);
  scanParamE.maxRefDistanceE = maxL->valueE;
  return ebs_ObjectPtr();
}

void* epi_RFObjectFinder::execute(const ebs_String& commandA, void* argPtrA) {
  if (!canExecute(commandA)) return epi_Module::execute(commandA, argPtrA);
  if (argPtrA == nullptr) {
    throw ert_Error("void* epi_RFObjectFinder::execute( const ebs_String& commandA, void* argPtrA ):\n"
                    "argument missing");
  }
  // The caller must supply two consecutive floats, minimum first; their number cannot be checked
  // here. They go through the list form, so both forms share the same checks.
  const auto* valuesL = static_cast<const float*>(argPtrA);
  ebs_ObjectList listL;
  listL.append(ebs_FloatObj(valuesL[0]));
  listL.append(ebs_FloatObj(valuesL[1]));
  execute(commandA, listL);
  return nullptr;
}

// Fields are read back in exactly this order, so a change here needs the same change in read.
esm_OutStream& epi_RFObjectFinder::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), objectFinderVersion, false);
  evc_writeField(outA, "feature ref = ", featureRefE);
  evc_writeField(outA, "scan param = ", scanParamE);
  evc_writeField(outA, "mirror arr = ", mirrorArrE);
  evc_writeField(outA, "slant detector ref = ", slantDetectorRefE);
  evc_writeField(outA, "dense search if no detection = ", denseSearchIfNoDetectionE);
  evc_writeField(outA, "image border fraction =        ", imageBorderFractionE);
  return outA;
}

esm_InStream& epi_RFObjectFinder::read(esm_InStream& inA) {
  // Everything is read into a local finder and taken over only at the end, so a failed read leaves
  // this object as it was.
  epi_RFObjectFinder readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), objectFinderVersion, false);
  evc_readField(inA, "feature ref =", readL.featureRefE);
  evc_readField(inA, "scan param =", readL.scanParamE);
  // The conditions follow the order in the stream, not the age of the fields: the mirror codes
  // came with 1.02 but stand before the slant detector of 1.01. A field missing from older data
  // keeps its default.
  if (versionL >= 102) evc_readField(inA, "mirror arr =", readL.mirrorArrE);
  if (versionL >= 101) evc_readField(inA, "slant detector ref =", readL.slantDetectorRefE);
  if (versionL >= 103) {
    evc_readField(inA, "dense search if no detection =", readL.denseSearchIfNoDetectionE);
    evc_readField(inA, "image border fraction =", readL.imageBorderFractionE);
  }
  const char* signatureL = "esm_InStream& epi_RFObjectFinder::read( esm_InStream& inA )";
  // The fraction sizes the bordered table: outside [0, 1) it would grow
  // without bound or turn negative.
  if (!(readL.imageBorderFractionE >= 0.0f && readL.imageBorderFractionE < 1.0f)) {
    // The negated condition also catches NaN, for which both comparisons are false.
    throw ert_Error("%s:\nimage border fraction %g outside [0, 1)", signatureL,
                    static_cast<double>(readL.imageBorderFractionE));
  }
  // A stored feature or slant detector of another class is refused as it is
  // read, where it would be kept and fail, or be taken for one it is not,
  // only at the first run.
  if (!readL.featureRefE.empty() &&
      dynamic_cast<const erf_ScanFeature*>(readL.featureRefE.ptrE.get()) == nullptr) {
    // Only a reference that holds something is tested, so a finder stored without a feature can
    // still be read.
    throw ert_Error("%s:\nfeature ref (%s) must be erf_ScanFeature", signatureL,
                    readL.featureRefE.ptrE->classId().name());
  }
  if (!readL.slantDetectorRefE.empty() &&
      dynamic_cast<const erf_SlantDetector*>(readL.slantDetectorRefE.ptrE.get()) == nullptr) {
    throw ert_Error("%s:\nslant detector ref (%s) must be erf_SlantDetector", signatureL,
                    readL.slantDetectorRefE.ptrE->classId().name());
  }
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
