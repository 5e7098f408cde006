/*
 * Runs the Gabor transforms on synthetic gratings, flat images and hand-made filter responses and
 * compares magnitudes, phase codes and exception texts with values worked out from the wave
 * vectors. Most tests follow one path: store a bank in a transform, transform an image into a cue
 * image of the matching class, then read jets from it. The upsampling and phase correction steps
 * are also called directly on small raw responses, where the results can be computed by hand. Each
 * test calls egc_init() before it touches a Gabor class.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomtrf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abspyrtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphpyrtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspctrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

namespace {

// A sorted bank for 64-pixel images: 3 levels of 4 directions.
egc_GaborParam homTrfTestBank() {
  // The 3 levels of 4 directions give 12 coefficients, the count that the jet loop of the pyramid
  // test relies on.
  egc_GaborParam bankL;
  bankL.init(3, 4, 1.5708, 0.7071, 6.2832, 10);
  return bankL;
}

// A |widthA|-square grating of wave vector |kA| (y up) over a mid grey.
eim_FloatImage homTrfTestGrating(int32 widthA, const ets_Float2DVec& kA) {
  // The y term is subtracted because rows run downwards while the wave vector counts y upwards.
  // Pixels stay between 68 and 188, so the later conversion of such an image to bytes stays within
  // 0 to 255.
  eim_FloatImage imageL(widthA, widthA);
  for (int32 y = 0; y < widthA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      imageL.dataE[y * widthA + x] =
          128.0f + 60.0f * std::cos(kA.xE * static_cast<float>(x) - kA.yE * static_cast<float>(y));
    }
  }
  return imageL;
}

}  // namespace

// Feeds the transform a single wave taken from the bank itself, so the strongest coefficient is
// known in advance. The magnitude-only transform runs on the same image and must give the same
// magnitudes.
TEST(EgcHomTrfTest, GratingJetsPeakAtTheirWaveVectorAndHaveUnitNorm) {
  egc_init();
  const egc_GaborParam bankL = homTrfTestBank();
  egc_APhHomTrf trafoL;
  trafoL.gaborParam(bankL);
  // The bank's coefficient 5, rounded onto the 64-bin grid.
  const ets_Float2DVec kL = bankL.kArrE.dataE[5];
  const eim_FloatImage imageL = homTrfTestGrating(64, kL);
  egc_APhHomCueImg cueImgL;
  trafoL.transform(imageL, cueImgL);
  ASSERT_EQ(cueImgL.width(), 64);
  egc_AbsHomTrf absTrafoL;
  absTrafoL.gaborParam(bankL);
  egc_AbsHomCueImg absImgL;
  absTrafoL.transform(imageL, absImgL);
  for (const ets_Float2DVec& posL : {ets_Float2DVec(0, 0), ets_Float2DVec(17, 40),
                                     ets_Float2DVec(63, 63), ets_Float2DVec(31, 5)}) {
    // Casting to a reference makes a jet of the wrong class throw std::bad_cast instead of
    // yielding a null pointer that the loop would read through.
    const auto& jetL = dynamic_cast<const egc_APhCue&>(cueImgL.cue(posL.xE, posL.yE));
    const auto& absL = dynamic_cast<const egc_AbsCue&>(absImgL.cue(posL));
    float sumL = 0.0f;
    int32 bestL = 0;
    for (int32 i = 0; i < jetL.sizeE; ++i) {
      sumL += jetL.dataE[i].absE * jetL.dataE[i].absE;
      // The strict comparison keeps the lowest index on a tie, so bestL reaches 5 only if
      // coefficient 5 is larger than the ones before it.
      if (jetL.dataE[i].absE > jetL.dataE[bestL].absE) bestL = i;
      EXPECT_NEAR(absL.dataE[i], jetL.dataE[i].absE, 1e-5f) << i;
    }
    EXPECT_NEAR(sumL, 1.0f, 1e-4f);
    EXPECT_EQ(bestL, 5) << posL.xE << " " << posL.yE;
  }
  // Along the grating the phase of coefficient 5 advances as k · (dx, -dy).
  const int16 p0L = dynamic_cast<const egc_APhCue&>(cueImgL.cue(10, 20)).dataE[5].phaseE;
  const int16 p1L = dynamic_cast<const egc_APhCue&>(cueImgL.cue(13, 18)).dataE[5].phaseE;
  // From (10, 20) to (13, 18) x grows by 3 and y falls by 2, and with y counted upwards that is a
  // step of (3, 2).
  const int16 expectedL = egc_phaseCode(kL.xE * 3.0f + kL.yE * 2.0f);
  // The cast wraps the difference to the signed 16-bit range, so crossing the end of the phase
  // range does not look like a jump: from 32000 to -32000 the difference -64000 becomes 1536.
  EXPECT_NEAR(static_cast<int16>(p1L - p0L), expectedL, 400);
  // A flat image: every jet all zero.
  eim_FloatImage flatL(64, 64);
  for (int32 i = 0; i < flatL.size(); ++i) flatL.dataE[i] = 7.0f;
  // The cue image still holds the grating's responses here, so the check also shows that a second
  // transform replaces them.
  trafoL.transform(flatL, cueImgL);
  const auto& flatJetL = dynamic_cast<const egc_APhCue&>(cueImgL.cue(3, 4));
  // Scaling to unit length must not blow rounding noise up into a jet of length 1 when the image
  // holds no wave at all.
  for (int32 i = 0; i < flatJetL.sizeE; ++i) EXPECT_NEAR(flatJetL.dataE[i].absE, 0.0f, 1e-4f);
}

// Follows the filter kernels through their life: storing a bank builds nothing, the first
// transform builds for its image width, and a new width, a read or an assignment makes them be
// built again.
TEST(EgcHomTrfTest, BankIsBuiltPerWidthAndAfterReadOrAssignment) {
  egc_init();
  egc_APhHomTrf trafoL;
  trafoL.gaborParam(homTrfTestBank());
  EXPECT_FALSE(trafoL.initialized());
  egc_APhHomCueImg cueImgL;
  trafoL.transform(homTrfTestGrating(64, ets_Float2DVec(0.5f, 0.2f)), cueImgL);
  EXPECT_TRUE(trafoL.initialized());
  // The address of kernel 0 serves as the identity of the built bank. Both saved pointers are
  // compared but never dereferenced, since a rebuild may already have released what they point to.
  const egc_FrqKernel* firstL = &trafoL.bank().kernel(0);
  trafoL.transform(homTrfTestGrating(64, ets_Float2DVec(0.3f, 0.4f)), cueImgL);
  EXPECT_EQ(&trafoL.bank().kernel(0), firstL) << "same width: same bank";
  trafoL.transform(homTrfTestGrating(128, ets_Float2DVec(0.3f, 0.4f)), cueImgL);
  EXPECT_EQ(trafoL.bank().width(), 128);
  EXPECT_EQ(cueImgL.width(), 128);
  const egc_FrqKernel* wideL = &trafoL.bank().kernel(0);
  // The transform reads back its own bytes, so the bank parameters do not change; the built
  // kernels must be dropped all the same.
  tarselReadValue(trafoL, tarselObjectBytes(trafoL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_FALSE(trafoL.initialized());
  trafoL.transform(homTrfTestGrating(128, ets_Float2DVec(0.3f, 0.4f)), cueImgL);
  EXPECT_NE(&trafoL.bank().kernel(0), wideL) << "rebuilt after read";
  // Typed comparison: equal banks, and one width when both are built.
  egc_APhHomTrf otherL;
  // The cast selects the assignment that takes any ebs_Object, which has to find the real class at
  // run time.
  otherL = static_cast<const ebs_Object&>(trafoL);
  EXPECT_FALSE(otherL.initialized());
  // otherL has no kernels yet, so the bank parameters decide alone and the two compare equal.
  EXPECT_TRUE(otherL.operator==(static_cast<const evc_Trafo&>(trafoL)));
  otherL.transform(homTrfTestGrating(64, ets_Float2DVec(0.3f, 0.4f)), cueImgL);
  // Now otherL is built for width 64 and trafoL for 128, so they differ although their parameters
  // are the same.
  EXPECT_FALSE(otherL.operator==(static_cast<const evc_Trafo&>(trafoL)));
  // Comparing with a transform of another class has to answer false rather than throw.
  EXPECT_FALSE(static_cast<const ebs_Object&>(otherL) == egc_AbsHomTrf());
  // Every transform's stored form.
  egc_AbsPyrTrf absPyrL;
  absPyrL.gaborParam(homTrfTestBank());
  absPyrL.subPixelPrecision(true);
  egc_APhPyrTrf aphPyrL;
  aphPyrL.gaborParam(homTrfTestBank());
  egc_APhSpcTrf spcL;
  spcL.gaborParam(homTrfTestBank());
  egc_AbsHomTrf absHomL;
  absHomL.gaborParam(homTrfTestBank());
  // The vector type is spelled out because a braced list of pointers to five different classes has
  // no common type to deduce.
  for (const ebs_Object* objectL :
       std::vector<const ebs_Object*>{&trafoL, &absPyrL, &aphPyrL, &spcL, &absHomL}) {
    evcTestRoundTrip(*objectL);
  }
  egc_AbsPyrTrf absPyrBackL;
  // The text form must carry the sub-pixel flag along with the bank, and the transform read from
  // it must equal the one written.
  tarselReadValue(absPyrBackL, tarselObjectBytes(absPyrL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_TRUE(absPyrBackL.subPixelPrecision());
  EXPECT_TRUE(absPyrBackL.operator==(static_cast<const evc_Trafo&>(absPyrL)));
}

// Checks the inputs the transforms refuse, mostly by complete message text, so rewording a message
// in the transform code means changing it here too.
TEST(EgcHomTrfTest, RefusedImagesBanksAndCueImages) {
  egc_init();
  egc_APhHomTrf trafoL;
  trafoL.gaborParam(homTrfTestBank());
  egc_APhHomCueImg cueImgL;
  // Each case breaks one rule: 96 is square but no power of two, 64 x 32 has a valid width but is
  // not square, and 32 x 32 passes both tests but leaves too small a window.
  struct RefusedCase {
    int32 widthE;
    int32 heightE;
    const char* errorE;
  } const casesL[] = {
      {96, 96, "int32 ebs_safeLog2( int32 widthA ): widthA = 96 is not power of 2"},
      {64, 32,
       "void egc_FFT2D::imageTrafo( const eim_Image& inImageA, eim_Image& outImageA, bool "
       "reverseA ) const: ( inImageA.width() = 64 ) != ( inImageA.height() = 32 )"},
      // Windows of 4 × 4 below 64 pixels.
      {32, 32, "transformXXX : image width < 8: not implemented"},
  };
  for (const RefusedCase& caseL : casesL) {
    eim_FloatImage imageL(caseL.widthE, caseL.heightE);
    // The cases are refused for their size, so the pattern of 0 to 6 merely gives the pixels
    // defined values.
    for (int32 i = 0; i < imageL.size(); ++i) imageL.dataE[i] = static_cast<float>(i % 7);
    EXPECT_EQ(egcThrown([&] { trafoL.transform(imageL, cueImgL); }), caseL.errorE)
        << caseL.widthE;
  }
  egc_GaborParam zeroL = homTrfTestBank();
  zeroL.sigmaArrE.dataE[3] = 0.0f;
  // Storing a bank with a zero sigma is accepted. The error comes out of the transform, when the
  // kernels are built.
  trafoL.gaborParam(zeroL);
  EXPECT_NE(egcThrown([&] { trafoL.transform(homTrfTestGrating(64, {1, 0}), cueImgL); })
                .find("sigma^2 = 0 (approx)"),
            std::string::npos);
  // A failed build must not count as built, or the next transform would filter with incomplete
  // kernels.
  EXPECT_FALSE(trafoL.initialized());
  egc_AbsHomCueImg absImgL;
  // trafoL still holds the zero-sigma bank, so getting this message shows that the class of the
  // cue image is checked before the kernels are built.
  EXPECT_EQ(egcThrown([&] { trafoL.transform(homTrfTestGrating(64, {1, 0}), absImgL); }),
            "evc_CueImage& egc_APhHomTrf::transform( const eim_Image& imageA, evc_CueImage& "
            "outCueImageA ) const: outCueImageA 'egc_AbsHomCueImg' must be 'egc_APhHomCueImg'");
  // Pyramid images need a sorted bank.
  egc_APhPyrTrf pyrL;
  egc_GaborParam risingL;
  // Differs from the test bank in the third and fourth arguments, 0.4 and 1.5 in place of 1.5708
  // and 0.7071, which gives an order of wave vectors that the pyramid refuses.
  risingL.init(3, 4, 0.4, 1.5, 6.2832, 10);
  pyrL.gaborParam(risingL);
  egc_APhPyrCueImg pyrImgL;
  EXPECT_NE(egcThrown([&] { pyrL.transform(homTrfTestGrating(64, {1, 0}), pyrImgL); })
                .find("gabor parameters must be sorted"),
            std::string::npos);
}

// Calls the upsampling step directly with an 8 x 8 response for a 16 x 16 cue image, so raw
// samples fall on even output pixels and odd pixels lie halfway between two of them.
TEST(EgcHomTrfTest, UpsamplingWrapsAtTheLastRowAndColumnAndRestoresTheCarrier) {
  egc_init();
  egc_GaborParam bankL;
  bankL.init(1, 2, 1.0, 0.5, 6.2832, 10);
  egc_APhHomCueImg cueImgL;
  cueImgL.init(16, 16, bankL);
  // An 8 × 8 raw response: magnitude = column + 10·row, phase = 100·column.
  eim_AbsPhaseImage rawL;
  rawL.size(8, 8);
  for (int32 r = 0; r < 8; ++r) {
    for (int32 c = 0; c < 8; ++c) {
      // Magnitude and phase are linear in row and column, so interpolated values can be worked out
      // by hand, and the jump from column 7 back to column 0 shows where wrapping takes place.
      rawL.dataE[r * 8 + c].absE = static_cast<float>(c + 10 * r);
      rawL.dataE[r * 8 + c].phaseE = static_cast<int16>(100 * c);
    }
  }
  egc_APhHomTrf trafoL;
  trafoL.upsampleAlign(1, rawL, cueImgL, ets_Float2DVec(0.0f, 0.0f));
  // Plane 1 of row m holds output pixel x at m · 32 + 16 + x.
  const auto planeL = [&](int32 xA, int32 yA) {
    return cueImgL.cueArrE.cueDataE.dataE[yA * 32 + 16 + xA];
  };
  // Output pixel (2, 4) falls exactly on raw column 1, row 2, giving 1 + 20 = 21. Pixel (3, 4)
  // lies between columns 1 and 2 and gives 1.5 + 20.
  EXPECT_FLOAT_EQ(planeL(2, 4).absE, 1.0f + 20.0f);
  EXPECT_FLOAT_EQ(planeL(3, 4).absE, 1.5f + 20.0f);
  // Column 15 halfway between raw column 7 and column 0, row 15 between raw
  // row 7 and row 0.
  EXPECT_FLOAT_EQ(planeL(15, 0).absE, 3.5f);
  // Raw column 7 has phase 700 and column 0 has 0, so half the difference of -700 is added and 350
  // remains.
  EXPECT_EQ(planeL(15, 0).phaseE, 700 + ((0 - 700) >> 1));
  EXPECT_FLOAT_EQ(planeL(0, 15).absE, 35.0f);
  // Halfway between raw columns 1 and 2, with phases 100 and 200.
  EXPECT_EQ(planeL(3, 0).phaseE, 150);
  // A carrier along x: each output pixel one more step.
  const float kxL = 0.25f;
  trafoL.upsampleAlign(0, rawL, cueImgL, ets_Float2DVec(kxL, 0.0f));
  const auto plane0L = [&](int32 xA, int32 yA) {
    return cueImgL.cueArrE.cueDataE.dataE[yA * 32 + xA];
  };
  // The carrier is rounded separately for one output pixel, to 2608, and for one raw column of two
  // pixels, to 5215. Twice the first would be 5216, so the two steps cannot replace each other in
  // the expected value.
  const int32 stepL = static_cast<int32>(std::lrint(kxL * 10430.378350470453));
  const int32 columnStepL = static_cast<int32>(std::lrint(kxL * 2.0 * 10430.378350470453));
  // Pixel 5 is raw column 2 plus one pixel: 200 from the response, 2 · 5215 from the carrier at
  // that column, 50 for half the raw phase step and 2608 for one more pixel, together 13288.
  EXPECT_EQ(plane0L(5, 2).phaseE, static_cast<int16>(2 * 100 + 2 * columnStepL + 50 + stepL));
  // As large as the cue image: a copy, refused with a carrier.
  eim_AbsPhaseImage fullL;
  fullL.size(16, 16);
  for (int32 i = 0; i < fullL.size(); ++i) fullL.dataE[i] = {static_cast<float>(i), int16{7}};
  trafoL.upsampleAlign(0, fullL, cueImgL, ets_Float2DVec(0.0f, 0.0f));
  // Pixel (3, 2) of the copied plane is element 2 · 16 + 3 = 35, whose magnitude is its own index.
  EXPECT_FLOAT_EQ(plane0L(3, 2).absE, 35.0f);
  EXPECT_NE(egcThrown([&] { trafoL.upsampleAlign(0, fullL, cueImgL, {0.5f, 0.0f}); })
                .find("no shrinking but kOffsetA != 0"),
            std::string::npos);
  const std::string prefixL =
      "void egc_APhHomTrf::upsampleAlign( int32 kernelA, const eim_FloatImage& rawImageA, "
      "egc_APhHomCueImag& cueImgA ) : ";
  // The bank has two coefficients, so 2 is the first plane index outside the jets.
  EXPECT_EQ(egcThrown(
                [&] { trafoL.upsampleAlign(2, rawL, cueImgL, {0.0f, 0.0f}); }),
            prefixL + "kernelA >= cueImageA.cueSize()");
  // A plane outside the jets is refused before the carrier of a full-size
  // response.
  EXPECT_EQ(egcThrown([&] { trafoL.upsampleAlign(2, fullL, cueImgL, {0.5f, 0.0f}); }),
            prefixL + "kernelA >= cueImageA.cueSize()");
  eim_AbsPhaseImage largeL;
  largeL.size(32, 32);
  EXPECT_EQ(egcThrown(
                [&] { trafoL.upsampleAlign(0, largeL, cueImgL, {0.0f, 0.0f}); }),
            prefixL + "rawImageA larger than cueImgA");
}

// Checks the carrier added to a reduced response, then compares pyramid and homogeneous transforms
// of one image at shared sample positions.
TEST(EgcHomTrfTest, PyramidPhaseCorrectionAndLevels) {
  egc_init();
  eim_AbsPhaseImage levelL;
  levelL.size(8, 8);
  for (int32 i = 0; i < 64; ++i) levelL.dataE[i] = {1.0f, static_cast<int16>(i * 11)};
  // phaseCorrection() changes its image in place, so a copy is kept. The call with a zero carrier
  // leaves the phases alone, and the same copy therefore also serves the second call.
  const eim_AbsPhaseImage beforeL = levelL;
  egc_APhPyrTrf::phaseCorrection(levelL, ets_Float2DVec(0.0f, 0.0f), 64);
  for (int32 i = 0; i < 64; ++i) EXPECT_EQ(levelL.dataE[i].phaseE, beforeL.dataE[i].phaseE);
  const ets_Float2DVec kL(0.3f, -0.2f);
  egc_APhPyrTrf::phaseCorrection(levelL, kL, 64);
  for (const int32 rowL : {0, 5}) {
    for (const int32 colL : {0, 3}) {
      // Samples lie 64 / 8 = 8 pixels apart and rows count from the bottom. For row 5, column 3
      // the row start is 3 · -0.2 · 8 radians, or -50066 phase codes, and three column steps of
      // 25033 bring the sum to 25033.
      const int64 expectedL =
          std::lrint((8 - rowL) * kL.yE * 8.0 * 10430.378350470453) +
          colL * std::lrint(8.0 * kL.xE * 10430.378350470453);
      EXPECT_EQ(levelL.dataE[rowL * 8 + colL].phaseE,
                static_cast<int16>(beforeL.dataE[rowL * 8 + colL].phaseE + expectedL));
    }
  }
  eim_AbsPhaseImage emptyL;
  EXPECT_NE(egcThrown(
                [&] { egc_APhPyrTrf::phaseCorrection(emptyL, kL, 64); })
                .find("width of subsampled image is zero"),
            std::string::npos);
  // The pyramid transforms agree with the homogeneous one at the samples.
  const egc_GaborParam bankL = homTrfTestBank();
  const eim_FloatImage imageL = homTrfTestGrating(64, bankL.kArrE.dataE[6]);
  egc_APhPyrTrf pyrL;
  pyrL.gaborParam(bankL);
  egc_APhPyrCueImg pyrImgL;
  pyrL.transform(imageL, pyrImgL);
  // Response 0 is kept at 8 x 8 for a 64-pixel image, that is 64 >> 3.
  EXPECT_EQ(pyrImgL.imageArr()[0].width(), 8);
  egc_AbsPyrTrf absPyrL;
  absPyrL.gaborParam(bankL);
  egc_AbsPyrCueImg absPyrImgL;
  absPyrL.subPixelPrecision(true);
  absPyrL.transform(imageL, absPyrImgL);
  EXPECT_TRUE(absPyrImgL.subPixelPrecision());
  absPyrL.subPixelPrecision(false);
  // Transforming again into the same cue image must replace its sub-pixel flag too. The jets
  // compared at the end come from this last transform.
  absPyrL.transform(imageL, absPyrImgL);
  EXPECT_FALSE(absPyrImgL.subPixelPrecision());
  // The spatial transform hands image and bank to its cue image.
  egc_APhSpcTrf spcL;
  spcL.gaborParam(bankL);
  egc_APhSpcCueImg spcImgL;
  eim_ByteImage byteL;
  byteL.size(64, 64);
  for (int32 i = 0; i < byteL.size(); ++i) byteL.dataE[i] = static_cast<uint8>(imageL.dataE[i]);
  spcL.transform(byteL, spcImgL);
  EXPECT_EQ(spcImgL.width(), 64);
  // absPyrImgL is read again in the comparison below, so the refusal has to leave it as it was.
  EXPECT_EQ(egcThrown([&] { spcL.transform(imageL, absPyrImgL); }),
            "evc_CueImage& egc_APhSpcTrf::transform( const eim_Image&, evc_CueImage& "
            "outCueImageA ) const: outCueImageA 'egc_AbsPyrCueImg' must be 'egc_APhSpcCueImg'");
  egc_APhHomTrf homL;
  homL.gaborParam(bankL);
  egc_APhHomCueImg homImgL;
  homL.transform(imageL, homImgL);
  // These positions and row 16 are multiples of 8, the sample spacing of response 0, so its jets
  // are read at stored samples and no interpolation error enters the comparison.
  for (const int32 xL : {0, 8, 40}) {
    const auto& pyrJetL = dynamic_cast<const egc_APhCue&>(pyrImgL.cue(xL, 16));
    const auto& absJetL = dynamic_cast<const egc_AbsCue&>(absPyrImgL.cue(xL, 16));
    const auto& homJetL = dynamic_cast<const egc_APhCue&>(homImgL.cue(xL, 16));
    for (int32 i = 0; i < 12; ++i) {
      EXPECT_NEAR(pyrJetL.dataE[i].absE, homJetL.dataE[i].absE, 1e-4f) << i;
      EXPECT_NEAR(absJetL.dataE[i], homJetL.dataE[i].absE, 1e-4f) << i;
      // The phase of a weak coefficient is mostly rounding noise, so phases are compared only
      // above a magnitude of 0.1. The cast below wraps their difference, so values on either side
      // of the range end still count as close.
      if (homJetL.dataE[i].absE > 0.1f) {
        EXPECT_NEAR(static_cast<int16>(pyrJetL.dataE[i].phaseE - homJetL.dataE[i].phaseE), 0, 8)
            << i;
      }
    }
  }
}
