/*
 * Finds faces in a carrier's image with an attached detector and hands them out one per out call,
 * best first. inProcess keeps the input items, fills detInfoArrE and orders it through rankArrE;
 * outProcess then walks that order with nextE and rebuilds the carrier for each face. The roll is
 * either searched by the detector itself or, if it declines the range, by turning the image step
 * by step and mapping the windows back. The commands change the slant fields, the scan region or
 * the detector's own settings, and so take effect with the next inProcess.
 */
#include "tarsel_legacy/modules/facefinder/vfr_vdefacefinder.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vfr_slantsteps.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

constexpr int32 vdeFinderVersion = 104;
constexpr const char* vdeFinderInSignature = "void vfr_VdeFaceFinder::inProcess() const";
constexpr const char* vdeFinderExecuteSignature =
    "const void* vfr_VdeFaceFinder::execute( const ebs_String& commandA, const void* argPtrA )";

// The grey image of the carrier's items; "id '%i' is not contained" when
// it is missing or of another class. The item is otherwise taken as a grey
// image unchecked: a missing one would be read through a null pointer,
// another class as an image it is not.
const eim_ByteImage& vdeFinderGrey(const ebs_ObjectSet& itemsA, const char* signatureA) {
  const ebs_Object* objectL = itemsA[epi_MAIN_BYTE_IMAGE];
  const auto* imageL = objectL == nullptr ? nullptr : dynamic_cast<const eim_ByteImage*>(objectL);
  if (imageL == nullptr) {
    throw ert_Error("%s:\nid '%i' is not contained", signatureA,
                    static_cast<int32>(epi_MAIN_BYTE_IMAGE));
  }
  return *imageL;
}

}  // namespace

const ebs_ClassId& vfr_VdeFaceFinder::staticClassId() { return vfr_classIdArr[0x01]; }

ebs_Object& vfr_VdeFaceFinder::operator=(const ebs_Object& objectA) {
  const vfr_VdeFaceFinder& sourceL = ebs_assignable<vfr_VdeFaceFinder>(
      objectA, "ebs_Object& vfr_VdeFaceFinder::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // Only the settings are copied. Detections, ranking and the kept input stay behind, so a copy
  // needs its own inProcess before it has faces to give out.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  detectorE = sourceL.detectorE;
  slantStartAngleDegE = sourceL.slantStartAngleDegE;
  slantStepAngleDegE = sourceL.slantStepAngleDegE;
  slantStepsE = sourceL.slantStepsE;
  allowColorE = sourceL.allowColorE;
  placeGraphListIntoDcrE = sourceL.placeGraphListIntoDcrE;
  scanRegionE = sourceL.scanRegionE;
  return *this;
}

bool vfr_VdeFaceFinder::operator==(const ebs_Object& objectA) const {
  // Equality means the same class only; the settings are not compared.
  return objectA.classId().idE == staticClassId().idE;
}

void vfr_VdeFaceFinder::collectivate() {
  if (!detectorE.empty()) detectorE.ptrE->collectivate();
}

void vfr_VdeFaceFinder::freeWorkMemory() {
  workImageE = eim_ByteImage();
  detInfoArrE.free();
  // clear alone keeps the vector's capacity, hence the request to shrink.
  slantResultArrE.clear();
  slantResultArrE.shrink_to_fit();
  // The ranking has to go together with the records it indexes; with it empty, outProcess returns
  // at once instead of reaching into the freed array.
  rankArrE = ebs_IntArr();
}

esm_OutStream& vfr_VdeFaceFinder::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), vdeFinderVersion, true);
  evc_writeField(outA, "detector =  ", detectorE);
  evc_writeField(outA, "slant start angle deg = ", slantStartAngleDegE);
  evc_writeField(outA, "slant step angle deg =  ", slantStepAngleDegE);
  evc_writeField(outA, "slant steps =           ", slantStepsE);
  evc_writeField(outA, "allow color =           ", allowColorE);
  evc_writeField(outA, "place graph list into dcr = ", placeGraphListIntoDcrE);
  evc_writeField(outA, "scan region = ", scanRegionE);
  return outA;
}

