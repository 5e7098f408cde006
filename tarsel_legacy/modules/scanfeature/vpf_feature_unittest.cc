/*
 * Checks the scan features by computing each expected value by hand from tiny patches of one to
 * four pixels. The helpers supply a feature that exposes what the base class passes on, a feature
 * of constant value, and a round trip through both stream forms. The tests go from the bin
 * function and the base defaults to the pixel, table and logistic features. They end with the
 * sequence, which sums features and may stop early at a threshold. Stored data whose arrays do not
 * match the patch must be refused when read.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_ndpfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pixelfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_sample.h"
#include "tarsel_legacy/modules/scanfeature/vpf_sequence.h"

namespace {

// A feature that reports its arguments' sum and keeps every base default.
class VpfFeatureTestEcho : public vpf_Feature {
 public:
  // The fixed 2 × 2 size determines how many bytes the base overloads take from the arrays in the
  // tests.
  int32 patchWidth() const override { return 2; }
  int32 patchHeight() const override { return 2; }
  using vpf_Feature::activity;
  // The factor 1000 keeps both arguments readable in one result: 1001 means mean 1 and inverse
  // deviation 1.
  float activity(const uint8*, int32, float avgA, float invDevA) const override {
    return avgA + 1000 * invDevA;
  }
};

// A constant feature of a 1 × 1 patch, as a pixel feature of weight |v|.
vpf_PixelFeature vpfFeatureTestConstant(float valueA) {
  vpf_PixelFeature featureL;
  featureL.patchWidthE = 1;
  featureL.patchHeightE = 1;
  // A threshold this low puts every normalised pixel above it, so the weight is added with a plus
  // sign whatever the patch holds.
  featureL.thrArrE = tarselArrayOf<ebs_FloatArr>({-1e30f});
  featureL.wgtArrE = tarselArrayOf<ebs_FloatArr>({valueA});
  return featureL;
}

// Reads |objectA|'s written form back into a fresh object of its class,
// in both forms, and compares the bytes.
void vpfFeatureTestRoundTrip(const ebs_Object& objectA) {
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // Comparing written bytes covers every field that the class stores, without needing an
    // equality operator for it.
    const std::string bytesL = tarselObjectBytes(objectA, typeL);
    ebs_ObjectPtr copyL;
    // The copy is made from the class id alone, so the test also needs the id to lead to a class
    // that can be created.
    copyL.create(objectA.classId());
    tarselReadValue(*copyL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(*copyL, typeL), bytesL) << objectA.classId().nameE;
  }
}

}  // namespace

TEST(VpfFeatureTest, BinsRoundToEvenAndWrapAt16Bits) {
  struct Case {
    float response;
    int32 bin;
  };
  // With 8 entries, halves go to the even neighbour (2.5 to 2, 3.5 to 4) and 9 is clamped to 7. As
  // a signed 16-bit value 40000 becomes -25536, hence bin 0, while 65539 becomes 3. 1e30 and NaN
  // round to INT32_MIN, whose low 16 bits are 0.
  const Case casesL[] = {{2.5f, 2},  {3.5f, 4},     {-7.0f, 0},     {0.49f, 0}, {9.0f, 7},
                         {32767, 7}, {40000.0f, 0}, {65539.0f, 3},  {1e30f, 0}, {NAN, 0}};
  for (const Case& caseL : casesL) EXPECT_EQ(vpf_bin(caseL.response, 8), caseL.bin) << caseL.response;
}

TEST(VpfFeatureTest, BaseDefaultsAndPatchStatistics) {
  VpfFeatureTestEcho echoL;
  // A uniform patch: mean its value, inverse deviation 0.
  const uint8 flatL[] = {77, 77, 9, 77, 77, 9};
  // The stride of 3 leaves the two 9s outside the 2 × 2 patch. Reading the bytes as packed rows
  // would pull one in and change the mean.
  EXPECT_FLOAT_EQ(echoL.activity(flatL, 3), 77.0f);
  // 0, 2 / 2, 0: mean 1, deviation 1.
  const uint8 twoL[] = {0, 2, 2, 0};
  // The squares average 4 · 2 / 4 = 2, and 2 - 1² gives variance 1, so the result is 1 + 1000 · 1.
  EXPECT_FLOAT_EQ(echoL.activity(twoL, 2), 1001.0f);

  vpf_Sample sampleL;
  sampleL.set(twoL, 2, 2, 2);
  EXPECT_FLOAT_EQ(sampleL.avgE, 1.0f);
  EXPECT_FLOAT_EQ(sampleL.invDevE, 1.0f);
  EXPECT_FLOAT_EQ(echoL.activity(sampleL), 1001.0f);
  // Three bytes cannot fill the 2 × 2 patch, so the sample overload has to throw instead of
  // reading a fourth.
  sampleL.dataE.size(3);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { echoL.activity(sampleL); }).find("smaller than"),
            std::string::npos);

  const uint32 tableL[4] = {};
  struct Case {
    std::string text;
    std::string message;
  };
  // Each call runs while the array is being built, so the loop below only compares the texts
  // already caught.
  const Case casesL[] = {
      {tarselThrownText<ert_Error>([&] { echoL.graph(); }),
       "const egp_SpatialGraph& vpf_Feature::graph() const:\nfunction is not implemented in "
       "vpf_Feature"},
      {tarselThrownText<ert_Error>([&] { echoL.activity(tableL, 2, 1.0f); }),
       "function is not implemented in 'vpf_Feature'"},
      {tarselThrownText<ert_Error>([&] { echoL.rotateRight90(); }),
       "void vpf_Feature::rotateRight90():\nFunction is not implemented in vpf_Feature"},
      {tarselThrownText<ert_Error>([&] { echoL.mirrorY(); }), "Function is not implemented in"},
  };
  for (const Case& caseL : casesL) {
    EXPECT_NE(caseL.text.find(caseL.message), std::string::npos) << caseL.text;
  }
  // The message must name the class of the object here, not the base class that supplies the
  // default.
  vpf_NdpFeature ndpL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { ndpL.mirrorX(); })
                .find("Function is not implemented in vpf_NdpFeature"),
            std::string::npos);
  EXPECT_FALSE(echoL.hasGraph());
  EXPECT_FALSE(echoL.handlesRoll());
  // Two features of different classes compare equal under the base operator, while a sample, which
  // is no feature, does not.
  EXPECT_TRUE(echoL == ndpL);
  EXPECT_FALSE(echoL == sampleL);
  // The cast selects the overload that takes any object, whose class is checked at run time.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { ndpL = static_cast<const ebs_Object&>(sampleL); })
                .find("cannot convert class"),
            std::string::npos);
}

TEST(VpfFeatureTest, PixelNdpAndLogisticFeatures) {
  // Pixels 10, 30 (mean 20, deviation 10): normalised −1 and +1.
  const uint8 patchL[] = {10, 30};
  vpf_PixelFeature pixelL;
  pixelL.patchWidthE = 2;
  pixelL.patchHeightE = 1;
  pixelL.thrArrE = tarselArrayOf<ebs_FloatArr>({0.0f, 0.0f});
  pixelL.wgtArrE = tarselArrayOf<ebs_FloatArr>({1.5f, 4.0f});
  // The first pixel lies below its threshold 0 and contributes -1.5, the second lies above and
  // contributes +4, giving 2.5.
  EXPECT_FLOAT_EQ(pixelL.activity(patchL, 2), -1.5f + 4.0f);

  vpf_NdpFeature ndpL;
  ndpL.patchWidthE = 2;
  ndpL.patchHeightE = 1;
  ndpL.hSizeE = 4;
  ndpL.thrE = -1.0f;
  ndpL.facE = 1.5f;  // bins (−1 + 1)·1.5 = 0 and (1 + 1)·1.5 = 3
  ndpL.wgtArrE = tarselArrayOf<ebs_FloatArr>({1, 2, 3, 4, 10, 20, 30, 40});
  // Each pixel owns hSizeE = 4 weights. Pixel 0 takes entry 0 (1) and pixel 1 takes entry 4 + 3 =
  // 7 (40).
  EXPECT_FLOAT_EQ(ndpL.activity(patchL, 2), 1.0f + 40.0f);

  vpf_LogisticFeature logisticL;
  logisticL.patchWidthE = 2;
  logisticL.patchHeightE = 1;
  logisticL.dataE = tarselArrayOf<ebs_ByteArr>({1, 3});  // s = 10 + 90 = 100
  logisticL.ffcE = 0.5f;
  logisticL.sumE = 2.0f;  // (50 − 40) · 0.1 = 1
  logisticL.thrE = 1.0f;
  // The weighted sum 100 · 0.5 = 50 less 2 · mean 20 = 40 leaves 10, times the inverse deviation
  // 0.1 gives 1. The threshold 1 brings that to 0.
  EXPECT_FLOAT_EQ(logisticL.activity(patchL, 2), 0.0f);
  logisticL.thrE = 0.0f;
  logisticL.postFacE = 2.0f;
  EXPECT_FLOAT_EQ(logisticL.activity(patchL, 2), 2.0f * std::tanh(0.5f));
  // Far from zero the function must settle at exactly -1 and 1 instead of overflowing to NaN.
  EXPECT_FLOAT_EQ(vpf_halfTanh(-200.0f), -1.0f);
  EXPECT_FLOAT_EQ(vpf_halfTanh(200.0f), 1.0f);

  for (const ebs_Object* objectL : {static_cast<const ebs_Object*>(&pixelL),
                                    static_cast<const ebs_Object*>(&ndpL),
                                    static_cast<const ebs_Object*>(&logisticL)}) {
    vpfFeatureTestRoundTrip(*objectL);
  }
  EXPECT_NE(tarselObjectBytes(pixelL, esm_IO_ASCII).find("\nthr arr = "), std::string::npos) << tarselObjectBytes(pixelL, esm_IO_ASCII);

  // Arrays that disagree with the patch are refused at read.
  vpf_PixelFeature shortL = pixelL;
  // One weight is left for a patch of two pixels.
  shortL.wgtArrE.size(1);
  vpf_PixelFeature readL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL, tarselObjectBytes(shortL, esm_IO_BINARY), esm_IO_BINARY);
            }).find("inconsistent feature data"),
            std::string::npos);
  vpf_LogisticFeature badLogisticL = logisticL;
  // A height of 2 asks for four data bytes where two are stored.
  badLogisticL.patchHeightE = 2;
  vpf_LogisticFeature readLogisticL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readLogisticL, tarselObjectBytes(badLogisticL, esm_IO_ASCII),
                              esm_IO_ASCII);
            }).find("inconsistent feature data"),
            std::string::npos);
}

TEST(VpfFeatureTest, SequenceThresholdsAndBoundedForms) {
  const uint8 patchL[] = {0};
  vpf_Sequence sequenceL;
  sequenceL.patchWidthE = 1;
  sequenceL.patchHeightE = 1;
  // A sequence without features yields 0.
  EXPECT_EQ(sequenceL.activity(patchL, 1, 0, 0), 0.0f);
  for (float valueL : {2.0f, -0.5f, 1.0f}) sequenceL.featureArrE.append().assign(vpfFeatureTestConstant(valueL));
  struct Case {
    std::vector<float> acc;
    std::vector<float> rej;
    bool normalized;
    float expected;
  };
  // The running sums are 2, 1.5 and 2.5, and features beyond the end of a threshold list have no
  // threshold. The normalised forms occupy separate ranges: a rejection exp(sum - thr) - 1.5 lies
  // below -0.5, an undecided tanh(sum / 2) / 2 between -0.5 and 0.5, an acceptance 1.5 - exp(thr -
  // sum) from 0.5 up. A sum equal to the accept threshold is accepted, as the 1.5 case shows.
  const Case casesL[] = {
      {{}, {}, false, 2.5f},
      {{}, {}, true, std::tanh(2.5f / 2) / 2},
      // Rejected at the first feature: the others are not evaluated.
      {{}, {3.0f}, false, 2.0f},
      {{}, {3.0f}, true, std::exp(2.0f - 3.0f) - 1.5f},
      {{10.0f, 1.5f}, {}, false, 1.5f},
      {{10.0f, 1.0f}, {}, true, 1.5f - std::exp(1.0f - 1.5f)},
      // The reject test comes first at each feature.
      {{1.0f}, {2.5f}, false, 2.0f},
  };
  for (const Case& caseL : casesL) {
    sequenceL.accThrArrE.size(static_cast<int32>(caseL.acc.size()));
    for (size_t i = 0; i < caseL.acc.size(); ++i) sequenceL.accThrArrE[static_cast<int32>(i)] = caseL.acc[i];
    sequenceL.rejThrArrE.size(static_cast<int32>(caseL.rej.size()));
    for (size_t i = 0; i < caseL.rej.size(); ++i) sequenceL.rejThrArrE[static_cast<int32>(i)] = caseL.rej[i];
    sequenceL.normalizedOutputE = caseL.normalized;
    EXPECT_FLOAT_EQ(sequenceL.activity(patchL, 1, 0, 0), caseL.expected);
  }
  // The last case left the flag false, and the label check below looks for true.
  sequenceL.normalizedOutputE = true;
  vpfFeatureTestRoundTrip(sequenceL);
  EXPECT_NE(tarselObjectBytes(sequenceL, esm_IO_ASCII).find("normalized output = true"),
            std::string::npos);

  // An element that is no feature, or whose patch is larger, is refused.
  vpf_Sequence badL = sequenceL;
  // A sample can be stored in the array like any object, but it is no feature.
  badL.featureArrE.append().assign(vpf_Sample());
  vpf_Sequence readL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL, tarselObjectBytes(badL, esm_IO_ASCII), esm_IO_ASCII);
            }).find("inconsistent feature data"),
            std::string::npos);
  vpf_Sample sampleL;
  sampleL.set(patchL, 1, 1, 1);
  vpfFeatureTestRoundTrip(sampleL);
  EXPECT_NE(tarselObjectBytes(sampleL, esm_IO_ASCII).find("\ndata =    "), std::string::npos);
}
