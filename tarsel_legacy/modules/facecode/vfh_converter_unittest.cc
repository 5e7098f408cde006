/*
 * The converter is run on a synthetic face of five landmarks, and the code it leaves under the
 * carrier's main visual cue is examined. Tests start from the fixture's converter() and change a
 * few fields; coded() puts a carrier through the module, and code() or sivCode() then unwraps the
 * stored id cue. Expected vector sizes, weights and landmark orders are worked out in the tests
 * themselves instead of being compared with stored results. The last test handles the written form
 * alone, cutting texts of older versions out of the current one.
 */
#include "tarsel_legacy/modules/facecode/vfh_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcue.h"
#include "tarsel_legacy/modules/facecode/vfh_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_sivcue.h"

namespace {

// Head of the error texts that bear the inProcess signature. The closing colon and newline belong
// to the "%s:\n" format with which the shared converter steps throw, so a field text can be
// appended directly. Errors of fMin, fMax, thr and eer bear their own signatures and do not use
// it.
constexpr const char* converterInProcessText = "void vfh_Converter::inProcess() const:\n";

class VfhConverterTest : public ::testing::Test {
 protected:

  // Five landmarks with eyes 20 apart; patches of 16 pixels about all of
  // them, rigidly aligned.
  static vfh_Converter converter() {
    vfh_Converter converterL;
    converterL.refGraphE.assign(vfrTestFaceGraph(40.0f, 40.0f, 10.0f));
    // Equal to the eye distance of both the reference graph and the test carrier, so the scale
    // factor is 20 / 20 = 1 and the alignment comes down to a shift.
    converterL.eyeDistanceE = 20.0f;
    converterL.patchWidthE = 16;
    // With -1 all five landmarks are kept, as the sub-cue counts expected below show.
    converterL.patchBitE = -1;
    converterL.warpImageE = false;
    converterL.cueBitsE = 32;
    return converterL;
  }
  // The face of the reference layout, shifted by (|dxA|, 0).
  static epi_CommonDCR carrier(float dxA = 0.0f) {
    const egp_SpatialGraph graphL = vfrTestFaceGraph(64.0f + dxA, 60.0f, 10.0f);
    epi_CommonDCR dcrL = vfrTestCarrier(vfrTestFaceImage(128, graphL), graphL);
    // Lies below the 0.9 that the rejection test demands, while the other tests leave the
    // confidence check off.
    dcrL.confidence(0.8f);
    return dcrL;
  }
  static const evc_Cue& code(const epi_CommonDCR& dcrA) {
    // The cast to a reference throws std::bad_cast when the item is no id cue, so a wrongly
    // wrapped result fails the test at once.
    return dynamic_cast<const evc_IdCue&>(dcrA.get(epi_MAIN_VISUAL_CUE)).wrapped("test");
  }
  // Fits only while createBitVecArrCueE is off; with it on, the wrapped cue is a vfh_BitVecArrCue
  // and the cast throws.
  static const vfr_SivCue& sivCode(const epi_CommonDCR& dcrA) { return dynamic_cast<const vfr_SivCue&>(code(dcrA)); }
  // The carrier coded by |converterA|.
  static epi_CommonDCR coded(const vfh_Converter& converterA, epi_CommonDCR dcrA = carrier()) {
    epi_runModule(converterA, dcrA);
    return dcrA;
  }
  static double norm(const ets_FloatVec& vecA) {
    double sumL = 0.0;
    for (int32 i = 0; i < vecA.sizeE; ++i) sumL += static_cast<double>(vecA.dataE[i]) * vecA.dataE[i];
    return std::sqrt(sumL);
  }
};

// Empty fMinE and fMaxE stand for the band from 0 to 2π. The farthest value, at column 0 and row
// 0, has d = sqrt(128) ≈ 11.31 and f = 11.31 / 8 · π ≈ 4.44, which is below 2π, so nothing of the
// half spectrum is dropped.
TEST_F(VfhConverterTest, DefaultBandKeepsEveryValue) {
  vfh_Converter converterL = converter();
  converterL.cueFormatIdE = 9;
  converterL.thrE.assign(ebs_FloatObj(0.25f));
  for (bool warpL : {false, true}) {
    converterL.warpImageE = warpL;
    const epi_CommonDCR dcrL = coded(converterL);
    // Two ids are stored: the outer cue gets the carrier's image id, 7 here, and the inner one
    // cueFormatIdE. The 9 keeps a mix-up of the two from passing.
    EXPECT_EQ(dynamic_cast<const evc_IdCue&>(dcrL.get(epi_MAIN_VISUAL_CUE)).idE, 7);
    const vfr_SivCue& sivL = sivCode(dcrL);
    EXPECT_EQ(sivL.idE, 9);
    ASSERT_EQ(sivL.vecArrE.size(), 5);
    for (int32 k = 0; k < 5; ++k) {
      const auto& vecL = dynamic_cast<const ets_FloatVec&>(*sivL.vecArrE[k]);
      // 16 columns times the 8 rows above the centre row.
      EXPECT_EQ(vecL.sizeE, 16 * 8);
      EXPECT_NEAR(norm(vecL), 1.0, 1e-5);
      // An empty eerE gives 0 for each landmark, where the weight formula of the next test would
      // divide by zero. The weights are then equal and sum to 1, hence 1 / 5.
      EXPECT_FLOAT_EQ(sivL.wgtArrE.dataE[k], 0.2f);
      EXPECT_FLOAT_EQ(sivL.thrArrE.dataE[k], 0.25f);
    }
    EXPECT_EQ(sivL.statusArrE.sizeE, 0);
    EXPECT_FLOAT_EQ(sivL.fermiCenterE, 0.5f);
    EXPECT_FLOAT_EQ(sivL.fermiFactorE, 4.0f);
  }
  // A band: only the frequencies lo <= d / half · π < hi.
  converterL.warpImageE = false;
  converterL.fMinE.assign(ebs_FloatObj(1.0f));
  // The single object in fMinE serves all landmarks, whereas the array gives one limit for each.
  // Only the last differs, so a wrong index into the array shows up in the counts.
  converterL.fMaxE.assign(vfhTestFloats({2.0f, 2.0f, 2.0f, 2.0f, 3.0f}));
  const vfr_SivCue& bandL = sivCode(coded(converterL));
  for (int32 k = 0; k < 5; ++k) {
    int32 countL = 0;
    for (int32 j = 0; j < 8; ++j) {
      for (int32 c = 0; c < 16; ++c) {
        // The band rule written out again, independently of vfh_spectrumBand. For f from 1 to 2, d
        // must lie in [2.55, 5.09), which 27 positions meet; up to 3, d may reach 7.64 and 77
        // positions meet it. Since 8 - c runs from 8 down to -7, the two sides of the centre
        // column are not of equal width.
        const float fL = std::sqrt(static_cast<float>((8 - c) * (8 - c) + (8 - j) * (8 - j))) / 8.0f * 3.1415927f;
        if (fL >= 1.0f && fL < (k == 4 ? 3.0f : 2.0f)) ++countL;
      }
    }
    EXPECT_EQ(dynamic_cast<const ets_FloatVec&>(*bandL.vecArrE[k]).sizeE, countL) << k;
  }
}

TEST_F(VfhConverterTest, CueVectorsAndWeights) {
  vfh_Converter converterL = converter();
  const std::vector<float> eersL = {0.3f, 0.1f, 0.2f, 0.4f, 0.05f};
  converterL.eerE.assign(vfhTestFloats(eersL));
  // The threshold is 10 plus the landmark index, so each stored threshold tells which landmark
  // stands at that place.
  converterL.thrE.assign(vfhTestFloats({10.0f, 11.0f, 12.0f, 13.0f, 14.0f}));
  struct Case {
    int32 cueVectors;
    std::vector<int32> indices;
  };
  // A count below five keeps the landmarks with the smallest error values, best first: 0.05, 0.1
  // and 0.2 belong to 4, 1 and 2. A count of five or more, or -1, keeps all in their natural
  // order, unsorted.
  const Case casesL[] = {
      {3, {4, 1, 2}}, {1, {4}}, {5, {0, 1, 2, 3, 4}}, {7, {0, 1, 2, 3, 4}}, {-1, {0, 1, 2, 3, 4}}};
  for (const Case& c : casesL) {
    converterL.cueVectorsE = c.cueVectors;
    const vfr_SivCue& sivL = sivCode(coded(converterL));
    ASSERT_EQ(sivL.vecArrE.size(), static_cast<int32>(c.indices.size()));
    double sumL = 0.0;
    for (int32 i : c.indices) {
      const double eL = eersL[static_cast<size_t>(i)];
      // The sum runs over the kept landmarks only, so the weights add up to 1 for any count. With
      // three kept, the raw values 4.263, 1.778 and 0.5625 sum to 6.603 and give weights of about
      // 0.646, 0.269 and 0.085.
      sumL += (0.5 - eL) * (0.5 - eL) / (eL * (1.0 - eL));
    }
    for (size_t k = 0; k < c.indices.size(); ++k) {
      const int32 iL = c.indices[k];
      const double eL = eersL[static_cast<size_t>(iL)];
      // The parameters are read at the landmark's own index, not at its place among the kept ones.
      EXPECT_FLOAT_EQ(sivL.thrArrE.dataE[k], 10.0f + static_cast<float>(iL)) << c.cueVectors;
      EXPECT_NEAR(sivL.wgtArrE.dataE[k], (0.5 - eL) * (0.5 - eL) / (eL * (1.0 - eL)) / sumL, 1e-6);
    }
  }
  // The vectors of the kept landmarks are those of the full code.
  converterL.cueVectorsE = -1;
  const vfr_SivCue fullL = sivCode(coded(converterL));
  converterL.cueVectorsE = 2;
  const vfr_SivCue keptL = sivCode(coded(converterL));
  // Landmark 4 has the smallest error value, so it stands first in the reduced code but last in
  // the full one.
  EXPECT_TRUE(dynamic_cast<const ets_FloatVec&>(*keptL.vecArrE[0])
                  .isEqual(dynamic_cast<const ets_FloatVec&>(*fullL.vecArrE[4])));
}

TEST_F(VfhConverterTest, LengthsWithoutNormalisation) {
  vfh_Converter converterL = converter();
  converterL.normalizeE = false;
  converterL.zeroAvgE = false;
  const vfr_SivCue& sivL = sivCode(coded(converterL));
  double sumL = 0.0;
  std::vector<double> normsL;
  for (int32 k = 0; k < sivL.vecArrE.size(); ++k) {
    normsL.push_back(norm(dynamic_cast<const ets_FloatVec&>(*sivL.vecArrE[k])));
    sumL += normsL.back();
  }
  // Without unit length for each vector, it is the mean of the five norms that comes out as 1.
  EXPECT_NEAR(sumL / 5.0, 1.0, 1e-5);
  // Relative lengths stay: not all 1.
  EXPECT_GT(std::fabs(normsL[0] - normsL[2]), 1e-3);
  // Zero average: every vector's mean is 0 (then unit length).
  converterL.normalizeE = true;
  converterL.zeroAvgE = true;
  // Shortens the vectors from 128 to 40 components. That the 40 alone have norm 1 shows that the
  // length is set after the cut; set before it, whatever the dropped components held would be
  // missing from the norm.
  converterL.subDimE = 40;
  const vfr_SivCue& zeroL = sivCode(coded(converterL));
  const auto& firstL = dynamic_cast<const ets_FloatVec&>(*zeroL.vecArrE[0]);
  EXPECT_EQ(firstL.sizeE, 40);
  EXPECT_NEAR(norm(firstL), 1.0, 1e-5);
}

TEST_F(VfhConverterTest, SubCueForms) {
  vfh_Converter converterL = converter();
  struct Case {
    int32 bits;
    const ebs_ClassId& cls;
  };
  const Case casesL[] = {{32, ets_FloatVec::staticClassId()},
                         {1, vfh_BitCue::staticClassId()},
                         {8, ets_CompactVec::staticClassId()}};
  converterL.cueBitsE = 32;
  const vfr_SivCue floatsL = sivCode(coded(converterL));
  for (const Case& c : casesL) {
    converterL.cueBitsE = c.bits;
    const vfr_SivCue& sivL = sivCode(coded(converterL));
    // Class ids are compared by address, so the exact class is demanded and a derived one would
    // not pass.
    EXPECT_EQ(&sivL.vecArrE[2]->classId(), &c.cls) << c.bits;
  }
  // The bit form: one bit per positive component.
  converterL.cueBitsE = 1;
  const vfr_SivCue bitsL = sivCode(coded(converterL));
  // The bit cue built here from the float sub-cue must match byte for byte, which ties the bits to
  // the same finished vector that the 32-bit form stores.
  EXPECT_EQ(tarselObjectBytes(*bitsL.vecArrE[3], esm_IO_BINARY),
            tarselObjectBytes(vfh_BitCue(*floatsL.vecArrE[3]), esm_IO_BINARY));
  converterL.createBitVecArrCueE = true;
  const epi_CommonDCR arrL = coded(converterL);
  const auto& packedL = dynamic_cast<const vfh_BitVecArrCue&>(code(arrL));
  EXPECT_EQ(packedL.sizeE, 5);
  EXPECT_EQ(packedL.subSizeE, 128);
  EXPECT_EQ(packedL.blockSizeE, 4);
  // The 128 bits of a landmark fill 4 blocks of 32, laid one landmark after another, so landmark 3
  // begins at element 3 · 4 = 12.
  EXPECT_EQ(packedL.dataE.dataE[12], static_cast<const vfh_BitCue&>(*bitsL.vecArrE[3]).bitArrE.dataE[0]);
  // A bit-vector array needs bit sub-cues.
  converterL.cueBitsE = 32;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { coded(converterL); })
                .find("contains unhandled cues (vfh_BitCue expected)"),
            std::string::npos);
}

