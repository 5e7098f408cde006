/*
 * Scores an image patch by setting a positive feature against a negative one, and stores and loads
 * the parts needed for that. process checks the configured parts, lets windowsE prepare the patch
 * windows, takes the score difference from it and maps that through confOperatorE. windowsE is
 * mutable work state, so even the const process changes the object and two calls on one object
 * must not overlap.
 */
#include "tarsel_legacy/modules/facefinder/vlf_binsymclassifier.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 vlfBinSymVersion = 101;
constexpr const char* vlfBinSymReadSignature =
    "esm_InStream& vlf_BinSymClassifier::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vlf_BinSymClassifier::staticClassId() { return vlf_classIdArr[0x13]; }

ebs_Object& vlf_BinSymClassifier::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_BinSymClassifier>(
      objectA, "ebs_Object& vlf_BinSymClassifier::operator=( const ebs_Object& objectA ) : "));
}

vcl_BinClassifier& vlf_BinSymClassifier::operator=(const vcl_BinClassifier& classifierA) {
  // The cast picks the ebs_Object overload, which checks the class. Without it, overload
  // resolution would choose this same operator again and recurse without end.
  operator=(static_cast<const ebs_Object&>(classifierA));
  return *this;
}

vlf_BinSymClassifier& vlf_BinSymClassifier::operator=(const vlf_BinSymClassifier& classifierA) {
  if (&classifierA == this) return *this;
  tagE = classifierA.tagE;
  patchSizeE = classifierA.patchSizeE;
  borderE = classifierA.borderE;
  patchTrafoE = classifierA.patchTrafoE;
  posFeatureE = classifierA.posFeatureE;
  negFeatureE = classifierA.negFeatureE;
  stageBaseE = classifierA.stageBaseE;
  confOperatorE = classifierA.confOperatorE;
  // windowsE is left out of the copy; process prepares it anew on each call.
  return *this;
}

esm_OutStream& vlf_BinSymClassifier::write(esm_OutStream& outA) const {
  // The order of the fields here is the order in which read expects them.
  evc_writeHeader(outA, *this, vlfBinSymVersion);
  evc_writeField(outA, "tag = ", tagE);
  evc_writeField(outA, "patch size =    ", patchSizeE);
  evc_writeField(outA, "border =        ", borderE);
  evc_writeField(outA, "patch trafo =   ", patchTrafoE);
  evc_writeField(outA, "pos feature =   ", posFeatureE);
  evc_writeField(outA, "neg feature =   ", negFeatureE);
  evc_writeField(outA, "stage base =    ", stageBaseE);
  evc_writeField(outA, "conf operator = ", confOperatorE);
  return outA;
}

esm_InStream& vlf_BinSymClassifier::read(esm_InStream& inA) {
  const vlf_NestingGuard guardL(vlfBinSymReadSignature);
  // Fields go into this copy, and the assignment at the end is the only step that changes the
  // object, so an exception before it has no effect on it.
  vlf_BinSymClassifier readL(*this);
  const int32 versionL = evc_readHeader(inA, readL, vlfBinSymVersion);
  evc_readField(inA, "tag =", readL.tagE);
  evc_readField(inA, "patch size =", readL.patchSizeE);
  evc_readField(inA, "border =", readL.borderE);
  // The old form of the patch trafo sits at the same place in the stream, so this choice has to
  // stay between the border and the positive feature.
  if (versionL == 100) {
    vlf_readOldPatchTrafo(inA, readL.patchTrafoE);
  } else if (versionL > 100) {
    evc_readField(inA, "patch trafo =", readL.patchTrafoE);
  }
  evc_readField(inA, "pos feature =", readL.posFeatureE);
  evc_readField(inA, "neg feature =", readL.negFeatureE);
  evc_readField(inA, "stage base =", readL.stageBaseE);
  if (versionL == 100) {
    vlf_readOldConfOperator(inA, 0.0f, readL.confOperatorE);
  } else if (versionL > 100) {
    evc_readField(inA, "conf operator =", readL.confOperatorE);
  }
  vlf_checkPatchLayout(readL.patchSizeE, readL.borderE, vlfBinSymReadSignature);
  operator=(readL);
  return inA;
}

float vlf_BinSymClassifier::process(eim_Image& imageA, const egp_SpatialGraph& graphA) const {
  const char* signatureL =
      "float vlf_BinSymClassifier::process( eim_Image& imageA, const egp_SpatialGraph& graphA ) "
      "const";
  const vde_ImageTrafo& trafoL = vlf_checkImageTrafo(imageA, patchTrafoE, signatureL);
  // These tests come before the class tests because those dereference ptrE.
  if (posFeatureE.empty()) throw ert_Error("%s:\npositive feature missing", signatureL);
  if (negFeatureE.empty()) throw ert_Error("%s:\nnegative feature missing", signatureL);
  // A failing dynamic_cast to a reference throws std::bad_cast; testing the class first gives an
  // error that names the method and the feature.
  if (!posFeatureE.ptrE->isA(vlf_Feature::staticClassId())) {
    throw ert_Error("%s:\ninvalid positive feature", signatureL);
  }
  if (!negFeatureE.ptrE->isA(vlf_Feature::staticClassId())) {
    throw ert_Error("%s:\ninvalid negative feature", signatureL);
  }
  const vlf_Feature& posL = dynamic_cast<const vlf_Feature&>(*posFeatureE.ptrE);
  const vlf_Feature& negL = dynamic_cast<const vlf_Feature&>(*negFeatureE.ptrE);
  // scoreDifference is given neither image nor graph, so prepare must run before it.
  windowsE.prepare(trafoL, imageA, graphA, patchSizeE, borderE, signatureL);
  windowsE.checkFeature(posL, signatureL);
  windowsE.checkFeature(negL, signatureL);
  const int32 activeL = posL.activeStages();
  // One stage count is used for both features: 3 active stages against 2 is an error, not a
  // comparison over 2.
  if (negL.activeStages() != activeL) throw ert_Error("%s:\nactive stages mismatch", signatureL);
  const float scoreL = windowsE.scoreDifference(posL, negL, activeL, stageBaseE);
  return vlf_mapConfidence(confOperatorE, scoreL, signatureL);
}
