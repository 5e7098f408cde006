/*
 * Checks how egr_Bitmap draws lines, rectangles and ovals, moves blocks and copies with scaling or
 * pixel conversion, by comparing the resulting pixels with literal expected values. The helpers
 * supply a zeroed grey canvas and read it back either as a set of coloured points or as text runs
 * for one row. Two kinds of refusal are told apart: drawing on a bit mask only reports a message,
 * while an impossible conversion throws ert_Error. The tests share no bitmaps, but within a test
 * the order of calls matters wherever one bitmap is reused.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_testbitmaps.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

using drawingTestPoints = std::set<std::pair<int32, int32>>;

// A grey bitmap of zeros.
egr_Bitmap drawingTestCanvas(int32 widthA, int32 heightA) {
  // The pixels are written explicitly, so the tests do not depend on what create leaves in the
  // buffer.
  egr_Bitmap bitmapL;
  bitmapL.create(egr_BYTE_GRAY, widthA, heightA, 2);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) bitmapL.setPixel(x, y, 0);
  }
  return bitmapL;
}

// Collects the coordinates of nonzero pixels, so a comparison ignores the colour, the drawing
// order and pixels drawn twice. Drawing with colour 0 would be invisible here.
drawingTestPoints drawingTestSet(const egr_Bitmap& bitmapA) {
  drawingTestPoints pointsL;
  for (int32 y = 0; y < bitmapA.heightE; ++y) {
    for (int32 x = 0; x < bitmapA.widthE; ++x) {
      if (bitmapA.getPixel(x, y) != 0) pointsL.insert({x, y});
    }
  }
  return pointsL;
}

// The columns set in row y as "from-to" runs.
std::string drawingTestRow(const egr_Bitmap& bitmapA, int32 yA) {
  std::string runsL;
  for (int32 x = 0; x < bitmapA.widthE; ++x) {
    if (bitmapA.getPixel(x, yA) == 0) continue;
    int32 endL = x;
    while (endL + 1 < bitmapA.widthE && bitmapA.getPixel(endL + 1, yA) != 0) ++endL;
    runsL += (runsL.empty() ? "" : " ") + std::to_string(x) + "-" + std::to_string(endL);
    // Resuming at the end of the run is enough: the loop's ++x then steps onto a column known to
    // be zero or past the width. A lone pixel in column 2 gives "2-2", and an empty row gives an
    // empty string.
    x = endL;
  }
  return runsL;
}

TEST(EgrBitmapDrawingTest, Lines) {
  struct Case {
    int32 x1E, y1E, x2E, y2E;
    drawingTestPoints expectedE;
  };
  // Both directions of a line must give the same points. From 0,0 to 4,2 the exact heights at x =
  // 1 and x = 3 are 0.5 and 1.5, and the expected pixels are at 0 and 2. The line down to y = 20
  // is cut at row 7, the last of the canvas.
  const Case casesL[] = {
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}}},
      {4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}}},
      {5, 5, 1, 5, {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}},
      {1, 5, 5, 5, {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}},
      {2, 6, 2, 20, {{2, 6}, {2, 7}}},
      // Starts left of the bitmap at the height the line has there.
      {-4, 0, 4, 4, {{0, 2}, {1, 2}, {2, 3}, {3, 4}, {4, 4}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
  };
  for (const Case& caseL : casesL) {
    egr_Bitmap bitmapL = drawingTestCanvas(8, 8);
    bitmapL.drawLine(caseL.x1E, caseL.y1E, caseL.x2E, caseL.y2E, 9);
    EXPECT_EQ(drawingTestSet(bitmapL), caseL.expectedE)
        << caseL.x1E << "," << caseL.y1E << " " << caseL.x2E << "," << caseL.y2E;
  }
  // 16- and 32-bit pixels and the clip rectangle.
  egr_Bitmap wideL;
  wideL.create(egr_LONG_RGB, 6, 4, 2);
  std::fill(wideL.dataE, wideL.dataE + wideL.sizeE, 0);
  // The lower clip bound is inclusive: row 1 covers indexes 6 to 11 of the pixel list, and only
  // columns 2 to 5, indexes 8 to 11, may take the colour.
  wideL.clipXMinE = 2;
  wideL.drawLine(0, 1, 5, 1, 0x123456);
  EXPECT_EQ(egrTestPixels(wideL), (std::vector<uint32>{0, 0, 0, 0, 0, 0, 0, 0, 0x123456, 0x123456,
                                                        0x123456, 0x123456, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0}));
}

TEST(EgrBitmapDrawingTest, RectanglesAndOvals) {
  egr_Bitmap bitmapL = drawingTestCanvas(10, 10);
  bitmapL.clipXMinE = 2;
  bitmapL.clipXMaxE = 8;
  // The arguments are x, y, width and height, so the outline spans columns 0 to 9 and rows 1 to 4.
  // The upper clip bound is exclusive, hence "2-7", and row 2 stays empty because both side edges
  // fall outside the clip.
  bitmapL.drawRect(0, 1, 10, 4, 1);
  EXPECT_EQ(drawingTestRow(bitmapL, 1), "2-7");
  EXPECT_EQ(drawingTestRow(bitmapL, 2), "");
  EXPECT_EQ(drawingTestRow(bitmapL, 4), "2-7");

  bitmapL = drawingTestCanvas(10, 10);
  // A zero width draws nothing, nor does a rectangle that starts right of the canvas.
  bitmapL.fillRect(1, 1, 0, 5, 1);
  bitmapL.drawRect(20, 1, 4, 4, 1);
  bitmapL.drawRect(3, 2, 0, 3, 1);
  EXPECT_TRUE(drawingTestSet(bitmapL).empty());
  // With width 1 the left and right edges coincide in column 3, leaving three points for height 3.
  bitmapL.drawRect(3, 2, 1, 3, 1);
  EXPECT_EQ(drawingTestSet(bitmapL), (drawingTestPoints{{3, 2}, {3, 3}, {3, 4}}));
  bitmapL = drawingTestCanvas(10, 10);
  bitmapL.drawRect(1, 1, 3, 3, 1);
  // A 3 by 3 outline has 9 - 1 = 8 points, as the centre stays empty.
  EXPECT_EQ(drawingTestSet(bitmapL).size(), 8u);

  bitmapL = drawingTestCanvas(10, 10);
  bitmapL.fillOval(0, 0, 10, 10, 1);
  const char* filledL[10] = {"3-6", "2-7", "1-8", "0-9", "0-9", "0-9", "0-9", "1-8", "2-7", "3-6"};
  for (int32 y = 0; y < 10; ++y) EXPECT_EQ(drawingTestRow(bitmapL, y), filledL[y]) << y;

  bitmapL = drawingTestCanvas(10, 10);
  bitmapL.drawOval(0, 0, 10, 10, 1);
  // Only the upper five rows are listed; the loop compares row 9 - y with the same text, so the
  // oval must be symmetric. The ends of each run match those of the filled oval above.
  const char* outlineL[5] = {"3-6", "2-2 7-7", "1-1 8-8", "0-0 9-9", "0-0 9-9"};
  for (int32 y = 0; y < 5; ++y) {
    EXPECT_EQ(drawingTestRow(bitmapL, y), outlineL[y]) << y;
    EXPECT_EQ(drawingTestRow(bitmapL, 9 - y), outlineL[y]) << y;
  }
  EXPECT_EQ(bitmapL.getPixel(5, 5), 0u);
}

TEST(EgrBitmapDrawingTest, MoveKeepsTheBlock) {
  egr_Bitmap bitmapL = drawingTestCanvas(4, 5);
  for (int32 y = 0; y < 3; ++y) {
    for (int32 x = 0; x < 4; ++x) bitmapL.setPixel(x, y, static_cast<uint32>(10 * y + x + 1));
  }
  // Source rows 0 to 2 overlap target rows 1 to 3. Copying top down would smear row 0 over the
  // others, so the expected 11 and 21 rows show that the block arrives intact. Row 0 keeps its old
  // values.
  bitmapL.move(0, 0, 4, 3, 0, 1);
  EXPECT_EQ(egrTestPixels(bitmapL), (std::vector<uint32>{1, 2, 3, 4, 1, 2, 3, 4, 11, 12, 13, 14,
                                                          21, 22, 23, 24, 0, 0, 0, 0}));
  // Columns 1 to 3 go one to the left: 22 reaches column 0 of row 3, and column 3 keeps 24 because
  // nothing is moved onto it.
  bitmapL.move(1, 0, 3, 5, -1, 0);
  EXPECT_EQ(bitmapL.getPixel(0, 3), 22u);
  EXPECT_EQ(bitmapL.getPixel(3, 3), 24u);
  // The target lies wholly outside the bitmap, so nothing may change.
  bitmapL.move(0, 0, 4, 5, 100, 0);
  EXPECT_EQ(bitmapL.getPixel(0, 3), 22u);
}

TEST(EgrBitmapDrawingTest, UnsupportedDepthsReportOnly) {
  egr_Bitmap maskL = egrTestBitmap(egr_BIT_MASK, 9, 2, {});
  // The length is passed explicitly because the raw bytes may contain zeros, which would otherwise
  // end the string early.
  const std::string beforeL(reinterpret_cast<const char*>(maskL.dataE), maskL.sizeE);
  TarselMessageSink sinkL;
  maskL.drawPixel(0, 0, 1);
  maskL.drawLine(0, 0, 3, 1, 1);
  maskL.drawRect(0, 0, 3, 2, 1);
  maskL.fillRect(0, 0, 3, 2, 1);
  maskL.drawOval(0, 0, 3, 2, 1);
  maskL.fillOval(0, 0, 3, 2, 1);
  maskL.move(0, 0, 3, 2, 1, 0);
  // An ASSERT stops the test here on a wrong count, since the indexes 0, 5 and 6 below rely on one
  // message per call, in call order.
  ASSERT_EQ(sinkL.texts().size(), 7u);
  EXPECT_EQ(sinkL.texts()[0],
            "void egr_Bitmap::drawPixel( int32 xA, int32 yA ): drawing on 1 bit bitmaps not "
            "supported\n");
  EXPECT_NE(sinkL.texts()[5].find("egr_Bitmap::fillOval( int32 xMinA"), std::string::npos);
  EXPECT_NE(sinkL.texts()[6].find("moving on 1 bit bitmaps not supported"), std::string::npos);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(maskL.dataE), maskL.sizeE), beforeL);
}

TEST(EgrBitmapDrawingTest, ScaledCopies) {
  const egr_Bitmap sourceL = egrTestBitmap(egr_BYTE_GRAY, 4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                                 11, 12, 13, 14, 15, 16});
  egr_Bitmap smallL = drawingTestCanvas(2, 2);
  // Halving picks source columns and rows 0 and 2 without averaging, which gives 1, 3, 9 and 11.
  smallL.copyStretched(0, 0, 2, 2, sourceL, 0, 0, 4, 4);
  EXPECT_EQ(egrTestPixels(smallL), (std::vector<uint32>{1, 3, 9, 11}));

  const egr_Bitmap rampL = egrTestBitmap(egr_BYTE_GRAY, 2, 1, {0, 255});
  egr_Bitmap wideL = drawingTestCanvas(3, 1);
  // The outer pixels take the end values exactly; the middle is 127.5, cut to 127.
  wideL.copyInterpolated(0, 0, 3, 1, rampL, 0, 0, 2, 1);
  EXPECT_EQ(egrTestPixels(wideL), (std::vector<uint32>{0, 127, 255}));

  // The same-size paths are clipped to both bitmaps.
  egr_Bitmap clipL = drawingTestCanvas(3, 3);
  clipL.copyStretched(2, 2, 4, 4, sourceL, 0, 0, 4, 4);
  clipL.copyInterpolated(0, 0, 4, 4, sourceL, 1, 1, 4, 4);
  // Target 0,0 would come from source -1,1, which is outside the source, so it must keep the 6
  // written by the copy before.
  clipL.copyStretched(-1, -1, 4, 4, sourceL, -2, 0, 4, 4);
  EXPECT_EQ(clipL.getPixel(0, 0), 6u);
  clipL.copyStretched(0, 0, 2, 2, clipL, 0, 0, 3, 3);

  // Grey into colour and colour into 565.
  egr_Bitmap rgbL;
  rgbL.create(egr_LONG_RGB, 2, 2, 2);
  rgbL.copyStretched(0, 0, 2, 2, sourceL, 0, 0, 4, 4);
  // Source pixel 2,2 holds 11, and grey is repeated in the three colour bytes, giving 0x0B0B0B.
  EXPECT_EQ(rgbL.getPixel(1, 1), 11u * 0x010101u);
  egr_Bitmap shortL;
  shortL.create(egr_SHORT_565_RGB, 3, 1, 2);
  const egr_Bitmap pairL = egrTestBitmap(egr_LONG_RGB, 2, 1, {0x000000, 0xF8FCF8});
  shortL.copyInterpolated(0, 0, 3, 1, pairL, 0, 0, 2, 1);
  EXPECT_EQ(shortL.getPixel(0, 0) & 0xFFFF, 0u);
}

TEST(EgrBitmapDrawingTest, ConversionErrors) {
  struct Case {
    egr_PixelType fromE;
    egr_PixelType toE;
  };
  const Case casesL[] = {
      {egr_SHORT_555_RGB, egr_BIT_MASK}, {egr_SHORT_555_RGB, egr_BYTE_GRAY},
      {egr_SHORT_565_RGB, egr_BYTE_GRAY}, {egr_SHORT_565_RGB, egr_BIT_MASK},
      {egr_LONG_RGB, egr_BIT_MASK},      {egr_LONG_RGB, egr_BYTE_GRAY},
      {egr_LONG_ARGB, egr_BYTE_GRAY},
  };
  for (const Case& caseL : casesL) {
    const egr_Bitmap sourceL = egrTestBitmap(caseL.fromE, 2, 2, {1, 2, 3, 4});
    egr_Bitmap targetL;
    targetL.create(caseL.toE, 1, 1, 2);
    const std::string expectedL = "ert_Error Cannot convert from " +
                                  std::string(egr_string(caseL.fromE).cStr()) + " to " +
                                  egr_string(caseL.toE).cStr();
    EXPECT_EQ(tarselThrownText<ert_Error>(
                  [&] { targetL.copyStretched(0, 0, 1, 1, sourceL, 0, 0, 2, 2); }),
              expectedL);
  }
  // Values of the table.
  egr_Bitmap maskL;
  maskL.create(egr_BIT_MASK, 2, 1, 2);
  // The mask bit follows the top bit of alpha: 0x80 gives 1 and 0x7F gives 0, whatever the colour.
  const egr_Bitmap argbL = egrTestBitmap(egr_LONG_ARGB, 2, 1, {0x80000000u, 0x7FFFFFFFu});
  maskL.copyStretched(0, 0, 2, 1, argbL, 0, 0, 2, 1);
  EXPECT_EQ(egrTestPixels(maskL), (std::vector<uint32>{1, 0}));
  egr_Bitmap fiveL;
  fiveL.create(egr_SHORT_555_RGB, 1, 1, 2);
  const egr_Bitmap sixL = egrTestBitmap(egr_SHORT_565_RGB, 2, 1, {0xFFFF, 0xFFFF});
  fiveL.copyStretched(0, 0, 1, 1, sixL, 0, 0, 2, 1);
  // White is expected with all 16 bits set, including the top one that three 5-bit channels leave
  // over.
  EXPECT_EQ(fiveL.getPixel(0, 0) & 0xFFFF, 0xFFFFu);
  // A scaled copy from ARGB into ARGB is opaque; the same-size copy keeps
  // the alpha.
  egr_Bitmap opaqueL;
  opaqueL.create(egr_LONG_ARGB, 2, 1, 2);
  const egr_Bitmap alphaL = egrTestBitmap(egr_LONG_ARGB, 1, 1, {0x10203040u});
  opaqueL.copyStretched(0, 0, 2, 1, alphaL, 0, 0, 1, 1);
  EXPECT_EQ(egrTestPixels(opaqueL), (std::vector<uint32>{0xFF203040u, 0xFF203040u}));
  // One pixel to one pixel is the same-size case, so alpha 0x10 replaces the 0xFF left by the
  // scaled copy.
  opaqueL.copyStretched(0, 0, 1, 1, alphaL, 0, 0, 1, 1);
  EXPECT_EQ(opaqueL.getPixel(0, 0), 0x10203040u);
}

}  // namespace
