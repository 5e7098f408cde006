// The work image's resampling paths, margins, softening, tables and forms.
#include "tarsel_legacy/modules/precision/vcf_image3c.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/precision/vcf_testsupport.h"

namespace {

int32 vcfImageAt(const vcf_Image3C& imageA, int32 xA, int32 yA, int32 cA) {
  return imageA.dataE.dataE[3 * (yA * imageA.widthE + xA) + cA];
}

int32 vcfSourceAt(const eim_SegmLCByteImage& imageA, int32 xA, int32 yA, int32 cA) {
  const int32 iL = yA * imageA.width() + xA;
  return cA == 0 ? imageA.yImage().dataE[iL]
                 : (cA == 1 ? imageA.uvImage().dataE[iL].uE : imageA.uvImage().dataE[iL].vE);
}

}  // namespace

TEST(VcfImage3CTest, TilesMarginsAndOrigins) {
  const eim_SegmLCByteImage srcL = vcfTestNoise(40, 30, 5);
  struct Case {
    const char* what;
    ets_IntRect rect;
    float scale;
    int32 width, height, left, top;
    float x0, y0;
  };
  // 5 pixels beyond the left edge at s = 2: a margin of 2.5 rounds to 2.
  const Case casesL[] = {
      {"inside", ets_IntRect(8, 6, 24, 22), 2.0f, 8, 8, 0, 0, 8.0f, 6.0f},
      {"left", ets_IntRect(-5, 0, 15, 10), 2.0f, 2 + 7, 5, 2, 0, -4.0f, 0.0f},
      {"corner", ets_IntRect(-4, -6, 10, 10), 2.0f, 2 + 5, 3 + 5, 2, 3, -4.0f, -6.0f},
      {"enlarge", ets_IntRect(30, 20, 50, 40), 0.5f, 20 + 20, 20 + 20, 0, 0, 30.0f, 20.0f},
  };
  for (const Case& caseL : casesL) {
    vcf_Image3C imageL;
    ebs_IntArr workL;
    const ets_Float3DVec originL =
        imageL.create(srcL, 0, 0, 0, caseL.rect, caseL.scale, 1, 0.0f, workL);
    EXPECT_EQ(imageL.widthE, caseL.width) << caseL.what;
    EXPECT_EQ(imageL.heightE, caseL.height) << caseL.what;
    EXPECT_EQ(imageL.colorFormatE, 3) << caseL.what;
    EXPECT_FLOAT_EQ(originL.xE, caseL.x0) << caseL.what;
    EXPECT_FLOAT_EQ(originL.yE, caseL.y0) << caseL.what;
    EXPECT_FLOAT_EQ(originL.zE, caseL.scale) << caseL.what;
    // Margins are grey with softening 0; the inner area is not.
    if (caseL.left > 0) {
      EXPECT_EQ(vcfImageAt(imageL, caseL.left - 1, caseL.top, 0), 128) << caseL.what;
    }
    if (caseL.top > 0) {
      EXPECT_EQ(vcfImageAt(imageL, caseL.left, caseL.top - 1, 2), 128) << caseL.what;
    }
  }
  // A halved source whose pixel (0, 0) lies at input (2, 2): the tile's
  // corner on the halving grid.
  const eim_SegmLCByteImage halfL = vcfTestNoise(20, 15, 6);
  vcf_Image3C imageL;
  ebs_IntArr workL;
  const ets_Float3DVec originL =
      imageL.create(halfL, 1, 2, 2, ets_IntRect(11, 9, 27, 25), 2.0f, 1, 0.0f, workL);
  EXPECT_FLOAT_EQ(originL.xE, 10.0f);
  EXPECT_FLOAT_EQ(originL.yE, 8.0f);
  EXPECT_EQ(imageL.widthE, 8);
  EXPECT_EQ(imageL.heightE, 8);
  // At s = 1 after one halving the source pixels are copied.
  for (int32 c = 0; c < 3; ++c) EXPECT_EQ(vcfImageAt(imageL, 3, 5, c), vcfSourceAt(halfL, 4 + 3, 3 + 5, c));
}

