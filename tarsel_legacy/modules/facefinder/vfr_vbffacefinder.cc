/*
 * Finds faces with an attached detector, in two stages. The input stage scans the main image,
 * either as it is or at a series of slant angles, collects the windows in parallel arrays and
 * ranks them by activity. Each output call then takes the next window in the ranking and writes
 * one face to the carrier, until none is left. The arrays, the ranking and the position nextE
 * carry over between calls, so input must run before output, and a new input starts over.
 */
#include "tarsel_legacy/modules/facefinder/vfr_vbffacefinder.h"

#include <algorithm>
#include <string_view>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanfunctions.h"
#include "tarsel_legacy/modules/facefinder/vfr_slantsteps.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

constexpr int32 vbfFinderVersion = 101;
constexpr const char* vbfFinderInSignature = "void vfr_VbfFaceFinder::inProcess() const";
constexpr const char* vbfFinderExecuteSignature =
    "const void* vfr_VbfFaceFinder::execute( const ebs_String& commandA, const void* argPtrA )";

}  // namespace

const ebs_ClassId& vfr_VbfFaceFinder::staticClassId() { return vfr_classIdArr[0x2E]; }

ebs_Object& vfr_VbfFaceFinder::operator=(const ebs_Object& objectA) {
  const vfr_VbfFaceFinder& sourceL = ebs_assignable<vfr_VbfFaceFinder>(
      objectA, "ebs_Object& vfr_VbfFaceFinder::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  detectorE = sourceL.detectorE;
  slantStartAngleDegE = sourceL.slantStartAngleDegE;
  slantStepAngleDegE = sourceL.slantStepAngleDegE;
  slantStepsE = sourceL.slantStepsE;
  return *this;
}

bool vfr_VbfFaceFinder::operator==(const ebs_Object& objectA) const {
  // Only the class counts: two finders with different detectors or slant settings compare equal.
  return objectA.classId().idE == staticClassId().idE;
}

esm_OutStream& vfr_VbfFaceFinder::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), vbfFinderVersion, true);
  evc_writeField(outA, "detector =  ", detectorE);
  evc_writeField(outA, "slant start angle deg = ", slantStartAngleDegE);
  evc_writeField(outA, "slant step angle deg =  ", slantStepAngleDegE);
  evc_writeField(outA, "slant steps =           ", slantStepsE);
  return outA;
}

esm_InStream& vfr_VbfFaceFinder::read(esm_InStream& inA) {
  vfr_VbfFaceFinder readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), vbfFinderVersion, true);
  evc_readField(inA, "detector =", readL.detectorE);
  // Version 1.00 holds the detector alone; the slant fields then keep the defaults of the fresh
  // temporary.
  if (versionL >= 101) {
    evc_readField(inA, "slant start angle deg =", readL.slantStartAngleDegE);
    evc_readField(inA, "slant step angle deg =", readL.slantStepAngleDegE);
    evc_readField(inA, "slant steps =", readL.slantStepsE);
  }
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

// The attached object may be of any class, so its type is checked at each use and not when it is
// read. The signature passed in names the calling method in the error.
vbf_Detector& vfr_VbfFaceFinder::detector(const char* signatureA) const {
  if (detectorE.empty()) throw ert_Error("%s:\ndetector is missing", signatureA);
  auto* detectorL = dynamic_cast<vbf_Detector*>(detectorE.ptrE.get());
  if (detectorL == nullptr) {
    throw ert_Error(
        "%s:\nincorrect detector attached (%s); must inherit vbf_Detector\nYou might want to use "
        "vfr_VdeFaceFinder instead of this class\n",
        signatureA, detectorE.ptrE->classId().name());
  }
  return *detectorL;
}

