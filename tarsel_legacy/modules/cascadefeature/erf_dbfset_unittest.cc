#include "tarsel_legacy/modules/cascadefeature/erf_dbfset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfcentipede.h"
#include "tarsel_legacy/modules/cascadefeature/erf_startup.h"

namespace {

// A feature set of |boxesA| (8 corners per weight) over a W × H patch.
template <class Set>
Set dbfTestSet(int32 wA, int32 hA, std::vector<int32> boxesA, std::vector<float> weightsA) {
  Set setL;
  setL.patchWidthE = wA;
  setL.patchHeightE = hA;
  setL.rctArrE.size(static_cast<int32>(boxesA.size()));
  for (size_t i = 0; i < boxesA.size(); ++i) setL.rctArrE[static_cast<int32>(i)] = boxesA[i];
  setL.ffcArrE.size(static_cast<int32>(weightsA.size()));
  for (size_t i = 0; i < weightsA.size(); ++i) setL.ffcArrE[static_cast<int32>(i)] = weightsA[i];
  return setL;
}

// The integral image of a picture whose left half is 200 and right half 20.
eim_IntImage dbfTestIntegral(int32 wA, int32 hA) {
  eim_ByteImage byteL(wA, hA);
  for (int32 y = 0; y < hA; ++y) {
    for (int32 x = 0; x < wA; ++x) byteL.dataE[x + y * wA] = x < wA / 2 ? 200 : 20;
  }
  eim_IntImage intL(wA, hA);
  eim_integralImage(byteL, intL);
  return intL;
}

TEST(ErfDbfSetTest, VotesAndCorridors) {
  erf_init();
  const eim_IntImage imageL = dbfTestIntegral(24, 24);
  // Box A in the bright left half, box B in the dark right half.
  const std::vector<int32> twoL = {0, 0, 10, 10, 13, 0, 23, 10, 0, 10, 10, 20, 13, 10, 23, 20};
  EXPECT_FLOAT_EQ(dbfTestSet<erf_DbfSet>(24, 24, twoL, {0.5f, 0.25f}).activity(imageL, 0, 0, 1),
                  0.75f);
  erf_DbfCentipede centL = dbfTestSet<erf_DbfCentipede>(24, 24, twoL, {0.5f, 0.25f});
  centL.uthArrE = tarselArrayOf<ebs_FloatArr>({0.4f, 1.0f});
  centL.lthArrE = tarselArrayOf<ebs_FloatArr>({-1.0f, -1.0f});
  EXPECT_FLOAT_EQ(centL.activity(imageL, 0, 0, 1), 0.6f);
  centL.uthArrE = tarselArrayOf<ebs_FloatArr>({1.0f, 1.0f});
  EXPECT_FLOAT_EQ(centL.activity(imageL, 0, 0, 1), 0.375f);
  centL.lthArrE = tarselArrayOf<ebs_FloatArr>({0.6f, 0.0f});
  EXPECT_FLOAT_EQ(centL.activity(imageL, 0, 0, 1), 0.5f - 0.6f - 0.5f);
  // Equal means vote 0; a box of zero area has mean 0; empty sets give 0.
  EXPECT_EQ(dbfTestSet<erf_DbfSet>(24, 24, {0, 0, 4, 4, 0, 4, 4, 8}, {3}).activity(imageL, 0, 0, 1),
            0);
  EXPECT_EQ(dbfTestSet<erf_DbfSet>(24, 24, {0, 0, 0, 4, 13, 4, 23, 8}, {3}).activity(imageL, 0, 0, 1),
            -3);
  EXPECT_EQ(erf_DbfSet().activity(imageL, 0, 0, 1), 0);
  EXPECT_EQ(erf_DbfCentipede().activity(imageL, 0, 0, 1), 0);
  // The patch form agrees with the window form at scale 1.
  EXPECT_FLOAT_EQ(dbfTestSet<erf_DbfSet>(24, 24, twoL, {0.5f, 0.25f}).activity(imageL, 1.0f),
                  0.75f);
}

TEST(ErfDbfSetTest, OrientedBoxesAndTheCornerGuard) {
  erf_init();
  erf_DbfSet setL = dbfTestSet<erf_DbfSet>(24, 24, {0, 0, 6, 24, 6, 0, 12, 24}, {1});
  int32 boxL[4];
  struct Case {
    uint32 flags;
    std::vector<int32> box;
  } casesL[] = {{0, {0, 0, 6, 24}},   {1, {17, 0, 23, 24}}, {2, {0, -1, 6, 23}},
                {4, {0, 0, 24, 6}},   {5, {0, 17, 24, 23}}, {7, {-1, 17, 23, 23}},
                {9, {17, 0, 23, 24}}};
  for (const Case& c : casesL) {
    setL.prepare(100, 1, c.flags);
    setL.preparedBox(0, boxL);
    EXPECT_EQ(std::vector<int32>(boxL, boxL + 4), c.box) << c.flags;
  }
  // A corner −1 at window (0, 0) reads the sum of nothing: the box sum is
  // the exact sum of the pixels it covers inside the image.
  const eim_IntImage imageL = dbfTestIntegral(24, 24);
  erf_DbfSet edgeL = dbfTestSet<erf_DbfSet>(24, 24, {0, 0, 24, 24, 0, 0, 12, 24}, {1});
  // Mirrored, box A spans columns −1 … 23 (all pixels, mean 110), box B
  // columns 11 … 23 (the dark half, 20).
  EXPECT_EQ(edgeL.activity(imageL, 0, 0, 1, 1), 1);
  EXPECT_EQ(edgeL.activity(imageL, 0, 0, 1, 3), 1);
  // The cache follows width, scale and orientation.
  setL.activity(imageL, 0, 0, 1, 1);
  EXPECT_EQ(setL.cacheOrientationE, 1);
  setL.activity(imageL, 0, 0, 1);
  EXPECT_EQ(setL.cacheOrientationE, 0);
  setL.preparedBox(0, boxL);
  EXPECT_EQ(boxL[0], 0);
  setL.activity(imageL, 0, 0, 1, 1);
  setL.preparedBox(0, boxL);
  EXPECT_EQ(boxL[0], 17);
  // Same width, scale and orientation: the prepared boxes stay even when
  // the stored ones change; a new scale or width prepares again.
  setL.rctArrE[0] = 1;
  setL.activity(imageL, 0, 0, 1, 1);
  setL.preparedBox(0, boxL);
  EXPECT_EQ(boxL[0], 17);
  setL.activity(imageL, 0, 0, 0.5f, 1);
  setL.preparedBox(0, boxL);
  EXPECT_EQ(boxL[0], 9);
  const eim_IntImage wideL = dbfTestIntegral(30, 24);
  setL.activity(wideL, 0, 0, 0.5f, 1);
  EXPECT_EQ(setL.cacheWidthE, 30);
}

TEST(ErfDbfSetTest, StoredFormsAndChecks) {
  erf_init();
  erf_DbfCentipede centL = dbfTestSet<erf_DbfCentipede>(24, 24, {0, 0, 6, 24, 6, 0, 12, 24}, {1.5f});
  centL.rawFfcArrE = tarselArrayOf<ebs_FloatArr>({2.0f});
  centL.uthArrE = tarselArrayOf<ebs_FloatArr>({1.0f});
  centL.lthArrE = tarselArrayOf<ebs_FloatArr>({-1.0f});
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(centL, typeL);
    erf_DbfCentipede backL;
    tarselReadValue(backL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
    EXPECT_EQ(backL.cacheWidthE, 0);
  }
  const std::string textL = tarselObjectBytes(centL, esm_IO_ASCII);
  EXPECT_NE(textL.find("rct arr = "), std::string::npos);
  EXPECT_NE(textL.find("raw ffc arr = "), std::string::npos);
  // Boxes beyond the patch are refused; arrays that disagree are read as
  // they stand, the votes stopping at the shortest (here none: 0).
  erf_DbfSet badL = dbfTestSet<erf_DbfSet>(24, 24, {0, 0, 6, 25, 6, 0, 12, 24}, {1});
  erf_DbfSet readL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL, tarselObjectBytes(badL, esm_IO_ASCII), esm_IO_ASCII);
            }).find("inconsistent feature data"),
            std::string::npos);
  badL = dbfTestSet<erf_DbfSet>(24, 24, {0, 0, 6, 24}, {1});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL, tarselObjectBytes(badL, esm_IO_BINARY), esm_IO_BINARY);
            }),
            "(nothing thrown)");
  EXPECT_EQ(readL.rctArrE.sizeE, 4);
  eim_IntImage patchL(24, 24);
  patchL.fill(7);
  EXPECT_EQ(readL.activity(patchL, 1.0f), 0.0f);
  EXPECT_EQ(readL.activity(patchL, 0, 0, 1.0f), 0.0f);
  erf_DbfSet plainL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { plainL = static_cast<const ebs_Object&>(centL); }),
            "ert_Error ebs_Object& erf_DbfSet::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'erf_DbfCentipede&' into 'erf_DbfSet&'");
}

TEST(ErfDbfSetTest, Paint) {
  eim_FloatImage imageL;
  dbfTestSet<erf_DbfSet>(4, 2, {0, 0, 2, 2, 1, 0, 3, 1}, {1}).paint(imageL);
  EXPECT_EQ(imageL.widthE, 4);
  EXPECT_EQ(std::vector<float>(imageL.dataE, imageL.dataE + 8),
            (std::vector<float>{1, 0, -1, 0, 1, 1, 0, 0}));
}

}  // namespace
