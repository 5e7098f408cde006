// Channels for roll ranges, the first-stage test, angle maps, patch sizes
// and the channel array's stored form.
#include "tarsel_legacy/modules/precision/vcf_channelarr.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/precision/vcf_anglemap.h"
#include "tarsel_legacy/modules/precision/vcf_patchbuf.h"
#include "tarsel_legacy/modules/precision/vcf_patchsize.h"
#include "tarsel_legacy/modules/precision/vcf_testsupport.h"

TEST(VcfChannelArrTest, ChannelsForRollRanges) {
  struct Case {
    const char* what;
    float pan, rollDev, start, range;
    int32 channels;
  };
  // A range narrower than 1 degree counts as 1 degree wide.
  const Case casesL[] = {{"frontal", 0, 20, -45, 90, 1},
                         {"frontal all round", 0, 20, -180, 360, 4},
                         {"profile", 60, 20, -45, 90, 2},
                         {"profile all round", 60, 20, -180, 360, 8},
                         {"narrow", 0, 0.5f, -0.25f, 0, 1},
                         {"out of range", 0, 20, 60, 10, 0}};
  for (const Case& caseL : casesL) {
    vcf_ChannelArr arrL;
    vcf_RectFeature fL = vcfTestRectFeature(2, -1000.0f, caseL.pan);
    fL.specsE.rollDevE = caseL.rollDev;
    arrL.append(fL);
    arrL.init(caseL.start, caseL.range, 24, 24);
    EXPECT_EQ(arrL.channels(), caseL.channels) << caseL.what;
  }
  vcf_ChannelArr arrL;
  arrL.append(vcfTestRectFeature(2, -1000.0f, 60.0f));
  arrL.init(-180.0f, 360.0f, 24, 24);
  // The feature and its three turns come first, then the mirror image and its turns with the pan
  // negated. A roll of 270 is kept as -90.
  const float rollsL[] = {0, 90, 180, -90, 0, 90, 180, -90};
  for (int32 i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(arrL.channel(i).specs().rollE, rollsL[i]) << i;
    EXPECT_FLOAT_EQ(arrL.channel(i).specs().panE, i < 4 ? 60.0f : -60.0f) << i;
  }
  // Sensitivity drops the last stages of every channel.
  arrL.adjustSensitivity(1);
  // Channel 5 is a turn of the mirror image, so this also shows that derived channels are
  // adjusted: 2 stages less 1.
  EXPECT_EQ(arrL.channel(5).activeStages(), 1);
  // Features of different patch sizes do not mix.
  vcf_RectFeature otherL = vcfTestRectFeature(1);
  // A different height alone must make init throw.
  otherL.patchHeightE = 20;
  arrL.append(otherL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { arrL.init(-45, 90, 24, 24); })
                .find("inconsistent feature patch size"),
            std::string::npos);
}

TEST(VcfChannelArrTest, FirstStageAndActivation) {
  // Twelve rows of 140 above twelve of 100 have a mean of 120 and deviate from it by 20
  // everywhere, hence the variance of 400.
  VcfTestTables tablesL(vcfTestImage(24, 24, [](int32, int32 yA, int32) { return yA < 12 ? 140 : 100; }));
  vcf_ChannelArr preL;
  preL.append(vcfTestRectFeature(1));
  preL.init(-45, 90, 24, 24);
  // Variance 400: a minimum of exactly 400 activates nothing, and leaves the
  // active list of the last patch as it was.
  EXPECT_EQ(preL.evaluate(tablesL.patch, 399.0f), 1);
  EXPECT_EQ(preL.evaluate(tablesL.patch, 400.0f), 0);
  EXPECT_EQ(preL.activeCount(), 1);
  // Passes the patch again so that activate below works on a fresh result.
  ASSERT_EQ(preL.evaluate(tablesL.patch, 0.0f), 1);
  // Main channels whose pose the active pre channel's specs contain.
  vcf_ChannelArr mainL;
  mainL.append(vcfTestRectFeature(2));
  mainL.append(vcfTestRectFeature(2, -1000.0f, 30.0f));
  mainL.init(-45, 90, 24, 24);
  // One channel from the frontal feature and two from the one with pan 30, which also brings its
  // mirror image.
  ASSERT_EQ(mainL.channels(), 3);
  // Pans of 30 and -30 lie outside the frontal pre channel's specs, which leaves index 0.
  mainL.activate(preL);
  ASSERT_EQ(mainL.activeCount(), 1);
  EXPECT_EQ(mainL.activeIndex(0), 0);
}