esm_InStream& vfr_VdeFaceFinder::read(esm_InStream& inA) {
  // The temporary starts with the defaults, which stand for fields an older form lacks, and a
  // failed read leaves this object untouched. A form 1.00 thus gets 0 slant steps of 22.5 degrees.
  vfr_VdeFaceFinder readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), vdeFinderVersion, true);
  evc_readField(inA, "detector =", readL.detectorE);
  if (versionL > 100) {
    evc_readField(inA, "slant start angle deg =", readL.slantStartAngleDegE);
    evc_readField(inA, "slant step angle deg =", readL.slantStepAngleDegE);
    evc_readField(inA, "slant steps =", readL.slantStepsE);
  }
  // The fields stand in the order write uses, not in the order they were introduced: this one came
  // last, with 1.04, yet precedes those of 1.02 and 1.03. Reordering these reads would break the
  // stored form.
  if (versionL > 103) evc_readField(inA, "allow color =", readL.allowColorE);
  if (versionL > 101) evc_readField(inA, "place graph list into dcr =", readL.placeGraphListIntoDcrE);
  if (versionL >= 103) evc_readField(inA, "scan region =", readL.scanRegionE);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

vde_Detector& vfr_VdeFaceFinder::detector(const char* signatureA) const {
  if (detectorE.empty()) throw ert_Error("%s:\ndetector is missing", signatureA);
  auto* detectorL = dynamic_cast<vde_Detector*>(detectorE.ptrE.get());
  if (detectorL == nullptr) {
    throw ert_Error("%s:\nincorrect detector attached (%s); must be vde_Detector", signatureA,
                    detectorE.ptrE->classId().name());
  }
  return *detectorL;
}

