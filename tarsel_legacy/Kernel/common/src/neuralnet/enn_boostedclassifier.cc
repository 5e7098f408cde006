#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_boostedclassifier.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_adaboostparam.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_getelement.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_learnparam.h"

namespace {

constexpr int32 boostedVersionE = 101;
constexpr const char* boostedReadSignatureE =
    "esm_InStream& enn_BoostedClassifier::read( esm_InStream& inA )";

}  // namespace

ebs_FloatArr enn_balancedWeights(const ebs_FloatArr& refActivityArrA) {
  const int32 countL = refActivityArrA.sizeE;
  int32 positiveL = 0;
  for (int32 i = 0; i < countL; ++i) positiveL += refActivityArrA.dataE[i] > 0.5f ? 1 : 0;
  ebs_FloatArr weightsL;
  weightsL.size(countL);
  for (int32 i = 0; i < countL; ++i) {
    weightsL.dataE[i] = refActivityArrA.dataE[i] > 0.5f ? 0.5f / positiveL
                                                        : 0.5f / (countL - positiveL);
  }
  return weightsL;
}

float enn_boostAlpha(float errorA) {
  // An error of 0 (or 1) would give an infinite weight and then zero (or
  // undefined) sample weights: the error is kept within 1e-10 of them.
  const double errorL = std::fmin(std::fmax(static_cast<double>(errorA), 1e-10), 1.0 - 1e-10);
  return static_cast<float>(0.5 * std::log((1.0 - errorL) / errorL));
}

const ebs_ClassId& enn_BoostedClassifier::staticClassId() { return enn_classIdArr[0x0C]; }

