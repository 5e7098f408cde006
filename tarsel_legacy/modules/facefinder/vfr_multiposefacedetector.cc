/*
 * Runs a pyramid detector once per channel over the input image, pools the records, weights and
 * merges them, and then delivers one face per call. inProcess does all the detecting and resets
 * the output cursor; each outProcess call then takes the next ranked record and writes its box,
 * confidence, pose and placed landmark graph into the shared data carrier. Between the two stand
 * the ranked records, the saved input items and the graph list, which init builds once per
 * detector. Changing the detector requires invalidate(), otherwise the old channel count and
 * graphs stay in use.
 */
#include "tarsel_legacy/modules/facefinder/vfr_multiposefacedetector.h"

#include <string_view>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vfr_slantsteps.h"
#include "tarsel_legacy/modules/processing/epi_types.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"

namespace {

// Stands for 1.03 in the stream; read compares against the same scale, so 101 and 102 below mean
// 1.01 and 1.02.
constexpr int32 multiPoseVersion = 103;
// Side of the detection window at scale 1. Overlap test, graph placement and bounding box all use
// it, so they must keep sharing one value.
constexpr int32 multiPosePatch = 28;
constexpr const char* multiPoseInitSignature = "void vfr_MultiPoseFaceDetector::init()";
constexpr const char* multiPoseInSignature = "void vfr_MultiPoseFaceDetector::inProcess() const";
constexpr const char* multiPoseExecuteSignature =
    "const void* vfr_MultiPoseFaceDetector::execute( const ebs_String& commandA, const void* "
    "argPtrA )";

}  // namespace

void vfr_rankPoseDetections(vde_DetInfoArr& infoA, float frontalFactorA, bool takeOverA,
                            float overlapA, ebs_IntArr& rankA) {
  // Cleared first so that an empty input leaves an empty ranking and not that of an earlier call.
  rankA.size(0);
  if (infoA.size() == 0) return;
  for (int32 i = 0; i < infoA.size(); ++i) {
    // The weight stays in the record and so also reaches the confidence later. With factor 2 a
    // frontal record of 0.4 becomes 0.8 and passes a turned one of 0.6; a negative activity of
    // -0.3 becomes -0.6 and falls further back.
    if (infoA[i].tiltE == 0.0f && infoA[i].panE == 0.0f) infoA[i].actE *= frontalFactorA;
  }
  // Must follow the weighting, since the order decides which record of an overlapping group is
  // seen first and kept.
  const ebs_IntArr orderL = infoA.sortIndices(1);
  vde_DetInfoArr keptL;
  for (int32 k = 0; k < orderL.size(); ++k) {
    const vde_DetInfo& infoL = infoA[orderL[k]];
    int32 matchL = -1;
    // The search ends at the first kept record that overlaps, so a later record is held against
    // that one alone.
    for (int32 j = 0; j < keptL.size() && matchL < 0; ++j) {
      if (vde_windowsOverlap(keptL[j].ulsE, infoL.ulsE, overlapA, multiPosePatch, multiPosePatch)) {
        matchL = j;
      }
    }
    if (matchL < 0) {
      keptL.append(infoL);
    } else if (takeOverA && keptL[matchL].panE != 0.0f && infoL.panE == 0.0f && infoL.actE > 0.0f) {
      // The newcomer takes over the slot and with it the rank, even though its activity may be
      // lower: a frontal 0.6 replacing a turned 0.9 is still delivered in the turned one's place.
      // Only pan is looked at here, whereas the weighting above asks for tilt 0 as well. A slot
      // that already holds pan 0 is not replaced again.
      keptL[matchL] = infoL;
    }
  }
  // The first record in order finds nothing to overlap and is kept, so infoA[0] below exists.
  infoA = keptL;
  rankA.size(infoA.size());
  for (int32 i = 0; i < infoA.size(); ++i) rankA[i] = i;
  // The ranking may come out shorter than the record list, which is why outProcess counts by the
  // ranking.
  vfr_cutNegativeRanking(rankA, infoA[0].actE);
}

const ebs_ClassId& vfr_MultiPoseFaceDetector::staticClassId() { return vfr_classIdArr[0x33]; }

