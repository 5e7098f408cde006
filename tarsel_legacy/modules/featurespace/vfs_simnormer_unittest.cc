// The similarity normers and the normer array relator.
#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/featurespace/vfs_avgsimnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_dummysimnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_l1simnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_l2simnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_maxqsimnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_relatorsimnormerarrrelator.h"
#include "tarsel_legacy/modules/featurespace/vfs_simnormerarr.h"
#include "tarsel_legacy/modules/featurespace/vfs_stddevsimnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_windowsimnormer.h"

namespace {

ebs_FloatArr vfsNormScores(const std::vector<float>& valuesA) {
  ebs_FloatArr arrL;
  arrL.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) arrL.dataE[i] = valuesA[i];
  return arrL;
}

// norm() overwrites its argument, so each call works on a fresh array built from the given values
// and the caller's list can be reused.
std::vector<float> vfsNormed(const vfs_SimNormer& normerA, const std::vector<float>& valuesA) {
  ebs_FloatArr arrL = vfsNormScores(valuesA);
  normerA.norm(arrL);
  return std::vector<float>(arrL.dataE, arrL.dataE + arrL.sizeE);
}

// A size mismatch ends this helper before the loop could index past the shorter vector; the
// calling test itself goes on.
void vfsExpectNear(const std::vector<float>& gotA, const std::vector<double>& wantA) {
  ASSERT_EQ(gotA.size(), wantA.size());
  for (size_t i = 0; i < gotA.size(); ++i) EXPECT_NEAR(gotA[i], wantA[i], 1e-6) << i;
}

}  // namespace

// Expected values are worked out by hand from small inputs. The normers keep their default
// settings until the window's bounds and the members of window and chain are set further down.
TEST(VfsSimNormerTest, ScoresOfEachNormer) {
  vfs_AvgSimNormer avgL;
  vfs_MaxQSimNormer maxQL;
  vfs_StdDevSimNormer stdDevL;
  vfs_L1SimNormer l1L;
  vfs_L2SimNormer l2L;
  vfs_DummySimNormer dummyL;
  vfs_SimNormerArr arrL;
  vfs_WindowSimNormer windowL;
  // An empty array stays empty under each.
  for (const vfs_SimNormer* normerL :
       std::vector<const vfs_SimNormer*>{&avgL, &maxQL, &stdDevL, &l1L, &l2L, &dummyL, &arrL, &windowL}) {
    EXPECT_TRUE(vfsNormed(*normerL, {}).empty()) << normerL->classId().nameE;
  }
  // The mean is 1.5 / 3 = 0.5, so 0.4 becomes (0.4 + 1 - 0.5) * 0.5 = 0.45; a score equal to the
  // mean would land on 0.5.
  vfsExpectNear(vfsNormed(avgL, {0.2f, 0.4f, 0.9f}), {0.35, 0.45, 0.7});
  // Fewer than four scores: unchanged; eight: the best two centred at 0.5.
  vfsExpectNear(vfsNormed(maxQL, {0.1f, 0.9f, 0.5f}), {0.1, 0.9, 0.5});
  // The best two are 0.9 and 0.7 with mean 0.8, so 0.9 becomes (0.9 + 0.2) * 0.5 = 0.55 and 0.0
  // becomes 0.1.
  vfsExpectNear(vfsNormed(maxQL, {0.1f, 0.9f, 0.5f, 0.7f, 0.2f, 0.3f, 0.4f, 0.0f}),
                {0.15, 0.55, 0.35, 0.45, 0.2, 0.25, 0.3, 0.1});
  // Equal scores have no deviation to divide by, so they must come back unchanged.
  vfsExpectNear(vfsNormed(stdDevL, {1, 1, 1}), {1, 1, 1});
  // Mean 1 and variance 4 / 2 - 1 = 1 give a deviation of 1, so the expected 0.2 is 2 times a
  // default factor of 0.1. The mean is not subtracted, which is why 0 stays 0.
  vfsExpectNear(vfsNormed(stdDevL, {0, 2}), {0, 0.2});
  // Two scores with the square sum 9 + 16 = 25, times the default factor 0.25: about 0.0707, which
  // turns 3 into 0.212 and 4 into 0.283.
  const double l2FactorL = std::sqrt(2.0 / 25.0) * 0.25;
  vfsExpectNear(vfsNormed(l2L, {3, 4}), {3 * l2FactorL, 4 * l2FactorL});
  // Both scores are multiplied by the same 0.125, so the negative one keeps its sign.
  vfsExpectNear(vfsNormed(l1L, {-1, 3}), {-0.125, 0.375});
  // All zeros give a zero norm; the result must be zeros and not the NaN of a division by zero.
  vfsExpectNear(vfsNormed(l1L, {0, 0}), {0, 0});
  vfsExpectNear(vfsNormed(dummyL, {0.3f, 7}), {0.3, 7});
  // The window [0, 1): 1.0 stays outside; a window of no width changes
  // nothing.
  windowL.simNormerE.assign(avgL);
  // Only 0.2 and 0.6 reach the inner normer. Their mean is 0.4, so they become 0.4 and 0.6; had
  // the two outside scores taken part, the mean would be 0.325 and the results would differ.
  vfsExpectNear(vfsNormed(windowL, {0.2f, 0.6f, 1.0f, -0.5f}), {0.4, 0.6, 1.0, -0.5});
  // The upper bound now equals the lower one, so even 0.0 lies in no window.
  windowL.maxSimE = 0.0f;
  vfsExpectNear(vfsNormed(windowL, {0.0f, 0.5f}), {0.0, 0.5});
  // The window value is formed in extended precision: through a normer that
  // changes nothing this score comes back bit for bit (a float difference
  // x - min sim would round it to 0.387910724).
  windowL.minSimE = 0.0558780655f;
  windowL.maxSimE = 1.0f;
  windowL.simNormerE.assign(dummyL);
  // Exact comparison on purpose: the tolerance of vfsExpectNear would hide an error in the last
  // bit.
  EXPECT_EQ(vfsNormed(windowL, {0.387910753f})[0], 0.387910753f);
  // The chain runs its normers in order.
  arrL.arrE.append().assign(stdDevL);
  arrL.arrE.append().assign(avgL);
  std::vector<float> chainL = vfsNormed(stdDevL, {0, 2});
  // The first step gives 0 and 0.2 with mean 0.1, the second 0.45 and 0.55. In the opposite order
  // the result would be 0 and 0.2, so the test does tell the order apart.
  vfsExpectNear(vfsNormed(arrL, {0, 2}), {(chainL[0] + 1 - 0.1) * 0.5, (chainL[1] + 1 - 0.1) * 0.5});
  // Any two normers are equal.
  EXPECT_TRUE(avgL == l2L);
  EXPECT_TRUE(windowL == arrL);
  EXPECT_FALSE(avgL == ebs_FloatArr());
}