ebs_Object& enn_BoostedClassifier::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<enn_BoostedClassifier>(
      objectA, "ebs_Object& enn_BoostedClassifier::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// A copy that took only the base part would lose the trained networks and
// weights (every clone, and so every object reference, would answer 0):
// they are copied.
enn_BoostedClassifier& enn_BoostedClassifier::operator=(
    const enn_BoostedClassifier& classifierA) {
  if (&classifierA == this) return *this;
  classifierArrE = classifierA.classifierArrE;
  alphaArrE = classifierA.alphaArrE;
  ebs_Object::operator=(classifierA);
  return *this;
}

int32 enn_BoostedClassifier::inNodes() const {
  if (classifierArrE.size() == 0 || classifierArrE[0] == nullptr) return 0;
  return static_cast<const enn_Net&>(*classifierArrE[0]).inNodes();
}

float enn_BoostedClassifier::activity(const ebs_Object& inObjA) const {
  float sumL = 0.0f;
  // One weight per network is otherwise read unchecked; the networks and
  // weights that both arrays hold vote.
  const int32 countL = classifierArrE.size() < alphaArrE.sizeE ? classifierArrE.size()
                                                                : alphaArrE.sizeE;
  for (int32 i = 0; i < countL; ++i) {
    const auto* netL = dynamic_cast<const enn_Net*>(classifierArrE[i]);
    if (netL != nullptr && netL->activity(inObjA) > 0.5f) sumL += alphaArrE.dataE[i];
  }
  return sumL;
}

float enn_BoostedClassifier::batchLearn(const ebs_Object& inObjA,
                                        const ebs_FloatArr& refActivityArrA,
                                        const ebs_FloatArr& weightArrA,
                                        const enn_LearnParam& learnParamA) {
  const enn_AdaBoostParam paramL(learnParamA);
  const int32 stagesL = paramL.maxClassifiersE;
  // The arrays are otherwise sized to the stage count unchecked; the
  // object array would clear elements before its first for a negative one.
  if (stagesL < 0) {
    throw ert_Error("float enn_BoostedClassifier::batchLearn( const ebs_Object& inObjA, const "
                    "ebs_FloatArr& refActivityArrA, const ebs_FloatArr& weightArrA, const "
                    "enn_LearnParam& learnParamA ):\nmax classifiers %i is negative",
                    stagesL);
  }
  const int32 countL = weightArrA.sizeE;
  classifierArrE.size(stagesL);
  alphaArrE.size(stagesL);
  sampleWeightArrE = weightArrA;
  int32 keptL = 0;
  for (int32 t = 0; t < stagesL; ++t) {
    const auto& seedL = static_cast<const enn_Net&>(paramL.seedNetworkE.object(enn_Net::staticClassId()));
    const auto& seedParamL = static_cast<const enn_LearnParam&>(
        paramL.seedLearnParamE.object(enn_LearnParam::staticClassId()));
    ebs_ObjectPtr copyL = seedL.clone();
    auto& netL = static_cast<enn_Net&>(*copyL);
    netL.batchLearn(inObjA, refActivityArrA, sampleWeightArrE, seedParamL);
    const float errorL =
        enn_classificationError(netL, inObjA, refActivityArrA, sampleWeightArrE, 0.5f);
    const float alphaL = enn_boostAlpha(errorL);
    if (alphaL < paramL.minWeightE) break;
    classifierArrE.set(t, netL);
    alphaArrE.dataE[t] = alphaL;
    keptL = t + 1;
    double sumL = 0.0;
    const float upL = std::exp(alphaL);
    const float downL = std::exp(-alphaL);
    for (int32 i = 0; i < countL; ++i) {
      const bool positiveL = refActivityArrA.dataE[i] > 0.5f;
      const bool voteL = netL.activity(enn_getElement(inObjA, i)) > 0.5f;
      sampleWeightArrE.dataE[i] *= positiveL != voteL ? upL : downL;
      sumL += sampleWeightArrE.dataE[i];
    }
    // Weights that sum to 0 would be divided by 0: they stay.
    if (sumL > 0.0) {
      for (int32 i = 0; i < countL; ++i) {
        sampleWeightArrE.dataE[i] = static_cast<float>(sampleWeightArrE.dataE[i] / sumL);
      }
    }
  }
  classifierArrE.size(keptL);
  alphaArrE.size(keptL, true);
  double alphaSumL = 0.0;
  for (int32 t = 0; t < keptL; ++t) alphaSumL += alphaArrE.dataE[t];
  // Kept weights that sum to 0 would be divided by 0: they stay.
  if (alphaSumL != 0.0) {
    for (int32 t = 0; t < keptL; ++t) {
      alphaArrE.dataE[t] = static_cast<float>(alphaArrE.dataE[t] / alphaSumL);
    }
  }
  return enn_classificationError(*this, inObjA, refActivityArrA, weightArrA, 0.5f);
}

float enn_BoostedClassifier::batchLearn(const ebs_Object& inObjA,
                                        const ebs_FloatArr& refActivityArrA,
                                        const enn_LearnParam& learnParamA) {
  return batchLearn(inObjA, refActivityArrA, enn_balancedWeights(refActivityArrA), learnParamA);
}

// The stored form of version 1.00 holds no networks and weights: a saved
// classifier would come back answering 0 (lost data). Version 1.01 stores
// them after the version; 1.00 still reads, as a classifier without
// networks.
esm_OutStream& enn_BoostedClassifier::write(esm_OutStream& outA) const {
  enn_Net::write(outA);
  ebs_version(outA, staticClassId(), boostedVersionE, false);
  evc_writeField(outA, "classifier arr =   ", classifierArrE);
  evc_writeField(outA, "alpha arr =        ", alphaArrE);
  return outA;
}

esm_InStream& enn_BoostedClassifier::read(esm_InStream& inA) {
  enn_Net::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), boostedVersionE, false);
  classifierArrE.free();
  alphaArrE.free();
  if (versionL < 101) return inA;
  ebs_ObjectArr classifiersL;
  ebs_FloatArr alphasL;
  evc_readField(inA, "classifier arr =", classifiersL);
  evc_readField(inA, "alpha arr =", alphasL);
  if (alphasL.sizeE != classifiersL.size()) {
    throw ert_Error("%s:\nalpha arr has %i values, %i needed", boostedReadSignatureE,
                    alphasL.sizeE, classifiersL.size());
  }
  // The networks are used as networks unchecked; another object (or none)
  // would be called as one it is not.
  for (int32 i = 0; i < classifiersL.size(); ++i) {
    if (classifiersL[i] == nullptr || !classifiersL[i]->isA(enn_Net::staticClassId())) {
      throw ert_Error("%s:\nclassifier %i is no enn_Net", boostedReadSignatureE, i);
    }
  }
  classifierArrE = classifiersL;
  alphaArrE = alphasL;
  return inA;
}
