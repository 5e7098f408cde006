// The weighted displacement relator and the bunch-graph image relator.
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispgraphimagerelator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchgraph.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispcuearrthrwgtrelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

namespace {

// Jet i of the first array is the test jet, of the second the test jet
// shifted by (i, 0.5 i).
struct RelatorArrays {
  egc_APhHomCueArr first;
  egc_APhHomCueArr second;
};

RelatorArrays relatorArrays(const egc_GaborParam& bankA, int32 nA) {
  RelatorArrays arrL;
  arrL.first.create(nA, bankA);
  arrL.second.create(nA, bankA);
  const egc_APhCue jetL = egcTestJet(bankA);
  for (int32 i = 0; i < nA; ++i) {
    arrL.first.cue(i, jetL);
    arrL.second.cue(i, egcTestShifted(jetL, 1.0f * i, 0.5f * i));
  }
  return arrL;
}

float relatorNodeSim(const RelatorArrays& arrA, int32 iA) {
  const egc_APhCue jet1L = dynamic_cast<const egc_APhCue&>(arrA.first.cue(iA));
  ets_Float2DVec dispL;
  return jet1L.disp(arrA.second.cue(iA), dispL);
}

// A cue image whose jet at (x, y) is the test jet shifted by (x, y);
// counts the jets it hands out.
class RelatorPhaseImage : public evc_CueImage {
 public:
  explicit RelatorPhaseImage(const egc_GaborParam& bankA) : baseE(egcTestJet(bankA)) {}
  int32 width() const override { return 64; }
  int32 height() const override { return 64; }
  const evc_Cue& cue(float xA, float yA) const override {
    ++callsE;
    jetE = egcTestShifted(baseE, xA, yA);
    return jetE;
  }
  egc_APhCue baseE;
  mutable egc_APhCue jetE;
  mutable int32 callsE = 0;
};

// Per node a bunch of the test jet shifted by the node's position,
// example 1 exact, the others with magnitudes of another shape.
egc_APhBunchGraph relatorBunchGraph(const egc_GaborParam& bankA,
                                    const std::vector<ets_Float2DVec>& nodesA, int32 jetsA) {
  egc_APhBunchCueArr bunchesL;
  bunchesL.create(static_cast<int32>(nodesA.size()), bankA);
  const egc_APhCue baseL = egcTestJet(bankA);
  ege_Cluster2D clusterL;
  clusterL.size(static_cast<int32>(nodesA.size()));
  for (size_t n = 0; n < nodesA.size(); ++n) {
    clusterL.dataE[n] = nodesA[n];
    ebs_AbsPhaseArr& jetsL = bunchesL.cueArrE[n];
    jetsL.size(jetsA * bankA.size());
    for (int32 j = 0; j < jetsA; ++j) {
      egc_APhCue exampleL = egcTestShifted(baseL, nodesA[n].xE, nodesA[n].yE);
      // The others with magnitudes of another shape.
      for (int32 k = 0; k < bankA.size() && j != 1; ++k) {
        exampleL.dataE[k].absE *= 1.0f + 0.5f * std::sin(static_cast<float>(k + 3 * j));
      }
      exampleL.normalize();
      for (int32 k = 0; k < bankA.size(); ++k) jetsL.dataE[j * bankA.size() + k] = exampleL.dataE[k];
    }
    bunchesL.bunchSizeArrE.dataE[n] = jetsA;
  }
  egc_APhBunchGraph graphL;
  graphL.clusterRefE.assign(clusterL);
  graphL.cueCollectionRefE.assign(bunchesL);
  return graphL;
}

}  // namespace

