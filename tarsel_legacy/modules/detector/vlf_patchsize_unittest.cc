/*
 * Checks that a patch size gives the same bytes again after being written and read back as text
 * and as binary, and that a bare pair in parentheses can be read as well.
 */
#include "tarsel_legacy/modules/detector/vlf_patchsize.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"

TEST(VlfPatchSizeTest, StoredAndShortForms) {
  vde_init();
  vlf_PatchSize sizeL;
  sizeL.widthE = 25;
  sizeL.heightE = 20;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(sizeL, typeL);
    vlf_PatchSize backL;
    tarselReadValue(backL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
  }
  vlf_PatchSize shortL;
  tarselReadValue(shortL, " ( 24, 24 )", esm_IO_ASCII);
  EXPECT_EQ(shortL.widthE, 24);
  EXPECT_EQ(shortL.heightE, 24);
}
