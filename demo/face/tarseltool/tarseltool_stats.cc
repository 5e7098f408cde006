/*
 * Drives stored estimators from text files: two kinds of Kalman filter over a measurement list,
 * and the training and recall of networks on samples. tarselRunStats chooses by the first two
 * words and the argument count. Both filters go through tarselKalmanSteps, and the square-root one
 * adds two callbacks for its transition and covariance. Training and recall share
 * statsReadSamples, which turns the data file into targets, inputs and learning factors.
 */
#include "demo/face/tarseltool/tarseltool_stats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/face/tarseltool/tarseltool_linalg.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmanreg.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmansrif.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_adaboostparam.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_boostedclassifier.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_getelement.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlplearnparam.h"

namespace {

// P = (R_Iᵀ R_I)⁻¹ of the square-root filter.
ets_FloatMat statsSrifCovariance(const est_Kalman& filterA) {
  // The cast is unchecked. It holds because this callback is passed only together with a model
  // loaded as est_KalmanSRIF. For a single state with R = 2 the result is 1 / (2 * 2) = 0.25.
  const auto& srifL = static_cast<const est_KalmanSRIF&>(filterA);
  bool successL = true;
  return (srifL.infoSqrtE.transposed() * srifL.infoSqrtE).inverse(&successL);
}

// The square-root filter's Φ is the client's: F at the step for a
// transition given by its coefficients.
void statsSrifTransition(est_Kalman& filterA, float dtA) {
  if ((filterA.systemClassE & 1) != 0) return;
  // The step must be set before buildMatrices(), and the copy must come after it, so that
  // transitionE gets the transE built for this dtA. The flag is set last and leaves the matrices
  // marked as out of date.
  filterA.dTE = dtA;
  filterA.buildMatrices();
  filterA.transitionE = filterA.transE;
  filterA.matricesDirtyE = true;
}

// Entry i of inputs belongs to entry i of targets. param keeps its defaults unless the file has a
// "learn" line.
struct StatsSamples {
  ets_FloatVecArr inputs;
  ebs_FloatArr targets;
  enn_MlpLearnParam param;
};

StatsSamples statsReadSamples(const char* fileA) {
  std::ifstream inL(fileA);
  if (!inL) throw ert_Error("tarseltool nn: cannot read '%s'", fileA);
  StatsSamples samplesL;
  std::vector<std::vector<float>> rowsL;
  std::string lineL;
  while (std::getline(inL, lineL)) {
    std::istringstream fieldsL(lineL);
    std::string firstL;
    // A line without any field fails the extraction and is skipped in the same way as a comment
    // line.
    if (!(fieldsL >> firstL) || firstL[0] == '#') continue;
    // The factors go straight into param and add no sample. Such a line may stand anywhere in the
    // file, and a later one overwrites an earlier one.
    if (firstL == "learn") {
      if (!(fieldsL >> samplesL.param.learnFactorE >> samplesL.param.decayFactorE >>
            samplesL.param.momentumFactorE)) {
        throw ert_Error("tarseltool nn: '%s': incomplete learn line", fileA);
      }
      continue;
    }
    // endL will point into the text of firstL, so firstL must stay unchanged until the check below
    // has read it.
    char* endL = nullptr;
    std::vector<float> rowL{std::strtof(firstL.c_str(), &endL)};
    float valueL = 0;
    while (fieldsL >> valueL) rowL.push_back(valueL);
    // Two checks cover the whole line. For "1x 2" endL stops at the x, and for "1 2 abc" the
    // reading fails before the end of the line, so eof() is false. A line with the target alone
    // passes and gives an input vector of size 0.
    if (*endL != 0 || !fieldsL.eof()) {
      throw ert_Error("tarseltool nn: '%s' line %d is no list of numbers", fileA,
                      static_cast<int32>(rowsL.size()) + 1);
    }
    rowsL.push_back(rowL);
  }
  const int32 countL = static_cast<int32>(rowsL.size());
  samplesL.inputs.size(countL);
  samplesL.targets.size(countL);
  for (int32 i = 0; i < countL; ++i) {
    samplesL.targets[i] = rowsL[i][0];
    // The first number is the target, so the inputs are one shorter and shift down by one: "1 0.5
    // 0.25" gives target 1 and inputs 0.5 and 0.25.
    samplesL.inputs[i].size(static_cast<int32>(rowsL[i].size()) - 1);
    for (size_t k = 1; k < rowsL[i].size(); ++k) {
      samplesL.inputs[i][static_cast<int32>(k) - 1] = rowsL[i][k];
    }
  }
  return samplesL;
}

void statsPrintEpoch(int32 epochA, float totalA) {
  std::printf("epoch %d error %.9g\n", epochA, totalA);
}

// The class of the stored object decides what happens. Boosting parameters train a new classifier,
// and the file's learning factors are not used. A network is trained in place with those factors.
// Saving comes last, so learning that throws writes no output file.
int statsTrain(const char* netA, const char* dataA, const char* outA) {
  const StatsSamples samplesL = statsReadSamples(dataA);
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(netA, esm_IO_AUTO);
  ebs_ObjectPtr storedL;
  ebs_readObjectPtr(storedL, *streamL);
  if (!storedL) throw ert_Error("tarseltool nn: '%s' holds no object", netA);
  const auto* boostParamL = dynamic_cast<const enn_AdaBoostParam*>(storedL.get());
  if (boostParamL != nullptr) {
    enn_BoostedClassifier boostL;
    const float errorL = boostL.batchLearn(samplesL.inputs, samplesL.targets, *boostParamL);
    std::printf("stages %d\n", boostL.alphaArrE.sizeE);
    for (int32 t = 0; t < boostL.alphaArrE.sizeE; ++t) {
      std::printf("alpha %d %.9g\n", t, boostL.alphaArrE[t]);
    }
    std::printf("error %.9g\n", errorL);
    std::printf("training error %.9g\n",
                enn_classificationError(boostL, samplesL.inputs, samplesL.targets,
                                        enn_uniformWeights(samplesL.targets.sizeE), 0.5f));
    boostL.save(outA, esm_IO_ASCII);
    return 0;
  }
  auto* netL = dynamic_cast<enn_Net*>(storedL.get());
  if (netL == nullptr) {
    throw ert_Error("tarseltool nn: '%s' holds a '%s', no network or boosting parameters", netA,
                    storedL->classId().nameE);
  }
  // The report function is set outside the network object, so it has to be removed on both ways
  // out. The catch block does this for a failed training and then passes the same exception on.
  enn_setEpochReport(statsPrintEpoch);
  float errorL = 0;
  try {
    errorL = netL->batchLearn(samplesL.inputs, samplesL.targets, samplesL.param);
  } catch (...) {
    enn_setEpochReport(nullptr);
    throw;
  }
  enn_setEpochReport(nullptr);
  std::printf("error %.9g\n", errorL);
  std::printf("training error %.9g\n",
              enn_classificationError(*netL, samplesL.inputs, samplesL.targets,
                                      enn_uniformWeights(samplesL.targets.sizeE), 0.5f));
  netL->save(outA, esm_IO_ASCII);
  return 0;
}

int statsRecall(const char* netA, const char* dataA) {
  ebs_ObjectPtr netL = tarselLoadAs<enn_Net>(netA, "nn");
  const StatsSamples samplesL = statsReadSamples(dataA);
  const auto& recallerL = static_cast<const enn_Net&>(*netL);
  // Results are numbered from 0 in the order of the samples, so skipped lines of the data file
  // leave no gaps.
  for (int32 i = 0; i < samplesL.inputs.size(); ++i) {
    // The boosted classifier answers its activity only.
    if (dynamic_cast<const enn_BoostedClassifier*>(&recallerL) != nullptr) {
      std::printf("sample %d %.9g\n", i, recallerL.activity(samplesL.inputs[i]));
      continue;
    }
    // recall() returns a reference, and its values are printed before the next sample is recalled.
    const ebs_FloatArr& outL = recallerL.recall(samplesL.inputs[i]);
    std::printf("sample %d", i);
    for (int32 k = 0; k < outL.sizeE; ++k) std::printf(" %.9g", outL.dataE[k]);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int tarselRunStats(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[0], "kalman") == 0) {
    if (std::strcmp(argv[1], "reg") == 0) {
      ebs_ObjectPtr filterL = tarselLoadAs<est_KalmanReg>(argv[2], "kalman");
      // The regular filter passes null for both callbacks, where the square-root filter below
      // supplies its own.
      return tarselKalmanSteps(static_cast<est_Kalman&>(*filterL), argv[3], nullptr, nullptr);
    }
    if (std::strcmp(argv[1], "srif") == 0) {
      ebs_ObjectPtr filterL = tarselLoadAs<est_KalmanSRIF>(argv[2], "kalman");
      return tarselKalmanSteps(static_cast<est_Kalman&>(*filterL), argv[3], statsSrifTransition,
                               statsSrifCovariance);
    }
    return 2;
  }
  // A "kalman" call with a wrong argument count also arrives here and returns 2.
  if (std::strcmp(argv[0], "nn") != 0) return 2;
  if (argc == 5 && std::strcmp(argv[1], "train") == 0) return statsTrain(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "recall") == 0) return statsRecall(argv[2], argv[3]);
  return 2;
}
