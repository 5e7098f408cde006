/*
 * The tests build small pyramids and check level sizes, rounded means, error texts and the part of
 * the stored form that exists. Depth is set before an image is assigned, since a change of depth
 * drops the levels. Expected means are worked out from the four source pixels, and level 0 is
 * observed only through the levels built from it.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_pyramidalimage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EimPyramidalImageTest, LevelsAndMeans) {
  eim_init();
  eim_PyramidalImage pyramidL;
  EXPECT_EQ(pyramidL.depth(), 1);
  pyramidL.depth(3);
  eim_ByteImage frameL(640, 480);
  // The cast keeps the value modulo 256. The i / 640 term adds the row number, so neighbouring
  // rows differ by more than a fixed pattern along the row.
  for (int32 i = 0; i < frameL.sizeE; ++i) frameL.dataE[i] = static_cast<uint8>(i * 7 + i / 640);
  pyramidL = frameL;
  const int32 sizesL[][2] = {{640, 480}, {320, 240}, {160, 120}};
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(pyramidL.image(i).width(), sizesL[i][0]) << i;
    EXPECT_EQ(pyramidL.image(i).height(), sizesL[i][1]) << i;
  }
  const auto& level2L = static_cast<const eim_ByteImage&>(pyramidL.image(2));
  const auto& level1L = static_cast<const eim_ByteImage&>(pyramidL.image(1));
  // Pixel (9, 7) of level 2 comes from columns 18 and 19 of rows 14 and 15 of level 1. The level
  // read is itself already rounded, so a mean taken straight from 16 pixels of level 0 could
  // differ.
  EXPECT_EQ(level2L.row(7)[9], (level1L.row(14)[18] + level1L.row(14)[19] + level1L.row(15)[18] +
                                level1L.row(15)[19] + 2) >> 2);
  EXPECT_EQ(pyramidL.imageType(), 257);
  EXPECT_EQ(pyramidL.width(), 640);

  // Depth 3 needs multiples of 4, and 642 leaves a remainder of 2.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { pyramidL = eim_ByteImage(642, 480); }),
            "ert_RangeError void eim_PyramidalImage::size( int32 widthA, int32 heightA ): cannot "
            "allocate pyramid of depth 3 from width = 642 and height = 480");
  // The two indices lie just outside either end of the valid range.
  for (int32 indexL : {3, -1}) {
    EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { pyramidL.image(indexL); }),
              "ert_RangeError const eim_Image& eim_PyramidalImage::image( int32 indexA ) const: "
              "indexA = " + std::to_string(indexL) + " is out of range [ 0, 2 ]");
  }
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { pyramidL.depth(0); }),
            "ert_RangeError void eim_PyramidalImage::depth( int32 depthA ): depthA = 0 must be "
            "higher than 0");

  // (1 + 2 + 2 + 2 + 2) >> 2 = 2.
  eim_PyramidalImage smallL;
  smallL.depth(2);
  smallL = eimTestBytes(2, 2, {1, 2, 2, 2});
  EXPECT_EQ(eimTestPixels(static_cast<const eim_ByteImage&>(smallL.image(1))),
            std::vector<int32>{2});
  // Adding 3, 2, 2, 2 to 1, 2, 2, 2 makes all four pixels 4. Level 1 must follow from 2 to 4,
  // which shows that arithmetic rebuilds it.
  smallL += eimTestBytes(2, 2, {3, 2, 2, 2});
  EXPECT_EQ(eimTestPixels(static_cast<const eim_ByteImage&>(smallL.image(1))),
            std::vector<int32>{4});
  eim_PyramidalImage otherL;
  otherL.depth(2);
  otherL = eimTestBytes(4, 2, {0, 0, 0, 0, 0, 0, 0, 0});
  // The sizes, 2 x 2 and 4 x 2, are compared before any pixel changes, so smallL still has the
  // mean 4 when it is copied below.
  EXPECT_EQ(tarselThrownText<ert_RangeError>([&] { smallL -= otherL; }),
            "ert_RangeError eim_Image& eim_PyramidalImage::operator-=( const eim_Image& imageA ): "
            "images differ in size");
  // A pyramid assignment takes the depth and rebuilds the levels.
  eim_PyramidalImage copyL;
  copyL = smallL;
  EXPECT_EQ(copyL.depth(), 2);
  EXPECT_EQ(eimTestPixels(static_cast<const eim_ByteImage&>(copyL.image(1))),
            std::vector<int32>{4});
}

TEST(EimPyramidalImageTest, ColourLevelsComparisonAndStoredForm) {
  eim_init();
  eim_PyramidalImage pyramidL;
  pyramidL.depth(2);
  eim_RGBByteImage colourL(2, 2);
  // Pixels are cleared explicitly so that the single channels set below are the only ones that are
  // not zero.
  for (int32 i = 0; i < 4; ++i) colourL.dataE[i] = ebs_RGBByte{};
  colourL.dataE[0].rE = 10;
  colourL.dataE[3].bE = 7;
  pyramidL = colourL;
  EXPECT_EQ(pyramidL.imageType(), 257);
  // A reference dynamic_cast throws on a mismatch, so this also checks that level 1 took the
  // colour class.
  const auto& topL = dynamic_cast<const eim_RGBByteImage&>(pyramidL.image(1));
  // Channels are averaged separately: red (10 + 2) >> 2 is 3 and blue (7 + 2) >> 2 is 2.
  EXPECT_EQ(topL.dataE[0].rE, 3);
  EXPECT_EQ(topL.dataE[0].bE, 2);

  // A plain byte image has another image type, so the comparison answers false without throwing.
  EXPECT_FALSE(sameObject(pyramidL, eimTestBytes(1, 1, {0})));
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { sameObject(pyramidL, pyramidL); }),
            "ert_NotImplementedError bool eim_PyramidalImage::operator==( const "
            "eim_PyramidalImage& /* pyramidalImageA */ ) const: not impleneted");
  eim_PyramidalImage floatsL;
  floatsL.depth(2);
  // Two rows at depth 2 make one whole band, so create() gets as far as its class check.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { floatsL = eimTestFloatImage(2, 2, {0, 0, 0, 0}); }),
            "ert_Error void eim_PyramidalImage::create() : instance of baseImageL "
            "'eim_FloatImage' is not handled");
  // Without a band of rows there is nothing to build, whatever the class.
  eim_PyramidalImage emptyFloatsL;
  emptyFloatsL.depth(2);
  emptyFloatsL = eimTestFloatImage(0, 0, {});
  // Assignment gave level 1 the float class although create() returned early.
  EXPECT_EQ(emptyFloatsL.image(1).classId().nameE, std::string("eim_FloatImage"));

  esm_OutMemStream outL(esm_IO_ASCII);
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { pyramidL.write(outL); }),
            "ert_NotImplementedError write(esm_OutStream& outA) not yet implemented");
  const std::string writtenL(reinterpret_cast<const char*>(outL.buffer()),
                             static_cast<size_t>(outL.size()));
  // The header and the version are in the stream although write() threw.
  EXPECT_EQ(writtenL, "eim_PyramidalImage eim_PyramidalImage version = 1.00\n");
  // Reading the same text back passes the version check and stops at the unimplemented part.
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>(
                [&] { tarselReadValue(pyramidL, writtenL, esm_IO_ASCII); }),
            "ert_NotImplementedError read(esm_InStream& inA) not yet implemented");
  const std::string newerL = tarselThrownText<ert_Error>([&] {
    tarselReadValue(pyramidL, "eim_PyramidalImage eim_PyramidalImage version = 1.01\n",
                    esm_IO_ASCII);
  });
  EXPECT_NE(newerL, "(nothing thrown)");
  // The error must come from the version check, so it may not carry the text of the exception that
  // follows it in read().
  EXPECT_EQ(newerL.find("not yet implemented"), std::string::npos) << newerL;
}

}  // namespace
