#include "tarsel_legacy/modules/facefinder/vlf_patchwindows.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalaroperator.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/vectorop/vop_logitsclop.h"

// The stored size and border are otherwise taken as they come to size the
// patch image and its tables: a negative one, or one whose bordered side
// overflows int32 or asks for gigabytes, would size them wrong or exhaust
// memory at the first face.
void vlf_checkPatchLayout(const vlf_PatchSize& sizeA, int32 borderA, const char* signatureA) {
  const auto sideOkL = [&](int32 sideA) {
    return sideA >= 0 && borderA >= 0 &&
           static_cast<int64>(sideA) + 2 * static_cast<int64>(borderA) <= vlf_patchWindowsMaxSide;
  };
  if (!sideOkL(sizeA.widthE) || !sideOkL(sizeA.heightE)) {
    throw ert_Error("%s:\ninvalid patch size %i x %i with border %i", signatureA, sizeA.widthE,
                    sizeA.heightE, borderA);
  }
}

const vde_ImageTrafo& vlf_checkImageTrafo(const eim_Image& imageA, const ebs_ObjectRef& trafoA,
                                          const char* signatureA) {
  if (!imageA.isA(eim_ByteImage::staticClassId())) {
    throw ert_Error("%s:\nimageA must be eim_ByteImage", signatureA);
  }
  if (trafoA.empty()) throw ert_Error("%s:\npatch trafo missing", signatureA);
  if (!trafoA.ptrE->isA(vde_ImageTrafo::staticClassId())) {
    throw ert_Error("%s:\ninvalid patch trafo", signatureA);
  }
  return static_cast<const vde_ImageTrafo&>(*trafoA.ptrE);
}

void vlf_PatchWindows::prepare(const vde_ImageTrafo& trafoA, const eim_Image& imageA,
                               const egp_SpatialGraph& graphA, const vlf_PatchSize& sizeA,
                               int32 borderA, const char* signatureA) {
  borderE = borderA;
  const int32 wL = sizeA.widthE + 2 * borderA;
  const int32 hL = sizeA.heightE + 2 * borderA;
  patchImageE.size(wL, hL);
  trafoA.process(imageA, graphA, patchImageE);
  // The windows are otherwise placed as if the patch had the size asked
  // for: a trafo that gives its output another size would move them off
  // the tables.
  if (patchImageE.width() != wL || patchImageE.height() != hL) {
    throw ert_Error("%s:\npatch trafo gave %i x %i pixels, the patch needs %i x %i", signatureA,
                    patchImageE.width(), patchImageE.height(), wL, hL);
  }
  baseE.init(patchImageE, sumE, sqSumE);
  baseE.widthE = sizeA.widthE;
  baseE.heightE = sizeA.heightE;
}

// The feature is otherwise evaluated on the windows as it is: one larger
// than the classifier patch would read past the patch's tables.
void vlf_PatchWindows::checkFeature(const vlf_Feature& featureA, const char* signatureA) const {
  const int32 wL = featureA.patchWidth();
  const int32 hL = featureA.patchHeight();
  if (wL > baseE.widthE || hL > baseE.heightE) {
    throw ert_Error("%s:\nfeature patch %i x %i exceeds the classifier patch %i x %i", signatureA,
                    wL, hL, baseE.widthE, baseE.heightE);
  }
}

vlf_Patch vlf_PatchWindows::window(int32 xA, int32 yA) const {
  vlf_Patch patchL = baseE;
  patchL.move(xA, yA);
  return patchL;
}

const vlf_Opinion& vlf_PatchWindows::evaluate(const vlf_Feature& featureA,
                                              const vlf_Patch& patchA) const {
  opinionE.reset();
  featureA.evaluate(patchA, opinionE);
  return opinionE;
}

const vlf_Opinion& vlf_PatchWindows::opinion(const vlf_Feature& featureA, int32 xA,
                                             int32 yA) const {
  if (xA < 0 || yA < 0 || xA >= windowSide() || yA >= windowSide()) {
    throw ert_Error("const vlf_Opinion& vlf_PatchWindows::opinion( ... ) const:\n"
                    "window (%i, %i) outside the %i x %i square", xA, yA, windowSide(), windowSide());
  }
  return evaluate(featureA, window(xA, yA));
}

