/*
 * Refines the landmarks of the carrier's main graph with a local detector and derives the other
 * results from them. In inProcess the order counts: the pose estimator reads the refined graph and
 * leaves its matrix there, the template is turned by that matrix and fitted to the landmarks, and
 * the confidence is set last. The settings are public references to objects of any class, so their
 * classes are checked when they are used or read. The stored form has grown over several versions,
 * and read fills in a separate object that replaces this one only when everything was accepted.
 */
#include "tarsel_legacy/modules/facefinder/vfr_vdelandmarker.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/modules/detector/vde_localdetector.h"
#include "tarsel_legacy/modules/detector/vde_localdetectorsequence.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/detector/vde_poseestimator.h"
#include "tarsel_legacy/modules/facefinder/vfr_toolkitgraphcreator.h"
#include "tarsel_legacy/modules/processing/epi_types.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localdetector.h"

namespace {

// Stands for version 1.05; read compares against the same scale, so 104 means 1.04. A new stored
// field needs a higher number here and a matching test in read.
constexpr int32 vdeLandmarkerVersion = 105;
constexpr const char* vdeLandmarkerInSignature = "void vfr_VdeLandmarker::inProcess() const";
constexpr const char* vdeLandmarkerReadSignature =
    "esm_InStream& vfr_VdeLandmarker::read( esm_InStream& inA )";

// The local-detector sequence an old collection stands for.
void vdeLandmarkerUpgrade(ebs_ObjectRef& detectorA) {
  const auto* collectionL = dynamic_cast<const ebs_ObjectCollection*>(detectorA.ptrE.get());
  // Anything but a collection stays as it is, including a detector that already has the newer
  // form.
  if (collectionL == nullptr) return;
  vde_LocalDetectorSequence sequenceL;
  for (int32 i = 0; i < collectionL->size(); ++i) {
    const ebs_Object* elementL = (*collectionL)[i];
    if (const auto* innerL = dynamic_cast<const ebs_ObjectCollection*>(elementL)) {
      // A nested collection is merged into one detector, while a plain local detector is appended
      // unchanged. The elements keep their order.
      vpf_LocalDetector combinedL;
      combinedL.create(*innerL);
      sequenceL.sequenceE.append(combinedL);
    } else if (dynamic_cast<const vde_LocalDetector*>(elementL) != nullptr) {
      sequenceL.sequenceE.append(*elementL);
    } else {
      throw ert_Error("%s:\nInvalid detector object (%s)", vdeLandmarkerReadSignature,
                      elementL == nullptr ? "ebs_NoClass" : elementL->classId().name());
    }
  }
  // Comes last because collectionL points into the object that detectorA refers to, and this
  // replaces it.
  detectorA.assign(sequenceL);
}

}  // namespace

float vfr_landmarkerConfidence(float confA, float expA) {
  // An integral exponent leaves a negative confidence alone: -0.5 with exponent 2 gives 0.25, but
  // with exponent 0.5 it is first set to 0 and gives 0.
  if (confA < 0.0f && std::trunc(expA) != expA) confA = 0.0f;
  return static_cast<float>(std::pow(static_cast<double>(confA), static_cast<double>(expA)));
}

const ebs_ClassId& vfr_VdeLandmarker::staticClassId() { return vfr_classIdArr[0x0D]; }

// Copies the module part and the six settings. The fitted map is left out, as it belongs to a run
// and not to the settings.
ebs_Object& vfr_VdeLandmarker::operator=(const ebs_Object& objectA) {
  const vfr_VdeLandmarker& sourceL = ebs_assignable<vfr_VdeLandmarker>(
      objectA, "ebs_Object& vfr_VdeLandmarker::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  detectorE = sourceL.detectorE;
  poseEstimatorE = sourceL.poseEstimatorE;
  sdkGraphE = sourceL.sdkGraphE;
  depthSdkGraphE = sourceL.depthSdkGraphE;
  confExpE = sourceL.confExpE;
  allowColorE = sourceL.allowColorE;
  return *this;
}

// Compares the class only; two landmarkers with different settings count as equal.
bool vfr_VdeLandmarker::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == staticClassId().idE;
}

// The field order is part of the format and has to match the order in read.
esm_OutStream& vfr_VdeLandmarker::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), vdeLandmarkerVersion, true);
  evc_writeField(outA, "detector =        ", detectorE);
  evc_writeField(outA, "pose estimator =  ", poseEstimatorE);
  evc_writeField(outA, "sdk graph =       ", sdkGraphE);
  evc_writeField(outA, "depth sdk graph = ", depthSdkGraphE);
  evc_writeField(outA, "conf exp =        ", confExpE);
  evc_writeField(outA, "allow color =     ", allowColorE);
  return outA;
}

