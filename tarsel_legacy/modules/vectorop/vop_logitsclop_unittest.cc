/*
 * Compares the operator with a separately written logistic formula, then checks stored forms,
 * known values and creation by class id. vop_init is called at the start, ahead of that creation.
 */
#include "tarsel_legacy/modules/vectorop/vop_logitsclop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/vectorop/vop_startup.h"

TEST(VopLogitSclOpTest, MapStoredFormAndFactory) {
  vop_init();
  struct Case {
    float factor, offset, minOut, maxOut, x;
  };
  const Case casesL[] = {
      {1.0f, 0.0f, 0.0f, 1.0f, 0.0f}, {2.0f, -0.5f, 0.0f, 1.0f, 1.0f},
      {0.5f, 1.0f, -1.0f, 3.0f, -4.0f}, {1.0f, 0.0f, 0.0f, 1.0f, 1e6f}};
  for (const Case& c : casesL) {
    const vop_LogitSclOp opL(c.factor, c.offset, c.minOut, c.maxOut);
    const double zL = static_cast<double>(c.factor) * c.x + c.offset;
    // The logistic 1 / (1 + e^-z) equals (1 + tanh(z / 2)) / 2, so this reaches the same value by
    // another route. In the third case z is -1 and the result about 0.076; in the last the
    // exponential vanishes, leaving 1.
    const double expectedL = c.minOut + (c.maxOut - c.minOut) / (1.0 + std::exp(-zL));
    EXPECT_NEAR(opL.map(c.x), expectedL, 1e-6) << c.x;
  }
  const vop_LogitSclOp opL(2.0f, -0.5f, 0.25f, 0.75f);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(opL, typeL);
    const auto readL = tarselValueRead<vop_LogitSclOp>(bytesL, typeL);
    EXPECT_FLOAT_EQ(readL.offsetE, -0.5f);
    // Writing the re-read operator must give identical bytes, which also covers the fields not
    // compared one by one.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
  }
  EXPECT_NE(tarselObjectBytes(opL, esm_IO_ASCII).find("min out = 0.25\n"), std::string::npos);
  // The library's examples, and a text form with the factor alone.
  EXPECT_FLOAT_EQ(vop_LogitSclOp().map(0.0f), 0.5f);
  EXPECT_NEAR(vop_LogitSclOp().map(2.0f), 0.8808, 1e-4);
  // Here z is 2 * 0.5 - 1 = 0, the middle of the range -1..1. The next check has z = 1, giving
  // tanh(0.5).
  EXPECT_NEAR(vop_LogitSclOp(2.0f, -1.0f, -1.0f, 1.0f).map(0.5f), 0.0, 1e-7);
  EXPECT_NEAR(vop_LogitSclOp(2.0f, -1.0f, -1.0f, 1.0f).map(1.0f), 0.4621, 1e-4);
  const auto factorOnlyL = tarselValueRead<vop_LogitSclOp>("vop_LogitSclOp 1.00\nfactor = 3\n", esm_IO_ASCII);
  EXPECT_FLOAT_EQ(factorOnlyL.factorE, 3.0f);
  EXPECT_FLOAT_EQ(factorOnlyL.offsetE, 0.0f);
  EXPECT_FLOAT_EQ(factorOnlyL.minOutE, 0.0f);
  EXPECT_FLOAT_EQ(factorOnlyL.maxOutE, 1.0f);
  ebs_ObjectPtr createdL;
  createdL.create(vop_LogitSclOp::staticClassId());
  // The cast to a reference throws if the created object has another type.
  EXPECT_FLOAT_EQ(dynamic_cast<const vop_LogitSclOp&>(*createdL).maxOutE, 1.0f);
}