TEST(EgcWgtRelatorTest, WeightsThresholdAndLengths) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const RelatorArrays arrL = relatorArrays(bankL, 3);
  const float s0 = relatorNodeSim(arrL, 0), s1 = relatorNodeSim(arrL, 1),
              s2 = relatorNodeSim(arrL, 2);
  ASSERT_GT(s0, 0.9f);
  const struct {
    std::vector<float> weights;
    float threshold;
    float expected;
  } casesL[] = {
      {{}, 0.0f, (s0 + s1 + s2) / 3},
      {{0.5f}, 0.0f, (0.5f * s0 + s1 + s2) / 3},        // the others unweighted
      {{0.0f, 1.0f, 1.0f}, 0.0f, (s1 + s2) / 3},        // weight 0 keeps the count
      {{0.5f, 1.0f, 1.0f}, 0.6f * s0, (s1 >= 0.6f * s0 ? s1 : 0.0f) + (s2 >= 0.6f * s0 ? s2 : 0.0f)},
  };
  for (const auto& c : casesL) {
    egc_DispCueArrThrWgtRelator relatorL;
    relatorL.thresholdE = c.threshold;
    relatorL.nodeWeightArrE.size(static_cast<int32>(c.weights.size()));
    for (size_t i = 0; i < c.weights.size(); ++i) relatorL.nodeWeightArrE.dataE[i] = c.weights[i];
    const float expectedL = c.threshold > 0.0f ? c.expected / 3 : c.expected;
    EXPECT_NEAR(relatorL.sim(arrL.first, arrL.second), expectedL, 1e-6f) << c.weights.size();
    evcTestRoundTrip(relatorL);
  }
  // Empty arrays, a shorter second array, another bank, another class.
  egc_DispCueArrThrWgtRelator relatorL;
  egc_APhHomCueArr emptyL;
  emptyL.create(0, bankL);
  EXPECT_EQ(relatorL.sim(emptyL, emptyL), 0.0f);
  const RelatorArrays shortL = relatorArrays(bankL, 2);
  EXPECT_EQ(egcThrown([&] { relatorL.sim(arrL.first, shortL.second); }),
            "float egc_DispCueArrThrWgtRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
            "const: cue2A has 2 jets, 3 needed");
  EXPECT_GT(relatorL.sim(shortL.first, arrL.second), 0.0f);
  const RelatorArrays otherL = relatorArrays(egcTestBank(2, 4), 3);
  EXPECT_EQ(egcThrown([&] { relatorL.sim(arrL.first, otherL.second); }),
            "float egc_DispCueArrThrWgtRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
            "const:cue1A and cue2A have different gabor parameters");
  EXPECT_NE(egcThrown([&] { relatorL.sim(arrL.first, egcTestJet(bankL)); })
                .find("cue2A 'egc_APhCue' is incompatible with relator"),
            std::string::npos);
  EXPECT_TRUE(relatorL.isCue1Class(egc_APhBunchCue::staticClassId()));
  EXPECT_FALSE(relatorL.isCue2Class(egc_APhCue::staticClassId()));
}

