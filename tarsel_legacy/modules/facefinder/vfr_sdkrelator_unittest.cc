/*
 * Tests the forwarding relator, the rescaling relator and the creation of the recognition classes
 * by their ids. Each relator is first used with its references unset and then with test relators
 * whose results are simple to work out by hand. Stored forms are covered by round trips, and
 * errors by searching the thrown text for a fragment, so rewording a message can break a test
 * here.
 */
#include "tarsel_legacy/modules/facefinder/vfr_sdkrelator.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_scalarmaprelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterer.h"
#include "tarsel_legacy/modules/facefinder/vfr_startup.h"
#include "tarsel_legacy/modules/facefinder/vfr_stdclusterrelator.h"

TEST(VfrSdkRelatorTest, ForwardsToTheReferencedRelatorAndCarriesTheClusterers) {
  vfr_SdkRelator sdkL;
  // With nothing set, the stamp query and the two member look-ups answer quietly, while sim has to
  // throw.
  EXPECT_FALSE(sdkL.hasImageStamp());
  EXPECT_EQ(sdkL.clusterer(), nullptr);
  EXPECT_EQ(sdkL.clusterRelator(), nullptr);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { sdkL.sim(vfrTestIndexCue(1), vfrTestIndexCue(2)); })
                .find(":\nrelator ref is not set"),
            std::string::npos);
  // The table relator computes from the cue indexes, so cues 1 and 2 give 0.1 x (1 + 2) = 0.3 if
  // both reach it.
  sdkL.relatorRefE.assign(VfrTestTableRelator([](int32 aA, int32 bA) { return 0.1f * (aA + bA); }));
  sdkL.clustererRefE.assign(vfr_SowGrowClusterer());
  sdkL.clusterRelatorRefE.assign(vfr_StdClusterRelator());
  EXPECT_FLOAT_EQ(sdkL.sim(vfrTestIndexCue(1), vfrTestIndexCue(2)), 0.3f);
  // The 9 given to the cue has to come back through the forwarded imageStamp.
  EXPECT_EQ(sdkL.imageStamp(vfrTestIndexCue(1, 9)), 9u);
  ASSERT_NE(sdkL.clusterer(), nullptr);
  EXPECT_EQ(sdkL.clusterer()->classId().idE, 0x401034u);
  ASSERT_NE(sdkL.clusterRelator(), nullptr);
  EXPECT_EQ(sdkL.clusterRelator()->classId().idE, 0x401035u);

  // The cluster relator stays unset here, so the round trip also covers an empty reference, and
  // the search below shows that its label is written all the same.
  vfr_SdkRelator storedL;
  storedL.relatorRefE.assign(vfr_ScalarMapRelator());
  storedL.clustererRefE.assign(vfr_SowGrowClusterer());
  evcTestRoundTrip(storedL);
  EXPECT_NE(tarselObjectBytes(storedL, esm_IO_ASCII).find("cluster relator ref = "),
            std::string::npos);
}

TEST(VfrScalarMapRelatorTest, RescalesTheSimilarityAndReadsTheFirstVersion) {
  vfr_ScalarMapRelator relatorL;
  relatorL.simOffsetE = 0.5f;
  relatorL.simFactorE = 2.0f;
  // With neither a relator nor a map, the expected value is built from the cue's own similarity.
  const float ownL = vfrTestIndexCue(1).sim(vfrTestIndexCue(2));
  EXPECT_FLOAT_EQ(relatorL.sim(vfrTestIndexCue(1), vfrTestIndexCue(2)), (ownL + 0.5f) * 2.0f);
  relatorL.relatorE.assign(VfrTestTableRelator([](int32, int32) { return 0.25f; }));
  // (0.25 + 0.5) x 2 = 1.5, whatever the cues are.
  EXPECT_FLOAT_EQ(relatorL.sim(vfrTestIndexCue(1), vfrTestIndexCue(2)), 1.5f);
  relatorL.relatorE.clear();
  evcTestRoundTrip(relatorL);
  std::string oldL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  // Makes a first-version form out of a current one by changing the version and cutting off the
  // text from the offset on. This works because write puts the offset and the factor last.
  oldL.replace(oldL.find("1.01"), 4, "1.00");
  oldL = oldL.substr(0, oldL.find("sim offset ="));
  vfr_ScalarMapRelator backL;
  tarselReadValue(backL, oldL, esm_IO_ASCII);
  // The form was made from a relator with 0.5 and 2, so finding 0 and 1 shows that the defaults
  // were kept.
  EXPECT_EQ(backL.simOffsetE, 0.0f);
  EXPECT_EQ(backL.simFactorE, 1.0f);
}

TEST(VfrStartupTest, CreatesTheRecognitionClassesAndRefusesTheRest) {
  for (uint32 idL : {0x401006u, 0x401017u, 0x401018u, 0x40101Eu, 0x40101Fu, 0x40102Au, 0x401031u,
                     0x401032u, 0x401034u, 0x401035u, 0x401036u, 0x401038u}) {
    ebs_ObjectPtr objectL;
    objectL.adoptNew(vfr_create(idL));
    ASSERT_TRUE(objectL);
    EXPECT_EQ(objectL->classId().idE, idL);
    // The retired relators cannot be read back.
    if (idL != 0x401031u && idL != 0x401032u) evcTestRoundTrip(*objectL);
  }
  // Two refusals are told apart: one id is reported as disabled, the other as unknown. The
  // fragments must match the thrown text letter for letter.
  EXPECT_NE(tarselThrownText<ert_Error>([] { vfr_create(0x401009); }).find("disabled"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([] { vfr_create(0x401039); }).find("not registred"),
            std::string::npos);
}