// Copies the settings only; records, ranking, graph list and output cursor of the source are not
// taken over. A new setting has to be added here as well as in write and read, because read passes
// its result through this operator.
ebs_Object& vfr_MultiPoseFaceDetector::operator=(const ebs_Object& objectA) {
  const vfr_MultiPoseFaceDetector& sourceL = ebs_assignable<vfr_MultiPoseFaceDetector>(
      objectA, "ebs_Object& vfr_MultiPoseFaceDetector::operator=( const ebs_Object& objectA ) : ");
  // Returns before the invalidation, so assigning a module to itself keeps its channel setup.
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  detectorE = sourceL.detectorE;
  refDistanceScaleE = sourceL.refDistanceScaleE;
  overlapThresholdE = sourceL.overlapThresholdE;
  frontalAdjustFactorE = sourceL.frontalAdjustFactorE;
  slantStartAngleDegE = sourceL.slantStartAngleDegE;
  slantStepAngleDegE = sourceL.slantStepAngleDegE;
  slantStepsE = sourceL.slantStepsE;
  scanRegionE = sourceL.scanRegionE;
  frontalTakeOverE = sourceL.frontalTakeOverE;
  minRefDistanceE = sourceL.minRefDistanceE;
  maxRefDistanceE = sourceL.maxRefDistanceE;
  // The channel count and graph list were built from the old detector.
  invalidate();
  return *this;
}

// Compares the class alone; settings, detector and results do not enter.
bool vfr_MultiPoseFaceDetector::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == staticClassId().idE;
}

// Drops the results but keeps the channel count and graph list, so the next inProcess needs no new
// setup. With the ranking empty, outProcess does nothing until then.
void vfr_MultiPoseFaceDetector::freeWorkMemory() {
  detInfoArrE.free();
  channelInfoArrE.free();
  recordArrE.free();
  rankArrE = ebs_IntArr();
  // The cast is used directly instead of detector(), which would throw: releasing memory has to
  // work with no detector attached too.
  if (auto* detectorL = dynamic_cast<vpf_PyramidSatDetector*>(detectorE.ptrE.get())) {
    detectorL->freeWorkMemory();
  }
}

// The order of the fields is the stream format and must match read. The extra blanks after some
// labels belong to the written text; read names the labels without them.
esm_OutStream& vfr_MultiPoseFaceDetector::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), multiPoseVersion, false);
  evc_writeField(outA, "detector ref = ", detectorE);
  evc_writeField(outA, "ref distance scale = ", refDistanceScaleE);
  evc_writeField(outA, "overlap threshold = ", overlapThresholdE);
  evc_writeField(outA, "frontal adjust factor = ", frontalAdjustFactorE);
  evc_writeField(outA, "slant start angle deg = ", slantStartAngleDegE);
  evc_writeField(outA, "slant step angle deg =  ", slantStepAngleDegE);
  evc_writeField(outA, "slant steps =           ", slantStepsE);
  evc_writeField(outA, "scan region = ", scanRegionE);
  evc_writeField(outA, "frontal take over = ", frontalTakeOverE);
  evc_writeField(outA, "min ref distance = ", minRefDistanceE);
  evc_writeField(outA, "max ref distance = ", maxRefDistanceE);
  return outA;
}

esm_InStream& vfr_MultiPoseFaceDetector::read(esm_InStream& inA) {
  // Everything goes into a local module first, so a stream that fails halfway leaves this one as
  // it was.
  vfr_MultiPoseFaceDetector readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), multiPoseVersion, false);
  evc_readField(inA, "detector ref =", readL.detectorE);
  evc_readField(inA, "ref distance scale =", readL.refDistanceScaleE);
  evc_readField(inA, "overlap threshold =", readL.overlapThresholdE);
  evc_readField(inA, "frontal adjust factor =", readL.frontalAdjustFactorE);
  evc_readField(inA, "slant start angle deg =", readL.slantStartAngleDegE);
  evc_readField(inA, "slant step angle deg =", readL.slantStepAngleDegE);
  evc_readField(inA, "slant steps =", readL.slantStepsE);
  // Older streams lack these fields, and the defaults of the fresh local module stand in: a 1.01
  // stream ends up with frontal take over off, minimum 0 and maximum -1.
  if (versionL > 101) {
    evc_readField(inA, "scan region =", readL.scanRegionE);
    evc_readField(inA, "frontal take over =", readL.frontalTakeOverE);
  }
  if (versionL > 102) {
    evc_readField(inA, "min ref distance =", readL.minRefDistanceE);
    evc_readField(inA, "max ref distance =", readL.maxRefDistanceE);
  }
  // A trial setup that throws for a wrong detector type or one without feature or channels while
  // this module is still unchanged. Assignment does not copy the setup, so it is built again for
  // this module below.
  if (!readL.detectorE.empty()) readL.init(readL.detector());
  operator=(static_cast<const ebs_Object&>(readL));
  invalidate();
  // A detector reference "NULL" is read; the next inProcess reports it.
  if (!detectorE.empty()) init(detector());
  return inA;
}

