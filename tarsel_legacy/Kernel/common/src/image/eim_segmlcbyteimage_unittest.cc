/*
 * Checks the colour formulas and the segmented luminance and chrominance image against
 * hand-computed pixels and exact error texts. Three small helpers build images with predictable
 * ramps and turn chroma into integer lists, so that an expected value can be worked out from the
 * pixel index alone. The tests that build images call eim_init() first; the formula test uses just
 * the inline functions. Inside a test the blocks are not independent: several images are changed
 * step by step and reused further down, so moving or editing one block can alter the values
 * expected later.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A chroma image whose u bytes are |uA| row by row, v = 255 - u.
eim_UVByteImage segmTestChroma(int32 widthA, int32 heightA, std::initializer_list<int32> uA) {
  // The list must hold at most widthA × heightA values, because the loop writes through dataE
  // without checking the size.
  eim_UVByteImage imageL(widthA, heightA);
  int32 iL = 0;
  for (int32 uL : uA) {
    imageL.dataE[iL++] = {static_cast<uint8>(uL), static_cast<uint8>(255 - uL)};
  }
  return imageL;
}

// Widens the u bytes to int32 so that they compare with plain integer lists and a failure prints
// numbers instead of characters. The v bytes are left out, so a comparison through this helper
// says nothing about them.
std::vector<int32> segmTestU(const eim_UVByteImage& imageA) {
  std::vector<int32> uL;
  for (int32 i = 0; i < imageA.sizeE; ++i) uL.push_back(imageA.dataE[i].uE);
  return uL;
}

// A segmented image of |widthA| × |heightA| luminance 0, 1, 2, ... and full
// chroma with u = 10 × index.
eim_SegmLCByteImage segmTestImage(int32 widthA, int32 heightA) {
  // A new image has ratio 0, so size() gives both planes the same number of pixels and one index
  // serves both. Keep test images to 26 pixels or fewer: from index 26 on, 10 × index exceeds 255
  // and the cast wraps.
  eim_SegmLCByteImage imageL;
  imageL.size(widthA, heightA);
  for (int32 i = 0; i < imageL.size(); ++i) {
    imageL.yImage().dataE[i] = static_cast<uint8>(i);
    imageL.uvImage().dataE[i] = {static_cast<uint8>(10 * i), static_cast<uint8>(255 - 10 * i)};
  }
  return imageL;
}

// The rows exercise rounding and both clamps. For pure red, u is (-9568 × 255 + 32768) >> 16 =
// -37, plus 128 gives 91, while v reaches 157 + 128 = 285 and is cut to 255. For pure green, v
// comes to -132 + 128 = -4 and is raised to 0.
TEST(EimSegmLCByteImageTest, ColourFormulas) {
  const struct {
    uint8 r, g, b, y, u, v;
  } toYuvL[] = {{255, 0, 0, 76, 91, 255}, {128, 128, 128, 128, 128, 128}, {0, 0, 255, 29, 239, 102},
                {0, 255, 0, 150, 55, 0}};
  for (const auto& c : toYuvL) {
    uint8 yL, uL, vL;
    qsd_rgbToYuv(c.r, c.g, c.b, yL, uL, vL);
    EXPECT_EQ(std::vector<int32>({yL, uL, vL}), std::vector<int32>({c.y, c.u, c.v}));
  }
  // In the second row v - 128 is -128, so green is (32768 + 37899 × 128) >> 16 = 74, while red
  // turns negative and is clamped to 0. In the third row red and blue exceed 255 and only green,
  // 131, stays inside the range.
  const struct {
    uint8 y, u, v, r, g, b;
  } toRgbL[] = {{128, 128, 128, 128, 128, 128}, {0, 128, 0, 0, 74, 0}, {255, 255, 255, 255, 131, 255}};
  for (const auto& c : toRgbL) {
    uint8 rL, gL, bL;
    eim_yuvToRgb(c.y, c.u, c.v, rL, gL, bL);
    EXPECT_EQ(std::vector<int32>({rL, gL, bL}), std::vector<int32>({c.r, c.g, c.b}));
  }
}

TEST(EimSegmLCByteImageTest, AssignmentsAndChromaResolution) {
  eim_init();
  eim_SegmLCByteImage imageL;
  imageL = eimTestBytes(5, 3, {});
  EXPECT_EQ(imageL.log2SizeRatio(), 0);
  EXPECT_EQ(imageL.uvImage().widthE, 5);
  EXPECT_EQ(imageL.uvImage().heightE, 3);
  // Index 14 is the last pixel of the 5 × 3 image, so neutral chroma has to reach the end of the
  // plane.
  EXPECT_EQ(imageL.uvImage().dataE[14], (eim_UVByte{128, 128}));
  // A grey image of a YUV image is its luminance.
  EXPECT_EQ(eimTestPixels(eim_ByteImage(segmTestImage(2, 2))), (std::vector<int32>{0, 1, 2, 3}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { imageL = eimTestFloatImage(1, 1, {1}); }),
            "ert_Error eim_Image& eim_SegmLCByteImage::operator=( const eim_Image& imageA ): "
            "attempt to copy an unhandled type 'eim_FloatImage'");
  EXPECT_NE(tarselThrownText<ert_NotImplementedError>([&] { imageL.ownData(); }).find("use yOwnData()"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_NotImplementedError>([&] { imageL.allocatedSize(); })
                .find("doesn't make much sense here"),
            std::string::npos);

  // 4 × 4 with full chroma to ratio 1 (block averages) and back (blocks).
  eim_SegmLCByteImage fourL = segmTestImage(4, 4);
  // The u ramp has rows 0..30, 40..70, 80..110 and 120..150. The first block gives (0 + 10 + 40 +
  // 50) / 4 = 25 and the second (20 + 30 + 60 + 70) / 4 = 45.
  fourL.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
  EXPECT_EQ(segmTestU(fourL.uvImage()), (std::vector<int32>{25, 45, 105, 125}));
  fourL.log2SizeRatio(0, eim_YUV_BLOCK_CENTRE);
  EXPECT_EQ(segmTestU(fourL.uvImage()),
            (std::vector<int32>{25, 25, 45, 45, 25, 25, 45, 45, 105, 105, 125, 125, 105, 105, 125, 125}));
  // 3 × 3 at ratio 1: the last column the pair of its rows, the corner kept.
  eim_SegmLCByteImage threeL = segmTestImage(3, 3);
  // Odd sizes leave incomplete blocks, which average just the samples they have: (20 + 50) / 2 =
  // 35 at the right, (60 + 70) / 2 = 65 at the bottom and 80 alone in the corner. Doubling back
  // yields 4 × 4 samples, of which the 3 × 3 luminance size keeps the upper left part.
  threeL.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
  EXPECT_EQ(segmTestU(threeL.uvImage()), (std::vector<int32>{20, 35, 65, 80}));
  threeL.log2SizeRatio(0, eim_YUV_BLOCK_CENTRE);
  EXPECT_EQ(segmTestU(threeL.uvImage()), (std::vector<int32>{20, 20, 35, 20, 20, 35, 65, 65, 80}));

  // Type 2: halving (10, 20, 30, 40) and doubling (10, 20).
  eim_UVByteImage halfL;
  eim_SegmLCByteImage::downsampleBy2(segmTestChroma(4, 1, {10, 20, 30, 40}), halfL, eim_YUV_ODD_POSITIONS);
  // Position 1 gives (10 + 2 × 20 + 30) / 4 = 20. Position 3 has no right neighbour, and the
  // expected 36 agrees with (30 + 2 × 40) / 3 rounded down, not with repeating the edge sample,
  // which would give 37.5.
  EXPECT_EQ(segmTestU(halfL), (std::vector<int32>{20, 36}));
  eim_UVByteImage doubleL;
  eim_SegmLCByteImage::upsampleBy2(segmTestChroma(2, 1, {10, 20}), doubleL, eim_YUV_ODD_POSITIONS);
  // The samples 10 and 20 land on columns 1 and 3, column 2 is their mean 15, and column 0 repeats
  // 10 for want of a left neighbour. The single source row becomes two equal rows.
  EXPECT_EQ(segmTestU(doubleL), (std::vector<int32>{10, 10, 15, 20, 10, 10, 15, 20}));
  const std::string halveL = "ert_Error eim_SegmLCByteImage::downsampleBy2( const eim_UVByteImage&, eim_UVByteImage&, const eim_YuvSampleType& ): ";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { eim_SegmLCByteImage::downsampleBy2(halfL, halfL, eim_YUV_BLOCK_CENTRE); }),
            halveL + "dst and src image are identical");
  // The enum has int32 as its fixed underlying type, so casting 3 to it is well defined and the
  // value really arrives at the check for the sample type.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { eim_SegmLCByteImage::downsampleBy2(halfL, doubleL, static_cast<eim_YuvSampleType>(3)); }),
            halveL + "undefined UV sample type");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { fourL.log2SizeRatio(-1, eim_YUV_BLOCK_CENTRE); }),
            "ert_Error eim_SegmLCByteImage::log2SizeRatio( int32 ): log2( size ratio ) must be >= 0");
  // A single step names the bad type in the ratio change; longer chains and
  // whole-image halvings fail in their first doubling or halving.
  const std::string undefinedL = "undefined UV sample type";
  const auto badL = static_cast<eim_YuvSampleType>(3);
  eim_SegmLCByteImage oneStepL = segmTestImage(4, 4);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { oneStepL.log2SizeRatio(1, badL); }),
            "ert_Error eim_SegmLCByteImage::log2SizeRatio( int32, const eim_YuvSampleType& ): " +
                undefinedL);
  eim_SegmLCByteImage twoStepsL = segmTestImage(4, 4);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { twoStepsL.log2SizeRatio(2, badL); }),
            halveL + undefinedL);
  // Ratio and offset are set while the image is still empty, since size() computes the chrominance
  // size from them. The expected text names the luminance overload, so the bad type must be
  // reported by the luminance halving.
  eim_SegmLCByteImage shiftedL;
  shiftedL.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
  shiftedL.uvOffsetXE = 1;
  shiftedL.size(4, 4);
  eim_SegmLCByteImage halfOfShiftedL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { halfOfShiftedL.downsampleBy2(shiftedL, badL); }),
            "ert_Error eim_SegmLCByteImage::downsampleBy2( const eim_ByteImage&, eim_ByteImage&, "
            "const eim_YuvSampleType& ): " + undefinedL);
  // A chroma grid that does not tile the luminance (17 columns at ratio 3)
  // is doubled with the given type every time: three odd-position
  // doublings of (0, 80, 160).
  eim_SegmLCByteImage cutL;
  // At ratio 3 one chroma sample spans 8 columns, so 17 columns need 3 samples, which would cover
  // 24.
  cutL.log2SizeRatio(3, eim_YUV_BLOCK_CENTRE);
  cutL.size(17, 1);
  cutL.uvImage() = segmTestChroma(3, 1, {0, 80, 160});
  // Works on a temporary copy, so cutL still has ratio 3 for the successful change that follows.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { eim_SegmLCByteImage(cutL).log2SizeRatio(0, badL); }),
            "ert_Error eim_SegmLCByteImage::upsampleBy2( const eim_UVByteImage&, eim_UVByteImage&, "
            "const eim_YuvSampleType& ): " + undefinedL);
  cutL.log2SizeRatio(0, eim_YUV_ODD_POSITIONS);
  // The first doubling gives 0, 0, 40, 80, 120, 160 and the second 0, 0, 0, 0, 20, 40, 60, 80 and
  // so on up to 160. The third puts the means 10, 30, 50 between those values, and its 24 columns
  // are cut to 17, ending at 90.
  EXPECT_EQ(segmTestU(cutL.uvImage()),
            (std::vector<int32>{0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));

  eim_SegmLCByteImage brokenL = segmTestImage(4, 4);
  // The mutable accessor lets the chroma plane be resized on its own, which is how the two planes
  // are brought out of step here.
  brokenL.uvImage().size(0, 4);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { brokenL.determineLog2SizeRatio(); }),
            "ert_Error void eim_SegmLCByteImage::determineLog2SizeRatio(): Y image size 4x4 / UV "
            "image size 0x4 is inconsistent");

  // Whole-image halving keeps the ratio.
  eim_SegmLCByteImage smallL;
  // fourL is back at ratio 0 by now, so both planes shrink from 4 × 4 to 2 × 2. Block averages
  // round down: (0 + 1 + 4 + 5) / 4 = 2.5 becomes 2, unlike the pair averages of
  // sampleWidthDownBy2(), which round up.
  smallL.downsampleBy2(fourL, eim_YUV_BLOCK_CENTRE);
  EXPECT_EQ(smallL.width(), 2);
  EXPECT_EQ(eimTestPixels(smallL.yImage()), (std::vector<int32>{2, 4, 10, 12}));
  EXPECT_EQ(segmTestU(smallL.uvImage()), (std::vector<int32>{25, 45, 105, 125}));
}

TEST(EimSegmLCByteImageTest, ColourImagesBothWays) {
  eim_init();
  eim_RGBByteImage rgbL(4, 2);
  for (int32 i = 0; i < rgbL.sizeE; ++i) {
    rgbL.dataE[i] = {static_cast<uint8>(30 * i), static_cast<uint8>(200 - 20 * i), static_cast<uint8>(7 * i)};
  }
  eim_SegmLCByteImage segmL;
  segmL = rgbL;
  // Each pixel through both formulas; at ratio 1 the pixels of a block
  // share their chroma, offsets through a full-chroma copy.
  for (int32 ratioL : {0, 1}) {
    eim_SegmLCByteImage partL = segmL;
    partL.log2SizeRatio(ratioL, eim_YUV_BLOCK_CENTRE);
    eim_RGBByteImage backL;
    backL = partL;
    for (int32 i = 0; i < rgbL.sizeE; ++i) {
      // At ratio 1 the 4 × 2 image has one chroma row of two samples, so only the column matters:
      // pixel 6 is in column 2 and uses sample 1.
      const int32 cL = ratioL == 0 ? i : (i % 4) / 2;
      const eim_UVByte& uvL = partL.uvImage().dataE[cL];
      ebs_RGBByte expectedL;
      eim_yuvToRgb(partL.yImage().dataE[i], uvL.uE, uvL.vE, expectedL.rE, expectedL.gE, expectedL.bE);
      EXPECT_EQ(backL.dataE[i], expectedL) << ratioL << " " << i;
    }
  }
  eim_SegmLCByteImage offsetL;
  offsetL.copy(eim_SegmLCByteImage([&] {
                 eim_SegmLCByteImage s = segmL;
                 s.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
                 return s;
               }()),
               ets_IntRect(1, 0, 4, 2));
  EXPECT_EQ(offsetL.uvOffsetXE, 1);
  eim_RGBByteImage fromOffsetL;
  fromOffsetL = offsetL;
  EXPECT_EQ(fromOffsetL.widthE, 3);
}

TEST(EimSegmLCByteImageTest, CopiesAndRescaling) {
  eim_init();
  // A section at an odd column of a ratio-1 image.
  eim_SegmLCByteImage sourceL = segmTestImage(6, 2);
  sourceL.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
  eim_SegmLCByteImage partL;
  // Column 3 is the second column of the block over columns 2 and 3, hence offset 1. The three
  // columns together with that offset span two blocks, so samples 1 and 2 are taken unchanged.
  partL.copy(sourceL, ets_IntRect(3, 0, 6, 2));
  EXPECT_EQ(partL.log2SizeRatio(), 1);
  EXPECT_EQ(partL.uvOffsetXE, 1);
  EXPECT_EQ(eimTestPixels(partL.yImage()), (std::vector<int32>{3, 4, 5, 9, 10, 11}));
  EXPECT_EQ(segmTestU(partL.uvImage()), std::vector<int32>({segmTestU(sourceL.uvImage())[1], segmTestU(sourceL.uvImage())[2]}));

  const std::string placedL =
      "ert_Error eim_SegmLCByteImage::copy( int32, int32, const eim_Image&, const ets_IntRect&, "
      "const eim_YuvSampleType& ): ";
  // partL still has ratio 1 from the section copy above, which is what makes the placed copy
  // refuse it.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { partL.copy(0, 0, eimTestBytes(1, 1, {1}), ets_IntRect(0, 0, 1, 1), eim_YUV_BLOCK_CENTRE); }),
            placedL + "log2SizeRatioE != 0, do 'log2SizeRatio( 0 )' first!");
  eim_SegmLCByteImage targetL = segmTestImage(3, 2);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { targetL.copy(5, 0, eimTestBytes(1, 1, {1}), ets_IntRect(0, 0, 1, 1), eim_YUV_BLOCK_CENTRE); }),
            placedL + "no section shared by destination and source rectangle");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { targetL.copy(0, 0, eimTestFloatImage(1, 1, {1}), ets_IntRect(0, 0, 1, 1), eim_YUV_BLOCK_CENTRE); }),
            placedL + "instance of imageA 'eim_FloatImage' is not handled");
  // A section that misses its source is no silent empty copy, in the
  // section copy nor in the rescale that starts with it.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { partL.copy(eimTestBytes(2, 2, {}), ets_IntRect(3, 0, 5, 2)); }),
            placedL + "no section shared by destination and source rectangle");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { partL.rescale(segmTestImage(2, 1), ets_IntRect(4, 0, 6, 1), 3, 1); }),
            placedL + "no section shared by destination and source rectangle");
  // A grey source sets neutral chroma; a subsampled one is brought to full
  // chroma; both clipped on both sides.
  targetL.copy(2, -1, eimTestBytes(2, 2, {7, 8, 9, 6}), ets_IntRect(0, 0, 2, 2), eim_YUV_BLOCK_CENTRE);
  // With the source placed at (2, -1), its first row falls above the target and its second column
  // to the right of it. Only the value 9 remains, at index 2.
  EXPECT_EQ(eimTestPixels(targetL.yImage()), (std::vector<int32>{0, 1, 9, 3, 4, 5}));
  EXPECT_EQ(targetL.uvImage().dataE[2], (eim_UVByte{128, 128}));
  targetL.copy(0, 0, sourceL, ets_IntRect(0, 0, 2, 2), eim_YUV_BLOCK_CENTRE);
  EXPECT_EQ(eimTestPixels(targetL.yImage()), (std::vector<int32>{0, 1, 9, 6, 7, 5}));
  // Index 4 is column 1 of row 1, still inside the first 2 × 2 block, so it must repeat the
  // source's chroma sample 0.
  EXPECT_EQ(segmTestU(targetL.uvImage())[4], segmTestU(sourceL.uvImage())[0]);

  // Pair averages rounding up; 9 wide to 2 drops one column.
  eim_SegmLCByteImage halfL;
  // The third column has no partner and is dropped. Luminance gives (0 + 1 + 1) >> 1 = 1 and
  // chroma (0 + 10 + 1) >> 1 = 5.
  eim_SegmLCByteImage::sampleWidthDownBy2(segmTestImage(3, 1), halfL);
  EXPECT_EQ(eimTestPixels(halfL.yImage()), std::vector<int32>{1});
  EXPECT_EQ(segmTestU(halfL.uvImage()), std::vector<int32>{5});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { eim_SegmLCByteImage::sampleWidthDownBy2(sourceL, halfL); }),
            "ert_Error eim_SegmLCByteImage::sampleWidthDownBy2( const eim_SegmLCByteImage&, "
            "eim_SegmLCByteImage& ): uvOffsets and logSizeRatio must be zero\n");
  eim_SegmLCByteImage scaledL;
  // Nine columns halve to four, losing the last, which is why the covered section ends at 8. Four
  // is still twice the target, so a second halving follows: 1, 3, 5, 7 become 2 and 6.
  const ets_IntRect coveredL = scaledL.rescale(segmTestImage(9, 1), 2, 1);
  EXPECT_EQ(coveredL.x2(), 8);
  EXPECT_EQ(eimTestPixels(scaledL.yImage()), (std::vector<int32>{2, 6}));
  // Enlarging keeps the corners, the chroma at the same positions.
  scaledL.rescale(segmTestImage(2, 1), 3, 1);
  // The middle column lies halfway between the two corners: luminance 0.5 is cut to 0, chroma is
  // exactly 5.
  EXPECT_EQ(eimTestPixels(scaledL.yImage()), (std::vector<int32>{0, 0, 1}));
  EXPECT_EQ(segmTestU(scaledL.uvImage()), (std::vector<int32>{0, 5, 10}));
  // A section of zero width that lies within the source yields an empty image, whereas the section
  // beyond the source above throws.
  scaledL.rescale(segmTestImage(2, 1), ets_IntRect(1, 0, 1, 1), 3, 1);
  EXPECT_EQ(scaledL.width(), 0);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { scaledL.rescale(eimTestBytes(1, 1, {1}), 1, 1); }),
            "ert_Error eim_SegmLCByteImage::rescale( const eim_Image&, const ets_IntRect&, int32, "
            "int32 ): only color image types are supported");
}

TEST(EimSegmLCByteImageTest, StoredForms) {
  eim_init();
  using namespace std::string_literals;
  eim_SegmLCByteImage imageL = segmTestImage(3, 2);
  imageL.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_SegmLCByteImage backL;
    tarselReadValue(backL, tarselValueBytes(imageL, typeL), typeL);
    EXPECT_TRUE(sameObject(backL, imageL)) << typeL;
  }
  const std::string textL = tarselValueBytes(imageL, esm_IO_ASCII);
  EXPECT_EQ(textL.substr(0, 80),
            "eim_SegmLCByteImage eim_SegmLCByteImage version = 1.01\nluminance image (y):\neim_");
  EXPECT_NE(textL.find("log2SizeRatio = 1\nuvOffsetX = 0\nuvOffsetY = 0\nchrominance image (uv):\n"
                       "eim_UVByteImage 1.00 width = 2\nheight = 1\n"),
            std::string::npos);
  // Version 1.00 derives the ratio from the sizes.
  std::string oldL = textL;
  // find() stops at the first "1.01", which is the segmented image's own version. Erasing up to
  // "chrominance" then removes the ratio and both offsets, and the reader has to get ratio 1 from
  // 3 × 2 against 2 × 1.
  oldL.replace(oldL.find("1.01"), 4, "1.00");
  oldL.erase(oldL.find("log2SizeRatio"), oldL.find("chrominance") - oldL.find("log2SizeRatio"));
  eim_SegmLCByteImage oldBackL;
  tarselReadValue(oldBackL, oldL, esm_IO_ASCII);
  EXPECT_TRUE(sameObject(oldBackL, imageL));

  // Image files: the luminance in PGM, an RGB image in PPM.
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_PGM), "P5\n#\n3 2\n255\n\x00\x01\x02\x03\x04\x05"s);
  EXPECT_EQ(tarselValueBytes(imageL, esm_IO_PPM), tarselValueBytes(eim_RGBByteImage(imageL), esm_IO_PPM));

  // Replaces the first occurrence only. The text searched for must be present, as otherwise
  // replace() throws std::out_of_range on the npos position.
  auto changedL = [&](const char* fromA, const char* toA) {
    std::string s = textL;
    s.replace(s.find(fromA), std::string(fromA).size(), toA);
    return s;
  };
  // Each entry breaks one stored value. At ratio 1 a block is 2 wide, so offset 2 is already too
  // large; at ratio 2 a 3 × 2 luminance needs 1 × 1 chroma, not the stored 2 × 1.
  const struct {
    std::string bytes;
    std::string text;
  } badL[] = {
      {changedL("log2SizeRatio = 1", "log2SizeRatio = -1"), "stored log2SizeRatio -1 is out of range"},
      {changedL("uvOffsetX = 0", "uvOffsetX = 2"), "stored uvOffset 2 does not fit log2SizeRatio 1"},
      {changedL("log2SizeRatio = 1", "log2SizeRatio = 2"),
       "stored chrominance image size 2x1 does not fit the luminance image size 3x2 at log2SizeRatio 2"},
      {changedL("version = 1.01", "version = 1.02"), "is newer than version number"},
  };
  for (const auto& b : badL) {
    // The target starts as a valid copy of imageL, so comparing it after the throw shows that the
    // failed read changed nothing.
    eim_SegmLCByteImage targetL = imageL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(targetL, b.bytes, esm_IO_ASCII); }).find(b.text),
              std::string::npos)
        << b.text;
    EXPECT_TRUE(sameObject(targetL, imageL));
  }
}

}  // namespace