void vfr_VdeFaceFinder::inProcess() const {
  vde_Detector& detectorL = detector(vdeFinderInSignature);
  // outProcess starts each face from this copy, so what was set for one face does not remain in
  // the items for the next.
  inputSetE = dcrE.items();
  nextE = 0;
  // Old faces are dropped before scanning, so an error further down leaves nothing to hand out.
  rankArrE.size(0);
  detInfoArrE.size(0);
  eim_SegmLCByteImage colourL;
  // Colour needs both the setting and a UV image in the carrier; otherwise the grey image alone is
  // scanned.
  const bool colourInputL = allowColorE && inputSetE.isId(epi_MAIN_UV_IMAGE);
  if (colourInputL) {
    colourL.imagePtr(inputSetE.ptr(epi_MAIN_BYTE_IMAGE), inputSetE.ptr(epi_MAIN_UV_IMAGE));
  }
  const eim_ByteImage& greyL = vdeFinderGrey(inputSetE, vdeFinderInSignature);
  const auto scanL = [&]() {
    if (colourInputL) {
      detectorL.process(static_cast<const eim_Image&>(colourL), scanRegionE, detInfoArrE);
    } else {
      detectorL.process(greyL, scanRegionE, detInfoArrE);
    }
  };
  if (slantStepsE < 1) {
    // The range is set even when no roll is wanted, because the detector object keeps settings
    // between calls.
    detectorL.setRollRange(0.0f, 0.0f);
    // The result tells whether the detector searches the roll itself. The second argument is the
    // distance from the first to the last step: 5 steps of 22.5 degrees give 4 * 22.5 = 90.
    scanL();
  } else if (detectorL.setRollRange(slantStartAngleDegE,
                                    static_cast<float>(slantStepsE - 1) * slantStepAngleDegE)) {
    scanL();
  } else {
    // The setting alone is refused here, even if this carrier has no UV image.
    if (allowColorE) {
      throw ert_Error(
          "%s:\nDetectors with external roll handling do not support color. Set allowColorE = false",
          vdeFinderInSignature);
    }
    const ets_IntRect& rL = scanRegionE;
    // Any region with zero width or height counts as no region. The product is formed in 64 bits,
    // as two large int32 sides could overflow.
    if (static_cast<int64_t>(rL.vecMaxE.xE - rL.vecMinE.xE) * (rL.vecMaxE.yE - rL.vecMinE.yE) != 0) {
      throw ert_Error(
          "%s:\nDetectors with external roll handling do not support scan-sub-regions. Set region "
          "to (0,0,0,0)",
          vdeFinderInSignature);
    }
    const int32 pwL = detectorL.patchWidth();
    const int32 phL = detectorL.patchHeight();
    ets_Float2DAlt mapL;
    // The outer vector is rebuilt only when the number of steps changes; otherwise the arrays of
    // the last run are reused and emptied one by one below.
    if (slantResultArrE.size() != static_cast<size_t>(slantStepsE)) {
      slantResultArrE.assign(static_cast<size_t>(slantStepsE), vde_DetInfoArr());
    }
    for (int32 i = 0; i < slantStepsE; ++i) {
      const double thetaL = vfr_slantAngle(slantStartAngleDegE, slantStepAngleDegE, i);
      vfr_slantImage(greyL, thetaL, workImageE, mapL);
      // mapL belongs to the turned image, so its inverse takes windows found there back to the
      // input image.
      const ets_Float2DAlt backL = mapL.inverted();
      vde_DetInfoArr& stepL = slantResultArrE[static_cast<size_t>(i)];
      stepL.size(0);
      detectorL.process(workImageE, scanRegionE, stepL);
      const auto rollL = static_cast<float>(thetaL * vfr_radToDegNeg);
      for (int32 k = 0; k < stepL.size(); ++k) {
        // A copy is changed, so slantResultArrE keeps the record in the coordinates of the turned
        // image.
        vde_DetInfo infoL = stepL[k];
        infoL.ulsE = vfr_mapWindowBack(backL, infoL.ulsE, pwL, phL);
        // rollE is in degrees, as recordGraph converts it to radians; the angle of the step
        // replaces whatever roll the detector reported.
        infoL.rollE = rollL;
        detInfoArrE.append(infoL);
      }
    }
    // One face can be found at several neighbouring steps. Its windows can be compared only now
    // that all of them are in input coordinates, so suppression has to follow the mapping.
    detInfoArrE.suppress(0.25f, pwL, phL);
  }
  rankArrE = detInfoArrE.sortIndices(1);
  // The size check comes first because rankArrE[0] exists only if something was found.
  if (rankArrE.size() > 0) vfr_cutNegativeRanking(rankArrE, detInfoArrE[rankArrE[0]].actE);
}

egp_SpatialGraph vfr_VdeFaceFinder::recordGraph(const vde_Detector& detectorA,
                                                const vde_DetInfo& infoA, bool withPoseA) const {
  egp_SpatialGraph graphL;
  // A detector that can build the graph itself has the last word: its graph is returned as it is,
  // and withPoseA has no effect on it.
  if (detectorA.createGraph(infoA, graphL)) return graphL;
  // Otherwise the reference graph for the record's gdxE is placed into the window and turned by
  // the roll.
  graphL = detectorA.refGraph(infoA.gdxE);
  vfr_placeGraph(graphL, infoA.ulsE, static_cast<double>(infoA.rollE) * vfr_degToRad,
                 detectorA.patchWidth(), detectorA.patchHeight());
  if (withPoseA) {
    graphL.principalMatE = vde_poseMat(ets_Float3DVec(infoA.tiltE, infoA.panE, infoA.rollE),
                                       vde_EULER_ROLL_PAN_TILT);
  }
  return graphL;
}

