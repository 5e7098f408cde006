#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcount.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"

namespace {

eim_ByteImage bitImgTestNoise(int32 widthA, int32 heightA, uint32 seedA) {
  eim_ByteImage imageL;
  imageL.size(widthA, heightA);
  for (int32 i = 0; i < widthA * heightA; ++i) {
    seedA = seedA * 1664525u + 1013904223u;
    imageL.dataE[i] = static_cast<uint8>(seedA >> 24);
  }
  return imageL;
}

// The bit of (x, y) by the plain (2a+1)² box sum with zero padding.
bool bitImgTestPlainBit(const eim_ByteImage& imageA, int32 radiusA, int32 xA, int32 yA) {
  int64 sumL = 0;
  for (int32 y = yA - radiusA; y <= yA + radiusA; ++y) {
    for (int32 x = xA - radiusA; x <= xA + radiusA; ++x) {
      if (x >= 0 && y >= 0 && x < imageA.width() && y < imageA.height()) sumL += imageA.row(y)[x];
    }
  }
  const int64 sideL = 2 * radiusA + 1;
  return sumL < static_cast<int64>(imageA.row(yA)[xA]) * sideL * sideL;
}

bool bitImgTestBit(const vfh_BitImgCue& cueA, int32 xA, int32 yA) {
  return ((cueA.row(yA)[xA >> 5] >> (xA & 31)) & 1u) != 0;
}

// A cue of |wprA| × |heightA| words from a generator of word (x, y).
template <class Gen>
vfh_BitImgCue bitImgTestCue(int32 wprA, int32 heightA, Gen genA) {
  vfh_BitImgCue cueL;
  cueL.widthE = 32 * wprA;
  cueL.imageE.size(wprA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 w = 0; w < wprA; ++w) cueL.imageE.row(y)[w] = static_cast<int32>(genA(w, y));
  }
  return cueL;
}

class VfhBitImgCueTest : public ::testing::Test {
 protected:
};

TEST_F(VfhBitImgCueTest, BinarizeMatchesThePlainBoxSum) {
  for (int32 radiusL : {0, 1, 2, 4, 7, 40}) {
    const eim_ByteImage imageL = bitImgTestNoise(45, 29, 17u + static_cast<uint32>(radiusL));
    vfh_BitImgCue cueL;
    cueL.binarize(imageL, radiusL);
    ASSERT_EQ(cueL.widthE, 45);
    ASSERT_EQ(cueL.wordsPerRow(), 2);
    ASSERT_EQ(cueL.height(), 29);
    int32 setL = 0;
    for (int32 y = 0; y < 29; ++y) {
      for (int32 x = 0; x < 45; ++x) {
        ASSERT_EQ(bitImgTestBit(cueL, x, y), bitImgTestPlainBit(imageL, radiusL, x, y))
            << radiusL << " at " << x << ", " << y;
        setL += bitImgTestBit(cueL, x, y) ? 1 : 0;
      }
      // Bits beyond the width stay 0.
      EXPECT_EQ(cueL.row(y)[1] >> 13, 0u);
    }
    // The box is the pixel itself at radius 0: nothing is brighter.
    if (radiusL == 0) {
      EXPECT_EQ(setL, 0);
    } else {
      EXPECT_GT(setL, 0);
    }
  }
}

TEST_F(VfhBitImgCueTest, UniformImageSetsOnlyTheBorderBand) {
  eim_ByteImage imageL;
  imageL.size(33, 20);
  imageL.fill(90);
  vfh_BitImgCue cueL;
  cueL.binarize(imageL, 3);
  EXPECT_EQ(cueL.wordsPerRow(), 2);
  for (int32 y = 0; y < 20; ++y) {
    for (int32 x = 0; x < 33; ++x) {
      const bool borderL = x < 3 || y < 3 || x >= 30 || y >= 17;
      EXPECT_EQ(bitImgTestBit(cueL, x, y), borderL) << x << ", " << y;
    }
    // Of the second word only bit 0 (pixel 32) can be set.
    EXPECT_EQ(cueL.row(y)[1] & ~1u, 0u);
  }
  // An empty image gives an empty code; a negative radius is refused.
  cueL.binarize(eim_ByteImage(), 2);
  EXPECT_EQ(cueL.widthE, 0);
  EXPECT_EQ(cueL.height(), 0);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { cueL.binarize(imageL, -1); }),
            "ert_Error void vfh_BitImgCue::binarize( const eim_ByteImage& imageA, int32 radiusA ):\n"
            "filter radius -1 is negative");
  // A radius far beyond the image: every box holds the whole image, and
  // the missing pixels count as dark, so every pixel above 0 is set.
  imageL.dataE[5] = 0;
  cueL.binarize(imageL, 2147483647);
  for (int32 y = 0; y < 20; ++y) {
    for (int32 x = 0; x < 33; ++x) EXPECT_EQ(bitImgTestBit(cueL, x, y), x != 5 || y != 0) << x << ", " << y;
  }
}

