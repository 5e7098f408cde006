// Network cues, the network integrator and the training parameters.
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetcue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_netgraphtrainparam.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_netintegrator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"

namespace {

// A network that records the input it was recalled on and answers with
// the sum of its values.
class NetCueSpyNet : public enn_Net {
 public:
  // recall() sums an input of whatever length it is given, so the spy has no fixed input width to
  // report.
  int32 inNodes() const override { return 0; }
  int32 outNodes() const override { return 1; }
  const ebs_FloatArr& recall(const ebs_Object& inObjA) const override {
    const auto& inL = dynamic_cast<const ebs_FloatArr&>(inObjA);
    // The address is kept for comparison only: it equals the jet's dataE when the cue passed a
    // view and differs when it passed a copy.
    seenDataE = inL.dataE;
    seenSizeE = inL.sizeE;
    outE.size(1);
    outE.dataE[0] = inL.sum();
    return outE;
  }
  mutable const float* seenDataE = nullptr;
  mutable int32 seenSizeE = 0;
  mutable ebs_FloatArr outE;
};

// Assigning the magnitude/phase test jet through the ebs_Object overload converts it and keeps
// only its magnitudes. Both kinds of jet made from one bank thus share the same magnitudes, and
// the tests can expect the same score from them.
egc_AbsCue netCueAbsJet(const egc_GaborParam& bankA) {
  egc_AbsCue jetL;
  jetL = static_cast<const ebs_Object&>(egcTestJet(bankA));
  return jetL;
}

}  // namespace

TEST(EgcNetCueTest, TheNodeNetworkScoresMagnitudes) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  NetCueSpyNet spyL;
  egc_AbsNetCue cueL;
  cueL.gaborParamE = bankL;
  // Refers to spyL itself, so the values recorded by recall() can be read back here. spyL is
  // declared before cueL and therefore outlives it.
  cueL.netRefE.ptrE = ebs_ObjectPtr(&spyL);
  // A magnitude jet is seen in place, never copied.
  const egc_AbsCue absL = netCueAbsJet(bankL);
  EXPECT_FLOAT_EQ(cueL.sim(absL), absL.valueArrE.sum());
  EXPECT_EQ(spyL.seenDataE, absL.dataE);
  EXPECT_EQ(spyL.seenSizeE, absL.sizeE);
  EXPECT_FALSE(cueL.workArrE.ownDataE);
  // A magnitude/phase jet gives its magnitudes, the phases dropped.
  const egc_APhCue aphL = egcTestJet(bankL);
  // The expected sum is taken from absL, whose magnitudes come from the same test jet; the
  // differing address below shows that a copy was passed.
  EXPECT_FLOAT_EQ(cueL.sim(aphL), absL.valueArrE.sum());
  EXPECT_NE(spyL.seenDataE, absL.dataE);
  EXPECT_EQ(spyL.seenSizeE, aphL.sizeE);
  // Back to a view: the copied storage is released.
  EXPECT_FLOAT_EQ(cueL.sim(absL), absL.valueArrE.sum());
  // This call follows one that left an owned copy in workArrE, so it covers the change from copy
  // back to view.
  EXPECT_EQ(spyL.seenDataE, absL.dataE);
  // Refusals: a jet array, no network, a network of the wrong input.
  egc_AbsHomCueArr arrL;
  arrL.create(2, bankL);
  // A jet array is a cue as well, so the call compiles; its class id matches neither jet class and
  // sim() throws.
  EXPECT_EQ(egcThrown([&] { cueL.sim(arrL); }),
            "float egc_AbsCue::sim( const evc_Cue& cueA ) const: cannot compare egc_AbsNetCue to "
            "egc_AbsHomCueArr");
  egc_AbsNetCue emptyL;
  EXPECT_NE(egcThrown([&] { emptyL.sim(absL); }).find("no network is referred to"),
            std::string::npos);
  egc_AbsNetCue untrainedL;
  untrainedL.netRefE.assign(enn_MlpNet());
  // A network without layers satisfies the reference, so the refusal comes from the network's own
  // recall().
  EXPECT_EQ(egcThrown([&] { untrainedL.sim(absL); }),
            "const ebs_FloatArr& enn_MlpNet::recall( const ebs_Object& inObjA ) const: network "
            "has no layers");
  // The transform computes magnitude jets of the cue's bank.
  ebs_ObjectPtr trafoL = cueL.createTrafo(1);
  ASSERT_TRUE(trafoL);
  // Precision 1 yields the homogeneous transform here, while precision 0 yields the pyramid
  // transform in the next test.
  EXPECT_STREQ(trafoL->classId().nameE, "egc_AbsHomTrf");
}