void vfr_VbfFaceFinder::inProcess() const {
  const vbf_Detector& detectorL = detector(vbfFinderInSignature);
  inputSetE = dcrE.items();
  nextE = 0;
  // The arrays outlive the call, so windows of the previous image have to go before new ones are
  // added.
  rankArrE.size(0);
  ulsArrE.size(0);
  actArrE.size(0);
  angleArrE.size(0);
  const auto& imageL = static_cast<const eim_ByteImage&>(dcrE.image(epi_MAIN_BYTE_IMAGE));
  if (slantStepsE < 1) {
    detectorL.process(imageL, ulsArrE, actArrE);
    // Without slant steps each window gets angle 0. The three arrays must stay equally long,
    // because output reads them with one common index.
    angleArrE.size(actArrE.size());
    angleArrE.fill(0.0f);
  } else {
    const int32 pwL = detectorL.patchWidth();
    const int32 phL = detectorL.patchHeight();
    ets_Float2DAlt mapL;
    for (int32 i = 0; i < slantStepsE; ++i) {
      const double thetaL = vfr_slantAngle(slantStartAngleDegE, slantStepAngleDegE, i);
      vfr_slantImage(imageL, thetaL, workImageE, mapL);
      // Emptied for each step; windows left from the step before would be appended again under the
      // wrong angle.
      stepUlsArrE.size(0);
      stepActArrE.size(0);
      detectorL.process(workImageE, stepUlsArrE, stepActArrE);
      // The windows were found in the slanted image, and the inverted map takes them back to the
      // input image before they join the common arrays.
      vfr_appendStepWindows(mapL.inverted(), pwL, phL, thetaL, stepUlsArrE, stepActArrE, ulsArrE,
                            actArrE, angleArrE);
    }
    // Neighbouring angles can find the same face, so overlaps are resolved once the windows of
    // every step are together. All three arrays go in, so that entries removed from one are
    // removed from the others.
    erf_suppressOverlapsWithAngles(0.25f, pwL, phL, ulsArrE, actArrE, angleArrE);
  }
  // Sorts indices and leaves the arrays in place, so one index still fits windows, activities and
  // angles.
  rankArrE = ebs_sortIndex(actArrE, 1);
  // An empty ranking has no first entry to take the reference activity from.
  if (rankArrE.size() > 0) vfr_cutNegativeRanking(rankArrE, actArrE[rankArrE[0]]);
}

void vfr_VbfFaceFinder::outProcess() const {
  // Once the ranking is used up, the call leaves the carrier untouched.
  if (nextE >= rankArrE.size()) return;
  const vbf_Detector& detectorL = detector(vbfFinderInSignature);
  // Advanced only after the detector check, so an error there does not skip a face.
  const int32 kL = rankArrE[nextE++];
  const ets_Float3DVec ulsL = ulsArrE[kL];
  const int32 pwL = detectorL.patchWidth();
  const int32 phL = detectorL.patchHeight();
  egp_SpatialGraph graphL = detectorL.templateGraph();
  // The graph is a copy, so the detector's template stays as it is. It is upright in the slanted
  // image and is therefore turned by the opposite angle to lie on the face in the input image.
  vfr_placeGraph(graphL, ulsL, -static_cast<double>(angleArrE[kL]), pwL, phL);
  vfr_writeFace(dcrE, inputSetE, graphL, ulsL, actArrE[kL], pwL, phL);
}

bool vfr_VbfFaceFinder::canExecute(const ebs_String& commandA) const {
  const std::string_view nameL(commandA.cStr());
  // These names must match the branches in execute: its last branch takes whatever is accepted
  // here and is neither of the first two.
  return nameL == "set range" || nameL == "set roll" || nameL == "set roll step range";
}

void* vfr_VbfFaceFinder::execute(const ebs_String& commandA, void* argPtrA) {
  if (!canExecute(commandA)) return epi_Module::execute(commandA, argPtrA);
  const char* sL = vbfFinderExecuteSignature;
  const std::string_view nameL(commandA.cStr());
  // The argument is read as floats: one for "set roll", two for the other commands. The caller has
  // to supply that many.
  const auto* valuesL = static_cast<const float*>(vfr_commandArgument(sL, argPtrA));
  if (nameL == "set range") {
    // The upper bound is raised to the lower one if needed: 0.5 and 0.3 become 0.5 and 0.5.
    detector(sL).setRange(valuesL[0], std::max(valuesL[0], valuesL[1]));
  } else if (nameL == "set roll") {
    vfr_setRoll(sL, valuesL[0], true, {slantStartAngleDegE, slantStepAngleDegE, slantStepsE});
  } else {
    vfr_setRollStepRange(sL, valuesL[0], valuesL[1],
                         {slantStartAngleDegE, slantStepAngleDegE, slantStepsE});
  }
  return nullptr;
}