TEST_F(VfhConverterTest, RejectionRemovesAnEarlierCode) {
  vfh_Converter converterL = converter();
  epi_CommonDCR dcrL = coded(converterL);
  ASSERT_TRUE(dcrL.isId(epi_MAIN_VISUAL_CUE));
  // The carrier's confidence of 0.8 is below this. The carrier still holds the code of the first
  // run, so a converter that merely returned early would leave a stale code behind.
  converterL.minConfidenceE = 0.9f;
  epi_runModule(converterL, dcrL);
  EXPECT_FALSE(dcrL.isId(epi_MAIN_VISUAL_CUE));
  converterL.minConfidenceE = -1.0f;
  converterL.minEyeDistanceE = 25.0f;
  // The carrier is coded afresh with both minima off, since the run before removed its code. Its
  // eyes are 20 apart, below the minimum of 25.
  epi_runModule(converterL, dcrL = coded(converter()));
  EXPECT_FALSE(dcrL.isId(epi_MAIN_VISUAL_CUE));
}

TEST_F(VfhConverterTest, BadModelsAndInputs) {
  struct Case {
    std::function<void(vfh_Converter&)> change;
    std::string text;
  };
  // Each entry spoils the working converter and names a part of the text it must throw. The array
  // cases show when a value is missed: two fMax values serve landmarks 0 and 1 and fail at index
  // 2, one threshold fails at index 1.
  const Case casesL[] = {
      {[](vfh_Converter& c) { c.refGraphE.clear(); }, std::string(converterInProcessText) + "ref graph missing or of class 'NULL'"},
      {[](vfh_Converter& c) { c.refGraphE.assign(vfrTestGraph({{0, 1.0f, 1.0f}, {2, 5.0f, 1.0f}})); },
       std::string(converterInProcessText) + "reference graph has no eye nodes"},
      {[](vfh_Converter& c) { c.lmRefE.assign(ebs_IntObj(1)); },
       std::string(converterInProcessText) + "lm ref missing or of class 'ebs_IntObj'"},
      {[](vfh_Converter& c) { c.uniMapE.assign(ebs_IntObj(1)); },
       std::string(converterInProcessText) + "uni map missing or of class 'ebs_IntObj'"},
      {[](vfh_Converter& c) { c.vectorMapArrE.assign(ebs_IntObj(1)); },
       std::string(converterInProcessText) + "vector map arr missing or of class 'ebs_IntObj'"},
      {[](vfh_Converter& c) { c.eerE.assign(ebs_IntObj(1)); },
       "float vfh_Converter::eer( int32 indexA ) const: eerE is invalid"},
      {[](vfh_Converter& c) { c.fMinE.assign(ebs_IntObj(1)); },
       "float vfh_Converter::fMin( int32 indexA ) const: fMinE is invalid"},
      {[](vfh_Converter& c) { c.fMaxE.assign(vfhTestFloats({1.0f, 2.0f})); },
       "float vfh_Converter::fMax( int32 indexA ) const: index 2 outside 2 values"},
      {[](vfh_Converter& c) { c.thrE.assign(vfhTestFloats({1.0f})); },
       "float vfh_Converter::thr( int32 indexA ) const: index 1 outside 1 values"},
      {[](vfh_Converter& c) { c.regionAnalyzerE.assign(ebs_IntObj(1)); },
       std::string(converterInProcessText) + "region analyzer is no int32er supported"},
      {[](vfh_Converter& c) { c.patchWidthE = 4; }, "transformXXX : image width < 8: not implemented"},
      {[](vfh_Converter& c) { c.patchWidthE = 12; }, "width : width is not a power of 2 : 12"},
      // The reference geometry is checked before the patch side.
      {[](vfh_Converter& c) {
         // With two faults set at once, the text that comes out tells which check ran first.
         c.patchWidthE = 4;
         c.refGraphE.assign(vfrTestGraph({{0, 1.0f, 1.0f}, {2, 5.0f, 1.0f}}));
       },
       std::string(converterInProcessText) + "reference graph has no eye nodes"},
      {[](vfh_Converter& c) { c.eyeDistanceE = 1e12f; }, "normalised face of 1e+12 x 8e+11 pixels is too large"},
  };
  for (const Case& c : casesL) {
    vfh_Converter converterL = converter();
    c.change(converterL);
    // The carrier keeps its earlier code.
    epi_CommonDCR dcrL = coded(converter());
    // The address is kept, not the contents, so a code that was recomputed with equal values would
    // count as a change.
    const evc_Cue* beforeL = &code(dcrL);
    const std::string textL = tarselThrownText<ert_Error>([&] { epi_runModule(converterL, dcrL); });
    EXPECT_NE(textL.find("In module 'vfh_Converter'"), std::string::npos) << textL;
    EXPECT_NE(textL.find(c.text), std::string::npos) << textL;
    EXPECT_EQ(&code(dcrL), beforeL);
  }
}

