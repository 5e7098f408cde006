/*
 * Recomputes each scan level of vlf_ScanImage in plain nested vectors and compares the class with
 * it pixel for pixel. scanImgWork chains the helpers: it copies the source, doubles or halves it
 * to the pyramid level, resamples it with a 16.16 step and paints the border. The first test walks
 * the levels with start() and next(), moves the section down the work image and checks box sums
 * read through a placed patch. The second feeds in layouts beyond the limits and a far too small
 * scale and looks for the error text.
 */
#include "tarsel_legacy/modules/facefinder/vlf_scanimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

using ScanImgPixels = std::vector<std::vector<int32>>;

ScanImgPixels scanImgPixels(const eim_ByteImage& imageA) {
  ScanImgPixels outL(static_cast<size_t>(imageA.height()),
                     std::vector<int32>(static_cast<size_t>(imageA.width())));
  for (int32 y = 0; y < imageA.height(); ++y) {
    for (int32 x = 0; x < imageA.width(); ++x) outL[y][x] = imageA.row(y)[x];
  }
  return outL;
}

// The pyramid step down: rounded 2 × 2 means (or the upper-left pixel
// after doublings).
ScanImgPixels scanImgHalve(const ScanImgPixels& pA, bool meanA) {
  // Integer division drops an odd last row or column: 57 x 43 becomes 28 x 21.
  ScanImgPixels outL(pA.size() / 2, std::vector<int32>(pA[0].size() / 2));
  for (size_t y = 0; y < outL.size(); ++y) {
    for (size_t x = 0; x < outL[0].size(); ++x) {
      outL[y][x] = meanA ? (pA[2 * y][2 * x] + pA[2 * y][2 * x + 1] + pA[2 * y + 1][2 * x] +
                            pA[2 * y + 1][2 * x + 1] + 2) >>
                               2
                         : pA[2 * y][2 * x];
    }
  }
  return outL;
}

ScanImgPixels scanImgDouble(const ScanImgPixels& pA) {
  const size_t hL = pA.size(), wL = pA[0].size();
  ScanImgPixels outL(2 * hL, std::vector<int32>(2 * wL));
  for (size_t y = 0; y < hL; ++y) {
    for (size_t x = 0; x < wL; ++x) {
      // Source pixels keep the even positions, so taking the upper-left pixel of each 2 x 2 block
      // undoes a doubling exactly, where a mean would blur it. Odd columns are rounded means, 10
      // and 13 giving 12; the last one repeats its neighbour.
      outL[2 * y][2 * x] = pA[y][x];
      outL[2 * y][2 * x + 1] = x + 1 < wL ? (pA[y][x] + pA[y][x + 1] + 1) >> 1 : pA[y][x];
    }
  }
  // Odd rows are built from finished even rows, so this pass has to follow the one above.
  for (size_t y = 0; y < hL; ++y) {
    for (size_t x = 0; x < 2 * wL; ++x) {
      outL[2 * y + 1][x] =
          y + 1 < hL ? (outL[2 * y][x] + outL[2 * y + 2][x] + 1) >> 1 : outL[2 * y][x];
    }
  }
  return outL;
}

