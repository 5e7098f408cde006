// The translation, sub-vector, identity and polar maps.
#include "tarsel_legacy/modules/featurespace/vfs_polarmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/modules/featurespace/vfs_identitymap.h"
#include "tarsel_legacy/modules/featurespace/vfs_subvecmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_transvecmap.h"

namespace {

// Copies the elements out so that EXPECT_EQ can compare and print them as a standard container.
std::vector<float> vfsElements(const ets_FloatVec& vecA) {
  return std::vector<float>(vecA.dataE, vecA.dataE + vecA.sizeE);
}

}  // namespace

TEST(VfsElementaryMapTest, SubVectorsTranslationIdentity) {
  const ets_FloatVec fiveL = etsVec({1, 2, 3, 4, 5});
  const struct {
    int32 offset, size;
    std::vector<float> want;
  } casesL[] = {
      {0, -1, {1, 2, 3, 4, 5}}, {2, -1, {3, 4, 5}}, {5, -1, {}},
      {1, 2, {2, 3}},           {-2, 3, {1, 2, 3}},
  };
  for (const auto& caseL : casesL) {
    vfs_SubVecMap mapL;
    mapL.offsetE = caseL.offset;
    mapL.sizeE = caseL.size;
    EXPECT_EQ(vfsElements(mapL.map(fiveL)), caseL.want) << caseL.offset << " " << caseL.size;
  }
  // Offset 4 plus size 2 needs six elements where only five exist. The output starts as 9 so that
  // the check after the throw can tell that it was left untouched.
  vfs_SubVecMap tooFarL;
  tooFarL.offsetE = 4;
  tooFarL.sizeE = 2;
  ets_FloatVec outL = etsVec({9});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { tooFarL.map(fiveL, outL); }),
            "ert_Error ets_VectorMap& vfs_SubVecMap::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\ninput vector too small");
  EXPECT_EQ(vfsElements(outL), std::vector<float>{9});
  // In place.
  ets_FloatVec sameL = fiveL;
  // The size keeps its default of -1, so offset 3 selects the last two of the five elements.
  vfs_SubVecMap tailL;
  tailL.offsetE = 3;
  tailL.map(sameL, sameL);
  EXPECT_EQ(vfsElements(sameL), (std::vector<float>{4, 5}));
  ets_FloatVec emptyL;
  tailL.offsetE = 2;
  tailL.sizeE = -20;  // below -1: nothing
  // An offset of 2 lies past the end of this empty vector, yet with nothing requested the call
  // must not throw.
  tailL.map(emptyL, emptyL);
  tailL.map(sameL, sameL);
  EXPECT_TRUE(vfsElements(sameL).empty());

  vfs_TransVecMap transL;
  // Without a translation vector, an empty input is accepted and gives an empty output.
  EXPECT_TRUE(vfsElements(transL.map(ets_FloatVec())).empty());
  transL.vecE = etsVec({1, 1});
  EXPECT_EQ(vfsElements(transL.map(etsVec({2, 3}))), (std::vector<float>{3, 4}));
  ets_FloatVec keptL = etsVec({7});
  // The message puts the translation's length, 2, before the input's, 3. The output again holds a
  // marker that must survive the failure.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { transL.map(etsVec({1, 2, 3}), keptL); })
                .find("floatVecA.sizeE (2) != sizeE (3)"),
            std::string::npos);
  EXPECT_EQ(vfsElements(keptL), std::vector<float>{7});
  ets_FloatVec inPlaceL = etsVec({4, 5});
  transL.map(inPlaceL, inPlaceL);
  EXPECT_EQ(vfsElements(inPlaceL), (std::vector<float>{5, 6}));
  EXPECT_EQ(vfsElements(vfs_IdentityMap().map(fiveL)), vfsElements(fiveL));
}