// Stored forms must survive a round trip, and a refused assignment or read must leave the target
// untouched. The objects set up first are used as targets later, so their values matter down to
// the end.
TEST(VfsSimNormerTest, MembersStoredFormsAndAssignment) {
  vfs_WindowSimNormer windowL;
  windowL.minSimE = 0.25f;
  windowL.simNormerE.assign(vfs_L2SimNormer());
  vfs_SimNormerArr arrL;
  arrL.arrE.append().assign(windowL);
  // An empty element takes part in the round trip too, and it makes the size 2 that is checked
  // again after the refused assignment.
  arrL.arrE.append();
  vfs_L1SimNormer l1L;
  l1L.factorE = 0.5f;
  for (const ebs_Object* objectL : std::vector<const ebs_Object*>{&windowL, &arrL, &l1L}) {
    evcTestRoundTrip(*objectL);
  }
  // The bare version and a line end; earlier files with a blank after the
  // number still read.
  EXPECT_EQ(tarselObjectBytes(l1L, esm_IO_ASCII), "vfs_L1SimNormer 1.00\nfactor = 0.5\n");
  vfs_L1SimNormer earlierL1;
  tarselReadValue(earlierL1, "vfs_L1SimNormer 1.00 \nfactor = 0.75\n", esm_IO_ASCII);
  EXPECT_EQ(earlierL1.factorE, 0.75f);
  // The window's bounds are written 10 wide; the 11 wide lines of earlier
  // files still read.
  const std::string windowTextL = tarselObjectBytes(windowL, esm_IO_ASCII);
  EXPECT_NE(windowTextL.find("\nmin sim = 0.25\nmax sim = 1\nsim normer = "), std::string::npos)
      << windowTextL;
  std::string earlierTextL = windowTextL;
  // Ten characters are replaced by eleven, which adds one blank before the number and leaves the
  // rest of the text as it was.
  earlierTextL.replace(earlierTextL.find("min sim = "), 10, "min sim =  ");
  earlierTextL.replace(earlierTextL.find("max sim = "), 10, "max sim =  ");
  vfs_WindowSimNormer earlierL;
  // Set to something other than the stored 1, so the comparison below fails if the bound is not
  // really read.
  earlierL.maxSimE = 0.5f;
  tarselReadValue(earlierL, earlierTextL, esm_IO_ASCII);
  EXPECT_EQ(tarselObjectBytes(earlierL, esm_IO_ASCII), windowTextL);
  // A member that is no normer is refused on assignment and on reading;
  // the normer keeps what it had.
  vfs_WindowSimNormer badL;
  // The reference itself takes any object; the class is checked only when the normer holding it is
  // assigned or read.
  badL.simNormerE.assign(ebs_FloatArr());
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { windowL = badL; }),
            "ert_Error vfs_WindowSimNormer& vfs_WindowSimNormer::operator=( const "
            "vfs_WindowSimNormer& normerA ):\nsim normer holds a 'ebs_FloatArr', no vfs_SimNormer");
  // Still the value set at the start, which shows that the check comes before the first field is
  // copied.
  EXPECT_EQ(windowL.minSimE, 0.25f);
  std::string textL = tarselObjectBytes(windowL, esm_IO_ASCII);
  // The replacement is a readable object of the wrong class, so reading gets as far as the class
  // check and does not fail on the syntax.
  textL.replace(textL.find("vfs_L2SimNormer 1.00\nfactor = 0.25\n"),
                std::string("vfs_L2SimNormer 1.00\nfactor = 0.25\n").size(), "ebs_IntObj 7 ");
  vfs_WindowSimNormer readL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, textL, esm_IO_ASCII); })
                .find("sim normer holds a 'ebs_IntObj', no vfs_SimNormer"),
            std::string::npos);
  EXPECT_TRUE(readL.simNormerE.empty());
  vfs_SimNormerArr badArrL;
  badArrL.arrE.append().assign(ebs_FloatArr());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { arrL = badArrL; }).find("arr element 0 holds"),
            std::string::npos);
  EXPECT_EQ(arrL.arrE.size(), 2);
  // Foreign classes and newer versions.
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { static_cast<ebs_Object&>(l1L) = vfs_L2SimNormer(); }),
            "ert_Error ebs_Object& vfs_L1SimNormer::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'vfs_L2SimNormer&' into 'vfs_L1SimNormer&'");
  // The stored 1.01 is compared as 101 with the 100 this class reads.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(l1L, "vfs_L1SimNormer 1.01 \nfactor = 0.5\n", esm_IO_ASCII);
            }).find("version number '101' of stream data is newer than version number '100' of class"),
            std::string::npos);
  vfs_RelatorSimNormerArrRelator relatorL;
  // Here the class header is current and the separate version on the second line is the newer one,
  // so that one must be checked as well.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(relatorL,
                              "vfs_RelatorSimNormerArrRelator 1.00 \n1.01\nrelator = NULL\nsim normer = NULL\n",
                              esm_IO_ASCII);
            }).find("version number '101' of stream data is newer than version number '100' of class"),
            std::string::npos);
}

