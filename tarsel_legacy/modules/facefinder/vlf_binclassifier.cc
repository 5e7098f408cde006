/*
 * Scores a face patch with a trained feature and stores the classifier in versioned text or binary
 * form. Scoring runs in a fixed order: check image and trafo, settle on one feature, prepare the
 * windows, check the feature against them, score, map the result. The windows are work state that
 * process rewrites although it is const, so calls on one object must not overlap. Reading fills a
 * local copy and hands it over through the same assignment that copying uses.
 */
#include "tarsel_legacy/modules/facefinder/vlf_binclassifier.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/classifier/vcl_switch.h"

namespace {

// 102 is written by write and passed to evc_readHeader by read, so a new stored field needs a
// higher number and its own branch in read.
constexpr int32 vlfBinVersion = 102;
constexpr const char* vlfBinReadSignature =
    "esm_InStream& vlf_BinClassifier::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vlf_BinClassifier::staticClassId() { return vlf_classIdArr[0x12]; }

ebs_Object& vlf_BinClassifier::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_BinClassifier>(
      objectA, "ebs_Object& vlf_BinClassifier::operator=( const ebs_Object& objectA ) : "));
}

vcl_BinClassifier& vlf_BinClassifier::operator=(const vcl_BinClassifier& classifierA) {
  // The cast selects the ebs_Object overload, which goes through ebs_assignable; without it this
  // overload would call itself without end.
  operator=(static_cast<const ebs_Object&>(classifierA));
  return *this;
}

vlf_BinClassifier& vlf_BinClassifier::operator=(const vlf_BinClassifier& classifierA) {
  if (&classifierA == this) return *this;
  // The copy constructor and the end of read both rely on this list, so a field left out here is
  // lost in copies and after reading too.
  tagE = classifierA.tagE;
  patchSizeE = classifierA.patchSizeE;
  borderE = classifierA.borderE;
  switchE = classifierA.switchE;
  patchTrafoE = classifierA.patchTrafoE;
  featureE = classifierA.featureE;
  stageBaseE = classifierA.stageBaseE;
  confOperatorE = classifierA.confOperatorE;
  return *this;
}

esm_OutStream& vlf_BinClassifier::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfBinVersion);
  evc_writeField(outA, "tag =            ", tagE);
  evc_writeField(outA, "patch size =     ", patchSizeE);
  evc_writeField(outA, "border =         ", borderE);
  evc_writeField(outA, "feature switch = ", switchE);
  evc_writeField(outA, "patch trafo =    ", patchTrafoE);
  evc_writeField(outA, "feature =        ", featureE);
  evc_writeField(outA, "stage base =     ", stageBaseE);
  evc_writeField(outA, "conf operator =  ", confOperatorE);
  return outA;
}

esm_InStream& vlf_BinClassifier::read(esm_InStream& inA) {
  const vlf_NestingGuard guardL(vlfBinReadSignature);
  // Starting from a copy means that a field the stream does not hold, such as the optional switch,
  // keeps its present value.
  vlf_BinClassifier readL(*this);
  const int32 versionL = evc_readHeader(inA, readL, vlfBinVersion);
  evc_readField(inA, "tag =", readL.tagE);
  evc_readField(inA, "patch size =", readL.patchSizeE);
  evc_readField(inA, "border =", readL.borderE);
  // Text shows by its label whether a switch follows; binary has no label to look for, so the
  // version decides: 101 has none, 102 has one.
  if (inA.ascii() ? inA.match("feature switch =") : versionL >= 102) readL.switchE.read(inA);
  if (versionL == 100) {
    vlf_readOldPatchTrafo(inA, readL.patchTrafoE);
  } else if (versionL > 100) {
    evc_readField(inA, "patch trafo =", readL.patchTrafoE);
  }
  evc_readField(inA, "feature =", readL.featureE);
  evc_readField(inA, "stage base =", readL.stageBaseE);
  if (versionL == 100) {
    // The -1 is added to the stored offset: 0.5 in the old form becomes -0.5 in the operator.
    vlf_readOldConfOperator(inA, -1.0f, readL.confOperatorE);
  } else if (versionL > 100) {
    evc_readField(inA, "conf operator =", readL.confOperatorE);
  }
  vlf_checkPatchLayout(readL.patchSizeE, readL.borderE, vlfBinReadSignature);
  operator=(readL);
  return inA;
}

float vlf_BinClassifier::process(eim_Image& imageA, const egp_SpatialGraph& graphA) const {
  const char* signatureL =
      "float vlf_BinClassifier::process( eim_Image& imageA, const egp_SpatialGraph& graphA ) const";
  const vde_ImageTrafo& trafoL = vlf_checkImageTrafo(imageA, patchTrafoE, signatureL);
  if (featureE.empty()) throw ert_Error("%s:\nfeature missing", signatureL);
  const ebs_Object* featureObjectL = featureE.ptrE.get();
  if (!switchE.empty()) {
    // The static_cast below checks nothing itself, so the class must be settled here.
    if (!switchE.ptrE->isA(vcl_Switch::staticClassId())) {
      throw ert_Error("%s:\ninvalid switch %s", signatureL, switchE.ptrE->classId().nameE);
    }
    const auto* collectionPtrL = dynamic_cast<const ebs_ObjectCollection*>(featureE.ptrE.get());
    if (collectionPtrL == nullptr) {
      throw ert_Error("%s:\ninvalid feature (ebs_ObjectCollection required when switchE is defined)",
                      signatureL);
    }
    const ebs_ObjectCollection& collectionL = *collectionPtrL;
    const int32 indexL = static_cast<const vcl_Switch&>(*switchE.ptrE).process(imageA, graphA);
    if (indexL < 0 || indexL >= collectionL.size()) {
      throw ert_Error("%s:\nindex %i out of range", signatureL, indexL);
    }
    featureObjectL = collectionL[indexL];
  }
  // The chosen element of a collection is tested like a single feature: an
  // element of another class would be cast to a feature.
  if (featureObjectL == nullptr || !featureObjectL->isA(vlf_Feature::staticClassId())) {
    throw ert_Error("%s:\ninvalid feature", signatureL);
  }
  const vlf_Feature& featureL = dynamic_cast<const vlf_Feature&>(*featureObjectL);
  // checkFeature is given no sizes and relies on those set by prepare, so this order must stay.
  windowsE.prepare(trafoL, imageA, graphA, patchSizeE, borderE, signatureL);
  windowsE.checkFeature(featureL, signatureL);
  // With base 0.5, a window rejected at stage 3 of 5 counts 0.5^2 = 0.25 of its score.
  const float scoreL = windowsE.score(featureL, featureL.activeStages(), stageBaseE);
  return vlf_mapConfidence(confOperatorE, scoreL, signatureL);
}
