/*
 * Scores an image patch with a set of features and picks the class with the largest squashed
 * score. process checks the feature array and the optional maps, prepares windowsE once from the
 * image and the graph, collects one score per feature and sends the vector through the vector map
 * and the sigmoid. The result goes to the caller's array and to the maps for class value and
 * confidence. tagListE sets the number of classes, which the vector has to match after mapping.
 * read and write keep the same fields in the same order.
 */
#include "tarsel_legacy/modules/facefinder/vlf_multiclassifier.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

namespace {

constexpr const char* vlfMultiReadSignature =
    "esm_InStream& vlf_MultiClassifier::read( esm_InStream& inA )";

// tanh(z / 2) formed so that no exponential overflows.
float vlfMultiBipolarSigmoid(float zA) {
  // The exponent is zero or negative in both branches, so eL stays within 0 ... 1. For z = 2 it is
  // about 0.135 and the result 0.865 / 1.135, about 0.762; z = 0 takes the second branch and gives
  // 0.
  if (zA > 0.0f) {
    const float eL = std::exp(-zA);
    return (1.0f - eL) / (1.0f + eL);
  }
  const float eL = std::exp(zA);
  return (eL - 1.0f) / (eL + 1.0f);
}

// A map reference holding the class it must hold, or nothing. The stored
// maps are otherwise taken as they come: another class would be cast to a
// map ("invalid %s (%s)").
const ebs_Object* vlfMultiMap(const ebs_ObjectRef& refA, const ebs_ClassId& classA,
                              const char* signatureA, const char* whatA) {
  // An empty reference is valid: process takes the null as a map to skip.
  if (refA.empty()) return nullptr;
  if (!refA.ptrE->isA(classA)) {
    throw ert_Error("%s:\ninvalid %s (%s)", signatureA, whatA, refA.ptrE->classId().nameE);
  }
  return refA.ptrE.get();
}

}  // namespace

const ebs_ClassId& vlf_MultiClassifier::staticClassId() { return vlf_classIdArr[0x16]; }

ebs_Object& vlf_MultiClassifier::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_MultiClassifier>(
      objectA, "ebs_Object& vlf_MultiClassifier::operator=( const ebs_Object& objectA ) : "));
}

vcl_MultiClassifier& vlf_MultiClassifier::operator=(const vcl_MultiClassifier& classifierA) {
  operator=(static_cast<const ebs_Object&>(classifierA));
  return *this;
}

vlf_MultiClassifier& vlf_MultiClassifier::operator=(const vlf_MultiClassifier& classifierA) {
  if (&classifierA == this) return *this;
  patchSizeE = classifierA.patchSizeE;
  borderE = classifierA.borderE;
  patchTrafoE = classifierA.patchTrafoE;
  stageBaseE = classifierA.stageBaseE;
  featureArrE = classifierA.featureArrE;
  vectorMapE = classifierA.vectorMapE;
  confFactorE = classifierA.confFactorE;
  confOffsetE = classifierA.confOffsetE;
  tagListE = classifierA.tagListE;
  classValMapE = classifierA.classValMapE;
  confMapE = classifierA.confMapE;
  return *this;
}

esm_OutStream& vlf_MultiClassifier::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "patch size =    ", patchSizeE);
  evc_writeField(outA, "border =        ", borderE);
  evc_writeField(outA, "patch trafo =   ", patchTrafoE);
  evc_writeField(outA, "stage base =    ", stageBaseE);
  evc_writeField(outA, "feature arr =   ", featureArrE);
  evc_writeField(outA, "vector map =    ", vectorMapE);
  evc_writeField(outA, "conf factor =   ", confFactorE);
  evc_writeField(outA, "conf offset =   ", confOffsetE);
  // The label exists in text alone, so read checks for it under the same condition.
  if (outA.ascii()) outA.write("tag list = ");
  tagListE.write(outA);
  if (outA.ascii()) outA.write("\n");
  evc_writeField(outA, "class val map = ", classValMapE);
  evc_writeField(outA, "conf map =      ", confMapE);
  return outA;
}

esm_InStream& vlf_MultiClassifier::read(esm_InStream& inA) {
  // Lives until read returns, so it spans the reads of the nested trafo, features and maps.
  const vlf_NestingGuard guardL(vlfMultiReadSignature);
  // The fields are read into a copy, and the patch layout has to pass before operator= moves them
  // into this object.
  vlf_MultiClassifier readL(*this);
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "patch size =", readL.patchSizeE);
  evc_readField(inA, "border =", readL.borderE);
  evc_readField(inA, "patch trafo =", readL.patchTrafoE);
  evc_readField(inA, "stage base =", readL.stageBaseE);
  evc_readField(inA, "feature arr =", readL.featureArrE);
  evc_readField(inA, "vector map =", readL.vectorMapE);
  evc_readField(inA, "conf factor =", readL.confFactorE);
  evc_readField(inA, "conf offset =", readL.confOffsetE);
  if (inA.ascii()) inA.check("tag list =");
  readL.tagListE.readBlock(inA);
  evc_readField(inA, "class val map =", readL.classValMapE);
  evc_readField(inA, "conf map =", readL.confMapE);
  vlf_checkPatchLayout(readL.patchSizeE, readL.borderE, vlfMultiReadSignature);
  operator=(readL);
  return inA;
}