TEST(VcfImage3CTest, AreaAveragingAndBilinearPaths) {
  const eim_SegmLCByteImage srcL = vcfTestNoise(37, 29, 9);
  vcf_Image3C imageL;
  ebs_IntArr workL;
  // s = 2: each output is the rounded mean of its 2 × 2 block.
  imageL.create(srcL, 0, 0, 0, srcL.rect(), 2.0f, 1, 0.0f, workL);
  ASSERT_EQ(imageL.widthE, 18);
  ASSERT_EQ(imageL.heightE, 14);
  for (int32 y = 0; y < 14; ++y) {
    for (int32 x = 0; x < 18; ++x) {
      for (int32 c = 0; c < 3; ++c) {
        const int32 sumL = vcfSourceAt(srcL, 2 * x, 2 * y, c) + vcfSourceAt(srcL, 2 * x + 1, 2 * y, c) +
                           vcfSourceAt(srcL, 2 * x, 2 * y + 1, c) +
                           vcfSourceAt(srcL, 2 * x + 1, 2 * y + 1, c);
        ASSERT_EQ(vcfImageAt(imageL, x, y, c), (sumL + 2) / 4) << x << "," << y << "," << c;
      }
    }
  }
  // s = 1 takes the bilinear path with samples on the source pixels.
  imageL.create(srcL, 0, 0, 0, ets_IntRect(3, 4, 30, 25), 1.0f, 1, 0.0f, workL);
  ASSERT_EQ(imageL.widthE, 27);
  for (int32 y = 0; y < 21; ++y) {
    for (int32 x = 0; x < 27; ++x) {
      for (int32 c = 0; c < 3; ++c) ASSERT_EQ(vcfImageAt(imageL, x, y, c), vcfSourceAt(srcL, 3 + x, 4 + y, c));
    }
  }
  // A flat source stays flat when enlarging; the fixed-point cell weights
  // of area averaging keep it within 1.
  const eim_SegmLCByteImage flatL = vcfTestImage(33, 21, [](int32, int32, int32 cA) { return 90 + 40 * cA; });
  for (float scaleL : {0.37f, 0.8f, 1.3f, 1.9f, 3.7f}) {
    imageL.create(flatL, 0, 0, 0, flatL.rect(), scaleL, 1, 0.0f, workL);
    for (int32 i = 0; i < imageL.widthE * imageL.heightE; ++i) {
      ASSERT_NEAR(imageL.dataE.dataE[3 * i + 1], 130, scaleL <= 1.0f ? 0 : 1) << scaleL;
    }
  }
}

TEST(VcfImage3CTest, SofteningFadesOrSmooths) {
  const eim_SegmLCByteImage flatL = vcfTestImage(20, 20, [](int32, int32, int32) { return 78; });
  struct Case {
    float softening;
    int32 first, second;  // the first and second margin lines outward
  };
  // fade(a) = (m + o·a) >> 16 toward 128.
  const Case casesL[] = {{0.0f, 128, 128}, {1.0f, 78, 78}, {0.5f, 103, 115}};
  for (const Case& caseL : casesL) {
    vcf_Image3C imageL;
    ebs_IntArr workL;
    imageL.create(flatL, 0, 0, 0, ets_IntRect(-2, -2, 22, 22), 1.0f, 1, caseL.softening, workL);
    ASSERT_EQ(imageL.widthE, 24);
    EXPECT_EQ(vcfImageAt(imageL, 10, 1, 0), caseL.first) << caseL.softening;
    EXPECT_EQ(vcfImageAt(imageL, 10, 0, 0), caseL.second) << caseL.softening;
    EXPECT_EQ(vcfImageAt(imageL, 1, 10, 1), caseL.first) << caseL.softening;
    EXPECT_EQ(vcfImageAt(imageL, 23, 10, 2), caseL.second) << caseL.softening;
    EXPECT_EQ(vcfImageAt(imageL, 10, 10, 0), 78) << caseL.softening;
  }
  // Softening 1 continues a border line, only smoothing it: an edge of 0
  // and 200 along the top becomes the mean of its diagonal neighbours.
  const eim_SegmLCByteImage edgeL =
      vcfTestImage(10, 6, [](int32 xA, int32, int32) { return xA < 5 ? 0 : 200; });
  vcf_Image3C imageL;
  ebs_IntArr workL;
  imageL.create(edgeL, 0, 0, 0, ets_IntRect(0, -1, 10, 6), 1.0f, 1, 1.0f, workL);
  EXPECT_EQ(vcfImageAt(imageL, 4, 0, 0), 100);
  EXPECT_EQ(vcfImageAt(imageL, 5, 0, 0), 100);
  EXPECT_EQ(vcfImageAt(imageL, 0, 0, 0), 0);
  EXPECT_EQ(vcfImageAt(imageL, 9, 0, 0), 200);
  // A stored softening far outside 0..1, or not a number, fills its margins
  // with saturated factors and leaves the inner area as it is.
  for (const float wildL : {1e12f, -1e12f, std::nanf("")}) {
    vcf_Image3C wildImageL;
    wildImageL.create(flatL, 0, 0, 0, ets_IntRect(-2, -2, 22, 22), 1.0f, 1, wildL, workL);
    EXPECT_EQ(vcfImageAt(wildImageL, 10, 10, 0), 78) << wildL;
  }
}

