/*
 * Carries out the converter steps that surround the actual coding, all of them on moduleA.dcrE,
 * which can be changed even through a const module. The landmarker has to run before the
 * rejection, because the eye distance is taken from the graph it may have moved or replaced.
 */
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_mastergraph.h"

void vfh_throwFieldError(const char* signatureA, const char* fieldA, const ebs_ObjectRef& refA) {
  throw ert_Error("%s:\n%s missing or of class '%s'", signatureA, fieldA,
                  refA.empty() ? "NULL" : refA.ptrE->classId().name());
}

float vfh_eyeDistance(const egp_SpatialGraph& graphA) { return graphNodeDistance01XY(graphA); }

void vfh_runLandmarker(const epi_Module& moduleA, const ebs_ObjectRef& lmRefA, const char* signatureA) {
  const epi_Module* landmarkerL = vfh_optionalRef<epi_Module>(lmRefA, "lm ref", signatureA);
  if (landmarkerL == nullptr) return;
  landmarkerL->in(moduleA.dcrE);
  moduleA.dcrE = landmarkerL->out();
}

bool vfh_rejectCarrier(const epi_Module& moduleA, float minConfidenceA, float minEyeDistanceA) {
  epi_CommonDCR& dcrL = moduleA.dcrE;
  // The -1 test comes first in each pair, so a confidence or graph that is not needed is never
  // asked for. A graph lacking an eye has distance -1 and therefore falls below any positive
  // minimum.
  const bool rejectedL =
      (minConfidenceA != -1.0f && dcrL.confidence() < minConfidenceA) ||
      (minEyeDistanceA != -1.0f && vfh_eyeDistance(dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH)) < minEyeDistanceA);
  if (rejectedL) dcrL.remove(epi_MAIN_VISUAL_CUE);
  return rejectedL;
}

void vfh_scaledReference(const ebs_ObjectRef& refGraphA, float eyeDistanceA, egp_SpatialGraph& workA,
                         const char* signatureA) {
  // Assigned before the eye check, so workA is overwritten even when the throw follows. The
  // scaling touches this copy only.
  workA = vfh_requiredRef<egp_SpatialGraph>(refGraphA, "ref graph", signatureA);
  const float distanceL = vfh_eyeDistance(workA);
  if (distanceL == -1.0f) throw ert_Error("%s:\nreference graph has no eye nodes", signatureA);
  workA.scale(eyeDistanceA / distanceL);
}

void vfh_storeCue(const epi_Module& moduleA, const evc_Cue& cueA) {
  vfh_storeCue(moduleA, cueA, moduleA.dcrE.imageID());
}

void vfh_storeCue(const epi_Module& moduleA, const evc_Cue& cueA, int32 imageIdA) {
  evc_IdCue idCueL;
  idCueL.idE = imageIdA;
  idCueL.cueCollectionRefE.assign(cueA);
  moduleA.dcrE.set(epi_MAIN_VISUAL_CUE, idCueL);
}