// The work image of scale |sA| from the formulas: pyramid level, 16.16
// bilinear resampling, grey or softened border.
ScanImgPixels scanImgWork(const eim_ByteImage& imageA, float sA, int32 bwA, int32 bhA, float softA,
                          int32& levelA) {
  ScanImgPixels pL = scanImgPixels(imageA);
  levelA = 0;
  // The 0.001 keeps a scale just under a power of two on that level. For 0.45 the bounds 0.9993
  // and 0.4997 are both larger, so the image is doubled twice and levelA ends at -2.
  while (std::exp2(levelA - 0.001f) > sA) {
    pL = scanImgDouble(pL);
    --levelA;
  }
  // The test is strict: a scale of exactly 2 stays at level 0, while 2.2 is halved once.
  while (std::exp2(static_cast<float>(levelA + 1)) < sA) {
    pL = scanImgHalve(pL, levelA >= 0);
    ++levelA;
  }
  // What the pyramid leaves over becomes the sampling step: 2.2 at level 1 leaves 1.1, which is
  // 72090 in 16.16.
  const int64 qL = std::llround(static_cast<double>(sA) / std::exp2(levelA) * 65536.0);
  const int32 srcW = static_cast<int32>(pL[0].size()), srcH = static_cast<int32>(pL.size());
  const auto scaled = [&](int32 nA) {
    const int64 fL = static_cast<int64>(nA) << 16;
    // The largest count whose product with qL stays strictly below the source size, hence one less
    // when the division is exact. At step 1 a width of 57 gives 56, so the last sample, column 55,
    // still has a right neighbour.
    return static_cast<int32>(fL / qL - (fL % qL == 0 ? 1 : 0));
  };
  const int32 wL = scaled(srcW), hL = scaled(srcH);
  ScanImgPixels outL(static_cast<size_t>(hL + 2 * bhA),
                     std::vector<int32>(static_cast<size_t>(wL + 2 * bwA), 128));
  for (int32 j = 0; j < hL; ++j) {
    const int64 y = j * qL;
    const int32 r = static_cast<int32>(y >> 16);
    const int64 fy = y & 0xFFFF;
    std::vector<int64> bufL(static_cast<size_t>(srcW));
    for (int32 c = 0; c < srcW; ++c) {
      // The shift by 10 leaves 6 fraction bits, which the shift by 22 below removes together with
      // the 16 of fx: a flat 100 becomes 6400 and then 100 again.
      bufL[c] = (pL[r][c] * (65536 - fy) + pL[std::min(r + 1, srcH - 1)][c] * fy) >> 10;
    }
    for (int32 i = 0; i < wL; ++i) {
      const int64 x = i * qL;
      const int32 k = static_cast<int32>(x >> 16);
      const int64 fx = x & 0xFFFF;
      outL[bhA + j][bwA + i] =
          static_cast<int32>((bufL[k] * (65536 - fx) + bufL[std::min(k + 1, srcW - 1)] * fx) >> 22);
    }
  }
  if (softA != 0.0f && wL >= 2 && hL >= 2) {
    // bL is (1 - softA) * 128 in 16.16, so each step outward pulls the value towards grey 128.
    // With 0.6 a pixel of 228 becomes 188.
    const int64 aL = std::llround(softA * 65536.0), bL = std::llround((1.0 - softA) * 8388608.0);
    const int32 x0 = bwA, x1 = bwA + wL - 1;
    // Rows are filled outward because each is computed from the one just inside it. The end
    // columns use their straight neighbour, those between them the mean of two diagonal
    // neighbours, hence the shift by 17.
    for (int32 k = 0; k < bhA; ++k) {
      for (int32 y : {bhA - 1 - k, bhA + hL + k}) {
        const int32 from = y < bhA ? y + 1 : y - 1;
        outL[y][x0] = static_cast<int32>((outL[from][x0] * aL + bL) >> 16);
        outL[y][x1] = static_cast<int32>((outL[from][x1] * aL + bL) >> 16);
        for (int32 x = x0 + 1; x < x1; ++x) {
          outL[y][x] =
              static_cast<int32>(((outL[from][x - 1] + outL[from][x + 1]) * aL + 2 * bL) >> 17);
        }
      }
    }
    const int32 whL = hL + 2 * bhA;
    // The side columns come last and run over the full height, so the corners grow out of the
    // border rows softened above.
    for (int32 k = 0; k < bwA; ++k) {
      for (int32 x : {bwA - 1 - k, bwA + wL + k}) {
        const int32 from = x < bwA ? x + 1 : x - 1;
        outL[0][x] = static_cast<int32>((outL[0][from] * aL + bL) >> 16);
        outL[whL - 1][x] = static_cast<int32>((outL[whL - 1][from] * aL + bL) >> 16);
        for (int32 y = 1; y < whL - 1; ++y) {
          outL[y][x] =
              static_cast<int32>(((outL[y - 1][from] + outL[y + 1][from]) * aL + 2 * bL) >> 17);
        }
      }
    }
  }
  return outL;
}

eim_ByteImage scanImgSource(int32 wA, int32 hA) {
  eim_ByteImage imageL(wA, hA);
  uint32 stateL = 99;
  for (int32 i = 0; i < wA * hA; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the same pixels come out on every run.
    stateL = stateL * 1664525u + 1013904223u;
    imageL.dataE[i] = static_cast<uint8>(stateL >> 24);
  }
  return imageL;
}

}  // namespace

