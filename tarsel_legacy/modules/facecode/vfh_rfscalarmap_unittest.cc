/*
 * Feeds hand-picked values through the map and compares the sum and window that the mean-grey
 * feature recorded, which checks the byte conversion apart from the activity returned. The later
 * parts cover the refusals, the stored text and comparison.
 */
#include "tarsel_legacy/modules/facecode/vfh_rfscalarmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/cascadefeature/erf_cascadefeature.h"
#include "tarsel_legacy/modules/facecode/vfh_featuretestsupport.h"

namespace {

class VfhRFScalarMapTest : public ::testing::Test {
 protected:
};

TEST_F(VfhRFScalarMapTest, PatchBytesAndTheFeaturesActivity) {
  vfh_RFScalarMap mapL;
  auto* featureL = new VfhTestMeanFeature(2, 3);
  mapL.featureE.ptrE.adoptNew(featureL);
  // Below 0 gives 0, above 1 gives 255, 0.5 gives 128 (127.5 to even), NaN 0.
  ets_FloatVec vecL;
  // Six values fill the feature's patch of 2 by 3. The fifth, 1/255, has to come out as byte 1,
  // which shows that the scale is 255 and not 256.
  for (float v : {-0.2f, 1.3f, 0.5f, 0.0f, 1.0f / 255.0f, std::nanf("")}) vecL.append(v);
  const float activityL = mapL.map(vecL);
  EXPECT_EQ(featureL->sumE, 0 + 255 + 128 + 0 + 1 + 0);
  EXPECT_EQ(featureL->xE, 0);
  EXPECT_EQ(featureL->yE, 0);
  EXPECT_EQ(featureL->imageWidthE, 2);
  EXPECT_EQ(featureL->imageHeightE, 3);
  // The bytes add up to 384 of a possible 1530, so the expected activity is about -0.498.
  EXPECT_FLOAT_EQ(activityL, 2.0f * 384.0f / (255.0f * 6.0f) - 1.0f);
  const std::string sigL = "ert_Error float vfh_RFScalarMap::map( const ets_FloatVec& vecA ) const:\n";
  // Five values against a patch of six pixels: the size test has to stop this before the feature
  // is asked.
  vecL.size(5, true);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(vecL); }), sigL + "vector size differs from feature size");
  // A new map has no feature, and that is reported ahead of the size, which could not be known
  // without one.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vfh_RFScalarMap().map(vecL); }), sigL + "feature missing or of class 'NULL'");
  // A negative patch side whose product is the vector's size passes the
  // size test; the patch image refuses it.
  vfh_RFScalarMap negativeL;
  negativeL.featureE.ptrE.adoptNew(new VfhTestMeanFeature(-2, -2));
  vecL.size(4, true);
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { negativeL.map(vecL); }).find("size -2 x -2"), std::string::npos);

  vfh_RFScalarMap storedL;
  storedL.featureE.assign(erf_CascadeFeature());
  evcTestRoundTrip(storedL);
  EXPECT_NE(tarselObjectBytes(storedL, esm_IO_ASCII).find(" 1.00\nfeature = ebs_ObjectRef to erf_CascadeFeature"),
            std::string::npos);
  // Any scalar map compares equal.
  EXPECT_TRUE(sameObject(storedL, vfh_RFScalarMap()));
}

}  // namespace
