/*
 * Checks the exact text and binary bytes of a pixel and that each form reads back.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_rgbbyte.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EbsRgbByteTest, SmallValueForms) {
  ebs_RGBByte rgbL{255, 0, 7};
  EXPECT_EQ(tarselValueBytes(rgbL, esm_IO_ASCII), "[r = 255, g = 0, b = 7]");
  // The explicit length is needed because the second byte is zero and would otherwise end the
  // string after one byte.
  EXPECT_EQ(tarselValueBytes(rgbL, esm_IO_BINARY), std::string("\xFF\x00\x07", 3));
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_RGBByte backL = tarselValueRead<ebs_RGBByte>(tarselValueBytes(rgbL, typeL), typeL);
    EXPECT_EQ(backL.rE, 255);
    EXPECT_EQ(backL.bE, 7);
  }
  // Text values keep their low byte.
  EXPECT_EQ(tarselValueRead<ebs_RGBByte>("[r = 258, g = 1, b = 2]", esm_IO_ASCII).rE, 2);
}

}  // namespace