vpf_PyramidSatDetector& vfr_MultiPoseFaceDetector::detector() const {
  // Tested before the cast, so that the message for a wrong type can rely on an object being there
  // to name its class.
  if (detectorE.empty()) throw ert_Error("%s:\ndetector is missing", multiPoseInSignature);
  auto* detectorL = dynamic_cast<vpf_PyramidSatDetector*>(detectorE.ptrE.get());
  if (detectorL == nullptr) {
    throw ert_Error("%s:\nincorrect detector attached (%s); must be vpf_PyramidSatDetector",
                    multiPoseInSignature, detectorE.ptrE->classId().name());
  }
  return *detectorL;
}

void vfr_MultiPoseFaceDetector::init(vpf_PyramidSatDetector& detectorA) const {
  // Makes repeated calls cheap, but also means a detector put into detectorE directly goes
  // unnoticed until invalidate() is called.
  if (initializedE) return;
  if (detectorA.featureE.empty()) {
    throw ert_Error("%s, detector has no feature. \n", multiPoseInitSignature);
  }
  if (detectorA.channelArrE.size() == 0) detectorA.setupFeature();
  channelCountE = detectorA.channelArrE.size();
  if (channelCountE == 0) throw ert_Error("%s, detector has no channels", multiPoseInitSignature);
  // Starts from an empty list so that no graphs of a previous detector remain under the new
  // indices.
  graphListE = ebs_ObjectList();
  for (int32 c = 0; c < channelCountE; ++c) detectorA.setGraphId(c, graphListE);
  // Set last: if anything above throws, the next call tries the whole setup again.
  initializedE = true;
}

void vfr_MultiPoseFaceDetector::inProcess() const {
  vpf_PyramidSatDetector& detectorL = detector();
  init(detectorL);
  // Remembers the carrier's content before any result is written; outProcess goes back to it for
  // each face.
  inputSetE = dcrE.items();
  nextE = 0;
  const auto& imageL = static_cast<const eim_ByteImage&>(dcrE.image(epi_MAIN_BYTE_IMAGE));
  detInfoArrE.size(0);
  rankArrE.size(0);
  if (slantStepsE >= 1) {
    // The second value is the width of the range, not its end: 5 steps of 22.5 degrees span 4 *
    // 22.5 = 90, and a single step spans 0.
    if (!detectorL.setRollRange(slantStartAngleDegE,
                                static_cast<float>(slantStepsE - 1) * slantStepAngleDegE)) {
      throw ert_Error("%s: external roll handling is not implemented\n", multiPoseInSignature);
    }
  } else {
    // Set explicitly, so that a roll range from an earlier run does not stay in force.
    detectorL.setRollRange(0.0f, 0.0f);
  }
  // The factors count only when there is exactly one per channel; with any other number all
  // channels use the plain minimum. A minimum of 20 with factor 1.5 becomes 30, while the maximum
  // is never scaled.
  const bool scaledL = refDistanceScaleE.size() == channelCountE;
  for (int32 c = 0; c < channelCountE; ++c) {
    const float minL = scaledL ? minRefDistanceE * refDistanceScaleE[c] : minRefDistanceE;
    detectorL.setChannelParameter(c, minL, maxRefDistanceE);
    channelInfoArrE.size(0);
    detectorL.pyramidProcess(c, imageL, scanRegionE, channelInfoArrE);
    for (int32 k = 0; k < channelInfoArrE.size(); ++k) detInfoArrE.append(channelInfoArrE[k]);
  }
  // Copied before the ranking, which changes activities and drops records in place.
  recordArrE = detInfoArrE;
  vfr_rankPoseDetections(detInfoArrE, frontalAdjustFactorE, frontalTakeOverE, overlapThresholdE,
                         rankArrE);
}

