// Tests only: Gabor banks and magnitude/phase jets built from values, a
// jet shifted by the phase model of a displacement, and a one-node
// perceptron of given weights.
#ifndef TARSEL_GABORCUE_EGC_GABORTESTSUPPORT_H_
#define TARSEL_GABORCUE_EGC_GABORTESTSUPPORT_H_

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispsim.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnet.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

inline egc_GaborParam egcTestBank(int32 levelsA = 3, int32 directionsA = 4,
                                  double maximumA = 1.5708, double factorA = 0.7071) {
  egc_GaborParam bankL;
  bankL.init(levelsA, directionsA, maximumA, factorA, 6.2832, 1.0);
  return bankL;
}

// A normalised jet of |bankA| with magnitudes 1 + i mod 3 and phases i·3000.
inline egc_APhCue egcTestJet(const egc_GaborParam& bankA) {
  egc_APhCue jetL;
  jetL.gaborParamE = bankA;
  jetL.size(bankA.size());
  for (int32 i = 0; i < bankA.size(); ++i) {
    jetL.dataE[i].absE = 1.0f + static_cast<float>(i % 3);
    jetL.dataE[i].phaseE = static_cast<int16>(i * 3000);
  }
  jetL.normalize();
  return jetL;
}

// |jetA| with every phase lowered by the model kx·dx - ky·dy, so that
// jetA.disp( shifted ) finds (dx, dy).
inline egc_APhCue egcTestShifted(const egc_APhCue& jetA, float dxA, float dyA) {
  egc_APhCue shiftedL = jetA;
  for (int32 i = 0; i < shiftedL.sizeE; ++i) {
    const ets_Float2DVec& kL = jetA.gaborParamE.kArrE.dataE[i];
    shiftedL.dataE[i].phaseE = static_cast<int16>(static_cast<uint16>(
        static_cast<uint16>(jetA.dataE[i].phaseE) -
        static_cast<uint16>(egc_phaseCode(kL.xE * dxA - kL.yE * dyA))));
  }
  return shiftedL;
}

// A perceptron of one logistic node with these weights and threshold.
inline enn_MlpNet egcTestNet(const std::vector<float>& weightsA, float thresholdA) {
  enn_MlpNet netL;
  enn_MlpLayer& layerL = netL.addLayer();
  layerL.outNodes(1);
  netL.inNodes(static_cast<int32>(weightsA.size()));
  layerL.createNodes();
  enn_MlpNode& nodeL = layerL.nodeArrE[0];
  for (size_t i = 0; i < weightsA.size(); ++i) nodeL.weightArrE.dataE[i] = weightsA[i];
  nodeL.thresholdE = thresholdA;
  return netL;
}

// The text of the error |callA| throws without its class name.
template <class Call>
std::string egcThrown(Call callA) {
  const std::string textL = tarselThrownText<ert_Error>(callA);
  return textL.rfind("ert_", 0) == 0 ? textL.substr(textL.find(' ') + 1) : textL;
}

#endif  // TARSEL_GABORCUE_EGC_GABORTESTSUPPORT_H_