float vlf_PatchWindows::windowScore(const vlf_Feature& featureA, const vlf_Patch& patchA,
                                    int32 activeStagesA, float stageBaseA) const {
  evaluate(featureA, patchA);
  if (opinionE.statusE != -1) return opinionE.confidenceE;
  const int64 eL = std::max<int64>(0, static_cast<int64>(activeStagesA) - opinionE.stageE);
  return opinionE.confidenceE *
         static_cast<float>(std::pow(static_cast<double>(stageBaseA), static_cast<double>(eL)));
}

float vlf_PatchWindows::score(const vlf_Feature& featureA, int32 activeStagesA,
                              float stageBaseA) const {
  const int32 sideL = 2 * borderE + 1;
  float sumL = 0.0f;
  for (int32 y = 0; y < sideL; ++y) {
    for (int32 x = 0; x < sideL; ++x) {
      sumL += windowScore(featureA, window(x, y), activeStagesA, stageBaseA);
    }
  }
  return sumL / static_cast<float>(sideL * sideL);
}

float vlf_PatchWindows::scoreDifference(const vlf_Feature& posA, const vlf_Feature& negA,
                                        int32 activeStagesA, float stageBaseA) const {
  const int32 sideL = 2 * borderE + 1;
  float sumL = 0.0f;
  for (int32 y = 0; y < sideL; ++y) {
    for (int32 x = 0; x < sideL; ++x) {
      const vlf_Patch patchL = window(x, y);
      sumL += windowScore(posA, patchL, activeStagesA, stageBaseA);
      sumL -= windowScore(negA, patchL, activeStagesA, stageBaseA);
    }
  }
  return sumL / static_cast<float>(sideL * sideL);
}

void vlf_readOldPatchTrafo(esm_InStream& inA, ebs_ObjectRef& trafoA) {
  ebs_ObjectRef graphL;
  float distanceL = 0.0f;
  evc_readField(inA, "ref graph =", graphL);
  evc_readField(inA, "ref distance =", distanceL);
  egp_SpatialGraph refGraphL;
  if (!graphL.empty()) {
    // The stored graph is otherwise taken as a spatial graph: another class
  // would be cast to one.
  if (!graphL.ptrE->isA(egp_SpatialGraph::staticClassId())) {
      throw ert_Error("esm_InStream& vlf_readOldPatchTrafo( esm_InStream& inA ):\nwrong ref graph (%s)",
                      graphL.ptrE->classId().nameE);
    }
    refGraphL = static_cast<const egp_SpatialGraph&>(*graphL.ptrE);
  }
  vde_RefDistance refDistanceL;
  refDistanceL.set(0, 1, distanceL);
  trafoA.assign(vlf_PatchImageTrafo(refGraphL, false, -1, -1, refDistanceL, ets_Float2DVec(0.0f, 0.0f)));
}

void vlf_readOldConfOperator(esm_InStream& inA, float offsetShiftA, ebs_ObjectRef& operatorA) {
  float factorL = 1.0f;
  float offsetL = 0.0f;
  evc_readField(inA, "conf factor =", factorL);
  evc_readField(inA, "conf offset =", offsetL);
  operatorA.assign(vop_LogitSclOp(factorL, offsetL + offsetShiftA, 0.0f, 1.0f));
}

float vlf_mapConfidence(const ebs_ObjectRef& operatorA, float scoreA, const char* signatureA) {
  if (operatorA.empty()) return scoreA;
  // The stored operator is otherwise taken as a scalar operator: another
  // class would be cast to one.
  if (!operatorA.ptrE->isA(ets_ScalarOperator::staticClassId())) {
    throw ert_Error("%s:\ninvalid conf operator (%s)", signatureA, operatorA.ptrE->classId().nameE);
  }
  return static_cast<const ets_ScalarOperator&>(*operatorA.ptrE).map(scoreA);
}