// The plain array relator supplies the reference. Without members the combined relator must match
// it exactly; with a relator and a normer it must match the reference after norm().
TEST(VfsSimNormerTest, ArrayRelatorWithRelatorAndNormer) {
  const evc_FloatCue probeL = evcTestFloatCue({1, 0});
  ebs_ObjectArr galleryL;
  galleryL.append().assign(evcTestFloatCue({1, 0}));
  galleryL.append().assign(evcTestFloatCue({0, 1}));
  galleryL.append().assign(evcTestFloatCue({0.6f, 0.8f}));
  ebs_FloatArr plainL;
  evc_ArrRelator().sim(probeL, galleryL, plainL);
  vfs_RelatorSimNormerArrRelator relatorL;
  ebs_FloatArr simL;
  relatorL.sim(probeL, galleryL, simL);
  ASSERT_EQ(simL.sizeE, 3);
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(simL.dataE[i], plainL.dataE[i]);
  relatorL.relatorE.assign(evc_Relator());
  relatorL.simNormerE.assign(vfs_AvgSimNormer());
  relatorL.sim(probeL, galleryL, simL);
  // Normed in a copy, because norm() works in place.
  ebs_FloatArr wantL = plainL;
  vfs_AvgSimNormer().norm(wantL);
  for (int32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(simL.dataE[i], wantL.dataE[i]);
  evcTestRoundTrip(relatorL);
  EXPECT_NE(tarselObjectBytes(relatorL, esm_IO_ASCII).find("\n1.00\nrelator =    ebs_ObjectRef to evc_Relator"),
            std::string::npos)
      << tarselObjectBytes(relatorL, esm_IO_ASCII);
  vfs_RelatorSimNormerArrRelator badL;
  badL.relatorE.assign(vfs_AvgSimNormer());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { relatorL = badL; })
                .find("relator holds a 'vfs_AvgSimNormer', no evc_Relator"),
            std::string::npos);
}
