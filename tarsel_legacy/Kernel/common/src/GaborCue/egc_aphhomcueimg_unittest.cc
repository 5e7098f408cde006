/*
 * Checks the magnitude/phase image side by side with the magnitude image on the same small
 * picture. Each pixel carries its own number in its magnitudes, so a returned jet tells which
 * pixel it came from. The tests cover periodic lookup, the phase shift between pixels, extraction
 * along a cluster, stored forms and assignment between the two classes.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcueimg.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {
// The sides differ, so mixing up x and y or width and height gives a wrong pixel number.
constexpr int32 homImgTestWidth = 5;
constexpr int32 homImgTestHeight = 3;

// A 5 × 3 image whose pixel p holds magnitude p + 1 and phase p·100 in
// every coefficient.
egc_APhHomCueImg homImgTestImage(const egc_GaborParam& bankA) {
  egc_APhHomCueImg imageL;
  imageL.init(homImgTestWidth, homImgTestHeight, bankA);
  for (int32 p = 0; p < homImgTestWidth * homImgTestHeight; ++p) {
    for (int32 i = 0; i < bankA.size(); ++i) {
      // Jets lie one after another, row by row: coefficient i of pixel p is at p × bank size + i.
      ebs_AbsPhase& valueL = imageL.cueArrE.cueDataE.dataE[p * bankA.size() + i];
      // Adding 1 gives pixel 0 a magnitude other than zero; homImgTestPixel() takes it off again.
      valueL.absE = static_cast<float>(p + 1);
      valueL.phaseE = static_cast<int16>(p * 100);
    }
  }
  return imageL;
}

// Reads the pixel number back from the first magnitude. This also works for a jet between pixels,
// because the shift changes phases and leaves magnitudes alone.
int32 homImgTestPixel(const evc_Cue& cueA) {
  if (const auto* aphL = dynamic_cast<const egc_APhCue*>(&cueA)) {
    return static_cast<int32>(aphL->dataE[0].absE) - 1;
  }
  return static_cast<int32>(dynamic_cast<const egc_AbsCue&>(cueA).dataE[0]) - 1;
}
}  // namespace

TEST(EgcHomCueImgTest, PeriodicNearestPixel) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const egc_APhHomCueImg aphL = homImgTestImage(bankL);
  egc_AbsHomCueImg absL;
  absL.init(homImgTestWidth, homImgTestHeight, bankL);
  // The converting assignment copies the magnitudes, so both images number their pixels alike.
  absL.cueArrE = static_cast<const ebs_Object&>(aphL.cueArrE);
  // Coordinates are rounded to the nearest pixel and wrapped. For (-6, -4), x becomes 4 and y
  // becomes 2, giving 4 + 2 × 5 = 14. Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and
  // 1.5 gives 2.
  const struct {
    float x;
    float y;
    int32 pixel;
  } casesL[] = {
      {0, 0, 0},         {-1, 0, 4},      {5, 3, 0},       {-6, -4, 4 + 2 * 5},
      {2.5f, 0, 2},      {3.5f, 0, 4},    {1.49f, 1, 6},   {1.51f, 1.5f, 2 + 2 * 5},
      {4, 2, 14},        {11, 7, 1 + 5},  {-0.4f, 0.4f, 0},
  };
  for (const auto& c : casesL) {
    EXPECT_EQ(homImgTestPixel(aphL.cue(c.x, c.y)), c.pixel) << c.x << ", " << c.y;
    EXPECT_EQ(homImgTestPixel(absL.cue(ets_Float2DVec(c.x, c.y))), c.pixel) << c.x << ", " << c.y;
  }
  // At a pixel the stored jet itself, a view into the array.
  const auto& atL = dynamic_cast<const egc_APhCue&>(aphL.cue(2, 1));
  // Pixel (2, 1) has index 2 + 1 × 5 = 7.
  EXPECT_EQ(atL.dataE, aphL.cueArrE.cueDataE.dataE + 7 * bankL.size());
  EXPECT_TRUE(absL.subPixelPrecision());
  EXPECT_FALSE(aphL.subPixelPrecision());
  EXPECT_TRUE(aphL.acceptsCueClass(egc_APhCue::staticClassId()));
  EXPECT_FALSE(aphL.acceptsCueClass(egc_AbsCue::staticClassId()));
  EXPECT_TRUE(absL.acceptsCueClass(egc_AbsCue::staticClassId()));
  // Comparing addresses is enough, because staticClassId() returns a reference to one entry of the
  // class table.
  EXPECT_EQ(&aphL.cueCollectionClassId(), &egc_APhHomCueArr::staticClassId());
  EXPECT_EQ(&absL.cueCollectionClassId(), &egc_AbsHomCueArr::staticClassId());

  // An empty image refuses every position instead of wrapping forever.
  const egc_APhHomCueImg emptyL;
  EXPECT_EQ(egcThrown([&] { emptyL.cue(-1, 0); }),
            "const evc_Cue& egc_APhHomCueImg::cue( float xA, float yA ) const: image is empty");
  EXPECT_EQ(egcThrown([&] { egc_AbsHomCueImg().cue(0, 0); }),
            "const evc_Cue& egc_AbsHomCueImg::cue( float xA, float yA ) const: image is empty");
  // A coordinate this large cannot be turned into an int32 pixel position, so it has to be
  // refused.
  EXPECT_NE(tarselThrownText<ert_RangeError>([&] { aphL.cue(1e30f, 0); }), "(nothing thrown)");
}

TEST(EgcHomCueImgTest, SubPixelPhaseShiftFollowsThePlaneWave) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const egc_APhHomCueImg imageL = homImgTestImage(bankL);
  // Taken by value, since the next cue() call may reuse what this one returned.
  const egc_APhCue storedL = dynamic_cast<const egc_APhCue&>(imageL.cue(2, 1));
  const auto& shiftedL = dynamic_cast<const egc_APhCue&>(imageL.cue(2.3f, 0.8f));
  ASSERT_EQ(shiftedL.sizeE, bankL.size());
  EXPECT_NE(shiftedL.dataE, imageL.cueArrE.cueDataE.dataE + 7 * bankL.size()) << "work jet";
  // The nearest pixel to (2.3, 0.8) is (2, 1), so the offset is about (0.3, -0.2). It is computed
  // in float, as a rounding difference could change a phase code that is compared exactly below.
  const float fxL = 2.3f - 2.0f;
  const float fyL = 0.8f - 1.0f;
  for (int32 i = 0; i < bankL.size(); ++i) {
    const ets_Float2DVec& kL = bankL.kArrE.dataE[i];
    EXPECT_EQ(shiftedL.dataE[i].absE, storedL.dataE[i].absE) << i;
    EXPECT_EQ(shiftedL.dataE[i].phaseE,
              static_cast<int16>(storedL.dataE[i].phaseE +
                                 egc_phaseCode(kL.xE * fxL - kL.yE * fyL)))
        << i;
  }
  // The displacement estimate between the pixel and the shifted jet finds
  // the offset back.
  ets_Float2DVec dispL;
  storedL.disp(shiftedL, dispL);
  // The estimate has the opposite sign to the offset: about (-0.3, 0.2).
  EXPECT_NEAR(dispL.xE, -fxL, 0.05f);
  EXPECT_NEAR(dispL.yE, -fyL, 0.05f);
}

TEST(EgcHomCueImgTest, ExtractCuesStoredFormsAndAssignment) {
  egc_init();
  const egc_GaborParam bankL = egcTestBank();
  const egc_APhHomCueImg aphL = homImgTestImage(bankL);
  egc_AbsHomCueImg absL;
  absL.init(homImgTestWidth, homImgTestHeight, bankL);
  absL.cueArrE = static_cast<const ebs_Object&>(aphL.cueArrE);

  ege_Cluster2D clusterL;
  clusterL.size(3);
  // The three nodes cover a wrap to the left (pixel 4), rounding to (3, 1) (pixel 3 + 5 = 8), and
  // a wrap in both directions (pixel 0).
  clusterL.dataE[0] = ets_Float2DVec(-1, 0);
  clusterL.dataE[1] = ets_Float2DVec(2.6f, 1.2f);
  clusterL.dataE[2] = ets_Float2DVec(5, 3);
  egc_AbsHomCueArr outL;
  absL.extractCues(clusterL, outL);
  ASSERT_EQ(outL.size(), 3);
  EXPECT_EQ(homImgTestPixel(outL.cue(0)), 4);
  EXPECT_EQ(homImgTestPixel(outL.cue(1)), 8);
  EXPECT_EQ(homImgTestPixel(outL.cue(2)), 0);
  evc_CueArr wrongL;
  EXPECT_EQ(egcThrown([&] { absL.extractCues(clusterL, wrongL); }),
            "evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, evc_CueCollection& "
            "outCueCollectionA ) const: cannot store cues in 'evc_CueArr'");
  egc_APhHomCueArr aphOutL;
  // The collection has the class the image itself names, so the refusal is not caused by a wrong
  // target.
  EXPECT_NE(tarselThrownText<ert_NotImplementedError>([&] { aphL.extractCues(clusterL, aphOutL); }),
            "(nothing thrown)");

  evcTestRoundTrip(aphL);
  evcTestRoundTrip(absL);
  // Read back, the wave vectors come from the bank: sub-pixel jets agree.
  egc_APhHomCueImg backL;
  tarselReadValue(backL, tarselObjectBytes(aphL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_EQ(backL.width(), homImgTestWidth);
  EXPECT_EQ(backL.kArrE.sizeE, bankL.size());
  // The position lies between pixels, so equal phases need the wave vectors that read() rebuilds
  // from the bank.
  EXPECT_EQ(dynamic_cast<const egc_APhCue&>(backL.cue(1.7f, 2.2f)).dataE[5].phaseE,
            dynamic_cast<const egc_APhCue&>(aphL.cue(1.7f, 2.2f)).dataE[5].phaseE);
  // The typed assignment carries the bank too.
  egc_APhHomCueImg copyL;
  // The cast selects the run-time checked assignment, which then goes on to the typed one.
  static_cast<ebs_Object&>(copyL) = aphL;
  EXPECT_EQ(dynamic_cast<const egc_APhCue&>(copyL.cue(0.2f, 0)).dataE[3].phaseE,
            dynamic_cast<const egc_APhCue&>(aphL.cue(0.2f, 0)).dataE[3].phaseE);
  EXPECT_NE(egcThrown([&] { static_cast<ebs_Object&>(copyL) = absL; })
                .find("cannot convert class 'egc_AbsHomCueImg&' into 'egc_APhHomCueImg&'"),
            std::string::npos);

  // Sizes that disagree with the jets stored are refused; the image keeps
  // its own.
  std::string textL = tarselObjectBytes(absL, esm_IO_ASCII);
  // The 10 characters replaced include the digit. The form now announces 5 × 2 = 10 pixels while
  // 15 jets follow.
  textL.replace(textL.find("height = 3"), 10, "height = 2");
  egc_AbsHomCueImg keptL = absL;
  EXPECT_EQ(egcThrown([&] { tarselReadValue(keptL, textL, esm_IO_ASCII); }),
            "esm_InStream& egc_AbsHomCueImg::read( esm_InStream& inA ): 5 x 2 pixels but 15 jets");
  EXPECT_EQ(keptL.height(), 3);
  ebs_ObjectPtr createdL;
  // Creation through the class record shows that the image class is registered and has
  // evc_CueImage among its bases.
  createdL.create(egc_APhHomCueImg::staticClassId());
  EXPECT_TRUE(createdL->isA(evc_CueImage::staticClassId()));
}
