// The multi-scale bit-image scanner: scale series, positions, row words,
// candidate suppression and the stored form.
#include "tarsel_legacy/modules/bitfeature/vbf_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"

namespace {

// The 32 bits of column |cA| from row |yA| down, read bit by bit.
uint32 vbfScannerTestWord(const vbf_Scanner& scannerA, int32 cA, int32 yA) {
  const eim_IntImage& bitsL = scannerA.bitImage();
  uint32 wordL = 0;
  for (int32 r = 0; r < 32; ++r) {
    const int32 rowL = yA + r;
    // Rows past the end count as 0, so the comparisons also require the unused bits of the last
    // word row to be 0.
    if (rowL >= scannerA.bitHeight()) break;
    // Row 33, for example, is bit 1 of word row 1.
    const uint32 sourceL = static_cast<uint32>(bitsL.dataE[(rowL >> 5) * bitsL.widthE + cA]);
    wordL |= ((sourceL >> (rowL & 31)) & 1u) << r;
  }
  return wordL;
}

}  // namespace

TEST(VbfScanner, ScaleSeriesLevelsAndStep) {
  const eim_ByteImage imageL = vbfNoiseImage(100, 80, 1);
  vbf_Scanner scannerL;
  scannerL.setImage(imageL, vbf_BitParam(1, 0));
  // The height decides: 80 / 25 = 3.2, against 100 / 25 = 4 and the default maximum of 6.
  EXPECT_FLOAT_EQ(scannerL.effectiveMaxScale(), 3.2f);
  std::vector<float> scalesL{scannerL.scale()};
  while (scannerL.nextScale()) scalesL.push_back(scannerL.scale());
  float expectL = 1.0f;
  for (float scaleL : scalesL) {
    EXPECT_FLOAT_EQ(scaleL, expectL);
    EXPECT_LT(scaleL, 3.2f);
    expectL *= 1.1f;
  }
  // After the loop expectL is the first scale left out, about 3.45; the last one taken is 1.1 to
  // the 12th power, about 3.14, which makes 13 with the starting 1.0.
  EXPECT_GE(expectL, 3.2f);
  EXPECT_EQ(scalesL.size(), 13u);

  struct Case {
    float scaleE;
    int32 levelE;
    double stepE;
  };
  // 2.5 is halved once and leaves a step of 1.25. 2.0 sits on the boundary and must not be halved,
  // as halving needs a scale strictly above 2.
  for (const Case& caseL : {Case{2.5f, 1, 1.25}, Case{2.0f, 0, 2.0}, Case{1.0f, 0, 1.0}}) {
    vbf_Scanner atL;
    atL.minScaleE = caseL.scaleE;
    atL.setImage(imageL, vbf_BitParam(1, 0));
    EXPECT_EQ(atL.level(), caseL.levelE) << caseL.scaleE;
    EXPECT_EQ(atL.step(), static_cast<uint32>(caseL.stepE * 65536.0)) << caseL.scaleE;
    // Each halving drops an odd last row or column, which the shift of the image size reproduces.
    EXPECT_EQ(atL.bitWidth(), vbf_scaledSize(imageL.widthE >> caseL.levelE, imageL.heightE >> caseL.levelE,
                                             atL.step()).widthE);
  }

  vbf_Scanner unlimitedL;
  unlimitedL.maxScaleE = -1.0f;
  unlimitedL.setImage(vbfNoiseImage(400, 300, 2), vbf_BitParam(1, 0));
  // With the limit off only the image counts: 300 / 25 = 12. The default limit of 6 then takes
  // over in the next case.
  EXPECT_FLOAT_EQ(unlimitedL.effectiveMaxScale(), 12.0f);
  vbf_Scanner limitedL;
  limitedL.setImage(vbfNoiseImage(400, 300, 2), vbf_BitParam(1, 0));
  EXPECT_FLOAT_EQ(limitedL.effectiveMaxScale(), 6.0f);
}

