/*
 * Holds, compares and stores three learning factors, and drives batch learning for networks that
 * supply a step function. enn_mlpEpochs runs the samples through that step epoch after epoch,
 * scaling the learn factor by each sample's weight, until the weighted error stops falling. The
 * report function set by enn_setEpochReport is shared by all such loops.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlplearnparam.h"

#include <limits>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_getelement.h"

namespace {
constexpr int32 mlpLearnParamVersionE = 100;
void (*mlpEpochReportE)(int32, float) = nullptr;
}  // namespace

void enn_setEpochReport(void (*reportA)(int32 epochA, float totalA)) { mlpEpochReportE = reportA; }

const ebs_ClassId& enn_MlpLearnParam::staticClassId() { return enn_classIdArr[0x08]; }

ebs_Object& enn_MlpLearnParam::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<enn_MlpLearnParam>(
      objectA, "ebs_Object& enn_MlpLearnParam::operator=( const ebs_Object& objectA ): "));
  return *this;
}

enn_MlpLearnParam& enn_MlpLearnParam::operator=(const enn_MlpLearnParam& paramA) {
  learnFactorE = paramA.learnFactorE;
  decayFactorE = paramA.decayFactorE;
  momentumFactorE = paramA.momentumFactorE;
  return *this;
}

bool enn_MlpLearnParam::operator==(const ebs_Object& objectA) const {
  // A differing class yields null and so compares unequal; the factors themselves are compared
  // exactly, without tolerance.
  const enn_MlpLearnParam* otherL = ebs_sameClass(objectA, *this);
  return otherL != nullptr && learnFactorE == otherL->learnFactorE &&
         decayFactorE == otherL->decayFactorE && momentumFactorE == otherL->momentumFactorE;
}

esm_OutStream& enn_MlpLearnParam::write(esm_OutStream& outA) const {
  enn_LearnParam::write(outA);
  ebs_writeVersionLine(outA, staticClassId(), mlpLearnParamVersionE);
  evc_writeField(outA, "learn factor =     ", learnFactorE);
  evc_writeField(outA, "decay factor =    ", decayFactorE);
  evc_writeField(outA, "momentum factor = ", momentumFactorE);
  return outA;
}

esm_InStream& enn_MlpLearnParam::read(esm_InStream& inA) {
  enn_LearnParam::read(inA);
  ebs_readVersionLine(inA, staticClassId(), mlpLearnParamVersionE);
  evc_readField(inA, "learn factor =", learnFactorE);
  evc_readField(inA, "decay factor =", decayFactorE);
  evc_readField(inA, "momentum factor =", momentumFactorE);
  return inA;
}

float enn_mlpEpochs(const ebs_Object& inObjA, int32 targetCountA, const ebs_FloatArr& weightArrA,
                    const enn_LearnParam& learnParamA, const char* signatureA,
                    const enn_SampleStep& stepA) {
  const int32 countL = weightArrA.sizeE;
  // The loop changes the learn factor for each sample, so it works on a copy. The copy also goes
  // through the checked assignment, which tests the parameter class before any learning.
  enn_MlpLearnParam paramL(learnParamA);
  const int32 samplesL = enn_elementCount(inObjA);
  // The samples and targets are otherwise read one per weight unchecked;
  // fewer would be read past their end.
  if (targetCountA < countL || samplesL < countL) {
    throw ert_Error("%s:\n%i samples and %i targets for %i weights", signatureA, samplesL,
                    targetCountA, countL);
  }
  // Multiplying by the sample count cancels equal weights that sum to 1: for 4 samples of weight
  // 0.25 and a factor of 0.01, the base is 0.04 and each sample learns with 0.01.
  const float baseL = countL * paramL.learnFactorE;
  // With the largest float as the previous total, any ordinary first total counts as progress, so
  // at least a second epoch follows.
  float previousL = std::numeric_limits<float>::max();
  for (int32 epochL = 1;; ++epochL) {
    float totalL = 0.0f;
    for (int32 i = 0; i < countL; ++i) {
      paramL.learnFactorE = weightArrA.dataE[i] * baseL;
      const ebs_FloatArr& inL = enn_sampleInput(inObjA, i, signatureA);
      totalL += stepA(inL, i, paramL) * weightArrA.dataE[i];
    }
    if (mlpEpochReportE != nullptr) mlpEpochReportE(epochL, totalL);
    // Written as a negation so that a NaN total ends the loop too. Totals of 0.5, 0.3 and 0.3 stop
    // after the third epoch. Without weights, both totals are 0 and the second epoch ends it.
    if (!(totalL < previousL)) return totalL;
    previousL = totalL;
  }
}