// Without a selected landmark no patch is cut, so the patch side is never
// checked: the code is empty, also when the normalised face has no pixels
// (patch width 0).
TEST_F(VfhConverterTest, NoSelectedLandmarkGivesAnEmptyCode) {
  for (int32 widthL : {4, 0}) {
    vfh_Converter converterL = converter();
    converterL.patchWidthE = widthL;
    // Bit 30 selects none of the five landmarks. Width 4 is refused in the test above as soon as a
    // patch is wanted, yet must pass here.
    converterL.patchBitE = 30;
    const epi_CommonDCR dcrL = coded(converterL);
    EXPECT_EQ(sivCode(dcrL).vecArrE.size(), 0) << widthL;
    EXPECT_EQ(sivCode(dcrL).wgtArrE.sizeE, 0) << widthL;
  }
}

// The stored form of every version: the fields a version lacks keep their
// defaults.
TEST_F(VfhConverterTest, StoredFormAndVersions) {
  // The fields set below, and warpImageE from the fixture, differ from their defaults. A field
  // that is lost in writing or reading falls back to its default and is noticed.
  vfh_Converter converterL = converter();
  converterL.fMinE.assign(ebs_FloatObj(0.5f));
  converterL.eerE.assign(vfhTestFloats({0.1f, 0.2f}));
  converterL.uniMapE.assign(ets_FloatVec());
  converterL.subDimE = 30;
  converterL.cueVectorsE = 2;
  converterL.zeroAvgE = true;
  converterL.normalizeE = false;
  converterL.cueBitsE = 1;
  converterL.cueFormatIdE = 3;
  converterL.fermiCenterE = 0.25f;
  converterL.fermiFactorE = 8.0f;
  converterL.minEyeDistanceE = 12.0f;
  converterL.minConfidenceE = 0.3f;
  converterL.createBitVecArrCueE = true;
  const vfh_Converter readL = vfhTestRoundTrip(converterL);
  EXPECT_EQ(readL.cueFormatIdE, 3);
  EXPECT_EQ(readL.minConfidenceE, 0.3f);
  const std::string textL = tarselObjectBytes(converterL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\n1.08\nlm ref =          ebs_ObjectRef to NULL"), std::string::npos) << textL;
  EXPECT_NE(textL.find("\nmin eye distance = 12\nmin confidence =         0.3\ncreate bit vec arr cue = true\n"),
            std::string::npos);

  // The lines each version added, by their labels.
  struct Added {
    // The version times 100, so 101 stands for 1.01.
    int32 version;
    std::vector<std::string> labels;
  };
  const Added addedL[] = {{101, {"warp image ="}},
                          {102, {"uni map ="}},
                          {103, {"zero avg =", "normalize ="}},
                          {104, {"sub dim =", "fermi center =", "fermi factor ="}},
                          {105, {"region analyzer ="}},
                          {106, {"min eye distance ="}},
                          {107, {"cue vectors ="}},
                          {108, {"min confidence =", "create bit vec arr cue ="}}};
  const vfh_Converter defaultsL;
  // Text of an older version is made from the current one by dropping the lines added later and
  // changing the version line. For 105 the lines of 106, 107 and 108 go and "1.05" is written.
  for (int32 versionL = 100; versionL <= 107; ++versionL) {
    std::string oldL;
    size_t startL = 0;
    while (startL < textL.size()) {
      // Relies on the text ending with a newline: without one, find gives npos, npos + 1 wraps to
      // 0 and the walk would start over.
      const size_t endL = textL.find('\n', startL) + 1;
      const std::string lineL = textL.substr(startL, endL - startL);
      bool laterL = false;
      for (const Added& a : addedL) {
        // rfind with position 0 can match only at the start of the line, so a label occurring
        // further inside a line does not drop it.
        for (const std::string& label : a.labels) laterL |= a.version > versionL && lineL.rfind(label, 0) == 0;
      }
      if (lineL == "1.08\n") {
        oldL += "1.0" + std::to_string(versionL - 100) + "\n";
      } else if (!laterL) {
        oldL += lineL;
      }
      startL = endL;
    }
    vfh_Converter oldReadL;
    tarselReadValue(oldReadL, oldL, esm_IO_ASCII);
    EXPECT_EQ(oldReadL.warpImageE, versionL >= 101 ? converterL.warpImageE : defaultsL.warpImageE) << versionL;
    EXPECT_EQ(oldReadL.uniMapE.empty(), versionL < 102) << versionL;
    // zeroAvgE was set to true against a default of false, and normalizeE the other way round, so
    // the version comparison itself is the expected value.
    EXPECT_EQ(oldReadL.zeroAvgE, versionL >= 103) << versionL;
    EXPECT_EQ(oldReadL.normalizeE, versionL < 103) << versionL;
    EXPECT_EQ(oldReadL.subDimE, versionL >= 104 ? 30 : -1) << versionL;
    EXPECT_EQ(oldReadL.fermiFactorE, versionL >= 104 ? 8.0f : 4.0f) << versionL;
    EXPECT_EQ(oldReadL.minEyeDistanceE, versionL >= 106 ? 12.0f : -1.0f) << versionL;
    EXPECT_EQ(oldReadL.cueVectorsE, versionL >= 107 ? 2 : -1) << versionL;
    // Added in 1.08, so the whole loop expects the default here and for the bit vector switch.
    EXPECT_EQ(oldReadL.minConfidenceE, -1.0f) << versionL;
    EXPECT_FALSE(oldReadL.createBitVecArrCueE) << versionL;
    // Fields of every version.
    EXPECT_EQ(oldReadL.cueBitsE, 1);
    EXPECT_EQ(oldReadL.cueFormatIdE, 3);
  }
  std::string newerL = textL;
  // Only the version line changes, six characters for six, so the refusal can come from nothing
  // but the version number.
  newerL.replace(newerL.find("\n1.08\n"), 6, "\n1.09\n");
  vfh_Converter newL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(newL, newerL, esm_IO_ASCII); }).find("is newer than"),
            std::string::npos);
}

}  // namespace