TEST(VlfScanImageTest, LevelsMatchTheFormulas) {
  const eim_ByteImage imageL = scanImgSource(57, 43);
  struct Case {
    float minScale, step, soft;
    int32 bw, bh, section;
  };
  // Scales below and above 1 exercise both doubling and halving; only the third case uses a band
  // of 13 rows.
  for (const Case& c : {Case{0.45f, 1.7f, 0.0f, 0, 0, 0}, Case{1.0f, 1.3f, 0.6f, 3, 2, 0},
                        Case{0.7f, 1.45f, 0.9f, 2, 4, 13}, Case{2.2f, 1.2f, 0.3f, 1, 1, 0}}) {
    vlf_ScanLayout layoutL;
    layoutL.patchWidthE = 8;
    layoutL.patchHeightE = 10;
    layoutL.scaleStepE = c.step;
    layoutL.borderWidthE = c.bw;
    layoutL.borderHeightE = c.bh;
    layoutL.borderSofteningE = c.soft;
    layoutL.sectionHeightE = c.section;
    vlf_ScanImage scanL("vlf_ChannelDetector");
    scanL.start(imageL, imageL.rect(), c.minScale, -1.0f, layoutL);
    int32 levelsL = 0;
    do {
      int32 wantLevelL = 0;
      const ScanImgPixels wantL =
          scanImgWork(imageL, scanL.scale(), c.bw, c.bh, c.soft, wantLevelL);
      ASSERT_EQ(scanL.level(), wantLevelL) << scanL.scale();
      // The sizes are asserted first because the loops below index wantL by what scanL reports.
      ASSERT_EQ(scanL.workHeight(), static_cast<int32>(wantL.size())) << scanL.scale();
      ASSERT_EQ(scanL.workWidth(), static_cast<int32>(wantL[0].size())) << scanL.scale();
      EXPECT_EQ(scanImgPixels(scanL.workImage()), wantL) << scanL.scale();
      // The band (or whole table) moved down to every grid row holds the
      // sums of the work image's boxes.
      const int32 rowsL = c.section == 0 ? scanL.workHeight() : c.section;
      for (int32 first = 0; first + rowsL <= scanL.workHeight() && scanL.positions() > 0;
           first += 3) {
        scanL.updateSection(first, rowsL);
        const int32 bL = scanL.bandStart();
        // The band may begin above the requested row but not below it, or the patch's top row
        // would be missing.
        ASSERT_LE(bL, first);
        vlf_Patch patchL;
        scanL.place(patchL, 1, first);
        // Box sums of the window at (1, first) against brute force.
        int64 sumL = 0, sqL = 0;
        for (int32 y = first; y < first + layoutL.patchHeightE; ++y) {
          for (int32 x = 1; x < 1 + layoutL.patchWidthE; ++x) {
            sumL += wantL[y][x];
            sqL += wantL[y][x] * wantL[y][x];
          }
        }
        // Four table corners give the box sum; hL steps down by whole table rows. Comparing as
        // uint32 asks for equality modulo 2^32 only.
        const int32 rL = patchL.intWidthE;
        const int32* sL = patchL.sumE;
        const int32 hL = layoutL.patchHeightE * rL;
        const int32 wL = layoutL.patchWidthE;
        EXPECT_EQ(static_cast<uint32>(sL[hL + wL] - sL[hL] - sL[wL] + sL[0]),
                  static_cast<uint32>(sumL));
        const int32* qL = patchL.sqSumE;
        EXPECT_EQ(static_cast<uint32>(qL[hL + wL] - qL[hL] - qL[wL] + qL[0]),
                  static_cast<uint32>(sqL));
        // 80 is the area of the 8 x 10 patch and has to change with the layout.
        const float meanL = static_cast<float>(sumL) / 80.0f;
        EXPECT_NEAR(scanL.variance(patchL), static_cast<float>(sqL) / 80.0f - meanL * meanL, 0.05f);
        if (c.section == 0) break;
      }
      ++levelsL;
    } while (scanL.next());
    // Catches a scan that ends after its first scale and would leave the rest unchecked.
    EXPECT_GT(levelsL, 1) << c.minScale;
  }
}

TEST(VlfScanImageTest, LayoutLimits) {
  struct Case {
    float step;
    int32 pw, bw, section;
    float soft;
    const char* want;
  };
  // Each case breaks one limit and keeps the other fields valid, so the message can be tied to
  // that field.
  for (const Case& c : {Case{1.0f, 8, 0, 0, 0.0f, "scale step must exceed 1"},
                        Case{1.2f, 0, 0, 0, 0.0f, "patch size 0 x 8 out of range"},
                        Case{1.2f, 2000, 0, 0, 0.0f, "patch size 2000 x 8 out of range 1 ... 1024"},
                        Case{1.2f, 8, -1, 0, 0.0f, "border -1 x 0 out of range"},
                        Case{1.2f, 8, 0, -4, 0.0f, "section height -4 is negative"},
                        Case{1.2f, 8, 0, 0, 1.5f, "border softening 1.5 out of range 0 ... 1"}}) {
    vlf_ScanLayout layoutL;
    layoutL.scaleStepE = c.step;
    layoutL.patchWidthE = c.pw;
    layoutL.patchHeightE = 8;
    layoutL.borderWidthE = c.bw;
    layoutL.sectionHeightE = c.section;
    layoutL.borderSofteningE = c.soft;
    EXPECT_NE(tarselThrownText<ert_Error>([&] {
                vlf_checkScanLayout(layoutL, "f()");
              }).find(std::string("f():\n") + c.want),
              std::string::npos)
        << c.want;
  }
  // A smallest scale that would double the image beyond the bound.
  vlf_ScanLayout layoutL;
  layoutL.patchWidthE = layoutL.patchHeightE = 8;
  layoutL.scaleStepE = 1.2f;
  vlf_ScanImage scanL("vlf_AdvancedDetector");
  const eim_ByteImage imageL = scanImgSource(640, 480);
  // By the formula in scanImgWork, 0.01 takes seven doublings, which is 128 times the width and
  // height. The class name given to the constructor must show up in the message.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              scanL.start(imageL, imageL.rect(), 0.01f, -1.0f, layoutL);
            }).find("void vlf_AdvancedDetector::createWorkImage() const:\nwork image of"),
            std::string::npos);
}
