/*
 * Checks the chained and the parallel composite map, in their vector-operator and quantised-code
 * variants, with small vectors whose results can be worked out by hand. The first test covers
 * mapping, assignment from a list and the refusal of a member that is no map. The second writes
 * and reads the member array in its text and binary forms, including text without the label and
 * text that ends too early.
 */
#include "tarsel_legacy/modules/vectorop/vop_vecmaparrchnvecmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/quantcode/vqc_vecmaparrchnvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_vecmapprlarrvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_identityvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_l2normvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_scalevecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_subvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_vecmapprlarrvecmap.h"

namespace {

ets_FloatVec chainVec(std::initializer_list<float> valuesA) { return tarselArrayOf<ets_FloatVec>(valuesA); }

void chainExpect(const ets_FloatVec& outA, std::initializer_list<float> expectedA) {
  // A wrong length returns here, before the loop could index past the end of outA.
  ASSERT_EQ(outA.sizeE, static_cast<int32>(expectedA.size()));
  int32 i = 0;
  for (float valueL : expectedA) EXPECT_NEAR(outA[i++], valueL, 1e-6);
}

}  // namespace

TEST(VopVecMapArrChnVecMapTest, ParallelArraysAndChains) {
  vop_ScaleVecMap twiceL;
  twiceL.factorE = 2.0f;
  vop_VecMapPrlArrVecMap prlL;
  prlL.vecMapArrE.append().assign(twiceL);
  prlL.vecMapArrE.append().assign(vop_IdentityVecMap());
  // The scale map gives {2, 4} and the identity {1, 2}; the joined output keeps that order.
  chainExpect(prlL.map(chainVec({1.0f, 2.0f})), {2.0f, 4.0f, 1.0f, 2.0f});
  chainExpect(vqc_VecMapPrlArrVecMap().map(chainVec({1.0f})), {});
  vop_SubVecMap tailL;
  tailL.offsE = 1;
  ebs_ObjectList listL;
  listL.append(tailL);
  listL.append(vop_L2NormVecMap());
  vop_VecMapArrChnVecMap chainL;
  chainL = static_cast<const ebs_Object&>(listL);
  // With offsE = 1 the first element is dropped, leaving {3, 4}; its length is 5, hence {0.6,
  // 0.8}.
  chainExpect(chainL.map(chainVec({5.0f, 3.0f, 4.0f})), {0.6f, 0.8f});
  vqc_VecMapArrChnVecMap twinL;
  twinL.vecMapArrE.append().assign(vop_L2NormVecMap());
  twinL.vecMapArrE.append().assign(tailL);
  // The twin holds the same two maps in reverse order. The length is taken over all three
  // elements, 25 + 9 + 16 = 50, and the first is dropped afterwards, so the result shows that
  // order matters.
  const float rootL = std::sqrt(50.0f);
  chainExpect(twinL.map(chainVec({5.0f, 3.0f, 4.0f})), {3.0f / rootL, 4.0f / rootL});
  // A third member makes the chain use its loop over the middle members; {0.6, 0.8} is doubled at
  // the end.
  chainL.vecMapArrE.append().assign(twiceL);
  chainExpect(chainL.map(chainVec({5.0f, 3.0f, 4.0f})), {1.2f, 1.6f});
  chainExpect(vop_VecMapArrChnVecMap().map(chainVec({5.0f, 3.0f})), {5.0f, 3.0f});
  chainExpect(vqc_VecMapArrChnVecMap().map(chainVec({5.0f, 3.0f})), {5.0f, 3.0f});
  // The twin takes no list; a member that is no map is taken as it stands
  // and refused where it would be called.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { twinL = static_cast<const ebs_Object&>(listL); }),
            "ert_Error ebs_Object& vqc_VecMapArrChnVecMap::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_ObjectList&' into 'vqc_VecMapArrChnVecMap&'");
  listL.append(ebs_FloatObj());
  chainL = static_cast<const ebs_Object&>(listL);
  EXPECT_EQ(chainL.vecMapArrE.size(), 3);
  // Elements 0 and 1 are maps and run first; the error arises only when the chain reaches element
  // 2.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { chainL.map(chainVec({5.0f, 3.0f, 4.0f})); }),
            "ert_Error const ets_VectorMap& vop_VecMapArrChnVecMap::map( const ets_FloatVec& inVecA, "
            "ets_FloatVec& outVecA ) const:\nelement 2 of vec map arr is no vector map");
}

TEST(VopVecMapArrChnVecMapTest, StoredFormsWithLabelOrBareList) {
  vop_ScaleVecMap twiceL;
  twiceL.factorE = 2.0f;
  vop_VecMapArrChnVecMap chainL;
  chainL.vecMapArrE.append().assign(twiceL);
  chainL.vecMapArrE.append().assign(vop_L2NormVecMap());
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(chainL, typeL);
    const auto readL = tarselValueRead<vop_VecMapArrChnVecMap>(bytesL, typeL);
    EXPECT_EQ(readL.vecMapArrE.size(), 2);
    // Writing the object that was read must give the same bytes again, which also covers the
    // members' own fields.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
  }
  const std::string bareL =
      "vop_VecMapArrChnVecMap 1.00\nvop_ScaleVecMap 1.00\nfactor = 2\nvop_L2NormVecMap 1.00\n"
      "end_of_list\n";
  const auto readL = tarselValueRead<vop_VecMapArrChnVecMap>(bareL, esm_IO_ASCII);
  ASSERT_EQ(readL.vecMapArrE.size(), 2);
  chainExpect(readL.map(chainVec({3.0f, 4.0f})), {0.6f, 0.8f});
  // The bare layout is accepted on reading only; writing gives the labelled form, so both objects
  // yield equal text.
  EXPECT_EQ(tarselObjectBytes(readL, esm_IO_ASCII), tarselObjectBytes(chainL, esm_IO_ASCII));
  vqc_VecMapPrlArrVecMap prlL;
  // The list has no "end_of_list", so reading runs on past the last map and throws.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(prlL, "vqc_VecMapPrlArrVecMap 1.00\nvop_ScaleVecMap 1.00\nfactor = 2\n",
                              esm_IO_ASCII);
            }),
            "(nothing thrown)");
  // read() fills a temporary first, so the map read before the failure does not show up here.
  EXPECT_EQ(prlL.vecMapArrE.size(), 0);
  // A member that is no map passes the reading and is refused by map() below.
  tarselReadValue(prlL, "vqc_VecMapPrlArrVecMap 1.00\nebs_FloatObj 1\nend_of_list\n", esm_IO_ASCII);
  EXPECT_EQ(prlL.vecMapArrE.size(), 1);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { prlL.map(chainVec({1.0f})); })
                .find("vqc_VecMapPrlArrVecMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const:\n"
                      "element 0 of vec map arr is no vector map"),
            std::string::npos);
}
