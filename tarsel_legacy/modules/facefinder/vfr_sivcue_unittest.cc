/*
 * Tests the comparison of cues built from small float vectors whose dot products can be worked out
 * by hand, and then the errors for cues that cannot be compared. The helpers build cues with id 0
 * and the default centre and factor, so a test changes just the field it is about. Refusals are
 * checked by the method signature together with the message, which shows that the error names the
 * method called.
 */
#include "tarsel_legacy/modules/facefinder/vfr_sivcue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"

namespace {

ets_FloatVec sivTestVec(const std::vector<float>& valuesA) {
  ets_FloatVec vecL;
  for (float valueL : valuesA) vecL.append(valueL);
  return vecL;
}

// The weights are given apart from the vectors, so that a cue can have fewer weights than
// sub-vectors or none.
vfr_SivCue sivTestCue(const std::vector<std::vector<float>>& vecsA,
                      const std::vector<float>& weightsA) {
  vfr_SivCue cueL;
  for (const std::vector<float>& valuesL : vecsA) cueL.vecArrE.append().assign(sivTestVec(valuesL));
  for (float weightL : weightsA) cueL.wgtArrE.append(weightL);
  return cueL;
}

}  // namespace

TEST(VfrSivCueTest, WeightedSubSimilaritiesThroughTheLogistic) {
  const vfr_SivCue aL = sivTestCue({{1.0f, 0.0f}, {0.5f, 0.5f}}, {0.25f, 0.5f});
  // Has no weights on purpose: as the right-hand cue it must compare without them.
  const vfr_SivCue bL = sivTestCue({{1.0f, 2.0f}, {0.5f, 0.5f}}, {});
  // 0.25 x 1 + 0.5 x 0.5 = 0.5 maps to 0.5 with the defaults.
  EXPECT_FLOAT_EQ(aL.sim(bL), 0.5f);
  vfr_SivCue steepL = aL;
  // The same sum of 0.5 now gives (0.5 - 0.25) x 2 = 0.5 as input to the logistic, which shows
  // that both settings are used.
  steepL.fermiCenterE = 0.25f;
  steepL.fermiFactorE = 2.0f;
  EXPECT_FLOAT_EQ(steepL.sim(bL), evc_sigmoid(0.5f));
  ebs_FloatArr simsL;
  aL.simArr(bL, simsL);
  ASSERT_EQ(simsL.size(), 2);
  // The raw dot products, 1 x 1 + 0 x 2 = 1 and 0.5 x 0.5 + 0.5 x 0.5 = 0.5, without the weights
  // 0.25 and 0.5.
  EXPECT_EQ(simsL[0], 1.0f);
  EXPECT_EQ(simsL[1], 0.5f);
  // Without sub-vectors: 0, not the logistic of -centre x factor.
  EXPECT_EQ(vfr_SivCue().sim(aL), 0.0f);
  // Cue sub-vectors compare by their own sim.
  vfr_SivCue cuesL;
  // The cue is compared with itself, so the expected value is the inner cue's similarity to an
  // equal one, mapped with centre 0.5 and factor 4.
  cuesL.vecArrE.append().assign(evcTestFloatCue({0.5f}));
  cuesL.wgtArrE.append(1.0f);
  EXPECT_FLOAT_EQ(cuesL.sim(cuesL), evc_sigmoid((evcTestFloatCue({0.5f}).sim(evcTestFloatCue({0.5f})) - 0.5f) * 4.0f));
  evcTestRoundTrip(aL);
  // Pins the padding after the label, which is part of the written text form.
  EXPECT_NE(tarselObjectBytes(aL, esm_IO_ASCII).find("id =      0\n"), std::string::npos);
}

TEST(VfrSivCueTest, RefusesWhatItCannotCompare) {
  const vfr_SivCue aL = sivTestCue({{1.0f, 0.0f}, {0.5f, 0.5f}}, {0.25f, 0.5f});
  vfr_SivCue otherIdL = aL;
  // Differs from the first cue in the id alone, so no other check can be the one that refuses it.
  otherIdL.idE = 3;
  // One weight for two sub-vectors, so position 1 is the first without one.
  const vfr_SivCue unweightedL = sivTestCue({{1.0f, 0.0f}, {0.5f, 0.5f}}, {0.25f});
  // The first sub-vectors agree in length and pass; the second has one value against two, so the
  // error must name position 1.
  const vfr_SivCue shortL = sivTestCue({{1.0f, 0.0f}, {0.5f}}, {});
  const evc_FloatCue floatL = evcTestFloatCue({1.0f});
  struct Case {
    const vfr_SivCue* thisE;
    const evc_Cue* otherE;
    const char* errorE;
  };
  // Each case passes the checks that come before the one it aims at, so the order of the checks in
  // sim matters to these messages.
  const std::vector<Case> casesL = {
      {&aL, &floatL, "incorrect cueA (evc_FloatCue); must be vfr_SivCue"},
      {&aL, &otherIdL, "cue id mismatch"},
      {&unweightedL, &aL, "sub-vector 1 has no weight"},
      {&aL, &shortL, "sub-vector 1 differs in length"},
  };
  for (const Case& caseL : casesL) {
    EXPECT_NE(tarselThrownText<ert_Error>([&] { caseL.thisE->sim(*caseL.otherE); })
                  .find(std::string("float vfr_SivCue::sim( const evc_Cue& cueA ) const:\n") +
                        caseL.errorE),
              std::string::npos)
        << caseL.errorE;
  }
  ebs_FloatArr simsL;
  // The same mismatch through simArr has to carry the signature of simArr, not that of sim.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { aL.simArr(otherIdL, simsL); })
                .find("void vfr_SivCue::simArr( const evc_Cue& cueA, ebs_FloatArr& arrA ) "
                      "const:\ncue id mismatch"),
            std::string::npos);
}