const char* vlf_MultiClassifier::tag(int32 classIdxA) const {
  // The index is otherwise taken unchecked: one outside the tag list would
  // read past it.
  const int32 classesL = classes();
  // With an empty tag list each index is refused, and the message gives the range as [0,-1].
  if (classIdxA < 0 || classIdxA >= classesL) {
    throw ert_Error("const char* vlf_MultiClassifier::tag( int32 classIdxA ) const:\nindex (%i) out "
                    "of range [0,%i]",
                    classIdxA, classesL - 1);
  }
  const char* tagL = tagListE.at(classIdxA).cStr();
  return tagL != nullptr ? tagL : "";
}

float vlf_MultiClassifier::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                   ebs_FloatArr& valueArrA, int32* classIdxPtrA,
                                   float* classValuePtrA) const {
  const char* signatureL =
      "float vlf_MultiClassifier::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "graphA, ebs_FloatArr& valueArrA, int32* classIdxPtrA, float* classValuePtrA ) const";
  const vde_ImageTrafo& trafoL = vlf_checkImageTrafo(imageA, patchTrafoE, signatureL);
  if (featureArrE.empty()) throw ert_Error("%s:\npositive feature missing", signatureL);
  const auto* featuresPtrL = dynamic_cast<const ebs_ObjectCollection*>(featureArrE.ptrE.get());
  if (featuresPtrL == nullptr) throw ert_Error("%s:\ninvalid feature array", signatureL);
  const ebs_ObjectCollection& featuresL = *featuresPtrL;
  const int32 countL = featuresL.size();
  if (countL == 0) throw ert_Error("%s:\nno features available", signatureL);
  // The elements are checked in a pass of their own, so a null or foreign one stops the call
  // before windowsE is prepared.
  for (int32 i = 0; i < countL; ++i) {
    const ebs_Object* elementL = featuresL[i];
    if (elementL == nullptr || !elementL->isA(vlf_Feature::staticClassId())) {
      throw ert_Error("%s:\ninvalid feature", signatureL);
    }
  }
  // The three maps are checked even when this call will not use them: a class val map of the wrong
  // class throws although classValuePtrA is null.
  const auto* vectorMapL = static_cast<const ets_VectorMap*>(
      vlfMultiMap(vectorMapE, ets_VectorMap::staticClassId(), signatureL, "vector map"));
  const auto* classValMapL = static_cast<const ets_ScalarMap*>(
      vlfMultiMap(classValMapE, ets_ScalarMap::staticClassId(), signatureL, "class val map"));
  const auto* confMapL = static_cast<const ets_ScalarMap*>(
      vlfMultiMap(confMapE, ets_ScalarMap::staticClassId(), signatureL, "conf map"));

  // windowsE is mutable, so this const method works in state that calls on one classifier share.
  // It has to be prepared for this image and graph before a feature is scored.
  windowsE.prepare(trafoL, imageA, graphA, patchSizeE, borderE, signatureL);
  ets_FloatVec vL;
  vL.size(countL);
  for (int32 i = 0; i < countL; ++i) {
    const vlf_Feature& featureL = dynamic_cast<const vlf_Feature&>(*featuresL[i]);
    windowsE.checkFeature(featureL, signatureL);
    vL.dataE[i] = windowsE.score(featureL, featureL.activeStages(), stageBaseE);
  }
  // The map may change the length, so the tags are counted against its output. Without a map,
  // three features need three tags.
  if (vectorMapL != nullptr) vL = vectorMapL->map(vL);
  if (vL.sizeE != classes()) throw ert_Error("%s:\nnumber of tags mismatch", signatureL);
  // Factor 2 and offset -2 turn a score of 3 into 4 and then into tanh(2), about 0.964. With
  // factor 0 finite scores drop out and the classes share one value.
  for (int32 i = 0; i < vL.sizeE; ++i) {
    vL.dataE[i] = vlfMultiBipolarSigmoid(confFactorE * vL.dataE[i] + confOffsetE);
  }
  // The caller's array is first touched here, so the errors above leave it as it was.
  valueArrA.size(vL.sizeE);
  // With no tags and a vector map that gives no values there is no largest
  // value to read: no class (-1) and confidence 0.
  int32 bestL = 0;
  // The strict comparison keeps the lowest index among equal values.
  for (int32 i = 0; i < vL.sizeE; ++i) {
    valueArrA.dataE[i] = vL.dataE[i];
    if (vL.dataE[i] > vL.dataE[bestL]) bestL = i;
  }
  if (classIdxPtrA != nullptr) *classIdxPtrA = vL.sizeE > 0 ? bestL : -1;
  // Without a class val map the caller's variable is not written, so it keeps what it held. Both
  // scalar maps get the squashed values, not the raw scores.
  if (classValuePtrA != nullptr && classValMapL != nullptr) *classValuePtrA = classValMapL->map(vL);
  // The confidence map counts when a class value is asked for as well; with a null classValuePtrA
  // the largest value is returned instead.
  if (classValuePtrA != nullptr && confMapL != nullptr) return confMapL->map(vL);
  return vL.sizeE > 0 ? vL.dataE[bestL] : 0.0f;
}
