/*
 * Checks the projection maps of both libraries on matrices small enough to work by hand, then
 * their error texts and stored forms. One map object serves several checks in a row, so a field
 * set for one check still holds in those after it. The stored forms are tested by reading a map
 * back and comparing the bytes it writes with those of the source map.
 */
#include "tarsel_legacy/modules/vectorop/vop_prjvecmap.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/quantcode/vqc_prjvecmap.h"

namespace {

ets_FloatVec prjVec(std::initializer_list<float> valuesA) { return tarselArrayOf<ets_FloatVec>(valuesA); }

}  // namespace

TEST(VopPrjVecMapTest, OutOfAndIntoTheSubSpace) {
  ets_FloatMat rowsL(2, 1);
  // The row has length 1 (0.36 + 0.64), so taking away (r·x) r removes the whole part of x along
  // r.
  rowsL[0] = prjVec({0.6f, 0.8f});
  vop_PrjVecMap mapL;
  mapL.subSpaceE.assign(rowsL);
  mapL.intoSubSpaceE = false;
  ets_FloatVec outL = mapL.map(prjVec({1.0f, 0.0f}));
  ASSERT_EQ(outL.sizeE, 2);
  // r·x is 0.6, which leaves (1 - 0.6·0.6, 0 - 0.6·0.8) = (0.64, -0.48).
  EXPECT_NEAR(outL[0], 0.64f, 1e-6);
  EXPECT_NEAR(outL[1], -0.48f, 1e-6);
  // Out of the sub-space the output is as long as the input, so the adjustment has two values
  // here.
  mapL.adjVecE = prjVec({1.0f, 1.0f});
  outL = mapL.map(prjVec({1.0f, 0.0f}));
  EXPECT_NEAR(outL[0], 1.64f, 1e-6);
  EXPECT_NEAR(outL[1], 0.52f, 1e-6);
  // Into the sub-space: one coefficient per row, then the adjustment.
  vqc_PrjVecMap intoL;
  // intoSubSpaceE keeps its default of true, which makes the output one coefficient.
  intoL.subSpaceE.assign(rowsL);
  outL = intoL.map(prjVec({1.0f, 0.0f}));
  ASSERT_EQ(outL.sizeE, 1);
  EXPECT_NEAR(outL[0], 0.6f, 1e-6);
  // The adjustment now has one value, as there is one row: 0.8 + 0.25 = 1.05.
  intoL.adjVecE = prjVec({0.25f});
  EXPECT_NEAR(intoL.map(prjVec({0.0f, 1.0f}))[0], 1.05f, 1e-6);
  // A compact matrix gives its rows one after another.
  ets_CompactMat compactL;
  compactL.widthE = 2;
  compactL.heightE = 1;
  compactL.vecArrE.append().assign(ets_CompactVec(prjVec({0.6f, 0.8f}), 16));
  compactL.offsArrE.size(1);
  compactL.offsArrE[0] = 0;
  vop_PrjVecMap compactMapL;
  compactMapL.subSpaceE.assign(compactL);
  // Into the sub-space by default, so the value is r·x = 0.8. The tolerance is 1e-3, against 1e-6
  // for the float matrix.
  EXPECT_NEAR(compactMapL.map(prjVec({0.0f, 1.0f}))[0], 0.8f, 1e-3);
}

TEST(VopPrjVecMapTest, BadSubSpacesAndStoredForms) {
  vop_PrjVecMap mapL;
  const std::string signatureL =
      "ert_Error const ets_VectorMap& vop_PrjVecMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) "
      "const:\n";
  // An empty reference is reported under the class name ebs_NoClass.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(prjVec({1.0f})); }),
            signatureL + "invalid sub-space object 'ebs_NoClass'");
  mapL.subSpaceE.assign(ebs_FloatObj());
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(prjVec({1.0f})); }),
            signatureL + "invalid sub-space object 'ebs_FloatObj'");
  // The first argument is the row length and the second the number of rows, as the message below
  // shows with 3 values in row 0.
  ets_FloatMat rowsL(3, 2);
  rowsL.fill(0.5f);
  mapL.subSpaceE.assign(rowsL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { mapL.map(prjVec({1.0f, 2.0f})); }),
            signatureL + "row 0 has 3 values, input 2");
  // Set to the opposite of the default, so that a read which dropped the field would show.
  mapL.intoSubSpaceE = false;
  mapL.adjVecE = prjVec({1.0f});
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const auto readL = tarselValueRead<vop_PrjVecMap>(tarselObjectBytes(mapL, typeL), typeL);
    EXPECT_FALSE(readL.intoSubSpaceE);
    // Equal bytes also cover the matrix and the adjustment, which are not compared one by one.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(mapL, typeL));
  }
  const std::string textL = tarselObjectBytes(mapL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\ninto sub space = false\nadj vec =        ets_FloatVec"), std::string::npos);
  // Version 1.00 ends with the sub-space dimension, which must be -1.
  const std::string oldL =
      "vop_PrjVecMap 1.00\nsub space = NULL\ninto sub space = false\nadj vec = ets_FloatVec size = 0 "
      "()\nsub space dim = ";
  EXPECT_FALSE(tarselValueRead<vop_PrjVecMap>(oldL + "-1\n", esm_IO_ASCII).intoSubSpaceE);
  // Only the last number differs from the text accepted above, so the refusal is due to the
  // dimension alone.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselValueRead<vop_PrjVecMap>(oldL + "10\n", esm_IO_ASCII); }),
            "ert_Error esm_InStream& vop_PrjVecMap::read( esm_InStream& inA ):subSpaceDim != -1 no longer "
            "supported");
}
