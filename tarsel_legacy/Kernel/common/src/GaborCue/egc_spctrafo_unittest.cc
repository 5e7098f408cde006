/*
 * Checks the spatial Gabor transform from the bottom up: first a single kernel's level, mask size,
 * fixed-point centre and phase tables, then jets taken through egc_APhSpcCueImg, then refusals,
 * stored forms and cue extraction. The jet tests share one synthetic image and one bank of 40 wave
 * vectors, and mostly compare two ways of reaching the same jet (rolled image, cached row, partial
 * range, extracted array) instead of fixed numbers. Exceptions are compared as text through
 * egcThrown, which gives "(nothing thrown)" when the call succeeds.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_spctrafo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/vfr_simnorm.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A smooth pattern, rolled by (rollA, rollA) pixels.
eim_ByteImage spcTrafoTestImage(int32 sideA, int32 rollA = 0) {
  // The sum stays between 18 (128 - 60 - 50) and 254 (128 + 60 + 50 + 16), so the cast to uint8
  // below cuts off fractions but no grey value wraps.
  eim_ByteImage imageL;
  imageL.size(sideA, sideA);
  for (int32 y = 0; y < sideA; ++y) {
    for (int32 x = 0; x < sideA; ++x) {
      // Adding the side keeps the dividend from going negative for rolls up to sideA. With side 64
      // and roll 32, x = 32 reads column 0, so pixel (32, 32) of the rolled image is pixel (0, 0)
      // of the plain one.
      const int32 sxL = (x - rollA + sideA) % sideA;
      const int32 syL = (y - rollA + sideA) % sideA;
      imageL.dataE[y * sideA + x] = static_cast<uint8>(
          128 + 60 * std::sin(0.4 * sxL + 0.1 * syL) + 50 * std::cos(0.23 * syL - 0.05 * sxL) +
          (sxL * 7 + syL * 13) % 17);
    }
  }
  return imageL;
}

// Gives 5 × 8 = 40 wave vectors. The last ones are 1.5708 · 0.7071⁴ = 0.3927 long, so that level 2
// brings them back to 1.5708 per level pixel; the level check in the jet test relies on this.
egc_GaborParam spcTrafoTestBank() {
  egc_GaborParam bankL;
  bankL.init(5, 8, 1.5708, 0.7071, 6.2832, 1.0);
  return bankL;
}

}  // namespace

TEST(EgcSpcKernelTest, LevelMaskSizeAndQuantisation) {
  egc_init();
  egc_SpcKernel kernelL;
  // Each level doubles the wave vector as measured in level pixels: 0.3 becomes 0.6, then 1.2.
  // Another doubling to 2.4 is too long, so the level stays at 2 although the max level of 3 would
  // allow more.
  kernelL.create(ets_Float2DVec(0.3f, 0.0f), 6.2832f, 1.0f, 64, 3);
  EXPECT_EQ(kernelL.levelE, 2) << "p = (1.2, 0)";
  // One level pixel at level 2 covers 2² = 4 image pixels per axis, hence one phase factor for
  // each position inside it, measured from the middle at 1.5.
  EXPECT_EQ(kernelL.xPhaseE.sizeE, 4);
  // x phase[m] = exp(i (m - 1.5) kx), y phase[m] = exp(-i (m - 1.5) ky).
  for (int32 m = 0; m < 4; ++m) {
    // Entry 0 turns by -1.5 · 0.3 = -0.45 rad and entry 3 by +0.45 rad; ky is 0, so the y factors
    // stay at 1.
    EXPECT_NEAR(kernelL.xPhaseE.dataE[m].reE, std::cos((m - 1.5) * 0.3), 1e-6) << m;
    EXPECT_NEAR(kernelL.xPhaseE.dataE[m].imE, std::sin((m - 1.5) * 0.3), 1e-6) << m;
    EXPECT_NEAR(kernelL.yPhaseE.dataE[m].reE, 1.0f, 1e-6) << m;
  }
  struct Case {
    float kx;
    float precision;
    int32 width;
    int32 maxLevel;
    int32 size;
    int32 centre;
  };
  // u = 1 + floor(0.77 · precision · sqrt(2σ²/|p|²)), cut to the level
  // width - 1 and made odd; the centre d = min(8388608 / v², 32767).
  for (const Case& c : {Case{1.5708f, 1.0f, 64, 3, 5, 32767},
                        Case{1.5708f, 3.7f, 64, 3, 17, 8388608 / (17 * 17)},
                        Case{0.3f, 100.0f, 64, 3, 15, 8388608 / (15 * 15) > 32767 ? 32767 : 0},
                        Case{0.3f, 100.0f, 36, 3, 9, 32767}}) {
    // The first case gives 0.77 · sqrt(2) · 6.2832 / 1.5708 = 4.36, so u = 5; precision 3.7 gives
    // 16.1, so u = 17. The last two ask for far more than their level 2 holds: 64 / 4 = 16 is cut
    // to 15, while 36 / 4 = 9 is cut to 8 and made odd upwards to 9, still no wider than the
    // level.
    egc_SpcKernel caseL;
    caseL.create(ets_Float2DVec(c.kx, 0.0f), 6.2832f, c.precision, c.width, c.maxLevel);
    ASSERT_EQ(caseL.maskSize(), c.size) << c.kx << " " << c.precision << " " << c.width;
    const int32 hL = c.size / 2;
    // 8388608 / 225 = 37282 lies above 32767, so the 15-wide mask has the capped centre too; of
    // the four cases just the 17-wide one, with 29026, stays below the cap.
    EXPECT_EQ(caseL.realMaskE.dataE[hL * c.size + hL], c.centre == 0 ? 8388608 / 225 : c.centre);
    // Symmetry of the stored offsets: real part even, imaginary part odd.
    EXPECT_EQ(caseL.realMaskE.dataE[0], caseL.realMaskE.dataE[c.size * c.size - 1]);
    // The wave vector lies along x, so the two ends of the centre row sit at opposite offsets,
    // where the sine part changes its sign.
    EXPECT_EQ(caseL.imagMaskE.dataE[hL * c.size], -caseL.imagMaskE.dataE[hL * c.size + c.size - 1]);
  }
  // The level stops at 16 whatever max level asks: a tiny wave vector would
  // otherwise climb to level 29 and size phase tables of 2^29 entries.
  egc_SpcKernel deepL;
  // A width of 2^20 still leaves 2^20 / 2^16 = 16 pixels at level 16, enough for the mask to be
  // cut to 15.
  deepL.create(ets_Float2DVec(1e-9f, 0.0f), 6.2832f, 1.0f, 1 << 20, 40);
  EXPECT_EQ(deepL.levelE, 16);
  EXPECT_EQ(deepL.xPhaseE.sizeE, 1 << 16);
  EXPECT_EQ(deepL.maskSize(), 15) << "the level width 16, less one";
  // A stored precision far below 0 gives a one-pixel mask, refused clearly.
  egc_SpcKernel negativeL;
  EXPECT_EQ(egcThrown([&] { negativeL.create(ets_Float2DVec(1.5708f, 0.0f), 6.2832f, -1.0e20f, 64, 3); }),
            "void egc_SpcKernel::create( const ets_Float2DVec&, float, float, int32, int32 ): the "
            "kernel's centre vanishes");
  // The size formula divides by the squared wave vector, so a zero vector has to be refused before
  // a mask can be sized.
  EXPECT_EQ(egcThrown([&] { kernelL.create(ets_Float2DVec(0.0f, 0.0f), 1.0f, 1.0f, 64, 3); }),
            "void egc_SpcKernel::create( const ets_Float2DVec&, float, float, int32, int32 ): "
            "k^2 = 0 (approx)");
  EXPECT_EQ(egcThrown([&] { kernelL.create(ets_Float2DVec(1.0f, 0.0f), 0.0f, 1.0f, 64, 3); }),
            "void egc_SpcKernel::create( const ets_Float2DVec&, float sigmaA, float, int32, "
            "int32 ): sigma^2 = 0 (approx)");
  EXPECT_EQ(egcThrown([&] { kernelL.create(ets_Float2DVec(1.0f, 0.0f), 1.0f, 1.0f, 0, 3); }),
            "void egc_SpcKernel::create( const ets_Float2DVec&, float, float, int32 imageWidthA, "
            "int32 ): improper value of imageWidthA: 0");
  EXPECT_EQ(egcThrown([&] { tarselObjectBytes(kernelL, esm_IO_ASCII); }),
            "esm_OutStream& egc_SpcKernel::write( esm_OutStream& ) const: function is not "
            "available");
}

TEST(EgcSpcKernelTest, EnumerationNames) {
  EXPECT_STREQ(vfr_name(vfr_SIM_NORM_RMS), "vfr_SIM_NORM_RMS");
  EXPECT_EQ(vfr_cmplVecDataType("vfr_ABS_PHS_INTERL"), vfr_ABS_PHS_INTERL);
  EXPECT_EQ(egcThrown([] { vfr_name(static_cast<vfr_SimNorm>(3)); }),
            "const char* vfr_name( vfr_SimNorm simNormA ): unhandled type value '3'");
  // A mere prefix of the valid names does not match; names are parsed whole.
  EXPECT_EQ(egcThrown([] { vfr_simNorm("vfr_SIM_NORM"); }),
            "vfr_SimNorm vfr_simNorm( const char* nameA ): could not parse 'vfr_SIM_NORM'");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    esm_OutMemStream outL(typeL);
    vfr_write(outL, vfr_SIM_NORM_AVG);
    // Keeps the two names apart in text, where they would otherwise run together; the binary form
    // needs no separator.
    if (typeL == esm_IO_ASCII) outL.write(" ");
    vfr_write(outL, vfr_PHS_ONLY);
    esm_InMemStream inL(outL.buffer(), outL.size(), typeL);
    // Both variables start with values other than the written ones, so a read that changed nothing
    // would be noticed.
    vfr_SimNorm normL = vfr_SIM_NORM_MAX;
    vfr_CmplVecDataType dataTypeL = vfr_ABS_ONLY;
    vfr_read(inL, normL);
    vfr_read(inL, dataTypeL);
    EXPECT_EQ(normL, vfr_SIM_NORM_AVG);
    EXPECT_EQ(dataTypeL, vfr_PHS_ONLY);
  }
}

TEST(EgcSpcTrafoTest, JetsAtWholeAndSubPixelPositions) {
  egc_init();
  const egc_GaborParam bankL = spcTrafoTestBank();
  egc_APhSpcCueImg imageL;
  imageL.init(spcTrafoTestImage(64), bankL);
  ASSERT_EQ(imageL.width(), 64);
  ASSERT_EQ(imageL.trafo().kernels().size(), 40u);
  EXPECT_EQ(imageL.trafo().kernels()[39].levelE, 2) << "|4k|² = 2.4674 still fits";

  // (0, 0) takes its sections across the edges: the same jet as the
  // centre of the image rolled by 32.
  egc_APhSpcCueImg rolledL;
  rolledL.init(spcTrafoTestImage(64, 32), bankL);
  // Held by value: the transform's jet() returns a reference and the transform has a single
  // mutable jet to work in, so a jet that is needed after the next call has to be copied.
  const egc_APhCue atOriginL = imageL.cue(0.0f, 0.0f, -1);
  const egc_APhCue atCentreL = rolledL.cue(32.0f, 32.0f, -1);
  for (int32 i = 0; i < 40; ++i) {
    EXPECT_FLOAT_EQ(atOriginL.dataE[i].absE, atCentreL.dataE[i].absE) << i;
    EXPECT_EQ(atOriginL.dataE[i].phaseE, atCentreL.dataE[i].phaseE) << i;
  }
  EXPECT_NEAR(atOriginL.simAbs(atOriginL), 1.0f, 1e-5f) << "normalised";

  // 10.4 differs from 10.0 only by the phase round(0.4·kx·32768/π).
  const egc_APhCue wholeL = imageL.cue(10.0f, 20.0f, -1);
  const egc_APhCue subL = imageL.cue(10.4f, 20.0f, -1);
  for (int32 i = 0; i < 40; ++i) {
    const float kxL = bankL.kArrE.dataE[i].xE;
    EXPECT_FLOAT_EQ(subL.dataE[i].absE, wholeL.dataE[i].absE) << i;
    // For kx = 1.5708 the step is 0.4 · 1.5708 · 32768 / π = 6553.6, so the code 6554. Phases are
    // 16-bit fractions of a full turn, and the sum has to wrap with them: 30000 + 6554 = 36554
    // becomes -28982.
    EXPECT_EQ(subL.dataE[i].phaseE,
              static_cast<int16>(static_cast<uint16>(wholeL.dataE[i].phaseE) +
                                 static_cast<uint16>(egc_phaseCode((10.4f - 10.0f) * kxL))))
        << i;
  }
  // The cache gives the same jets.
  for (const float xL : {10.2f, 10.4f, 11.0f}) {
    // Row 3 is empty at 10.2 and gets filled; 10.4 has the same whole pixel and may reuse it. At
    // 11.0 a level 0 kernel needs a new section, while at level 2 the pixels 8 to 11 share one
    // level pixel and just the phase factor changes, so a stale row or a stale phase would show up
    // here.
    const egc_APhCue freshL = imageL.cue(xL, 20.0f, -1);
    const egc_APhCue cachedL = imageL.cue(xL, 20.0f, 3);
    for (int32 i = 0; i < 40; ++i) {
      EXPECT_EQ(cachedL.dataE[i].phaseE, freshL.dataE[i].phaseE) << xL << " " << i;
      EXPECT_FLOAT_EQ(cachedL.dataE[i].absE, freshL.dataE[i].absE) << xL << " " << i;
    }
  }
  // The partial form: the range only, not normalised.
  const egc_APhCue& partL = imageL.cue(10.0f, 20.0f, 8, 8);
  for (int32 i = 0; i < 40; ++i) {
    if (i < 8 || i >= 16) {
      EXPECT_EQ(partL.dataE[i].absE, 0.0f) << i;
      EXPECT_EQ(partL.dataE[i].phaseE, 0) << i;
    } else {
      EXPECT_GT(partL.dataE[i].absE, 0.0f) << i;
      // Normalising scales the magnitudes but leaves the phases alone, so phases can be compared
      // with the full jet while magnitudes are just tested for being positive.
      EXPECT_EQ(partL.dataE[i].phaseE, wholeL.dataE[i].phaseE) << i;
    }
  }
  // The range 36 … 43 runs past the last coefficient, 39, and is refused as a whole instead of
  // being shortened.
  EXPECT_NE(egcThrown([&] { imageL.cue(10.0f, 20.0f, 36, 8); }), "(nothing thrown)");
  EXPECT_NE(egcThrown([&] { imageL.cue(NAN, 20.0f); }), "(nothing thrown)");
}

TEST(EgcSpcTrafoTest, RefusalsAndStoredForms) {
  egc_init();
  const egc_GaborParam bankL = spcTrafoTestBank();
  // Kernels made for 64 pixels over a 16-pixel pyramid: the mask is larger
  // than a level image.
  egc_SpcTrafo trafoL;
  trafoL.init(bankL, 64, 3);
  eim_PyramidalImage smallL;
  // The depth is set before the image is assigned, so the pyramid has the level 2 that the
  // coarsest kernels use and the refusal comes from the mask size.
  smallL.depth(4);
  smallL = spcTrafoTestImage(16);
  // Level 2 of a 16-pixel image is 4 pixels wide, while a kernel with |p| = 1.5708 has a 5-pixel
  // mask, too wide for a section even with wrapping.
  EXPECT_EQ(egcThrown([&] { trafoL.jet(4.0f, 4.0f, smallL, -1); }),
            "egc_SpcTrafo::copyImageSection(): dstImage must not be larger than srcImage");
  // A kernel level beyond the pyramid's depth.
  eim_PyramidalImage shallowL;
  // The depth stays at its default here, which does not reach the level 2 that the coarsest
  // kernels need.
  shallowL = spcTrafoTestImage(64);
  EXPECT_NE(egcThrown([&] { trafoL.jet(4.0f, 4.0f, shallowL, -1); }).find("out of range"),
            std::string::npos);
  egc_APhSpcCueImg emptyL;
  EXPECT_NE(egcThrown([&] { emptyL.cue(1.0f, 1.0f); }), "(nothing thrown)");

  // The header and the labelled version; the bare version of earlier
  // files reads too, and a newer one is refused.
  EXPECT_EQ(tarselObjectBytes(emptyL, esm_IO_ASCII),
            "egc_APhSpcCueImg egc_APhSpcCueImg version = 1.00\n");
  evcTestRoundTrip(emptyL);
  for (const char* const formL : {"egc_APhSpcCueImg 1.00 \n", "egc_APhSpcCueImg 1.00"}) {
    egc_APhSpcCueImg readL;
    EXPECT_EQ(egcThrown([&] { tarselReadValue(readL, formL, esm_IO_ASCII); }), "(nothing thrown)")
        << formL;
  }
  egc_APhSpcCueImg newerL;
  EXPECT_NE(egcThrown([&] {
              // Version 1.01 counts as 101, one above the 100 that the class knows.
              tarselReadValue(newerL, "egc_APhSpcCueImg egc_APhSpcCueImg version = 1.01\n",
                              esm_IO_ASCII);
            }).find("is newer than version number '100'"),
            std::string::npos);
  EXPECT_EQ(egcThrown([&] { tarselObjectBytes(trafoL, esm_IO_BINARY); }),
            "esm_OutStream& egc_SpcTrafo::write( esm_OutStream& ) const: function is not "
            "available");
  egc_SpcTrafo readL;
  // The class name in the input satisfies the header, so the refusal comes from read() itself.
  EXPECT_EQ(egcThrown([&] { tarselReadValue(readL, "egc_SpcTrafo ", esm_IO_ASCII); }),
            "esm_InStream& egc_SpcTrafo::read( esm_InStream& ): function is not available");
  egc_SpcTrafo copyL;
  // The cast picks the operator= for ebs_Object, the path taken when the static type is not known.
  copyL = static_cast<const ebs_Object&>(trafoL);
  EXPECT_TRUE(sameObject(copyL, trafoL));
  // Equality of transforms compares the image width and not the kernels, so their number is
  // checked separately.
  EXPECT_EQ(copyL.kernels().size(), 40u);

  // Cues at cluster points into the arrays that can hold them.
  egc_APhSpcCueImg imageL;
  imageL.init(spcTrafoTestImage(64), bankL);
  ege_Cluster2D clusterL;
  clusterL.size(2);
  clusterL.dataE[0] = ets_Float2DVec(10.0f, 20.0f);
  clusterL.dataE[1] = ets_Float2DVec(30.5f, 7.0f);
  egc_APhHomCueArr jetsL;
  imageL.extractCues(clusterL, jetsL);
  ASSERT_EQ(jetsL.size(), 2);
  // Extraction has to give the same jet as a direct call, here at a sub-pixel node.
  EXPECT_EQ(dynamic_cast<const egc_APhCue&>(jetsL.cue(1)).dataE[3].phaseE,
            imageL.cue(30.5f, 7.0f, -1).dataE[3].phaseE);
  egc_APhCompactCueArr compactL;
  imageL.extractCues(clusterL, compactL);
  egc_APhCompactCueArr quantisedL;
  quantisedL.quantize(jetsL);
  ASSERT_EQ(compactL.size(), 2);
  EXPECT_EQ(compactL.dataE.sizeE, quantisedL.dataE.sizeE);
  // Extracting straight into the compact array must match extracting full jets and quantising them
  // afterwards, element for element.
  EXPECT_TRUE(std::equal(compactL.dataE.dataE, compactL.dataE.dataE + compactL.dataE.sizeE,
                         quantisedL.dataE.dataE));
  egc_AbsHomCueArr magnitudesL;
  imageL.extractCues(clusterL, magnitudesL);
  // The magnitude array takes the jet's magnitudes and drops the phases.
  EXPECT_FLOAT_EQ(magnitudesL.cueDataE.dataE[3], jetsL.cueDataE.dataE[3].absE);
  evc_CueArr otherL;
  EXPECT_EQ(egcThrown([&] { imageL.extractCues(clusterL, otherL); }),
            "evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, evc_CueCollection& "
            "outCueCollectionA ) const: cannot store cues in 'evc_CueArr'");
}
