/*
 * Runs an attached face detector on a carrier's image and hands its finds out one per call, and
 * derives a face box from the spread of a graph's nodes. inProcess saves the carrier's items,
 * scans and ranks the finds; outProcess then walks that ranking with a cursor and rebuilds the
 * carrier from the saved items, so in has to come before out. The two share mutable work state
 * that assignment does not copy. Commands either change the scan region, which the next in uses,
 * or go straight to the detector.
 */
#include "tarsel_legacy/modules/detector/vde_detectormodule.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

constexpr int32 detectorModuleVersion = 100;
constexpr int32 boxParamVersion = 100;
constexpr const char* detectorModuleInSignature = "void vde_DetectorModule::inProcess() const";
constexpr const char* detectorModuleOutSignature = "void vde_DetectorModule::outProcess() const";
constexpr const char* detectorModuleExecuteSignature =
    "const void* vde_DetectorModule::execute( const ebs_String& commandA, const void* argPtrA )";

}  // namespace

const ebs_ClassId& vde_DetectorModule::staticClassId() { return vde_classIdArr[0x0B]; }

// The detections, their order, the cursor and the saved input are not copied. A newly copied
// module therefore has nothing to hand out until its own inProcess has run.
ebs_Object& vde_DetectorModule::operator=(const ebs_Object& objectA) {
  const vde_DetectorModule& sourceL = ebs_assignable<vde_DetectorModule>(
      objectA, "ebs_Object& vde_DetectorModule::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // The qualified name keeps the call on the base version. This class's own epi_Module overload
  // calls back into this function, so reaching it from here would never end.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  detectorE = sourceL.detectorE;
  scanRegionE = sourceL.scanRegionE;
  passColorImageE = sourceL.passColorImageE;
  allowRollChangeE = sourceL.allowRollChangeE;
  allowPanChangeE = sourceL.allowPanChangeE;
  allowTiltChangeE = sourceL.allowTiltChangeE;
  allowSensitivityChangeE = sourceL.allowSensitivityChangeE;
  return *this;
}

// The order of the fields is the stored format: read() takes them in the same sequence, so a field
// added here needs its counterpart there.
esm_OutStream& vde_DetectorModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), detectorModuleVersion, false);
  evc_writeField(outA, "detector =                 ", detectorE);
  evc_writeField(outA, "scan region =              ", scanRegionE);
  evc_writeField(outA, "pass color image =         ", passColorImageE);
  evc_writeField(outA, "allow roll change =        ", allowRollChangeE);
  evc_writeField(outA, "allow pan change =         ", allowPanChangeE);
  evc_writeField(outA, "allow tilt change =        ", allowTiltChangeE);
  evc_writeField(outA, "allow sensitivity change = ", allowSensitivityChangeE);
  return outA;
}

esm_InStream& vde_DetectorModule::read(esm_InStream& inA) {
  // Everything is read into a temporary and taken over at the end, so a read that throws halfway
  // leaves this module as it was.
  vde_DetectorModule readL;
  // The closing assignment copies every setting, so the temporary must start with the current
  // region or a text without that line would reset it.
  readL.scanRegionE = scanRegionE;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), detectorModuleVersion, false);
  // The attached object's class is checked where the detector is used.
  evc_readField(inA, "detector =", readL.detectorE);
  // Only text has a label to test for, so only there may the region be left out; a binary form
  // must hold it.
  if (inA.ascii()) {
    if (inA.match("scan region =")) readL.scanRegionE.read(inA);
  } else {
    readL.scanRegionE.read(inA);
  }
  evc_readField(inA, "pass color image =", readL.passColorImageE);
  evc_readField(inA, "allow roll change =", readL.allowRollChangeE);
  evc_readField(inA, "allow pan change =", readL.allowPanChangeE);
  evc_readField(inA, "allow tilt change =", readL.allowTiltChangeE);
  evc_readField(inA, "allow sensitivity change =", readL.allowSensitivityChangeE);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