TEST(VbfScanner, GoToScaleAndErrors) {
  const eim_ByteImage imageL = vbfNoiseImage(100, 80, 3);
  vbf_Scanner scannerL;
  scannerL.setImage(imageL, vbf_BitParam(1, 0));
  // Moves to 1.1, so that the 1.0 asked for below is a step backwards.
  ASSERT_TRUE(scannerL.nextScale());
  const int32* bitsL = scannerL.bitImage().dataE;
  EXPECT_TRUE(scannerL.goToScale(scannerL.scale()));
  // An unchanged data pointer indicates that asking for the current scale did not build new bits.
  EXPECT_EQ(scannerL.bitImage().dataE, bitsL);
  EXPECT_EQ(vbfErrorText([&] { scannerL.goToScale(1.0f); }),
            "ert_Error void goToScale( float scaleA ) const:\nscaleA < scaleE: This function can only handle "
            "increasing scales");
  // goToScale accepts the effective maximum itself, whereas nextScale stops below it; from here
  // its next scale would be about 3.52.
  EXPECT_TRUE(scannerL.goToScale(3.2f));
  EXPECT_FALSE(scannerL.nextScale());
  EXPECT_FALSE(scannerL.goToScale(3.3f));

  ets_IntRect rectL;
  // A first column of 2 is enough to make this a sub region, wherever the far edges are clamped.
  rectL.set(2, 2, 40, 40);
  scannerL.setRegion(rectL);
  EXPECT_NE(vbfErrorText([&] { scannerL.goTo(0, 0); })
                .find("void vbf_Scanner::goTo( int32 xA, int32 yA ) const:\nThis function may not be used when "
                      "a (sub-) scan region was specified"),
            std::string::npos);

  vbf_Scanner smallL;
  smallL.minScaleE = 0.5f;
  EXPECT_NE(vbfErrorText([&] { smallL.setImage(imageL, vbf_BitParam(1, 0)); })
                .find("minScaleE == 0.500000 < 1.0 is not allowed"),
            std::string::npos);
  vbf_Scanner borderL;
  borderL.borderHeightE = 32;
  EXPECT_NE(vbfErrorText([&] { borderL.setImage(imageL, vbf_BitParam(1, 0)); }).find(" borderHeightE >= 32"),
            std::string::npos);
  vbf_Scanner radiusL;
  EXPECT_NE(vbfErrorText([&] { radiusL.setImage(imageL, vbf_BitParam(1, 1)); })
                .find(" outer radius <= inner radius"),
            std::string::npos);
  // The same scanner is used again after a refused setImage, and the second call reports its own
  // error.
  EXPECT_NE(vbfErrorText([&] { radiusL.setImage(imageL, vbf_BitParam(50, 1)); })
                .find(" scaled image is too small"),
            std::string::npos);
  vbf_BitParam paramL;
  // Goes through the ebs_Object overload, which finds the wrong class at run time and names its
  // own signature.
  EXPECT_NE(vbfErrorText([&] { scannerL = static_cast<const ebs_Object&>(paramL); })
                .find("ebs_Object& vbf_Scanner::operator=( const ebs_Object& objectA ) : cannot convert class"),
            std::string::npos);
}

