/*
 * Checks interpolation on small tables, then the text and binary forms. The second test also
 * covers arrays of unequal size, and a read that fails and must leave its target as it was.
 */
#include "tarsel_legacy/modules/vectorop/vop_lininterpsclop.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

vop_LinInterpSclOp interpOf(std::initializer_list<float> inA, std::initializer_list<float> outA) {
  vop_LinInterpSclOp opL;
  opL.inArrE = tarselArrayOf<ebs_FloatArr>(inA);
  opL.outArrE = tarselArrayOf<ebs_FloatArr>(outA);
  return opL;
}

}  // namespace

TEST(VopLinInterpSclOpTest, TablesOfPoints) {
  struct Case {
    vop_LinInterpSclOp op;
    float x, y;
  };
  const vop_LinInterpSclOp threeL = interpOf({0, 1, 3}, {0, 10, 30});
  // With two points at abscissa 1, the search moves on to the last one whose abscissa is not above
  // the input, so 1 gives 20, while 0 lies below the table and gives 10.
  const vop_LinInterpSclOp equalL = interpOf({1, 1}, {10, 20});
  // In the five-point case, 3.5 steps to index 2, then 3, and lands halfway between 9 and 16,
  // which is 12.5.
  const Case casesL[] = {
      {threeL, -1, 0}, {threeL, 0.5f, 5}, {threeL, 1, 10}, {threeL, 2, 20}, {threeL, 5, 30},
      {equalL, 1, 20}, {equalL, 3, 20}, {equalL, 0, 10},
      {interpOf({}, {}), 4, 0}, {interpOf({2}, {7}), -9, 7},
      {interpOf({0, 1, 2, 3, 4}, {0, 1, 4, 9, 16}), 3.5f, 12.5f},
  };
  for (const Case& c : casesL) EXPECT_FLOAT_EQ(c.op.map(c.x), c.y) << c.x;
}

TEST(VopLinInterpSclOpTest, StoredFormsAndSizeCheck) {
  const vop_LinInterpSclOp opL = interpOf({0, 1.5f}, {2, -3});
  EXPECT_EQ(tarselObjectBytes(opL, esm_IO_ASCII), "vop_LinInterpSclOp 1.00\nsize = 2\n0 --> 2\n1.5 --> -3\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const auto readL = tarselValueRead<vop_LinInterpSclOp>(tarselObjectBytes(opL, typeL), typeL);
    // Halfway between 2 and -3.
    EXPECT_FLOAT_EQ(readL.map(0.75f), -0.5f);
  }
  // Arrays of different sizes are copied and read as they stand; the map
  // uses the points both hold.
  vop_LinInterpSclOp badL = interpOf({0, 1}, {2});
  vop_LinInterpSclOp targetL = opL;
  targetL = badL;
  EXPECT_EQ(targetL.outArrE.sizeE, 1);
  tarselReadValue(targetL, tarselObjectBytes(badL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_EQ(targetL.inArrE.sizeE, 2);
  EXPECT_EQ(targetL.outArrE.sizeE, 1);
  // The arrays share just one point, so its value 2 is the result for any input.
  EXPECT_FLOAT_EQ(targetL.map(5.0f), 2.0f);
  targetL = opL;
  // The count exceeds what the text can hold, so read throws before it assigns to the target,
  // which keeps its two points.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(targetL, "vop_LinInterpSclOp 1.00\nsize = 99999\n0 --> 1\n", esm_IO_ASCII);
            }).find("out of range"),
            std::string::npos);
  EXPECT_EQ(targetL.inArrE.sizeE, 2);
}