TEST_F(VfhBitImgCueTest, PatchesJoinNeighbouringWords) {
  const auto genL = [](int32 wA, int32 yA) { return 0x9E3779B9u * static_cast<uint32>(wA * 131 + yA * 7 + 1); };
  const vfh_BitImgCue cueL = bitImgTestCue(3, 40, genL);
  uint32 patchL[32];
  // A multiple of 32 copies the words.
  cueL.getPatch32(32, 4, patchL);
  for (int32 i = 0; i < 32; ++i) EXPECT_EQ(patchL[i], genL(1, 4 + i));
  // Elsewhere the tail of one word and the head of the next.
  cueL.getPatch32(45, 8, patchL);
  for (int32 i = 0; i < 32; ++i) EXPECT_EQ(patchL[i], (genL(1, 8 + i) >> 13) | (genL(2, 8 + i) << 19));
  EXPECT_EQ(cueL.err32(45, 8, patchL), 0u);
  patchL[3] ^= 0x00F0000Fu;
  EXPECT_EQ(cueL.err32(45, 8, patchL), 8u);
  // 16-pixel patches: two rows per word, within a word and across words.
  uint32 halfL[8];
  for (int32 xL : {0, 10, 16, 25, 80}) {
    cueL.getPatch16(xL, 6, halfL);
    for (int32 i = 0; i < 8; ++i) {
      for (int32 b = 0; b < 32; ++b) {
        const int32 yL = 6 + 2 * i + (b >= 16 ? 1 : 0);
        const int32 pixelL = xL + (b & 15);
        EXPECT_EQ((halfL[i] >> b) & 1u, (genL(pixelL >> 5, yL) >> (pixelL & 31)) & 1u) << xL << " " << i << " " << b;
      }
    }
  }
}

TEST_F(VfhBitImgCueTest, PatchAccessOutsideTheValidStarts) {
  const vfh_BitImgCue cueL = bitImgTestCue(2, 40, [](int32, int32) { return 0u; });
  uint32 patchL[32] = {};
  struct Case {
    const char* call;
    std::function<void()> run;
    std::string text;
  };
  const std::string p32L = "ert_Error void vfh_BitImgCue::getPatch32( int32 xA, int32 yA, uint32* arrA ) const:";
  const std::string p16L = "ert_Error void vfh_BitImgCue::getPatch16( int32 xA, int32 yA, uint32* arrA ) const:";
  const std::string e32L = "ert_Error uint32 vfh_BitImgCue::err32( int32 xA, int32 yA, const uint32* patchA ) const:";
  const std::vector<Case> casesL = {
      {"patch32 row", [&] { cueL.getPatch32(0, 9, patchL); }, p32L + "yA (9) is out of range"},
      {"patch32 column", [&] { cueL.getPatch32(33, 8, patchL); }, p32L + "xA (33) is out of range"},
      {"patch32 negative", [&] { cueL.getPatch32(-1, 0, patchL); }, p32L + "xA (-1) is out of range"},
      {"patch16 row", [&] { cueL.getPatch16(0, 25, patchL); }, p16L + "yA (25) is out of range"},
      {"patch16 column", [&] { cueL.getPatch16(49, 0, patchL); }, p16L + "xA (49) is out of range"},
      {"err32 row", [&] { cueL.err32(0, -2, patchL); }, e32L + "yA (-2) is out of range"},
      // A negative start lets the window reach beyond the valid starts.
      {"search right", [&] { int32 x, y; cueL.bestMatch32(-4, 0, 40, 2, patchL, x, y); }, e32L + "xA (33) is out of range"},
      {"search down", [&] { int32 x, y; cueL.bestMatch32(0, -3, 2, 20, patchL, x, y); }, e32L + "yA (9) is out of range"},
      {"search16 down", [&] { int32 x, y; cueL.bestMatch16(0, -3, 2, 40, patchL, x, y); }, p16L + "yA (25) is out of range"},
  };
  for (const Case& c : casesL) EXPECT_EQ(tarselThrownText<ert_Error>(c.run), c.text) << c.call;
  // Searches inside the valid starts do not throw.
  int32 xL = 0;
  int32 yL = 0;
  EXPECT_EQ(cueL.bestMatch32(-4, -3, 30, 8, patchL, xL, yL), 0u);
}

