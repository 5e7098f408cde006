/*
 * Runs the attached tracker once per input carrier and then releases the resulting tracks one at a
 * time. The in step keeps a copy of the carrier's items, picks the image and time stamp, fills the
 * track array and rewinds a cursor; each out step rebuilds the carrier from that copy, adds one
 * track's results and moves the cursor on. An in step therefore has to come before the out steps
 * that belong to it. Commands take a separate path: a name and switch check, then argument
 * conversion, then one setter on the same tracker.
 */
#include "tarsel_legacy/modules/detector/vde_trackermodule.h"

#include <algorithm>
#include <string_view>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// Stored as "1.01" in the text form; raise it when the fields in write and read change, since a
// reader refuses a number above its own.
constexpr int32 trackerModuleVersion = 101;
constexpr const char* trackerModuleInSignature = "void vde_TrackerModule::inProcess() const";
constexpr const char* trackerModuleExecuteSignature =
    "const void* vde_TrackerModule::execute( const ebs_String& commandA, const void* argPtrA )";

}  // namespace

const ebs_ClassId& vde_TrackerModule::staticClassId() { return vde_classIdArr[0x0E]; }

ebs_Object& vde_TrackerModule::operator=(const ebs_Object& objectA) {
  const vde_TrackerModule& sourceL = ebs_assignable<vde_TrackerModule>(
      objectA, "ebs_Object& vde_TrackerModule::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // The qualified call matters: the virtual operator= for epi_Module is overridden here to forward
  // to this very function, so an unqualified call would recurse without end.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  trackerE = sourceL.trackerE;
  passColorImageE = sourceL.passColorImageE;
  allowRegionChangeE = sourceL.allowRegionChangeE;
  allowRollChangeE = sourceL.allowRollChangeE;
  allowPanChangeE = sourceL.allowPanChangeE;
  allowTiltChangeE = sourceL.allowTiltChangeE;
  allowSensitivityChangeE = sourceL.allowSensitivityChangeE;
  allowSmoothnessChangeE = sourceL.allowSmoothnessChangeE;
  allowQualityChangeE = sourceL.allowQualityChangeE;
  boxParamE = sourceL.boxParamE;
  return *this;
}

esm_OutStream& vde_TrackerModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), trackerModuleVersion, false);
  // The order of these fields is the stored format, and read asks for the same labels in the same
  // order. A field added or moved here has to change there too.
  evc_writeField(outA, "tracker =                  ", trackerE);
  evc_writeField(outA, "pass color image =         ", passColorImageE);
  evc_writeField(outA, "allow region change =      ", allowRegionChangeE);
  evc_writeField(outA, "allow roll change =        ", allowRollChangeE);
  evc_writeField(outA, "allow pan change =         ", allowPanChangeE);
  evc_writeField(outA, "allow tilt change =        ", allowTiltChangeE);
  evc_writeField(outA, "allow sensitivity change = ", allowSensitivityChangeE);
  evc_writeField(outA, "allow smoothness change =  ", allowSmoothnessChangeE);
  evc_writeField(outA, "allow quality change =     ", allowQualityChangeE);
  evc_writeField(outA, "box param =                ", boxParamE);
  return outA;
}

esm_InStream& vde_TrackerModule::read(esm_InStream& inA) {
  // Everything is read into a local module first, so an error halfway, such as a misspelt label,
  // leaves this module as it was.
  vde_TrackerModule readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), trackerModuleVersion, false);
  evc_readField(inA, "tracker =", readL.trackerE);
  evc_readField(inA, "pass color image =", readL.passColorImageE);
  evc_readField(inA, "allow region change =", readL.allowRegionChangeE);
  evc_readField(inA, "allow roll change =", readL.allowRollChangeE);
  evc_readField(inA, "allow pan change =", readL.allowPanChangeE);
  evc_readField(inA, "allow tilt change =", readL.allowTiltChangeE);
  evc_readField(inA, "allow sensitivity change =", readL.allowSensitivityChangeE);
  evc_readField(inA, "allow smoothness change =", readL.allowSmoothnessChangeE);
  evc_readField(inA, "allow quality change =", readL.allowQualityChangeE);
  evc_readField(inA, "box param =", readL.boxParamE);
  // The cast selects the override that copies settings only. Passing readL as it is would select
  // the implicit memberwise assignment, which would also overwrite the tracks, the cursor and the
  // saved input.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