// The call is passed to whatever object is attached, without the vde_Detector check, and does
// nothing when none is.
void vde_DetectorModule::collectivate() {
  if (!detectorE.empty()) detectorE.ptrE->collectivate();
}

void vde_DetectorModule::freeWorkMemory() {
  if (!detectorE.empty()) detectorE.ptrE->freeWorkMemory();
}

vde_Detector& vde_DetectorModule::detector(const char* signatureA) const {
  if (detectorE.empty()) throw ert_Error("%s:\ndetector is missing", signatureA);
  ebs_Object& objectL = *detectorE.ptrE;
  // The class table is asked first and the cast second; failing either gives the same error, which
  // names the class actually attached.
  auto* detectorL = objectL.classId().isDerivedFrom(vde_Detector::staticClassId())
                        ? dynamic_cast<vde_Detector*>(&objectL)
                        : nullptr;
  if (detectorL == nullptr) {
    throw ert_Error("%s:\nincorrect detector attached (%s); must be vde_Detector", signatureA,
                    objectL.classId().nameE);
  }
  return *detectorL;
}

// The result may refer to colourA itself, so the caller must keep that object alive as long as it
// uses the image.
const eim_Image& vde_DetectorModule::chosenImage(eim_SegmLCByteImage& colourA) const {
  if (passColorImageE && savedInputE.isId(epi_MAIN_UV_IMAGE)) {
    colourA.imagePtr(savedInputE.ptr(epi_MAIN_BYTE_IMAGE), savedInputE.ptr(epi_MAIN_UV_IMAGE));
    return colourA;
  }
  const ebs_Object* objectL = savedInputE[epi_MAIN_BYTE_IMAGE];
  // A missing entry and an entry that is no image end in the same error.
  const auto* imageL = objectL == nullptr ? nullptr : dynamic_cast<const eim_Image*>(objectL);
  if (imageL == nullptr) {
    throw ert_Error("%s:\nid '%i' is not contained", detectorModuleInSignature,
                    static_cast<int32>(epi_MAIN_BYTE_IMAGE));
  }
  return *imageL;
}

void vde_DetectorModule::inProcess() const {
  // Looked up first, so that a missing or wrong detector throws before the results of an earlier
  // run are touched.
  const vde_Detector& detectorL = detector(detectorModuleInSignature);
  // chosenImage reads the saved items, so they must be stored before it is called.
  savedInputE = dcrE.items();
  eim_SegmLCByteImage colourL;
  const eim_Image& imageL = chosenImage(colourL);
  // Detectors may append to the list they are given; without this reset, finds of the previous
  // image would be ranked along with the new ones.
  detectionsE.size(0);
  outputOrderE.size(0);
  outputCursorE = 0;
  detectorL.process(imageL, scanRegionE, detectionsE);
  // The detections stay where they are and only their indices are ranked, highest activity first:
  // activities 0.1, 0.7, -0.3 give the order 1, 0, 2.
  outputOrderE = detectionsE.sortIndices(1);
  // A best detection below 0 is the only one handed out (unapproved).
  if (outputOrderE.size() > 0 && detectionsE[outputOrderE[0]].actE < 0.0f) outputOrderE.size(1, true);
}