TEST(EgcNetCueTest, TheArrayAveragesItsNodeNetworks) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank(1, 2);
  egc_AbsNetCueArr netsL;
  netsL.gaborParam(bankL);
  netsL.netArrE.size(2);
  // The two nodes get different networks and different jets, so a network paired with the wrong
  // node's jet can show up in the mean.
  netsL.netArrE.arrE.dataE[0].assign(egcTestNet({4.0f, 0.0f}, 2.0f));
  netsL.netArrE.arrE.dataE[1].assign(egcTestNet({0.0f, -4.0f}, -2.0f));
  egc_AbsHomCueArr jetsL;
  jetsL.create(2, bankL);
  const float valuesL[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  // Fills the contiguous storage directly, which relies on two values per jet with no gap: jet 0
  // becomes {1, 0.5} and jet 1 becomes {0.25, 1}, the same inputs as in0L and in1L below.
  for (int32 i = 0; i < 4; ++i) jetsL.cueDataE.dataE[i] = valuesL[i];
  const auto& net0L = dynamic_cast<const enn_Net&>(*netsL.netArrE[0]);
  const auto& net1L = dynamic_cast<const enn_Net&>(*netsL.netArrE[1]);
  ebs_FloatArr in0L, in1L;
  in0L.size(2);
  in1L.size(2);
  in0L.dataE[0] = 1.0f, in0L.dataE[1] = 0.5f, in1L.dataE[0] = 0.25f, in1L.dataE[1] = 1.0f;
  // The mean is computed from the networks themselves, (net0 on {1, 0.5} + net1 on {0.25, 1}) / 2,
  // so the test does not depend on how a network forms its output.
  const float expectedL = (net0L.activity(in0L) + net1L.activity(in1L)) / 2.0f;
  EXPECT_NEAR(netsL.sim(jetsL), expectedL, 1e-6f);
  EXPECT_EQ(netsL.size(), 2);
  // With two networks, index 2 is the first one outside the range.
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { netsL.cue(2); }), "(nothing thrown)");
  // Copies and stored forms keep bank and networks.
  egc_AbsNetCueArr copyL;
  // The cast forces the overload with the run-time class check instead of the typed one.
  copyL = static_cast<const ebs_Object&>(netsL);
  EXPECT_NEAR(copyL.sim(jetsL), expectedL, 1e-6f);
  EXPECT_TRUE(sameObject(copyL.gaborParam(), bankL));
  evcTestRoundTrip(netsL);
  egc_AbsNetCueArr readL;
  tarselReadValue(readL, tarselObjectBytes(netsL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_NEAR(readL.sim(jetsL), expectedL, 1e-6f);
  EXPECT_STREQ(readL.createTrafo(0)->classId().nameE, "egc_AbsPyrTrf");
  // A stored array holding something else than networks is refused.
  egc_AbsNetCueArr badL = netsL;
  badL.netArrE.arrE.dataE[1].assign(ebs_IntObj());
  // write() does not look at the element types, so the bad array can be stored; the refusal comes
  // from read().
  EXPECT_NE(egcThrown([&] {
              tarselReadValue(readL, tarselObjectBytes(badL, esm_IO_ASCII), esm_IO_ASCII);
            }).find("element 1 of the net arr holds 'ebs_IntObj', not a network"),
            std::string::npos);
  // read() throws in its element loop, before it touches netArrE, so readL keeps the networks of
  // the earlier read.
  EXPECT_EQ(readL.size(), 2);
}

TEST(EgcNetCueTest, TheIntegratorTakesNetworksOnly) {
  egc_init();
  const enn_MlpNet netL = egcTestNet({1.0f, 1.0f, 1.0f}, 1.0f);
  egc_NetIntegrator integratorL;
  // A plain network is assigned here, not another integrator; the overload taking ebs_Object
  // accepts both.
  integratorL = static_cast<const ebs_Object&>(netL);
  ASSERT_NE(integratorL.net(), nullptr);
  EXPECT_STREQ(integratorL.net()->classId().nameE, "enn_MlpNet");
  ebs_FloatArr simsL;
  simsL.size(3);
  simsL.fill(0.5f);
  // The three similarities match the network's three inputs, and the integrator must pass on the
  // network's activity unchanged.
  EXPECT_FLOAT_EQ(integratorL.integrate(simsL), netL.activity(simsL));
  EXPECT_EQ(egcThrown([&] { integratorL = static_cast<const ebs_Object&>(egc_AbsNetCue()); }),
            "ebs_Object& egc_NetIntegrator::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'egc_AbsNetCue&' into 'egc_NetIntegrator&'");
  // The refused assignment must leave the earlier network in place.
  ASSERT_NE(integratorL.net(), nullptr);
  egc_NetIntegrator copyL;
  copyL = static_cast<const ebs_Object&>(integratorL);
  EXPECT_FLOAT_EQ(copyL.integrate(simsL), netL.activity(simsL));
  evcTestRoundTrip(integratorL);
  simsL.size(2);
  // Two similarities no longer fit the three inputs, and the mismatch must throw instead of giving
  // a score.
  EXPECT_NE(egcThrown([&] { copyL.integrate(simsL); }), "(nothing thrown)");
  EXPECT_NE(egcThrown([&] { egc_NetIntegrator().integrate(simsL); }).find("no network"),
            std::string::npos);
}

TEST(EgcNetCueTest, TrainingParametersStoreCompareAndCopy) {
  egc_init();
  const egc_TrainDataParam defaultL;
  const std::string textL = tarselObjectBytes(defaultL, esm_IO_ASCII);
  for (const char* lineL : {"image width = 128\n", "image height = 128\n",
                            "gt alt type = ets_RIGID_MIRROR\n", "pg alt type = ets_RIGID_MIRROR\n",
                            "pg rbf type = ege_RBF_LINEAR\n"}) {
    EXPECT_NE(textL.find(lineL), std::string::npos) << lineL << textL;
  }
  // Binary: header, version, width, height, then the three kinds 7, 7, 2.
  const std::string binaryL = tarselObjectBytes(defaultL, esm_IO_BINARY);
  // The bytes of a bare ebs_Object serve to measure the header, so its length need not be written
  // into the test.
  const std::string headL = tarselObjectBytes(ebs_Object(), esm_IO_BINARY);
  // Skips version, width and height: with a 4-byte int32 the kinds start 12 bytes after the
  // header.
  const size_t kindsL = headL.size() + 3 * sizeof(int32);
  // An assertion that ends the test, since the memcpy below would otherwise read past the end of a
  // short string.
  ASSERT_GE(binaryL.size(), kindsL + 3 * sizeof(int32));
  int32 typesL[3];
  std::memcpy(typesL, binaryL.data() + kindsL, sizeof(typesL));
  EXPECT_EQ(typesL[0], 7);
  EXPECT_EQ(typesL[1], 7);
  EXPECT_EQ(typesL[2], 2);
  // Equality field by field; copies are equal.
  egc_TrainDataParam otherL;
  // Changes one kind and the bank from their defaults, so the later comparisons have differences
  // to find.
  otherL.pgRbfTypeE = ege_RBF_GAUSSIAN;
  otherL.gaborParamE = egcTestBank();
  EXPECT_FALSE(sameObject(otherL, defaultL));
  egc_TrainDataParam copyL;
  copyL = static_cast<const ebs_Object&>(otherL);
  EXPECT_TRUE(sameObject(copyL, otherL));
  evcTestRoundTrip(otherL);
  // An unknown kind in a binary file is refused.
  std::string forgedL = binaryL;
  const int32 badL = 42;
  // Overwrites only the first of the three kinds and leaves the rest of the stored form valid, so
  // the refusal can be put down to that value.
  std::memcpy(forgedL.data() + kindsL, &badL, sizeof(badL));
  EXPECT_NE(egcThrown([&] { tarselReadValue(copyL, forgedL, esm_IO_BINARY); }),
            "(nothing thrown)");
  // The failed read must not have changed copyL, which still equals the object it was copied from.
  EXPECT_TRUE(sameObject(copyL, otherL));
  // The graph parameters: all five members compared and copied.
  egc_NetGraphTrainParam graphL;
  // Three members are moved away from their defaults, which makes graphL differ from the fresh
  // graphCopyL until the assignment.
  graphL.trainDataParamE = otherL;
  graphL.rawNodeNetE = egcTestNet({1.0f}, 0.0f);
  graphL.learnParamE.learnFactorE = 0.25f;
  egc_NetGraphTrainParam graphCopyL;
  EXPECT_FALSE(sameObject(graphCopyL, graphL));
  graphCopyL = static_cast<const ebs_Object&>(graphL);
  EXPECT_TRUE(sameObject(graphCopyL, graphL));
  evcTestRoundTrip(graphL);
  // egc_TrainDataParam is the type of a member, but that does not make it assignable to the whole
  // parameter set.
  EXPECT_EQ(egcThrown([&] { graphCopyL = static_cast<const ebs_Object&>(defaultL); }),
            "ebs_Object& egc_NetGraphTrainParam::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'egc_TrainDataParam&' into 'egc_NetGraphTrainParam&'");
}