void vde_TrackerModule::collectivate() {
  // A module may exist without a tracker, so an empty reference is skipped here instead of being
  // reported as it is in tracker().
  if (!trackerE.empty()) trackerE.ptrE->collectivate();
}

void vde_TrackerModule::freeWorkMemory() {
  if (!trackerE.empty()) trackerE.ptrE->freeWorkMemory();
}

// Checks the attached object at each use, because trackerE is public and can hold an object of
// another class. The class record is asked first and the C++ cast second; failing either gives the
// same error, which starts with the caller's signature and names the class found.
vde_Tracker& vde_TrackerModule::tracker(const char* signatureA) const {
  if (trackerE.empty()) throw ert_Error("%s:\ndetector is missing", signatureA);
  ebs_Object& objectL = *trackerE.ptrE;
  auto* trackerL = objectL.classId().isDerivedFrom(vde_Tracker::staticClassId())
                       ? dynamic_cast<vde_Tracker*>(&objectL)
                       : nullptr;
  if (trackerL == nullptr) {
    throw ert_Error("%s:\nincorrect tracker attached (%s); must be vde_Tracker", signatureA,
                    objectL.classId().nameE);
  }
  return *trackerL;
}

void vde_TrackerModule::inProcess() const {
  const vde_Tracker& trackerL = tracker(trackerModuleInSignature);
  // Kept for outProcess, which starts each track from these items and not from what the previous
  // track left in the carrier.
  savedInputE = dcrE.items();
  eim_SegmLCByteImage colourL;
  const eim_Image* imageL = nullptr;
  // Colour is used only if the switch is on and the carrier has a UV image; otherwise the tracker
  // gets the byte image alone. colourL is local, so the image passed on is valid only during this
  // call.
  if (passColorImageE && savedInputE.isId(epi_MAIN_UV_IMAGE)) {
    colourL.imagePtr(savedInputE.ptr(epi_MAIN_BYTE_IMAGE), savedInputE.ptr(epi_MAIN_UV_IMAGE));
    imageL = &colourL;
  } else {
    const ebs_Object* objectL = savedInputE[epi_MAIN_BYTE_IMAGE];
    imageL = objectL == nullptr ? nullptr : dynamic_cast<const eim_Image*>(objectL);
    if (imageL == nullptr) {
      throw ert_Error("%s:\nid '%i' is not contained", trackerModuleInSignature,
                      static_cast<int32>(epi_MAIN_BYTE_IMAGE));
    }
  }
  const double timeL = dcrE.isId(epi_ACQUISITION_TIME) ? dcrE.acquisitionTime() : -1.0;
  // Tracks of the previous frame that were not handed out are dropped here, and the cursor returns
  // to the first record before the tracker fills the array.
  tracksE.size(0);
  outputCursorE = 0;
  trackerL.process(*imageL, timeL, tracksE);
}

void vde_TrackerModule::outProcess() const {
  // With no track left, only approval and confidence are changed and the cursor stays put, so
  // further calls give the same unapproved answer until the next in step.
  if (outputCursorE >= tracksE.size()) {
    dcrE.approved(false);
    dcrE.confidence(0.0f);
    return;
  }
  const vde_TrackInfo& trackL = tracksE[outputCursorE];
  const ets_FloatRect boxL = boxParamE.box(trackL.graphE);
  // The restore has to come before the results are set, or it would replace them. The removals
  // then clear results that the input itself carried, for example from an earlier module.
  dcrE.items() = savedInputE;
  for (const epi_DCRID idL : {epi_TOOLKIT_BOUNDING_BOX, epi_POSE_INFO, epi_MAIN_SPATIAL_GRAPH,
                              epi_TOOLKIT_GRAPH, epi_TRACK_ID}) {
    dcrE.remove(idL);
  }
  // Maps the track's range of -1 to 1 onto 0 to 1, so -0.4 becomes 0.3 and the threshold 0 becomes
  // 0.5.
  dcrE.confidence((trackL.confE + 1.0f) * 0.5f);
  dcrE.set(epi_TOOLKIT_BOUNDING_BOX, boxL);
  // Strictly above the threshold: a track at exactly 0 leaves with confidence 0.5 but without
  // approval.
  dcrE.approved(trackL.confE > 0.0f);
  dcrE.set(epi_MAIN_SPATIAL_GRAPH, trackL.graphE);
  dcrE.set(epi_TOOLKIT_GRAPH, trackL.graphE);
  dcrE.set(epi_TRACK_ID, ebs_IntObj(trackL.idE));
  const ets_Float3DVec poseL = vde_poseVec(trackL.graphE.principalMatE, vde_EULER_ROLL_TILT_PAN);
  ebs_FloatArr poseArrL;
  poseArrL.append(poseL.xE);
  poseArrL.append(poseL.yE);
  poseArrL.append(poseL.zE);
  dcrE.set(epi_POSE_INFO, poseArrL);
  ++outputCursorE;
}

