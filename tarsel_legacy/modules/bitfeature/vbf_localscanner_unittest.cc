// The local scanner: phases of the reduction, positions, the weighted
// position, the range checks and the stored form.
#include "tarsel_legacy/modules/bitfeature/vbf_localscanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"

TEST(VbfLocalScanner, PhasesAndPositions) {
  const eim_ByteImage imageL = vbfNoiseImage(101, 81, 1);
  vbf_LocalScanner flatL;
  flatL.setImage(imageL, vbf_BitParam(1, 0));
  EXPECT_EQ(flatL.bitWidth(), 101);
  EXPECT_FALSE(flatL.nextPhase());

  vbf_LocalScanner scannerL;
  scannerL.scaleExpE = 1;
  scannerL.setImage(imageL, vbf_BitParam(1, 0));
  std::vector<std::pair<int32, int32>> phasesL{{scannerL.phaseX(), scannerL.phaseY()}};
  EXPECT_EQ(scannerL.workImage().widthE, 50);
  EXPECT_EQ(scannerL.workImage().heightE, 40);
  // The first phase's work pixel (0, 0) is the rounded mean of the block.
  EXPECT_EQ(scannerL.workImage().dataE[0],
            (imageL.dataE[0] + imageL.dataE[1] + imageL.dataE[101] + imageL.dataE[102] + 2) >> 2);
  while (scannerL.nextPhase()) {
    phasesL.emplace_back(scannerL.phaseX(), scannerL.phaseY());
    EXPECT_EQ(scannerL.workImage().widthE, 50);
    EXPECT_EQ(scannerL.workImage().heightE, 40);
  }
  EXPECT_EQ(phasesL, (std::vector<std::pair<int32, int32>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));

  // Phase (1, 0), region from (2, 3): index 0 is at (5, 6).
  vbf_LocalScanner atL;
  atL.scaleExpE = 1;
  atL.patchWidthE = 8;
  atL.patchHeightE = 8;
  atL.setImage(imageL, vbf_BitParam(1, 0));
  ASSERT_TRUE(atL.nextPhase());
  ets_IntRect rectL;
  rectL.set(4, 6, 40, 40);
  atL.setSrcRegion(rectL);
  EXPECT_EQ(atL.region().x1(), 2);
  EXPECT_EQ(atL.region().y1(), 3);
  const ets_Float2DVec posL = atL.position(0);
  EXPECT_FLOAT_EQ(posL.xE, 5.0f);
  EXPECT_FLOAT_EQ(posL.yE, 6.0f);
  // Row length 18 − 8 = 10: index 13 is (x0 + 3, y0 + 1).
  atL.goToIndex(13);
  EXPECT_EQ(atL.x(), 5);
  EXPECT_EQ(atL.y(), 4);
  EXPECT_EQ(atL.index(), 13);
  int32 countL = 1;
  atL.setSrcRegion(rectL);
  while (atL.next()) ++countL;
  EXPECT_EQ(countL, 10 * 9);

  // Other bit parameters rebuild the bit image and scan the whole of it;
  // the same ones keep the region.
  struct ParamCase {
    vbf_BitParam param;
    int32 x1;
    int32 x2;
  };
  for (const ParamCase& c : {ParamCase{vbf_BitParam(1, 0), 2, 20}, ParamCase{vbf_BitParam(2, 0), 0, 50}}) {
    vbf_LocalScanner regionL = atL;
    regionL.setImage(imageL, vbf_BitParam(1, 0));
    regionL.setSrcRegion(rectL);
    regionL.setBitParam(c.param);
    EXPECT_EQ(regionL.region().x1(), c.x1) << c.param.outerRadiusE;
    EXPECT_EQ(regionL.region().x2(), c.x2) << c.param.outerRadiusE;
    EXPECT_EQ(regionL.x(), c.x1) << c.param.outerRadiusE;
  }

  EXPECT_EQ(vbfErrorText([&] { atL.goTo(20 - 8, 4); }),
            "ert_Error void vbf_Scanner::goTo( int32 xA, int32 yA ) const:\nxA out of range");
  EXPECT_EQ(vbfErrorText([&] { atL.goTo(2, 20 - 8); }),
            "ert_Error void vbf_Scanner::goTo( int32 xA, int32 yA ) const:\nyA out of range");
  // The column is set before the row is refused; the row stays.
  EXPECT_EQ(atL.x(), 2);
  EXPECT_NE(atL.y(), 20 - 8);

  // Two candidates of 0.5: their mean plus half a patch (in input pixels), 0.75.
  ebs_IntArr idxL;
  ebs_FloatArr actL;
  idxL.append(0);
  actL.append(0.5f);
  idxL.append(2);
  actL.append(0.5f);
  ets_Float2DVec outL;
  EXPECT_FLOAT_EQ(atL.weightedPosition(idxL, actL, outL), 0.75f);
  EXPECT_FLOAT_EQ(outL.xE, 7.0f + 8.0f);
  EXPECT_FLOAT_EQ(outL.yE, 6.0f + 8.0f);
  EXPECT_FLOAT_EQ(atL.weightedPosition(ebs_IntArr(), ebs_FloatArr(), outL), 0.0f);
  EXPECT_FLOAT_EQ(outL.xE, 0.0f);
}

TEST(VbfLocalScanner, ErrorsAndStoredForm) {
  vbf_LocalScanner scannerL;
  EXPECT_NE(vbfErrorText([&] { scannerL.setImage(vbfNoiseImage(3, 3, 2), vbf_BitParam(1, 0)); })
                .find("void vbf_LocalScanner::createBitImage() const:\n image is too small"),
            std::string::npos);
  EXPECT_NE(vbfErrorText([&] { scannerL.setImage(vbfNoiseImage(30, 30, 2), vbf_BitParam(1, 2)); })
                .find(" outer radius <= inner radius"),
            std::string::npos);
  vbf_BitParam paramL;
  EXPECT_NE(vbfErrorText([&] { scannerL = static_cast<const ebs_Object&>(paramL); })
                .find("ebs_Object& vbf_LocalScanner::operator=( const ebs_Object& objectA ) : cannot convert class"),
            std::string::npos);
  scannerL.patchWidthE = 12;
  scannerL.patchHeightE = 16;
  scannerL.scaleExpE = 2;
  const std::string textL = vbfWriteForm(scannerL, esm_IO_ASCII);
  EXPECT_NE(textL.find("scale exp =    2"), std::string::npos);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vbf_LocalScanner readL;
    vbfReadForm(readL, vbfWriteForm(scannerL, typeL), typeL);
    EXPECT_EQ(vbfWriteForm(readL, esm_IO_ASCII), textL);
  }
  // The stored values are read as they stand; a scale exp that no shift
  // can take, or a negative patch width, is refused when a scan starts.
  std::string badL = textL;
  badL.replace(badL.find("scale exp =    2"), 16, "scale exp =    40");
  vbf_LocalScanner keptL;
  vbfReadForm(keptL, badL, esm_IO_ASCII);
  EXPECT_EQ(keptL.scaleExpE, 40);
  EXPECT_NE(vbfErrorText([&] { keptL.setImage(vbfNoiseImage(30, 30, 2), vbf_BitParam(1, 0)); })
                .find("scale exp 40 out of range"),
            std::string::npos);
  keptL.scaleExpE = 0;
  keptL.patchWidthE = -3;
  EXPECT_NE(vbfErrorText([&] { keptL.setImage(vbfNoiseImage(30, 30, 2), vbf_BitParam(1, 0)); })
                .find("patch size -3 x 16 out of range"),
            std::string::npos);
}