void vfr_MultiPoseFaceDetector::outProcess() const {
  // Once all ranked faces are out, further calls leave the carrier untouched.
  if (nextE >= rankArrE.size()) return;
  // The cursor moves on before the graph is looked up, so a record that throws below is not tried
  // again by the next call.
  const vde_DetInfo infoL = detInfoArrE[rankArrE[nextE++]];
  const auto* poseGraphL = infoL.gdxE >= 0 && infoL.gdxE < graphListE.size()
                               ? dynamic_cast<const egp_SpatialGraph*>(graphListE[infoL.gdxE])
                               : nullptr;
  // The graph list is otherwise indexed unchecked by the record's graph
  // index; one outside the list would be read past its end.
  if (poseGraphL == nullptr) {
    throw ert_Error("%s:\nno pose graph for graph index %i",
                    "void vfr_MultiPoseFaceDetector::outProcess() const", infoL.gdxE);
  }
  // A copy, because placing changes the graph while the list entry must stay usable for other
  // faces of the same pose.
  egp_SpatialGraph graphL = *poseGraphL;
  const ets_Float3DVec& uL = infoL.ulsE;
  vfr_placeGraph(graphL, uL, static_cast<double>(infoL.rollE) * vfr_degToRad, multiPosePatch,
                 multiPosePatch);
  // The third component of the window is its scale: corner (10, 20) with scale 2.5 gives a side of
  // 70 and the box (10, 20, 80, 90).
  const float extentL = static_cast<float>(multiPosePatch) * uL.zE;
  const ets_FloatRect boxL(uL.xE, uL.yE, uL.xE + extentL, uL.yE + extentL);
  // Has to come before the results are set; it removes what the previous face left behind and
  // would wipe this face's values if done later.
  dcrE.items() = inputSetE;
  // Maps activity -1 to 0, 0 to 0.5 and 1 to 1. Approval below is strict, so an activity of
  // exactly 0 is not approved.
  dcrE.confidence((infoL.actE + 1.0f) * 0.5f);
  dcrE.set(epi_TOOLKIT_BOUNDING_BOX, boxL);
  dcrE.approved(infoL.actE > 0.0f);
  ebs_FloatArr poseL;
  poseL.append(infoL.tiltE);
  poseL.append(infoL.panE);
  poseL.append(infoL.rollE);
  poseL.append(1.0f);
  dcrE.set(epi_POSE_INFO, poseL);
  // Assigned before the graph is stored, so that both slots below receive it with the pose matrix.
  graphL.principalMatE =
      vde_poseMat(ets_Float3DVec(infoL.tiltE, infoL.panE, infoL.rollE), vde_EULER_ROLL_PAN_TILT);
  dcrE.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  dcrE.set(epi_TOOLKIT_GRAPH, graphL);
}

// Names must match exactly. execute relies on this list: its last branch takes any remaining name
// as "set roll step range", so a name added here needs a branch of its own there.
bool vfr_MultiPoseFaceDetector::canExecute(const ebs_String& commandA) const {
  const std::string_view nameL(commandA.cStr());
  return nameL == "set range" || nameL == "set roll" || nameL == "set roll step range" ||
         nameL == "set region";
}

void* vfr_MultiPoseFaceDetector::execute(const ebs_String& commandA, void* argPtrA) {
  if (!canExecute(commandA)) return epi_Module::execute(commandA, argPtrA);
  const char* sL = multiPoseExecuteSignature;
  const std::string_view nameL(commandA.cStr());
  if (nameL == "set region") {
    // The untyped argument is read as int32 here and as float for the other commands; nothing
    // checks the type, so the caller must pass the right kind of array.
    scanRegionE = vfr_checkedRegion(sL, static_cast<const int32*>(vfr_commandArgument(sL, argPtrA)));
    return nullptr;
  }
  const auto* valuesL = static_cast<const float*>(vfr_commandArgument(sL, argPtrA));
  if (nameL == "set range") {
    // Like roll and region, the new limits take effect with the next inProcess, which hands them
    // to each channel; faces already ranked are not affected.
    minRefDistanceE = valuesL[0];
    maxRefDistanceE = valuesL[1];
    invalidate();
  } else if (nameL == "set roll") {
    vfr_setRoll(sL, valuesL[0], true, {slantStartAngleDegE, slantStepAngleDegE, slantStepsE});
  } else {
    vfr_setRollStepRange(sL, valuesL[0], valuesL[1],
                         {slantStartAngleDegE, slantStepAngleDegE, slantStepsE});
  }
  return nullptr;
}