TEST(VcfImage3CTest, IntegralTablesAreInterleavedSums) {
  const VcfTestTables tablesL(vcfTestNoise(13, 9, 3));
  ASSERT_EQ(tablesL.sum.widthE, 4 * 14);
  ASSERT_EQ(tablesL.sum.heightE, 10);
  for (int32 y = 0; y <= 9; ++y) {
    for (int32 x = 0; x <= 13; ++x) {
      for (int32 c = 0; c < 4; ++c) {
        uint32 sL = 0, qL = 0;
        for (int32 v = 0; v < y && c < 3; ++v) {
          for (int32 u = 0; u < x; ++u) {
            const uint32 pL = static_cast<uint32>(vcfImageAt(tablesL.work, u, v, c));
            sL += pL;
            qL += pL * pL;
          }
        }
        ASSERT_EQ(static_cast<uint32>(tablesL.sum.dataE[y * 56 + 4 * x + c]), sL);
        ASSERT_EQ(static_cast<uint32>(tablesL.sqr.dataE[y * 56 + 4 * x + c]), qL);
      }
    }
  }
}

TEST(VcfImage3CTest, RefusedInputsAndAssignments) {
  const eim_SegmLCByteImage srcL = vcfTestNoise(16, 16, 1);
  vcf_Image3C imageL;
  ebs_IntArr workL;
  const auto createL = [&](const eim_Image& imageA, int32 formatA) {
    return tarselThrownText<ert_Error>(
        [&] { imageL.create(imageA, 0, 0, 0, ets_IntRect(0, 0, 8, 8), 1.0f, formatA, 0.0f, workL); });
  };
  EXPECT_NE(createL(srcL, 0).find("\nunhandled color format"), std::string::npos);
  EXPECT_NE(createL(eim_ByteImage(16, 16), 1).find("\nunhandled image format"), std::string::npos);
  eim_SegmLCByteImage smallUvL = srcL;
  smallUvL.log2SizeRatio(1, eim_YUV_BLOCK_CENTRE);
  EXPECT_NE(createL(smallUvL, 1).find("\neim_SegmLCByteImage::log2SizeRatio != 0"), std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { imageL = smallUvL; })
                .find("eim_SegmLCByteImage::log2SizeRatio != 0"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { imageL = eim_ByteImage(2, 2); }).find("cannot convert class"),
            std::string::npos);
  // From a segmented image: Y, U, V per pixel; the colour format is kept.
  imageL = srcL;
  EXPECT_EQ(imageL.colorFormatE, 1000);
  EXPECT_EQ(vcfImageAt(imageL, 5, 7, 2), vcfSourceAt(srcL, 5, 7, 2));
}

TEST(VcfImage3CTest, StoredFormsRoundTrip) {
  vcf_Image3C imageL;
  imageL = vcfTestNoise(3, 2, 8);
  imageL.colorFormatE = 3;
  const std::string textL = tarselObjectBytes(imageL, esm_IO_ASCII);
  EXPECT_NE(textL.find("vcf_Image3C 1.00\nwidth =  3\nheight = 2\ndata =   "), std::string::npos) << textL;
  EXPECT_NE(textL.find("\ncolor format = 3\n"), std::string::npos) << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const vcf_Image3C backL = tarselValueRead<vcf_Image3C>(tarselObjectBytes(imageL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), tarselObjectBytes(imageL, typeL));
  }
  // Data that does not fit the size is refused.
  std::string badL = textL;
  badL.replace(badL.find("width =  3"), 10, "width =  4");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<vcf_Image3C>(badL, esm_IO_ASCII); })
                .find("data size does not match 4 x 2"),
            std::string::npos);
}