void vde_DetectorModule::outProcess() const {
  // Once the list is used up, or when nothing was found, only the approval is withdrawn; the
  // carrier's items are not changed here.
  if (outputCursorE >= outputOrderE.size()) {
    dcrE.approved(false);
    return;
  }
  const vde_Detector& detectorL = detector(detectorModuleOutSignature);
  const vde_DetInfo& infoL = detectionsE[outputOrderE[outputCursorE]];
  const ets_Float3DVec& ulsL = infoL.ulsE;
  // x and y are the upper left corner and z the scale of the scan window. A 20 by 10 patch found
  // at (0, 5) with scale 2 gives the box (0, 5) to (40, 25).
  const ets_FloatRect boxL(ulsL.xE, ulsL.yE,
                           ulsL.xE + static_cast<float>(detectorL.patchWidth()) * ulsL.zE,
                           ulsL.yE + static_cast<float>(detectorL.patchHeight()) * ulsL.zE);
  eim_SegmLCByteImage colourL;
  const eim_Image& imageL = chosenImage(colourL);
  egp_SpatialGraph graphL;
  float confidenceL = 0.0f;
  if (!detectorL.createGraph(infoL, imageL, graphL, &confidenceL)) {
    throw ert_Error("%s:\ndetector could not create graph", detectorModuleOutSignature);
  }
  // The saved objects are shared, not copied: the results go into new
  // objects so that the next detection starts from the input again.
  dcrE.items() = savedInputE;
  // These are exactly the ids set below; an output added there belongs in this list too, or an old
  // value could come along with the input.
  for (const epi_DCRID idL : {epi_TOOLKIT_BOUNDING_BOX, epi_POSE_INFO, epi_MAIN_SPATIAL_GRAPH,
                              epi_TOOLKIT_GRAPH}) {
    dcrE.remove(idL);
  }
  // Maps -1..1 to 0..1 without clamping: 0.7 becomes 0.85 and -0.2 becomes 0.4.
  dcrE.confidence((confidenceL + 1.0f) * 0.5f);
  dcrE.set(epi_TOOLKIT_BOUNDING_BOX, boxL);
  // An activity of exactly 0 is handed out but not approved.
  dcrE.approved(infoL.actE > 0.0f);
  ebs_FloatArr poseL;
  // Readers take the pose by position: tilt, pan, roll.
  poseL.append(infoL.tiltE);
  poseL.append(infoL.panE);
  poseL.append(infoL.rollE);
  dcrE.set(epi_POSE_INFO, poseL);
  dcrE.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  dcrE.set(epi_TOOLKIT_GRAPH, graphL);
  // Advanced last, so a throw above leaves the cursor on the same detection.
  ++outputCursorE;
}

// Range and region need no switch. A true answer does not mean that a detector is attached;
// execute() can still throw for that.
bool vde_DetectorModule::canExecute(const ebs_String& commandA) const {
  const std::string_view nameL(commandA.cStr());
  if (nameL == "set range" || nameL == "set scale range" || nameL == "set region") return true;
  if (nameL == "set roll" || nameL == "set roll range") return allowRollChangeE;
  if (nameL == "set pan range") return allowPanChangeE;
  if (nameL == "set tilt range") return allowTiltChangeE;
  if (nameL == "set sensitivity") return allowSensitivityChangeE;
  return false;
}

// The argument is untyped and its length cannot be checked: "set region" reads four int32, "set
// roll" and "set sensitivity" one float, the others two floats. A command whose switch is off
// takes the same way to epi_Module as an unknown one.
void* vde_DetectorModule::execute(const ebs_String& commandA, void* argPtrA) {
  if (!canExecute(commandA)) return epi_Module::execute(commandA, argPtrA);
  // A command without its argument is refused, where the values would be
  // read through the null pointer.
  if (argPtrA == nullptr) throw ert_Error("%s:\nargument missing", detectorModuleExecuteSignature);
  const std::string_view nameL(commandA.cStr());
  // Handled before the detector is looked up, so the region can be set while none is attached.
  if (nameL == "set region") {
    const auto* valuesL = static_cast<const int32*>(argPtrA);
    // Equal edges pass, which lets (0, 0, 0, 0), the whole image, through.
    if (valuesL[0] > valuesL[2] || valuesL[1] > valuesL[3]) {
      throw ert_Error("%s:\nInvalid scan region: xMin = %i, yMin = %i, xMax = %i, yMax = %i",
                      detectorModuleExecuteSignature, valuesL[0], valuesL[1], valuesL[2],
                      valuesL[3]);
    }
    scanRegionE.set(valuesL[0], valuesL[1], valuesL[2], valuesL[3]);
    return nullptr;
  }
  vde_Detector& detectorL = detector(detectorModuleExecuteSignature);
  const auto* valuesL = static_cast<const float*>(argPtrA);
  if (nameL == "set range" || nameL == "set scale range") {
    // An upper bound below the lower one is raised to it: (40, 20) becomes (40, 40).
    detectorL.setRangeChecked(valuesL[0], std::max(valuesL[0], valuesL[1]));
  } else if (nameL == "set roll") {
    // The setter takes a start and a width, so 15 becomes -15 and 30, a span symmetric about 0. A
    // negative value gets width 0.
    detectorL.setRollRange(-valuesL[0], std::max(0.0f, 2.0f * valuesL[0]));
  } else if (nameL == "set sensitivity") {
    detectorL.setSensitivity(valuesL[0]);
  } else {
    // Turns a lower and upper bound into a start and a width; a reversed pair such as (20, -10)
    // gives 20 and width 0.
    const float widthL = std::max(valuesL[0], valuesL[1]) - valuesL[0];
    if (nameL == "set roll range") {
      detectorL.setRollRange(valuesL[0], widthL);
    } else if (nameL == "set pan range") {
      detectorL.setPanRange(valuesL[0], widthL);
    } else {
      detectorL.setTiltRange(valuesL[0], widthL);
    }
  }
  return nullptr;
}