void vfr_VdeFaceFinder::outProcess() const {
  // Once all faces are handed out, the carrier is left as it is.
  if (nextE >= rankArrE.size()) return;
  const vde_Detector& detectorL = detector(vdeFinderInSignature);
  // Advancing here makes each call deliver the next face of the ranking.
  const vde_DetInfo& infoL = detInfoArrE[rankArrE[nextE++]];
  const egp_SpatialGraph graphL = recordGraph(detectorL, infoL, true);
  const ets_Float3DVec& uL = infoL.ulsE;
  // The window is a corner and a scale, so its size is the patch size times the scale: a patch 20
  // wide at scale 1.5 gives a box 30 wide.
  const ets_FloatRect boxL(uL.xE, uL.yE, uL.xE + static_cast<float>(detectorL.patchWidth()) * uL.zE,
                           uL.yE + static_cast<float>(detectorL.patchHeight()) * uL.zE);
  // The items are restored before anything is set; done later, this would wipe out the results
  // below.
  dcrE.items() = inputSetE;
  // Maps an activity from -1 to 1 onto 0 to 1: 0.5 becomes 0.75. An activity of exactly 0 gives
  // 0.5 and is not approved, since approval asks for more than 0.
  dcrE.confidence((infoL.actE + 1.0f) * 0.5f);
  dcrE.set(epi_TOOLKIT_BOUNDING_BOX, boxL);
  dcrE.approved(infoL.actE > 0.0f);
  ebs_FloatArr poseL;
  poseL.append(infoL.tiltE);
  poseL.append(infoL.panE);
  poseL.append(infoL.rollE);
  poseL.append(1.0f);
  dcrE.set(epi_POSE_INFO, poseL);
  dcrE.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  dcrE.set(epi_TOOLKIT_GRAPH, graphL);
  if (placeGraphListIntoDcrE) {
    auto& listL = static_cast<ebs_ObjectList&>(
        dcrE.set(epi_GRAPH_LIST, ebs_ObjectList::staticClassId()));
    listL = ebs_ObjectList();
    // The list is built over the whole ranking, not from nextE on, so each out carries the same
    // graphs, including that of the current face. Only positive activities enter, and no pose
    // matrix is requested.
    for (int32 k = 0; k < rankArrE.size(); ++k) {
      const vde_DetInfo& otherL = detInfoArrE[rankArrE[k]];
      if (otherL.actE > 0.0f) listL.append(recordGraph(detectorL, otherL, false));
    }
  }
}

bool vfr_VdeFaceFinder::canExecute(const ebs_String& commandA) const {
  const std::string_view nameL(commandA.cStr());
  return nameL == "set range" || nameL == "set roll" || nameL == "set roll step range" ||
         nameL == "set region" || nameL == "set sensitivity";
}

void* vfr_VdeFaceFinder::execute(const ebs_String& commandA, void* argPtrA) {
  // Unknown commands go to the base class; past this line the name is one of the five, which is
  // why the last branch below needs no test.
  if (!canExecute(commandA)) return epi_Module::execute(commandA, argPtrA);
  const char* sL = vdeFinderExecuteSignature;
  const std::string_view nameL(commandA.cStr());
  // Handled first because its argument points to int32 values, while the other commands pass
  // floats.
  if (nameL == "set region") {
    scanRegionE = vfr_checkedRegion(sL, static_cast<const int32*>(vfr_commandArgument(sL, argPtrA)));
    return nullptr;
  }
  const auto* valuesL = static_cast<const float*>(vfr_commandArgument(sL, argPtrA));
  if (nameL == "set range") {
    // The upper bound is raised to the lower one if needed: 40 and 20 are passed on as 40 and 40.
    // This and the sensitivity go straight to the detector, so one must be attached; the roll
    // commands work without.
    detector(sL).setRange(valuesL[0], std::max(valuesL[0], valuesL[1]));
  } else if (nameL == "set sensitivity") {
    detector(sL).setSensitivity(valuesL[0]);
  } else if (nameL == "set roll") {
    vfr_setRoll(sL, valuesL[0], true, {slantStartAngleDegE, slantStepAngleDegE, slantStepsE});
  } else {
    vfr_setRollStepRange(sL, valuesL[0], valuesL[1],
                         {slantStartAngleDegE, slantStepAngleDegE, slantStepsE});
  }
  return nullptr;
}
