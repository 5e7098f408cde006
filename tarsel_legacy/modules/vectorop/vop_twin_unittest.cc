/*
 * Tests what the maps share through their common template: element-wise results, checked
 * assignment, the class and version header, and the refusal of a twin from the other library.
 * Results are compared with hand-worked values. In the twin test one scale map goes through all
 * the failing assignments and reads, and its factor is checked at the end to show that none of
 * them altered it.
 */
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/quantcode/vqc_addvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_identityvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_scalevecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_addvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_cubvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_identityvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_l2normvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_scalevecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_squvecmap.h"

namespace {

ets_FloatVec twinVec(std::initializer_list<float> valuesA) {
  return tarselArrayOf<ets_FloatVec>(valuesA);
}

// Copies into a standard vector, so results can be compared with == and by size. An empty vector
// gives an empty range.
std::vector<float> twinValues(const ets_FloatVec& vecA) {
  return std::vector<float>(vecA.dataE, vecA.dataE + vecA.sizeE);
}

}  // namespace

TEST(VopTwinTest, ElementMapsAndExpansions) {
  vop_ScaleVecMap zeroL;
  zeroL.factorE = 0.0f;
  vop_AddVecMap addL;
  addL.vecE = twinVec({1.0f, -1.0f});
  // The map is only pointed to, so the maps have to outlive the table.
  struct Case {
    const ets_VectorMap* map;
    ets_FloatVec in;
    std::vector<float> out;
  };
  const vop_IdentityVecMap identityL;
  const vop_L2NormVecMap l2L;
  const vop_SquVecMap squL;
  const vop_CubVecMap cubL;
  // The length of (3, 4) is 5, which gives (0.6, 0.8), while the tiny vector (1e-31, 0) comes back
  // unscaled. An empty input still expands to the constant 1. The cubic map puts the third-degree
  // products right behind each pair: for (2, 3) it gives 1, 2, then 4 with 8 and 12, 6 with 18,
  // then 3, 9 and 27.
  const Case casesL[] = {
      {&identityL, twinVec({}), {}},
      {&identityL, twinVec({1.5f, -2.0f}), {1.5f, -2.0f}},
      {&zeroL, twinVec({3.0f, 4.0f, 5.0f}), {0.0f, 0.0f, 0.0f}},
      {&addL, twinVec({2.0f, 2.0f}), {3.0f, 1.0f}},
      {&l2L, twinVec({3.0f, 4.0f}), {0.6f, 0.8f}},
      {&l2L, twinVec({1e-31f, 0.0f}), {1e-31f, 0.0f}},
      {&squL, twinVec({}), {1.0f}},
      {&squL, twinVec({2.0f, 3.0f}), {1, 2, 4, 6, 3, 9}},
      {&cubL, twinVec({2.0f}), {1, 2, 4, 8}},
      {&cubL, twinVec({2.0f, 3.0f}), {1, 2, 4, 8, 12, 6, 18, 3, 9, 27}},
  };
  for (const Case& c : casesL) {
    const std::vector<float> outL = twinValues(c.map->map(c.in));
    // The sizes have to agree before the loop, which indexes both vectors.
    ASSERT_EQ(outL.size(), c.out.size()) << c.map->classId().nameE;
    for (size_t i = 0; i < outL.size(); ++i) EXPECT_FLOAT_EQ(outL[i], c.out[i]) << c.map->classId().nameE;
  }
  // The cubic expansion's size for n values, and a bias of another size.
  ets_FloatVec fortyL;
  fortyL.size(40);
  fortyL.fill(0.5f);
  // The size is (n + 1)(n + 2)(n + 3)/6: 10 for two values, as in the table above, and 12341 for
  // forty.
  EXPECT_EQ(cubL.map(fortyL).sizeE, 41 * 42 * 43 / 6);
  // The bias has two values and the input one, so the add map refuses it.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { addL.map(twinVec({1.0f})); }).find("!= sizeE"),
            std::string::npos);
}

