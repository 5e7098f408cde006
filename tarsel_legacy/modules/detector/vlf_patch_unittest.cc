/*
 * Builds a patch over a 100 × 40 image, checks a window sum from each table, then walks a 24 × 24
 * window to the edges and compares the pointers with the expected offsets. The moved patch is then
 * stored and read back.
 */
#include "tarsel_legacy/modules/detector/vlf_patch.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(VlfPatchTest, IntegralImagesAndMoves) {
  eim_ByteImage imageL;
  imageL.size(100, 40);
  for (int32 y = 0; y < 40; ++y) {
    for (int32 x = 0; x < 100; ++x) imageL.row(y)[x] = static_cast<uint8>((x * 7 + y * 13) % 251);
  }
  vlf_Patch patchL;
  ebs_IntArr sumL, sqL;
  patchL.init(imageL, sumL, sqL);
  ASSERT_EQ(sumL.size(), 101 * 41);
  EXPECT_EQ(patchL.intWidthE, 101);
  // A window sum from four entries against a direct sum.
  int64 directL = 0, directSqL = 0;
  for (int32 y = 5; y < 17; ++y) {
    for (int32 x = 30; x < 54; ++x) {
      directL += imageL.row(y)[x];
      directSqL += imageL.row(y)[x] * imageL.row(y)[x];
    }
  }
  auto boxL = [&](const ebs_IntArr& arrA) {
    const int32* a = arrA.dataE;
    // The strips above and to the left are subtracted, and their shared corner is added back.
    // Plain differences do here: the squares total at most 4,000 · 250² = 250,000,000, so no entry
    // wraps.
    return static_cast<int64>(a[17 * 101 + 54]) - a[5 * 101 + 54] - a[17 * 101 + 30] + a[5 * 101 + 30];
  };
  EXPECT_EQ(boxL(sumL), directL);
  EXPECT_EQ(boxL(sqL), directSqL);

  // init leaves the window as large as the image, where it could not move at all.
  patchL.widthE = patchL.heightE = 24;
  EXPECT_TRUE(patchL.move(76, 0));
  EXPECT_EQ(patchL.pixelE, imageL.dataE + 76);
  EXPECT_EQ(patchL.sumE, sumL.dataE + 76);
  EXPECT_FALSE(patchL.move(1, 0));
  // 17 + 24 = 41 passes the height of 40, while 16 + 24 just fits.
  EXPECT_FALSE(patchL.move(0, 17));
  EXPECT_TRUE(patchL.move(-76, 16));
  // Back at x = 0, the offset is 16 whole table rows of 101 entries.
  EXPECT_EQ(patchL.sqSumE, sqL.dataE + 16 * 101);
  EXPECT_EQ(patchL.xE, 0);
  EXPECT_EQ(patchL.yE, 16);

  vde_init();
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(patchL, typeL);
    vlf_Patch backL;
    tarselReadValue(backL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
    EXPECT_EQ(backL.pixelE, nullptr);
    EXPECT_EQ(backL.yE, 16);
  }
}