TEST(VbfScanner, PositionsAndRowWords) {
  const eim_ByteImage imageL = vbfNoiseImage(120, 90, 4);
  vbf_Scanner scannerL;
  // The two borders differ, so exchanging the axes in the conversions below would show.
  scannerL.borderWidthE = 3;
  scannerL.borderHeightE = 5;
  scannerL.setImage(imageL, vbf_BitParam(2, 0));
  ASSERT_TRUE(scannerL.goToScale(1.3f));

  // next(1) over a region 30 columns wide visits x0 .. x0 + 5 in each row.
  ets_IntRect rectL;
  rectL.set(10, 7, 40, 40);
  scannerL.setRegion(rectL);
  std::vector<int32> columnsL;
  int32 rowsL = 1;
  // setRegion already stands on the first position, so it is examined before the first call of
  // next.
  do {
    if (scannerL.y() == 7) columnsL.push_back(scannerL.x());
    // Counts each later row once, when the scan returns to the region's first column.
    if (scannerL.x() == 10 && scannerL.y() != 7) ++rowsL;
    for (int32 c = 0; c < 24; ++c) {
      // Compares all 24 columns of the patch at each position, which also covers the reload of the
      // row words when next changes rows.
      ASSERT_EQ(scannerL.patchWords()[c], vbfScannerTestWord(scannerL, scannerL.x() + c, scannerL.y()));
    }
  } while (scannerL.next(1));
  EXPECT_EQ(columnsL, (std::vector<int32>{10, 11, 12, 13, 14, 15}));
  // The region is 33 rows high and yields 9 start rows, and with 6 columns that makes 54
  // positions.
  EXPECT_EQ(rowsL, 40 - 7 - 24);
  EXPECT_EQ(scannerL.positionCount(), 6 * 9);

  // goTo on the whole bit image, at word-row boundaries and the last row.
  scannerL.resetRegion();
  // Rows 31 to 33 straddle the change of word row, including the shift of 0 at row 32. The last
  // entry is the highest row goTo accepts, and its words reach past the end of the image.
  for (int32 yL : {0, 31, 32, 33, scannerL.bitHeight() - 25}) {
    ASSERT_TRUE(scannerL.goTo(1, yL)) << yL;
    // From column 1 on, patchWords has one readable word fewer than the bit image is wide.
    for (int32 c = 0; c < scannerL.bitWidth() - 1; ++c) {
      ASSERT_EQ(scannerL.patchWords()[c], vbfScannerTestWord(scannerL, 1 + c, yL)) << yL << " " << c;
    }
  }
  EXPECT_FALSE(scannerL.goTo(0, scannerL.bitHeight() - 24));
  // Here the patch would end one column past the bit image; one column further left, as accepted
  // below, it ends exactly at the edge.
  EXPECT_FALSE(scannerL.goTo(scannerL.bitWidth() - 23, 0));
  EXPECT_FALSE(scannerL.goTo(-1, 0));
  EXPECT_TRUE(scannerL.goTo(scannerL.bitWidth() - 24, 0));

  // Index and window conversions.
  const float sL = scannerL.scale();
  // The region is the whole bit image at this point, so the index can also be passed to the
  // setRegion overload that takes one.
  const int32 indexL = scannerL.positionIndex(ets_Float2DVec(13.0f * sL, 4.0f * sL));
  EXPECT_EQ(indexL, (4 + 5) * scannerL.bitWidth() + 13 + 3);
  const ets_Float3DVec ulsL = scannerL.indexToUls(indexL);
  EXPECT_FLOAT_EQ(ulsL.xE, 13.0f * sL);
  EXPECT_FLOAT_EQ(ulsL.yE, 4.0f * sL);
  EXPECT_FLOAT_EQ(ulsL.zE, sL);
  scannerL.setRegion(indexL, 3, 3);
  // The index stands for column 16 and row 9. A 3 x 3 neighbourhood starts one before it and ends
  // 24 + 2 after it, which leaves 27 - 24 = 3 positions each way.
  EXPECT_EQ(scannerL.region().x1(), 16 - 1);
  EXPECT_EQ(scannerL.region().y1(), 9 - 1);
  EXPECT_EQ(scannerL.region().x2(), 16 + 24 + 2);
  EXPECT_EQ(scannerL.region().y2(), 9 + 24 + 2);
  EXPECT_EQ(scannerL.positionCount(), 9);
}

TEST(VbfScanner, SuppressOverlaps) {
  vbf_Scanner scannerL;
  scannerL.setImage(vbfNoiseImage(100, 80, 5), vbf_BitParam(1, 0));
  const int32 wL = scannerL.bitWidth();
  struct Case {
    int32 apartE;
    float thrE;
    int32 keptE;
  };
  // The limit at 0.25 is 144 of 576 pixels: 12 columns apart share 288 and lose one, 18 apart
  // share exactly 144 and both stay. A threshold of 1.0 removes nothing, and two equal positions
  // at 0.0 leave one.
  for (const Case& caseL : {Case{12, 0.25f, 1}, Case{18, 0.25f, 2}, Case{12, 1.0f, 2}, Case{0, 0.0f, 1}}) {
    ebs_IntArr idxL;
    ebs_FloatArr actL;
    idxL.append(2 * wL + 3);
    actL.append(0.5f);
    idxL.append(2 * wL + 3 + caseL.apartE);
    actL.append(0.7f);
    // Lies 38 rows below the pair, more than the patch height, so it is never suppressed and
    // accounts for the + 1 in the expected size.
    idxL.append(40 * wL + 60);
    actL.append(0.1f);
    scannerL.suppressOverlaps(caseL.thrE, idxL, actL);
    ASSERT_EQ(idxL.size(), caseL.keptE + 1) << caseL.apartE;
    // The stronger candidate is entered second, so finding it first proves the sorting; at 1.0 the
    // arrays must keep their original order.
    EXPECT_EQ(idxL[0], caseL.thrE < 1.0f ? 2 * wL + 3 + caseL.apartE : 2 * wL + 3) << caseL.apartE;
    if (caseL.thrE < 1.0f) {
      for (int32 i = 1; i < actL.size(); ++i) EXPECT_LE(actL[i], actL[i - 1]);
    }
  }
}