TEST(VopTwinTest, TwinsMapAlikeButRefuseEachOther) {
  vop_ScaleVecMap vopL;
  vqc_ScaleVecMap vqcL;
  vopL.factorE = 2.5f;
  vqcL.factorE = 2.5f;
  const ets_FloatVec inL = twinVec({1.0f, -2.0f, 4.0f});
  EXPECT_EQ(twinValues(vopL.map(inL)), twinValues(vqcL.map(inL)));
  // sameObject also holds between a scale map and an add map, so a true result here tells neither
  // the class nor the factor.
  EXPECT_TRUE(sameObject(vopL, vqcL));
  EXPECT_TRUE(sameObject(vopL, vop_AddVecMap()));
  // The cast selects the assignment that checks the class at run time. Equal fields do not help,
  // as the source must be the target's class or one derived from it.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vopL = static_cast<const ebs_Object&>(vqcL); }),
            "ert_Error ebs_Object& vop_ScaleVecMap::operator=( const ebs_Object& objectA ) : cannot convert "
            "class 'vqc_ScaleVecMap&' into 'vop_ScaleVecMap&'");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vopL = static_cast<const ebs_Object&>(vop_AddVecMap()); }),
            "ert_Error ebs_Object& vop_ScaleVecMap::operator=( const ebs_Object& objectA ) : cannot convert "
            "class 'vop_AddVecMap&' into 'vop_ScaleVecMap&'");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vqcL = static_cast<const ebs_Object&>(vopL); })
                .find("into 'vqc_ScaleVecMap&'"),
            std::string::npos);
  // A stored twin is refused by the other class.
  const std::string bytesL = tarselObjectBytes(vqcL, esm_IO_ASCII);
  EXPECT_EQ(bytesL, "vqc_ScaleVecMap 1.00\nfactor = 2.5\n");
  // The identity map is its class id alone; the form with a line end that
  // earlier builds wrote still reads.
  EXPECT_EQ(tarselObjectBytes(vop_IdentityVecMap(), esm_IO_ASCII), "vop_IdentityVecMap ");
  // The map has no fields, so the check is simply that the read does not throw.
  tarselValueRead<vop_IdentityVecMap>("vop_IdentityVecMap \n", esm_IO_ASCII);
  // The class check fails before the version or the factor is read.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<vop_ScaleVecMap>(bytesL, esm_IO_ASCII); })
                .find("stored class 'vqc_ScaleVecMap' is no 'vop_ScaleVecMap'"),
            std::string::npos);
  // A newer version and a wrong label are refused, leaving the map.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              // The scale map reads versions up to 1.00, so 1.01 is refused at the header.
              tarselReadValue(vopL, "vop_ScaleVecMap 1.01\nfactor = 3\n", esm_IO_ASCII);
            }).find("newer"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              // Here the header is good and the field label is wrong, so the failure comes one
              // step later.
              tarselReadValue(vopL, "vop_ScaleVecMap 1.00\nfaktor = 3\n", esm_IO_ASCII);
            }).find("does not match"),
            std::string::npos);
  // Neither the refused assignments nor the failed reads, both carrying a factor of 3, reached the
  // map.
  EXPECT_FLOAT_EQ(vopL.factorE, 2.5f);
}

TEST(VopTwinTest, IdentityMapsStoreTheirClassHeaderOnly) {
  EXPECT_EQ(tarselObjectBytes(vop_IdentityVecMap(), esm_IO_ASCII), "vop_IdentityVecMap ");
  EXPECT_EQ(tarselObjectBytes(vqc_IdentityVecMap(), esm_IO_ASCII), "vqc_IdentityVecMap ");
  // Earlier builds ended the header with a line feed.
  vop_IdentityVecMap readL;
  // Reads into an existing map, where the test above made a new one from the same text.
  tarselReadValue(readL, "vop_IdentityVecMap \n", esm_IO_ASCII);
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(vqc_IdentityVecMap(), typeL);
    // Each form must be readable by the class that wrote it; with no fields there is nothing
    // further to compare.
    EXPECT_NO_THROW(tarselValueRead<vqc_IdentityVecMap>(bytesL, typeL));
  }
}