// Checks each case forwards, back again and in place, then the shortest inputs that either
// direction accepts or refuses.
TEST(VfsElementaryMapTest, PolarCoordinates) {
  vfs_PolarMap toL;
  vfs_PolarMap fromL;
  fromL.toPolarE = false;
  const double asinL = std::asin(0.6);
  const double piL = 3.141592653589793;
  // The vectors other than zero have length 5. With a last element of -4 the angle lies beyond a
  // quarter turn: π - 0.6435 = 2.498, or -2.498 when the first element is negative too.
  const struct {
    std::vector<float> in;
    std::vector<double> polar;
  } casesL[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{3, 4}, {asinL, 5}},
      {{3, -4}, {piL - asinL, 5}},
      {{-3, -4}, {-piL + asinL, 5}},
      // A zero element keeps the running factor: the rest as for (3, 4).
      {{0, 3, 4}, {0, asinL, 5}},
  };
  for (const auto& caseL : casesL) {
    ets_FloatVec inL;
    inL.size(static_cast<int32>(caseL.in.size()));
    for (int32 i = 0; i < inL.sizeE; ++i) inL.dataE[i] = caseL.in[i];
    ets_FloatVec polarL = toL.map(inL);
    ASSERT_EQ(polarL.sizeE, inL.sizeE);
    for (int32 i = 0; i < polarL.sizeE; ++i) EXPECT_NEAR(polarL.dataE[i], caseL.polar[i], 1e-6);
    ets_FloatVec backL = fromL.map(polarL);
    // The tolerance is wider than for the angles because the way back multiplies the rounding
    // error of a float angle by the radius.
    for (int32 i = 0; i < backL.sizeE; ++i) EXPECT_NEAR(backL.dataE[i], caseL.in[i], 1e-5);
    // In place gives the same as two vectors.
    ets_FloatVec sameL = inL;
    toL.map(sameL, sameL);
    // Exact equality can be asked for, since the in-place call runs the same arithmetic into a
    // temporary and copies the result back.
    EXPECT_EQ(vfsElements(sameL), vfsElements(polarL));
  }
  ets_FloatVec outL;
  // The single element must not be zero here: an all-zero input is copied before its length is
  // tested.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { toL.map(etsVec({2}), outL); }),
            "ert_Error const ets_VectorMap& vfs_PolarMap::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\ninput vector too small");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { fromL.map(ets_FloatVec(), outL); })
                .find("input vector too small"),
            std::string::npos);
  // With one element there are no angles, so the value is the radius and passes through unchanged.
  EXPECT_EQ(vfsElements(fromL.map(etsVec({2}))), std::vector<float>{2});
}

TEST(VfsElementaryMapTest, StoredForms) {
  vfs_SubVecMap subL;
  subL.offsetE = 2;
  vfs_TransVecMap transL;
  transL.vecE = etsVec({1, 2});
  vfs_PolarMap polarL;
  polarL.toPolarE = false;
  const vfs_IdentityMap identityL;
  // The objects are visited through base pointers, so the round trip relies on their virtual read
  // and write.
  for (const ebs_Object* objectL :
       std::vector<const ebs_Object*>{&subL, &transL, &polarL, &identityL}) {
    evcTestRoundTrip(*objectL);
  }
  // These literals pin the stored text down to its spacing; a changed label or blank would alter
  // the stored form.
  EXPECT_EQ(tarselObjectBytes(subL, esm_IO_ASCII), "vfs_SubVecMap 1.00\noffset = 2\nsize =   -1\n");
  EXPECT_EQ(tarselObjectBytes(polarL, esm_IO_ASCII), "vfs_PolarMap 1.00\nto polar = false\n");
  // A wrong label and a newer version are refused.
  vfs_SubVecMap readL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL, "vfs_SubVecMap 1.00 \noffs = 2\nsize =   -1\n", esm_IO_ASCII);
            }).find("string 'offset =' does not match"),
            std::string::npos);
  // The version 1.01 is compared as 101 against the class's 100, and is refused before any field
  // reaches the object.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL, "vfs_SubVecMap 1.01 \noffset = 2\nsize =   -1\n", esm_IO_ASCII);
            }).find("version number '101' of stream data is newer than version number '100' of class"),
            std::string::npos);
  // Both streams carried the value 2, so the default 0 shows that neither refused read changed the
  // object.
  EXPECT_EQ(readL.offsetE, 0);
  // The cast selects the assignment that tests the class at run time.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(subL) = polarL; }),
            "ert_Error ebs_Object& vfs_SubVecMap::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'vfs_PolarMap&' into 'vfs_SubVecMap&'");
}