TEST(EgcGraphImageRelatorTest, NodesMatchTheirBestBunchJet) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const std::vector<ets_Float2DVec> nodesL = {{10.0f, 12.0f}, {20.0f, 14.0f}, {15.0f, 25.0f}};
  evc_CueGraphPtr graphL;
  graphL.adoptNew(new egc_APhBunchGraph(relatorBunchGraph(bankL, nodesL, 3)));
  evc_CueImagePtr imageL;
  auto* phaseL = new RelatorPhaseImage(bankL);
  imageL.adoptNew(phaseL);
  egc_DispGraphImageRelator relatorL;
  relatorL.assign(graphL);
  relatorL.assign(imageL);
  // At the drawn positions the exact example matches: similarity near 1,
  // no displacement.
  ets_Float2DVecArr dispL;
  ebs_FloatArr simL;
  const ege_Cluster2D& clusterL = graphL.cueGraph()->cluster();
  const float meanL = relatorL.disp(clusterL, dispL, simL);
  ASSERT_EQ(simL.sizeE, 3);
  for (int32 n = 0; n < 3; ++n) {
    EXPECT_NEAR(simL.dataE[n], 1.0f, 1e-3f);
    EXPECT_NEAR(dispL.dataE[n].xE, 0.0f, 0.05f);
  }
  EXPECT_NEAR(meanL, (simL.dataE[0] + simL.dataE[1] + simL.dataE[2]) / 3, 1e-6f);
  // The same graph and image, not the assigned ones: the same result; the
  // two cue forms too.
  EXPECT_NEAR(relatorL.sim(*graphL.cueGraph(), clusterL, *phaseL), meanL, 1e-6f);
  EXPECT_NEAR(static_cast<const evc_Relator&>(relatorL).sim(*graphL.cueGraph(), *phaseL), meanL, 1e-6f);
  EXPECT_EQ(relatorL.sim(*graphL.cueGraph(), ege_Cluster2D(), *phaseL), 0.0f);
  // Cache: a repeat within the relative tolerance is served, a larger
  // change recomputed.
  const int32 callsL = phaseL->callsE;
  const ets_Float2DVec posL(20.0f, 14.0f);
  ets_Float2DVec vecL;
  const float firstL = relatorL.disp(1, posL, vecL);
  EXPECT_EQ(phaseL->callsE, callsL);  // filled by the cluster pass
  EXPECT_EQ(relatorL.disp(1, ets_Float2DVec(20.0015f, 14.0f), vecL), firstL);
  EXPECT_EQ(phaseL->callsE, callsL);
  relatorL.sim(1, ets_Float2DVec(20.5f, 14.0f));
  EXPECT_EQ(phaseL->callsE, callsL + 1);
  // Cache size 1: the new position replaced the old one.
  relatorL.sim(1, posL);
  EXPECT_EQ(phaseL->callsE, callsL + 2);
  // A cache size changed without a reset: the caches follow it.
  relatorL.cachedPositionsE = 4;
  relatorL.sim(1, posL);
  relatorL.sim(1, posL);
  EXPECT_EQ(phaseL->callsE, callsL + 3);
  // No cache: every node comparison computed.
  relatorL.cachedPositionsE = 0;
  relatorL.resetCaches();
  relatorL.sim(1, posL);
  relatorL.sim(1, posL);
  EXPECT_EQ(phaseL->callsE, callsL + 5);
  // A graph that is no bunch graph is not assigned.
  evc_CueGraphPtr plainL;
  plainL.create(evc_CueGraph::staticClassId());
  EXPECT_EQ(egcThrown([&] { relatorL.assign(plainL); }),
            "void egc_DispGraphImageRelator::assign( const evc_CueGraphPtr& cueGraphPtrA ) const: "
            "cannot assign graph 'evc_CueGraph' to 'egc_DispGraphImageRelator' for");
  EXPECT_TRUE(relatorL.isCue1Class(egc_APhBunchGraph::staticClassId()));
  EXPECT_FALSE(relatorL.isCue1Class(evc_CueGraph::staticClassId()));
  EXPECT_NE(egcThrown([&] { relatorL.sim(3, posL); }), "(nothing thrown)");
}