TEST_F(VfhBitImgCueTest, BestMatchOrderAndRange) {
  // A 32×32 pattern at (20, 5) in a 3-word image, zeros elsewhere.
  const vfh_BitImgCue blankL = bitImgTestCue(3, 48, [](int32, int32) { return 0u; });
  vfh_BitImgCue cueL = blankL;
  uint32 patternL[32];
  for (int32 i = 0; i < 32; ++i) {
    patternL[i] = 0x12345679u * static_cast<uint32>(i + 3) | 1u;
    for (int32 b = 0; b < 32; ++b) {
      if ((patternL[i] >> b) & 1u) {
        const int32 xL = 20 + b;
        cueL.imageE.row(5 + i)[xL >> 5] |= static_cast<int32>(uint32{1} << (xL & 31));
      }
    }
  }
  int32 bestXL = -1;
  int32 bestYL = -1;
  EXPECT_EQ(cueL.bestMatch32(0, 0, 64, 16, patternL, bestXL, bestYL), 0u);
  EXPECT_EQ(bestXL, 20);
  EXPECT_EQ(bestYL, 5);
  // Ties go to the first row, then the first column.
  const uint32 zerosL[32] = {};
  EXPECT_EQ(blankL.bestMatch32(7, 3, 20, 9, zerosL, bestXL, bestYL), 0u);
  EXPECT_EQ(bestXL, 7);
  EXPECT_EQ(bestYL, 3);
  // The last valid start (32·wpr − 32, height − 32) is not searched.
  vfh_BitImgCue cornerL = blankL;
  for (int32 i = 16; i < 48; ++i) cornerL.imageE.row(i)[2] = -1;
  uint32 onesL[32];
  for (uint32& w : onesL) w = 0xFFFFFFFFu;
  // The nearest start overlaps the ones by 31 × 31 pixels.
  EXPECT_EQ(cornerL.bestMatch32(0, 0, 1000, 1000, onesL, bestXL, bestYL), 1024u - 961u);
  EXPECT_EQ(bestXL, 63);
  EXPECT_EQ(bestYL, 15);
  // Nothing searched: all ones, the position untouched.
  bestXL = -5;
  bestYL = -6;
  EXPECT_EQ(cueL.bestMatch32(0, 0, 0, 10, patternL, bestXL, bestYL), 0xFFFFFFFFu);
  EXPECT_EQ(cueL.bestMatch16(80, 0, 10, 10, patternL, bestXL, bestYL), 0xFFFFFFFFu);
  EXPECT_EQ(bestXL, -5);
  EXPECT_EQ(bestYL, -6);
  // 16-pixel patches: the window at (28, 9) found again.
  uint32 halfL[8];
  cueL.getPatch16(28, 9, halfL);
  EXPECT_EQ(cueL.bestMatch16(20, 0, 40, 30, halfL, bestXL, bestYL), 0u);
  EXPECT_EQ(bestXL, 28);
  EXPECT_EQ(bestYL, 9);
}

// The count without the processor's instructions, which machines without
// them take, counts as the instruction does.
TEST_F(VfhBitImgCueTest, BitCountsAgree) {
  uint32 seedL = 3u;
  for (int32 i = 0; i < 1000; ++i) {
    seedL = seedL * 1664525u + 1013904223u;
    const uint32 wordL = i < 2 ? (i == 0 ? 0u : 0xFFFFFFFFu) : seedL;
    EXPECT_EQ(vfh_bitsOf<vfh_countSwar>(wordL), static_cast<uint32>(__builtin_popcount(wordL))) << wordL;
  }
  EXPECT_GE(vfh_countKind(), vfh_countSwar);
  EXPECT_LE(vfh_countKind(), vfh_vectorCountInstruction);
}

TEST_F(VfhBitImgCueTest, StoredFormAndAssignment) {
  vfh_BitImgCue cueL;
  cueL.binarize(bitImgTestNoise(40, 6, 5u), 1);
  evcTestRoundTrip(cueL);
  cueL.refGraphE.assign(vfrTestFaceGraph(20.0f, 3.0f, 4.0f));
  evcTestRoundTrip(cueL);
  const std::string textL = tarselObjectBytes(cueL, esm_IO_ASCII);
  EXPECT_NE(textL.find("vfh_BitImgCue 1.00\nwidth = 40\nimage = "), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nref graph = "), std::string::npos);
  vfh_BitImgCue backL;
  tarselReadValue(backL, textL, esm_IO_ASCII);
  EXPECT_EQ(tarselObjectBytes(backL, esm_IO_BINARY), tarselObjectBytes(cueL, esm_IO_BINARY));
  // The width is read as stored, also one that the words per row do not
  // hold: the patch access bounds itself by the words.
  std::string badL = textL;
  badL.replace(badL.find("width = 40"), 10, "width = 65");
  tarselReadValue(backL, badL, esm_IO_ASCII);
  EXPECT_EQ(backL.widthE, 65);
  EXPECT_EQ(backL.wordsPerRow(), 2);
  uint32 patchL[8];
  backL.imageE.size(2, 16);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { backL.getPatch16(49, 0, patchL); }).find("xA (49) is out of range"),
            std::string::npos);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { backL = ebs_IntArr(); }),
            "ert_Error ebs_Object& vfh_BitImgCue::operator=( const ebs_Object& objectA ) : cannot convert "
            "class 'ebs_IntArr&' into 'vfh_BitImgCue&'");
  // Comparisons go through the relators.
  EXPECT_NE(tarselThrownText<ert_NotImplementedError>([&] { cueL.sim(cueL); }), "(nothing thrown)");
  backL.free();
  EXPECT_EQ(backL.widthE, 0);
  EXPECT_TRUE(backL.refGraphE.empty());
}

}  // namespace