// Stored arrays must come back byte for byte in both formats, and bad lists must be refused on
// reading.
TEST(VcfChannelArrTest, StoredFormsAndBadElements) {
  vcf_ChannelArr arrL;
  arrL.append(vcfTestRectFeature(1));
  const std::string textL = tarselObjectBytes(arrL, esm_IO_ASCII);
  EXPECT_NE(textL.find("vcf_ChannelArr 1.00\nfeature list = ebs_ObjectList"), std::string::npos) << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const vcf_ChannelArr backL =
        tarselValueRead<vcf_ChannelArr>(tarselObjectBytes(arrL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), tarselObjectBytes(arrL, typeL));
  }
  // Writing does not check the elements, so a list holding a float object can be stored and the
  // error comes from read.
  vcf_ChannelArr badL;
  badL.featureListE.append().assign(ebs_FloatObj(1.0f));
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselValueRead<vcf_ChannelArr>(tarselObjectBytes(badL, esm_IO_ASCII), esm_IO_ASCII);
            }).find("invalid feature (ebs_FloatObj); must inherit vcf_Feature"),
            std::string::npos);
  // An appended element with nothing assigned to it is stored as a missing object, which has an
  // error text of its own.
  vcf_ChannelArr emptyL;
  emptyL.featureListE.append();
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselValueRead<vcf_ChannelArr>(tarselObjectBytes(emptyL, esm_IO_ASCII), esm_IO_ASCII);
            }).find("missing feature"),
            std::string::npos);
}

// Reads the short anchor form, checks mapped angles, and compares the full form after a round
// trip; patch size and patch buffer get the same treatment.
TEST(VcfAngleMapTest, AnchorsAndForms) {
  const vcf_AngleMap mapL = tarselValueRead<vcf_AngleMap>(
      "vcf_AngleMap 1.00 anchor list: 20 -> 25 40 -> 35 end_of_list", esm_IO_ASCII);
  ASSERT_EQ(mapL.srcArrE.sizeE, 2);
  // Between anchors the map is linear: 30 lies half way from 20 to 40, so it gives 30, half way
  // from 25 to 35. From (40, 35) to (90, 90) the slope is 1.1, which gives 57 for 60 and, carried
  // on past 90, 95.5 for 95. Negative angles mirror the positive ones.
  const struct {
    float angle, mapped;
  } casesL[] = {{-30, -30}, {95, 95.5f}, {10, 12.5f}, {0, 0}, {-60, -57}};
  for (const auto& caseL : casesL) EXPECT_FLOAT_EQ(mapL.map(caseL.angle), caseL.mapped) << caseL.angle;
  // Without anchors the line from (0, 0) to (90, 90) remains, so angles are unchanged.
  EXPECT_FLOAT_EQ(vcf_AngleMap().map(33.0f), 33.0f);
  const std::string textL = tarselObjectBytes(mapL, esm_IO_ASCII);
  EXPECT_NE(textL.find("vcf_AngleMap 1.00\nsrc arr = "), std::string::npos) << textL;
  EXPECT_EQ(tarselObjectBytes(tarselValueRead<vcf_AngleMap>(textL, esm_IO_ASCII), esm_IO_ASCII), textL);
  // The patch size's short form and its full form.
  const vcf_PatchSize sizeL = tarselValueRead<vcf_PatchSize>("(24,24)", esm_IO_ASCII);
  EXPECT_EQ(sizeL.widthE, 24);
  EXPECT_EQ(sizeL.heightE, 24);
  EXPECT_NE(tarselObjectBytes(sizeL, esm_IO_ASCII).find("vcf_PatchSize 1.00\nwidth =  24\nheight = 24\n"),
            std::string::npos);
  vcf_PatchBuf bufL;
  bufL.linArrE = tarselArrayOf<ebs_IntArr>({1, 2});
  const std::string bufTextL = tarselObjectBytes(bufL, esm_IO_ASCII);
  EXPECT_NE(bufTextL.find("vcf_PatchBuf 1.00\nlin = ebs_IntArr"), std::string::npos) << bufTextL;
  EXPECT_EQ(tarselObjectBytes(tarselValueRead<vcf_PatchBuf>(bufTextL, esm_IO_ASCII), esm_IO_ASCII), bufTextL);
}