TEST(VbfScanner, StoredForm) {
  vbf_Scanner scannerL;
  // Each of the ten fields gets a value other than its default, so a field lost in writing or
  // reading changes the text.
  scannerL.patchWidthE = 20;
  scannerL.patchHeightE = 22;
  scannerL.minScaleE = 1.5f;
  scannerL.maxScaleE = -1.0f;
  scannerL.scaleStepE = 1.2f;
  scannerL.borderWidthE = 4;
  scannerL.borderHeightE = 6;
  scannerL.preFilterE = true;
  scannerL.minWidthE = 30;
  scannerL.minHeightE = 31;
  const std::string textL = vbfWriteForm(scannerL, esm_IO_ASCII);
  for (const char* lineL : {"\nborder height = 6\n", "\npre filter = true\n", "\nmin width =  30\n",
                            "\nmin height = 31\n"}) {
    EXPECT_NE(textL.find(lineL), std::string::npos) << lineL;
  }
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vbf_Scanner readL;
    vbfReadForm(readL, vbfWriteForm(scannerL, typeL), typeL);
    // Comparing the rewritten text checks all fields at once, for the binary form as well.
    EXPECT_EQ(vbfWriteForm(readL, esm_IO_ASCII), textL);
  }
  // An older form keeps the fields it lacks.
  std::string oldL = textL.substr(0, textL.find("border width"));
  const size_t versionL = oldL.find("1.03");
  ASSERT_NE(versionL, std::string::npos);
  // The text was cut before the first border field, so it holds just the five fields of version
  // 1.00 and needs that number to be read as such.
  oldL.replace(versionL, 4, "1.00");
  vbf_Scanner keptL;
  // Differs from both the default 0 and the stored 4, so the later check can tell a kept value
  // from a reset or read one.
  keptL.borderWidthE = 9;
  vbfReadForm(keptL, oldL, esm_IO_ASCII);
  EXPECT_EQ(keptL.patchWidthE, 20);
  EXPECT_EQ(keptL.borderWidthE, 9);
  EXPECT_FALSE(keptL.preFilterE);
  // The sizes are read as they stand: a patch taller than a word scans
  // fewer rows and harms nothing; a negative patch width is refused when
  // a scan starts.
  std::string badL = textL;
  badL.replace(badL.find("22"), 2, "40");
  vbfReadForm(keptL, badL, esm_IO_ASCII);
  EXPECT_EQ(keptL.patchHeightE, 40);
  badL.replace(badL.find("20"), 2, "-2");
  vbfReadForm(keptL, badL, esm_IO_ASCII);
  EXPECT_EQ(keptL.patchWidthE, -2);
  EXPECT_NE(vbfErrorText([&] { keptL.setImage(vbfNoiseImage(90, 90, 3), vbf_BitParam(1, 0)); })
                .find("patch size -2 x 40 out of range"),
            std::string::npos);
}

TEST(VbfScanner, PreFilter) {
  // Rows (-1, 2, 6, 2, -1) / 8, the eighths dropped (63.75 → 63); the two
  // outer pixels copy the nearest; the column pass leaves a single row as
  // it is.
  struct Case {
    std::vector<uint8> in;
    std::vector<uint8> out;
  };
  // The first case shows the plain weights, 20 and 60 from a single 80. In the second the negative
  // taps are clamped to 0, and 1530 / 8 drops to 191. In the third the sum 2550 is clamped to 255,
  // and the next two pixels give 1785 / 8 = 223 and 255 / 8 = 31.
  const Case casesL[] = {
      {{0, 0, 0, 80, 0, 0, 0}, {20, 20, 20, 60, 20, 20, 20}},
      {{0, 0, 0, 0, 255, 0, 0, 0, 0}, {0, 0, 0, 63, 191, 63, 0, 0, 0}},
      {{0, 255, 255, 255, 0, 0, 0}, {255, 255, 255, 223, 31, 31, 31}},
  };
  for (const Case& caseL : casesL) {
    const int32 widthL = static_cast<int32>(caseL.in.size());
    eim_ByteImage imageL(widthL, 1);
    for (int32 i = 0; i < widthL; ++i) imageL.dataE[i] = caseL.in[static_cast<size_t>(i)];
    eim_ByteImage outL;
    vbf_preFilter(imageL, outL);
    EXPECT_EQ(std::vector<uint8>(outL.dataE, outL.dataE + widthL), caseL.out);
  }
}