// Decides which names execute handles itself. The two scale range names have no switch, and both
// roll names share one.
bool vde_TrackerModule::canExecute(const ebs_String& commandA) const {
  const std::string_view nameL(commandA.cStr());
  if (nameL == "set range" || nameL == "set scale range") return true;
  if (nameL == "set roll" || nameL == "set roll range") return allowRollChangeE;
  if (nameL == "set pan range") return allowPanChangeE;
  if (nameL == "set tilt range") return allowTiltChangeE;
  if (nameL == "set region") return allowRegionChangeE;
  if (nameL == "set sensitivity") return allowSensitivityChangeE;
  if (nameL == "set smoothness") return allowSmoothnessChangeE;
  if (nameL == "set quality") return allowQualityChangeE;
  return false;
}

void* vde_TrackerModule::execute(const ebs_String& commandA, void* argPtrA) {
  if (!canExecute(commandA)) return epi_Module::execute(commandA, argPtrA);
  // A command without its argument is refused, where the values would be
  // read through the null pointer.
  if (argPtrA == nullptr) throw ert_Error("%s:\nargument missing", trackerModuleExecuteSignature);
  const std::string_view nameL(commandA.cStr());
  if (nameL == "set region") {
    const auto* valuesL = static_cast<const int32*>(argPtrA);
    // Equal edges pass, so 0, 0, 0, 0 is accepted. The check comes before the tracker lookup, so a
    // bad rectangle is reported even when no tracker is attached.
    if (valuesL[0] > valuesL[2] || valuesL[1] > valuesL[3]) {
      throw ert_Error("%s:\nInvalid scan region: xMin = %i, yMin = %i, xMax = %i, yMax = %i",
                      trackerModuleExecuteSignature, valuesL[0], valuesL[1], valuesL[2],
                      valuesL[3]);
    }
    tracker(trackerModuleExecuteSignature)
        .setRegion(ets_IntRect(valuesL[0], valuesL[1], valuesL[2], valuesL[3]));
    return nullptr;
  }
  vde_Tracker& trackerL = tracker(trackerModuleExecuteSignature);
  // The pointer carries no length: the range commands read two floats, while "set roll", "set
  // sensitivity", "set smoothness" and "set quality" read one.
  const auto* valuesL = static_cast<const float*>(argPtrA);
  if (nameL == "set range" || nameL == "set scale range") {
    // This setter gets the lower and upper bound, with the upper raised to the lower if needed:
    // 40, 20 becomes 40, 40.
    trackerL.setRange(valuesL[0], std::max(valuesL[0], valuesL[1]));
  } else if (nameL == "set roll") {
    // One value gives a symmetric range as start and width: 15 becomes -15 and 30. A negative
    // value gives width 0.
    trackerL.setRollRange(-valuesL[0], std::max(0.0f, 2.0f * valuesL[0]));
  } else if (nameL == "set sensitivity") {
    trackerL.setSensitivity(valuesL[0]);
  } else if (nameL == "set smoothness") {
    trackerL.setSmoothness(valuesL[0]);
  } else if (nameL == "set quality") {
    trackerL.setQuality(valuesL[0]);
  } else {
    // The angle setters take a start and a width: -10, 30 becomes -10, 40, while the reversed pair
    // 20, -10 becomes 20, 0.
    const float widthL = std::max(valuesL[0], valuesL[1]) - valuesL[0];
    if (nameL == "set roll range") {
      trackerL.setRollRange(valuesL[0], widthL);
    } else if (nameL == "set pan range") {
      trackerL.setPanRange(valuesL[0], widthL);
    } else {
      // Reached by "set tilt range" alone, because canExecute has turned other names away. A new
      // command added there needs its own branch above, or it would end up here.
      trackerL.setTiltRange(valuesL[0], widthL);
    }
  }
  return nullptr;
}