esm_InStream& vfr_VdeLandmarker::read(esm_InStream& inA) {
  vfr_VdeLandmarker readL;
  readL.epi_Module::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), vdeLandmarkerVersion, true);
  // Every version has the detector and the sdk graph. The exponent came with 1.01, the colour
  // switch with 1.03, the pose estimator with 1.04 and the depth switch with 1.05; a field that is
  // absent keeps its default.
  evc_readField(inA, "detector =", readL.detectorE);
  if (versionL >= 104) evc_readField(inA, "pose estimator =", readL.poseEstimatorE);
  evc_readField(inA, "sdk graph =", readL.sdkGraphE);
  if (versionL >= 105) evc_readField(inA, "depth sdk graph =", readL.depthSdkGraphE);
  if (versionL >= 101) evc_readField(inA, "conf exp =", readL.confExpE);
  if (versionL >= 103) evc_readField(inA, "allow color =", readL.allowColorE);
  if (versionL <= 101 && !readL.detectorE.empty()) vdeLandmarkerUpgrade(readL.detectorE);
  // The template is otherwise taken as a spatial graph unchecked when it is
  // fitted; an object of another class would be read as a graph.
  if (!readL.sdkGraphE.empty() &&
      dynamic_cast<const egp_SpatialGraph*>(readL.sdkGraphE.ptrE.get()) == nullptr) {
    throw ert_Error("%s:\nsdk graph (%s) must be egp_SpatialGraph", vdeLandmarkerReadSignature,
                    readL.sdkGraphE.ptrE->classId().name());
  }
  // Reached only when nothing has thrown, so a failed read leaves this object as it was.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

void vfr_VdeLandmarker::inProcess() const {
  // Declared outside the branch because imageL may refer to it until the end of the method.
  eim_SegmLCByteImage colourL;
  // Without a UV image in the carrier the grey image is used, even when colour is allowed.
  const bool useColourL = allowColorE && dcrE.isId(epi_MAIN_UV_IMAGE);
  if (useColourL) {
    colourL.imagePtr(dcrE.items().ptr(epi_MAIN_BYTE_IMAGE), dcrE.items().ptr(epi_MAIN_UV_IMAGE));
  }
  const eim_Image& imageL = useColourL ? static_cast<const eim_Image&>(colourL)
                                     : static_cast<const eim_Image&>(dcrE.image(epi_MAIN_BYTE_IMAGE));
  if (detectorE.empty()) throw ert_Error("%s:\ndetector is missing", vdeLandmarkerInSignature);
  const auto* detectorL = dynamic_cast<const vde_LocalDetector*>(detectorE.ptrE.get());
  if (detectorL == nullptr) {
    throw ert_Error("%s:\nIncorrect detector attached '%s'", vdeLandmarkerInSignature,
                    detectorE.ptrE->classId().name());
  }
  if (!dcrE.isId(epi_MAIN_SPATIAL_GRAPH)) {
    throw ert_Error("%s:\nepi_MAIN_SPATIAL_GRAPH missing", vdeLandmarkerInSignature);
  }
  egp_SpatialGraph& graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // The main graph is input and output at once; the input is a copy, so
  // that a detector may rebuild its output before it has read all input.
  const egp_SpatialGraph inL = graphL;
  const float confL = detectorL->process(imageL, inL, graphL);
  if (!poseEstimatorE.empty()) {
    const auto* estimatorL = dynamic_cast<const vde_PoseEstimator*>(poseEstimatorE.ptrE.get());
    if (estimatorL == nullptr) {
      throw ert_Error("%s:\nIncorrect pose estimator attached '%s'", vdeLandmarkerInSignature,
                      poseEstimatorE.ptrE->classId().name());
    }
    ets_Float3DMat matL;
    estimatorL->process(imageL, graphL, matL);
    // The matrix has to be in the graph before the template step, which reads it from there.
    graphL.principalMatE = matL;
    const ets_Float3DVec poseL = vde_poseVec(matL, vde_EULER_ROLL_TILT_PAN);
    ets_FloatVec vecL;
    vecL.append(poseL.xE);
    vecL.append(poseL.yE);
    vecL.append(poseL.zE);
    dcrE.set(epi_POSE_INFO, vecL);
  }
  if (!sdkGraphE.empty()) {
    // Works on a copy, so that the turn and the fit do not change the stored template for the next
    // run.
    egp_SpatialGraph templateL = static_cast<const egp_SpatialGraph&>(*sdkGraphE.ptrE);
    if (depthSdkGraphE) {
      ets_Float3DVec centerL;
      for (int32 i = 0; i < templateL.size(); ++i) centerL += templateL.position(i);
      // The sum becomes the mean node position; for (0, 0), (10, 0) and (5, 9) that is (5, 3). An
      // empty template skips the division by zero.
      if (templateL.size() > 0) centerL *= 1.0f / static_cast<float>(templateL.size());
      templateL.mapNodes(graphL.principalMatE, centerL);
    }
    vfr_fitTemplate(graphL, templateL, rbfMapE);
    // Gives the toolkit graph the same pose matrix as the main graph.
    templateL.principalMatE = graphL.principalMatE;
    dcrE.set(epi_TOOLKIT_GRAPH, templateL);
  }
  dcrE.confidence(vfr_landmarkerConfidence(confL, confExpE));
  // Approval does not depend on the confidence: a run that gets this far approves even a weak
  // result.
  dcrE.approved(true);
}
