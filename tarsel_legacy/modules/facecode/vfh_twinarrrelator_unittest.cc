/*
 * Checks the two-stage comparison by working out the expected scores separately, from the cues'
 * own similarities and the mapping's functions, and comparing them entry by entry. One test covers
 * the scores and the place of both normers in the sequence; the other covers the empty gallery,
 * the order of the class checks and the stored text. Both start from the same helper-built relator
 * and change one stage at a time, so the order of the steps within a test matters.
 */
#include "tarsel_legacy/modules/facecode/vfh_twinarrrelator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgrelator.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue1relator.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue2relator.h"
#include "tarsel_legacy/modules/featurespace/vfs_avgsimnormer.h"

namespace {

// A gallery relator that counts its calls and gives every element 0.5.
class TwinArrTestCounter : public evc_ArrRelator {
 public:
  // Sizes the result itself, as a first stage has to, since the caller compares the count of
  // scores with the gallery afterwards. The class id is the inherited one, which is enough for the
  // isA test on evc_ArrRelator.
  void sim(const evc_Cue&, const ebs_ObjectCollection& cueArrA, ebs_FloatArr& simArrA) const override {
    ++callsE;
    simArrA.size(cueArrA.size());
    for (int32 i = 0; i < cueArrA.size(); ++i) simArrA[i] = 0.5f;
  }
  // Mutable because sim is const and still has to count.
  mutable int32 callsE = 0;
};

// The second code has the coordinates of the first swapped, so for two angles a and b the dot
// product is cos(a - b) in both codes. Without |secondA| the second reference stays empty.
vfh_TwinCue twinArrTestTwin(float angleA, bool secondA) {
  vfh_TwinCue twinL;
  twinL.cue1RefE.assign(evcTestFloatCue({std::cos(angleA), std::sin(angleA)}, 0.5f, 4.0f));
  if (secondA) twinL.cue2RefE.assign(evcTestFloatCue({std::sin(angleA), std::cos(angleA)}, 0.5f, 4.0f));
  return twinL;
}

// The thresholds 0.4 and 0.7 lie inside the bounds 0 and 1, which leaves room for scores below,
// within and above the band. Both weights are 0.5, and no normer is set, so a test adds the one it
// wants.
vfh_TwinArrRelator twinArrTestRelator() {
  vfh_TwinArrRelator relatorL;
  relatorL.rel1RefE.assign(vfh_TwinCue1Relator());
  relatorL.rel2RefE.assign(vfh_TwinCue2Relator());
  vfh_TwinMapping& mL = relatorL.mappingE;
  mL.ls1BoundE = 0.0f;
  mL.us1BoundE = 1.0f;
  mL.ls2BoundE = 0.0f;
  mL.us2BoundE = 1.0f;
  mL.ls1ThrE = 0.4f;
  mL.us1ThrE = 0.7f;
  mL.minSimE = 0.0f;
  mL.lthSimE = 0.3f;
  mL.uthSimE = 0.8f;
  mL.maxSimE = 1.0f;
  mL.wgt1E = 0.5f;
  mL.wgt2E = 0.5f;
  return relatorL;
}

class VfhTwinArrRelatorTest : public ::testing::Test {
 protected:
};

TEST_F(VfhTwinArrRelatorTest, TwoStagesOverTheGallery) {
  const vfh_TwinCue probeL = twinArrTestTwin(0.0f, true);
  ebs_ObjectArr galleryL;
  std::vector<float> firstL;
  // From near to far; the third without a second code.
  for (const auto& [angleL, secondL] : {std::pair{0.1f, true}, std::pair{0.9f, true}, std::pair{0.9f, false},
                                        std::pair{1.2f, true}, std::pair{2.5f, true}}) {
    const vfh_TwinCue twinL = twinArrTestTwin(angleL, secondL);
    galleryL.append().assign(twinL);
    // The expected first score comes straight from the two first codes and not from the relator
    // under test.
    firstL.push_back(static_cast<const evc_Cue&>(*probeL.cue1()).sim(*twinL.cue1()));
  }
  const vfh_TwinArrRelator relatorL = twinArrTestRelator();
  const vfh_TwinMapping& mL = relatorL.mappingE;
  ebs_FloatArr simsL;
  relatorL.sim(probeL, galleryL, simsL);
  ASSERT_EQ(simsL.size(), 5);
  for (int32 i = 0; i < 5; ++i) {
    const vfh_TwinCue& twinL = static_cast<const vfh_TwinCue&>(*galleryL[i]);
    // Starts from the value for an entry outside the band, which the next step replaces for
    // entries inside it.
    float wantL = mL.outside(firstL[static_cast<size_t>(i)]);
    if (mL.inBand(firstL[static_cast<size_t>(i)])) {
      // Band entries without a second code: the first score alone.
      wantL = twinL.cue2() == nullptr
                  ? mL.firstOnly(firstL[static_cast<size_t>(i)])
                  : mL.withSecond(firstL[static_cast<size_t>(i)], probeL.cue2()->sim(*twinL.cue2()));
    }
    EXPECT_FLOAT_EQ(simsL[i], wantL) << i;
  }
  // The case of each kind is there: both band kinds and the outer ranges.
  EXPECT_FALSE(mL.inBand(firstL[0]));
  // Entries 1 and 2 share the angle 0.9 and so the same first score; they differ just in whether a
  // second code is there, which separates the combined case from the first-only case.
  EXPECT_TRUE(mL.inBand(firstL[1]));
  EXPECT_TRUE(mL.inBand(firstL[2]));
  EXPECT_FALSE(mL.inBand(firstL[4]));

  // The first normer acts before the band test: (x + 1 − mean) / 2 moves
  // the nearest entry into the band.
  vfh_TwinArrRelator normedL = relatorL;
  // With this formula a score equal to the mean becomes 0.5 and one 0.3 above it becomes (0.3 + 1)
  // / 2 = 0.65, below the upper threshold of 0.7.
  normedL.simNormer1RefE.assign(vfs_AvgSimNormer());
  ebs_FloatArr normedSimsL;
  normedL.sim(probeL, galleryL, normedSimsL);
  ebs_FloatArr shiftedL;
  shiftedL.size(5);
  for (int32 i = 0; i < 5; ++i) shiftedL[i] = firstL[static_cast<size_t>(i)];
  vfs_AvgSimNormer().norm(shiftedL);
  EXPECT_TRUE(mL.inBand(shiftedL[0]));
  // Had the band test used the raw score, this entry would have been mapped as outside, as in the
  // run above.
  EXPECT_FLOAT_EQ(normedSimsL[0], mL.withSecond(shiftedL[0], probeL.cue2()->sim(*static_cast<const vfh_TwinCue&>(*galleryL[0]).cue2())));
  // The second normer on the final scores.
  normedL = relatorL;
  normedL.simNormer2RefE.assign(vfs_AvgSimNormer());
  normedL.sim(probeL, galleryL, normedSimsL);
  // Norms the result of the first run in place, which makes simsL the expected value; its unnormed
  // scores are gone from here on.
  vfs_AvgSimNormer().norm(simsL);
  for (int32 i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(normedSimsL[i], simsL[i]);
}

TEST_F(VfhTwinArrRelatorTest, EmptyGalleryAndStageClasses) {
  const vfh_TwinCue probeL = twinArrTestTwin(0.0f, true);
  const ebs_ObjectArr emptyL;
  ebs_FloatArr simsL;
  // Starts with three entries to show that sim shrinks an array left over from earlier use.
  simsL.size(3);
  // A relator first stage makes no comparison.
  vfh_TwinArrRelator relatorL = twinArrTestRelator();
  relatorL.rel1RefE.assign(vfh_BitImgRelator());
  relatorL.sim(probeL, emptyL, simsL);
  EXPECT_EQ(simsL.size(), 0);
  // The count is read from the object inside the reference, because assign was given a temporary
  // and holds a copy of it.
  EXPECT_EQ(dynamic_cast<const vfh_BitImgRelator&>(*relatorL.rel1RefE.ptrE).callCount(), 0);
  // A gallery relator first stage is called once.
  auto* counterL = new TwinArrTestCounter;
  // Here the reference takes the very object, so counterL can still read its count. The pointer
  // must not be used after rel1RefE is given another object further down.
  relatorL.rel1RefE.ptrE.adoptNew(counterL);
  relatorL.sim(probeL, emptyL, simsL);
  EXPECT_EQ(counterL->callsE, 1);
  const std::string sigL =
      "ert_Error void vfh_TwinArrRelator::sim( const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA, "
      "ebs_FloatArr& simArrA ) const:\n";
  // The second stage's class is checked after the first stage ran.
  relatorL.rel2RefE.assign(TwinArrTestCounter());
  // An array relator is accepted as first stage but not as second, which compares single pairs.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(probeL, emptyL, simsL); }), sigL + ": rel2RefE must be evc_Relator");
  // The second call was counted although sim threw, which proves that the first stage ran before
  // the check.
  EXPECT_EQ(counterL->callsE, 2);
  relatorL.rel2RefE.clear();
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(probeL, emptyL, simsL); }), sigL + ": rel2RefE must be evc_Relator");
  relatorL.rel1RefE.assign(vfs_AvgSimNormer());
  // Both stages are wrong by now, as rel2RefE is still empty; the message names rel1RefE because
  // that one is checked first.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(probeL, emptyL, simsL); }),
            sigL + ": rel1RefE must either be evc_Relator or evc_ArrRelator");
  // Gallery elements must be cues.
  relatorL = twinArrTestRelator();
  ebs_ObjectArr strangeL;
  strangeL.append().assign(ebs_FloatArr());
  // The first stage is a plain relator again, so the element is refused in its loop, before a band
  // test.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(probeL, strangeL, simsL); }),
            sigL + "gallery element 0 (ebs_FloatArr) is no cue");

  relatorL.simNormer2RefE.assign(vfs_AvgSimNormer());
  evcTestRoundTrip(relatorL);
  const std::string textL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  // The first normer was left empty to show how an empty reference is written. The blanks are part
  // of the check: "wgt 2 =" has 7 characters and needs 12 blanks to reach column 19.
  for (const char* lineL : {"\nsim normer 1 ref = ebs_ObjectRef to NULL", "\nls 1 thr =         0.4\n",
                            "\nwgt 2 =            0.5\n"}) {
    EXPECT_NE(textL.find(lineL), std::string::npos) << lineL << textL;
  }
}

}  // namespace