TEST(EgcGraphImageRelatorTest, FastPreselectionAndLevelRanges) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const std::vector<ets_Float2DVec> nodesL = {{10.0f, 12.0f}};
  egc_APhBunchGraph graphL = relatorBunchGraph(bankL, nodesL, 5);
  // Example 4 gets the image jet's magnitudes scaled up (the best magnitude
  // match) with phases far off.
  auto& bunchesL = const_cast<egc_APhBunchCueArr&>(
      dynamic_cast<const egc_APhBunchCueArr&>(graphL.cues()));
  const RelatorPhaseImage imageL(bankL);
  const egc_APhCue jetL = dynamic_cast<const egc_APhCue&>(imageL.cue(10.0f, 12.0f));
  for (int32 k = 0; k < bankL.size(); ++k) {
    ebs_AbsPhase& valueL = bunchesL.cueArrE[0].dataE[4 * bankL.size() + k];
    valueL.absE = jetL.dataE[k].absE * 1.02f;
    valueL.phaseE = static_cast<int16>(jetL.dataE[k].phaseE + (k * k * 1237) % 16000 - 8000);
  }
  egc_DispGraphImageRelator relatorL;
  const ege_Cluster2D clusterL(graphL.cluster());
  const float fullL = relatorL.sim(graphL, clusterL, imageL);
  relatorL.fastDispFractionE = 0.1f;  // 5 jets: round(0.5) = 0 -> 1 jet, the magnitude best
  const float fastL = relatorL.sim(graphL, clusterL, imageL);
  const auto& bunchL = dynamic_cast<const egc_APhBunchCue&>(bunchesL.cue(0));
  ets_Float2DVec vecL;
  const float example4L = dynamic_cast<const egc_APhCue&>(bunchL.cue(4)).disp(jetL, vecL);
  EXPECT_GT(example4L, 0.0f);
  EXPECT_NEAR(fastL, example4L, 1e-6f);
  EXPECT_LT(fastL, fullL);
  // Ignored levels: the range comparison over the middle level.
  relatorL.fastDispFractionE = 1.0f;
  relatorL.ignoreHighLevelsE = 1;
  relatorL.ignoreLowLevelsE = 1;
  const int32 firstL = bankL.highLevelBeginIndex(1);
  const int32 countL = bankL.lowLevelEndIndex(1) - firstL;
  ASSERT_GT(countL, 0);
  EXPECT_NEAR(relatorL.sim(graphL, clusterL, imageL),
              dynamic_cast<const egc_APhBunchCue&>(bunchesL.cue(0)).disp(jetL, firstL, countL, vecL),
              1e-6f);
  // Levels ignored past every coefficient: nothing compared, 0 and no
  // displacement.
  for (const int32 highL : {2, 3}) {
    relatorL.ignoreHighLevelsE = highL;
    ets_Float2DVecArr dispsL;
    ebs_FloatArr simsL;
    EXPECT_EQ(relatorL.disp(graphL, clusterL, imageL, dispsL, simsL), 0.0f) << highL;
    ASSERT_EQ(dispsL.sizeE, clusterL.size());
    EXPECT_EQ(dispsL.dataE[0].xE, 0.0f);
    EXPECT_EQ(dispsL.dataE[0].yE, 0.0f);
  }
  // Comparison, copies and the stored form.
  egc_DispGraphImageRelator copyL;
  EXPECT_FALSE(sameObject(copyL, relatorL));
  copyL = static_cast<const ebs_Object&>(relatorL);
  EXPECT_TRUE(sameObject(copyL, relatorL));
  evcTestRoundTrip(relatorL);
  const std::string textL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  EXPECT_NE(textL.find("evc_GraphImageRelator version = 1.00\negc_DispGraphImageRelator version = "
                       "1.00\nfast disp fraction = "),
            std::string::npos)
      << textL;
  std::string negativeL = textL;
  negativeL.replace(negativeL.find("cached positions = 1"), 20, "cached positions = -1");
  EXPECT_NE(egcThrown([&] { tarselReadValue(copyL, negativeL, esm_IO_ASCII); }).find("negative"),
            std::string::npos);
}

TEST(EgcGraphImageRelatorTest, SpatialImagesComputeOnlyTheKeptLevels) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  eim_ByteImage pictureL;
  pictureL.size(64, 64);
  for (int32 i = 0; i < 64 * 64; ++i) pictureL.dataE[i] = static_cast<uint8>((i * 37) % 251);
  egc_APhSpcCueImg imageL;
  imageL.init(pictureL, bankL);
  // One node whose single jet is the image's own jet there.
  egc_APhBunchGraph graphL = relatorBunchGraph(bankL, {{30.0f, 28.0f}}, 1);
  auto& bunchesL = const_cast<egc_APhBunchCueArr&>(
      dynamic_cast<const egc_APhBunchCueArr&>(graphL.cues()));
  const egc_APhCue fullJetL = imageL.cue(ets_Float2DVec(30.0f, 28.0f));
  for (int32 k = 0; k < bankL.size(); ++k) bunchesL.cueArrE[0].dataE[k] = fullJetL.dataE[k];
  egc_DispGraphImageRelator relatorL;
  relatorL.ignoreHighLevelsE = 1;
  const int32 firstL = bankL.highLevelBeginIndex(1);
  const int32 countL = bankL.lowLevelEndIndex(0) - firstL;
  const ege_Cluster2D clusterL(graphL.cluster());
  const float simL = relatorL.sim(graphL, clusterL, imageL);
  ets_Float2DVec vecL;
  const egc_APhCue rangeJetL = imageL.cue(30.0f, 28.0f, firstL, countL);
  EXPECT_NEAR(simL,
              dynamic_cast<const egc_APhBunchCue&>(bunchesL.cue(0)).disp(rangeJetL, firstL,
                                                                          countL, vecL),
              1e-6f);
  EXPECT_NEAR(simL, 1.0f, 1e-3f);
}