const ebs_ClassId& vde_BoxParam::staticClassId() { return vde_classIdArr[0x0C]; }

ebs_Object& vde_BoxParam::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vde_BoxParam>(
      objectA, "ebs_Object& vde_BoxParam::operator=( const ebs_Object& objectA ) : "));
}

vde_BoxParam& vde_BoxParam::operator=(const vde_BoxParam& paramA) {
  aspectRatioE = paramA.aspectRatioE;
  scaleE = paramA.scaleE;
  offsetE = paramA.offsetE;
  return *this;
}

esm_OutStream& vde_BoxParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), boxParamVersion, false);
  evc_writeField(outA, "aspect ratio = ", aspectRatioE);
  evc_writeField(outA, "scale =        ", scaleE);
  evc_writeField(outA, "offset =       ", offsetE);
  return outA;
}

esm_InStream& vde_BoxParam::read(esm_InStream& inA) {
  // As in the module, a failed read leaves the three parameters unchanged.
  vde_BoxParam readL;
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), boxParamVersion, false);
  evc_readField(inA, "aspect ratio =", readL.aspectRatioE);
  evc_readField(inA, "scale =", readL.scaleE);
  evc_readField(inA, "offset =", readL.offsetE);
  operator=(readL);
  return inA;
}

ets_FloatRect vde_BoxParam::box(const egp_SpatialGraph& graphA) const {
  const int32 countL = graphA.size();
  // Returns early because the mean below divides by the node count.
  if (countL == 0) return ets_FloatRect(0.0f, 0.0f, 0.0f, 0.0f);
  ets_Float3DVec meanL(0.0f, 0.0f, 0.0f);
  for (int32 i = 0; i < countL; ++i) meanL += graphA.position(i);
  meanL *= 1.0f / static_cast<float>(countL);
  double sumL = 0.0;
  for (int32 i = 0; i < countL; ++i) {
    const ets_Float3DVec dL = graphA.position(i) - meanL;
    // The product of the vector with itself is its squared length. It is summed in double to limit
    // rounding over many nodes.
    sumL += static_cast<double>(dL * dL);
  }
  // The scale is folded in here, so it enlarges the offset as well as the box. Nodes (0, 0) and
  // (4, 0) with scale 2 give 2 · 2 = 4.
  const float rL = static_cast<float>(std::sqrt(sumL / countL)) * scaleE;
  const float cxL = meanL.xE + offsetE.xE * rL;
  const float cyL = meanL.yE + offsetE.yE * rL;
  // Multiplying one side and dividing the other keeps the area at rL squared whatever the aspect
  // ratio: rL 4 and ratio 2 give 8 by 2, area 16.
  const float halfWL = 0.5f * rL * aspectRatioE;
  const float halfHL = 0.5f * rL / aspectRatioE;
  return ets_FloatRect(cxL - halfWL, cyL - halfHL, cxL + halfWL, cyL + halfHL);
}
