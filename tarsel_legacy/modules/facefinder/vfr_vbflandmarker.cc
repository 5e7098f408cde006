/*
 * Refines the landmark graph a carrier already holds by running one local detector, or a
 * collection of them in order, over the grey image. The graph is changed in place inside the
 * carrier, so every detector of a collection starts from the result of the one before. The scores
 * are averaged into the confidence, and a stored template, if there is one, is then fitted to the
 * refined graph and set as the toolkit graph. The remaining methods copy, store and read the two
 * object references.
 */
#include "tarsel_legacy/modules/facefinder/vfr_vbflandmarker.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localdetector.h"
#include "tarsel_legacy/modules/facefinder/vfr_toolkitgraphcreator.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

constexpr int32 vbfLandmarkerVersion = 100;
constexpr const char* vbfLandmarkerInSignature = "void vfr_VbfLandmarker::inProcess() const";

// A null pointer fails the cast like an object of another class does, so the message needs its own
// name for that case before classId can be asked.
const vbf_LocalDetector& vbfLandmarkerDetector(const ebs_Object* objectA) {
  const auto* detectorL = dynamic_cast<const vbf_LocalDetector*>(objectA);
  if (detectorL == nullptr) {
    throw ert_Error("%s:\nIncorrect detector attached '%s'", vbfLandmarkerInSignature,
                    objectA == nullptr ? "ebs_NoClass" : objectA->classId().name());
  }
  return *detectorL;
}

}  // namespace

const ebs_ClassId& vfr_VbfLandmarker::staticClassId() { return vfr_classIdArr[0x0C]; }

ebs_Object& vfr_VbfLandmarker::operator=(const ebs_Object& objectA) {
  const vfr_VbfLandmarker& sourceL = ebs_assignable<vfr_VbfLandmarker>(
      objectA, "ebs_Object& vfr_VbfLandmarker::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // The module part and the two references are the whole state to carry over; rbfMapE is only
  // handed to the template fit and is left out.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  detectorE = sourceL.detectorE;
  sdkGraphE = sourceL.sdkGraphE;
  return *this;
}

bool vfr_VbfLandmarker::operator==(const ebs_Object& objectA) const {
  // Equality means the same class only; two landmarkers with different detectors compare equal.
  return objectA.classId().idE == staticClassId().idE;
}

esm_OutStream& vfr_VbfLandmarker::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), vbfLandmarkerVersion, true);
  evc_writeField(outA, "detector =  ", detectorE);
  evc_writeField(outA, "sdk graph = ", sdkGraphE);
  return outA;
}

esm_InStream& vfr_VbfLandmarker::read(esm_InStream& inA) {
  // Reading goes into a temporary, so an error thrown halfway, or by the class check below, leaves
  // this object as it was.
  vfr_VbfLandmarker readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), vbfLandmarkerVersion, true);
  evc_readField(inA, "detector =", readL.detectorE);
  evc_readField(inA, "sdk graph =", readL.sdkGraphE);
  // The template is otherwise taken as a spatial graph unchecked when it is
  // fitted; an object of another class would be read as a graph.
  if (!readL.sdkGraphE.empty() &&
      dynamic_cast<const egp_SpatialGraph*>(readL.sdkGraphE.ptrE.get()) == nullptr) {
    throw ert_Error("%s:\nsdk graph (%s) must be egp_SpatialGraph",
                    "esm_InStream& vfr_VbfLandmarker::read( esm_InStream& inA )",
                    readL.sdkGraphE.ptrE->classId().name());
  }
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

void vfr_VbfLandmarker::inProcess() const {
  const auto& imageL = static_cast<const eim_ByteImage&>(dcrE.image(epi_MAIN_BYTE_IMAGE));
  if (!dcrE.isId(epi_MAIN_SPATIAL_GRAPH)) {
    throw ert_Error("%s:\nepi_MAIN_SPATIAL_GRAPH missing", vbfLandmarkerInSignature);
  }
  const auto* collectionL = detectorE.empty()
                                ? nullptr
                                : dynamic_cast<const ebs_ObjectCollection*>(detectorE.ptrE.get());
  if (detectorE.empty() || (collectionL != nullptr && collectionL->size() == 0)) {
    throw ert_Error("%s:\ndetector is missing", vbfLandmarkerInSignature);
  }
  egp_SpatialGraph& graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  float confL = 0.0f;
  if (collectionL == nullptr) {
    // The detector reads one graph while writing the other, and graphL refers to the carrier's own
    // graph, so the input has to be a separate copy.
    const egp_SpatialGraph inL = graphL;
    confL = vbfLandmarkerDetector(detectorE.ptrE.get()).process(imageL, inL, graphL);
  } else {
    for (int32 i = 0; i < collectionL->size(); ++i) {
      const egp_SpatialGraph inL = graphL;
      confL += vbfLandmarkerDetector((*collectionL)[i]).process(imageL, inL, graphL);
    }
    // The empty collection was refused above, so the divisor is at least 1; scores of 0.2 and 0.6
    // give 0.4.
    confL /= static_cast<float>(collectionL->size());
  }
  if (!sdkGraphE.empty()) {
    // The fit works on a copy, so the stored template keeps its shape for the next carrier.
    egp_SpatialGraph templateL = static_cast<const egp_SpatialGraph&>(*sdkGraphE.ptrE);
    vfr_fitTemplate(graphL, templateL, rbfMapE);
    dcrE.set(epi_TOOLKIT_GRAPH, templateL);
  }
  dcrE.confidence(confL);
  dcrE.approved(true);
}
