/*
 * Checks the twin score at three levels: the bare mapping against hand-computed numbers, the
 * relators on cue objects, and the relator on exported arrays, including damaged ones. The later
 * tests first compute s1 and s2 from the plain codes, then place the band relative to s1, so they
 * hold whatever similarity the codes yield. Expected scores there come from the mapping itself,
 * which the first test covers. Exception texts are compared in full in most refusals, so they are
 * part of the tested behaviour.
 */
#include "tarsel_legacy/modules/facecode/vfh_twinrelator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue1relator.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue2relator.h"

namespace {

vfh_TwinMapping twinRelTestMapping() {
  vfh_TwinMapping mL;
  mL.ls1BoundE = 0.0f;
  mL.us1BoundE = 1.0f;
  mL.ls2BoundE = 0.2f;
  mL.us2BoundE = 0.9f;
  mL.ls1ThrE = 0.4f;
  mL.us1ThrE = 0.7f;
  mL.minSimE = 0.0f;
  mL.lthSimE = 0.3f;
  mL.uthSimE = 0.8f;
  mL.maxSimE = 1.0f;
  mL.wgt1E = 0.5f;
  mL.wgt2E = 0.5f;
  return mL;
}

// The score of the mapping for s1 (and s2 when not negative).
float twinRelTestScore(const vfh_TwinMapping& mA, float s1A, float s2A) {
  if (!mA.inBand(s1A)) return mA.outside(s1A);
  return s2A < 0.0f ? mA.firstOnly(s1A) : mA.withSecond(s1A, s2A);
}

// The array test builds its parts from compact cues, which is why refusals worded by
// evc_CompactCue::sim appear among its expected texts.
evc_CompactCue twinRelTestCompact(const std::vector<float>& valuesA) {
  evc_CompactCue cueL;
  cueL.create(evcTestFloatCue(valuesA), 8);
  return cueL;
}

// A null argument leaves that reference unset, which is how the tests make a twin without a first
// or second code.
vfh_TwinCue twinRelTestTwin(const evc_Cue* cue1A, const evc_Cue* cue2A) {
  vfh_TwinCue twinL;
  if (cue1A != nullptr) twinL.cue1RefE.assign(*cue1A);
  if (cue2A != nullptr) twinL.cue2RefE.assign(*cue2A);
  return twinL;
}

std::vector<uint32> twinRelTestWords(const evc_Cue& cueA) {
  std::vector<uint32> wordsL(static_cast<size_t>(cueA.exportArrSize()));
  cueA.exportArr(wordsL.data(), static_cast<int32>(wordsL.size()));
  return wordsL;
}

// Answers 0.5 and keeps the word counts it is given.
class TwinRelTestCounter : public evc_Relator {
 public:
  // The vector belongs to the test and must outlive the relator. Copies share the pointer, so
  // counts recorded by a copy held in a reference still reach the test.
  explicit TwinRelTestCounter(std::vector<int32>* countsA) : countsE(countsA) {}
  TwinRelTestCounter(const TwinRelTestCounter& rA) : ert_RefCounted(), evc_Relator(), countsE(rA.countsE) {}
  using evc_Relator::sim;
  float sim(const uint32*, int32 arr1SizeA, const uint32*, int32 arr2SizeA) const override {
    countsE->push_back(arr1SizeA);
    countsE->push_back(arr2SizeA);
    return 0.5f;
  }
  // A copy has to stay of this class and keep countsE, or the counting sim() would be lost with
  // the temporary that the test assigns from.
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new TwinRelTestCounter(*this));
    return ptrL;
  }
  std::vector<int32>* countsE;
};

class VfhTwinRelatorTest : public ::testing::Test {
 protected:
};

TEST_F(VfhTwinRelatorTest, ScoreMapping) {
  const vfh_TwinMapping mL = twinRelTestMapping();
  struct Case {
    float s1, s2, score;
  };
  // The 0.85 row traces as 0.8 + (0.85 - 0.7) / (1 - 0.7) * (1 - 0.8) = 0.9. In the last two rows
  // the sums are 0.2 and 0.85, which the clamp moves to 0.3 and 0.8. A negative s2 stands for a
  // missing second code.
  const std::vector<Case> casesL = {
      {-5.0f, -1.0f, 0.0f},   // far below the lower bound: min sim
      {0.2f, 0.9f, 0.15f},    // below the band, s2 not used
      {5.0f, -1.0f, 1.0f},    // far above the upper bound: max sim
      {0.85f, -1.0f, 0.9f},   // above the band
      {0.4f, -1.0f, 0.3f},    // at the lower threshold, no second code: lth sim
      {0.7f, -1.0f, 0.8f},    // at the upper threshold: uth sim
      {0.5f, 0.6f, 0.55f},    // in the band: g = 0.55 between lo 0.3 and hi 0.8
      {0.4f, 0.0f, 0.3f},     // g below lo is clamped
      {0.7f, 1.0f, 0.8f},     // g above hi is clamped
  };
  for (const Case& c : casesL) EXPECT_NEAR(twinRelTestScore(mL, c.s1, c.s2), c.score, 1e-6f) << c.s1 << " " << c.s2;
  // Ranges of zero width give their lower anchor, never NaN.
  vfh_TwinMapping flatL = mL;
  // Both outer ranges collapse to a point. For the upper one the lower anchor is uthSimE, so even
  // an s1 of 2 scores that and not maxSimE.
  flatL.ls1ThrE = flatL.ls1BoundE;
  flatL.us1BoundE = flatL.us1ThrE;
  EXPECT_EQ(flatL.outside(-1.0f), flatL.minSimE);
  EXPECT_EQ(flatL.outside(2.0f), flatL.uthSimE);
  flatL = mL;
  // Zero weights make the sum and both of its limits 0, the zero-width case of the weighted
  // branch.
  flatL.wgt1E = 0.0f;
  flatL.wgt2E = 0.0f;
  EXPECT_EQ(flatL.withSecond(0.5f, 0.5f), flatL.lthSimE);
  flatL = mL;
  // The band shrinks to the single value 0.4, which still counts as inside it.
  flatL.us1ThrE = flatL.ls1ThrE;
  EXPECT_EQ(flatL.firstOnly(0.4f), flatL.lthSimE);
}

TEST_F(VfhTwinRelatorTest, CuesWithAndWithoutRelators) {
  const evc_FloatCue a1L = evcTestFloatCue({1.0f, 0.0f}, 0.5f, 4.0f);
  const evc_FloatCue b1L = evcTestFloatCue({0.6f, 0.8f}, 0.5f, 4.0f);
  const evc_FloatCue a2L = evcTestFloatCue({0.0f, 1.0f}, 0.5f, 4.0f);
  const evc_FloatCue b2L = evcTestFloatCue({0.28f, 0.96f}, 0.5f, 4.0f);
  // The codes' own similarity is the reference value, since the relator under test starts with no
  // sub-relators and must fall back on the same call.
  const float s1L = a1L.sim(b1L);
  const float s2L = a2L.sim(b2L);
  vfh_TwinRelator relatorL;
  relatorL.mappingE = twinRelTestMapping();
  // The band placed around s1.
  relatorL.mappingE.ls1ThrE = s1L - 0.05f;
  relatorL.mappingE.us1ThrE = s1L + 0.05f;
  const vfh_TwinCue bothAL = twinRelTestTwin(&a1L, &a2L);
  const vfh_TwinCue bothBL = twinRelTestTwin(&b1L, &b2L);
  const vfh_TwinCue firstBL = twinRelTestTwin(&b1L, nullptr);
  EXPECT_FLOAT_EQ(relatorL.sim(bothAL, bothBL), relatorL.mappingE.withSecond(s1L, s2L));
  EXPECT_FLOAT_EQ(relatorL.sim(bothAL, firstBL), relatorL.mappingE.firstOnly(s1L));
  // Outside the band the second codes are not consulted.
  relatorL.mappingE.ls1ThrE = s1L + 0.01f;
  // The band now starts 0.01 above s1, so s1 drops below the lower threshold although both second
  // codes are present.
  relatorL.mappingE.us1ThrE = s1L + 0.1f;
  EXPECT_FLOAT_EQ(relatorL.sim(bothAL, bothBL), relatorL.mappingE.outside(s1L));

  // The single-code relators.
  vfh_TwinCue1Relator firstL;
  vfh_TwinCue2Relator secondL;
  EXPECT_FLOAT_EQ(firstL.sim(bothAL, bothBL), s1L);
  EXPECT_FLOAT_EQ(secondL.sim(bothAL, bothBL), s2L);
  // A missing second code on either side is an answer of -1 here, whereas a missing first code
  // makes vfh_TwinCue1Relator throw, as checked below.
  EXPECT_EQ(secondL.sim(bothAL, firstBL), -1.0f);
  EXPECT_EQ(secondL.sim(firstBL, bothAL), -1.0f);
  // A plain evc_Relator must give the same result as no relator at all.
  secondL.relatorE.assign(evc_Relator());
  EXPECT_FLOAT_EQ(secondL.sim(bothAL, bothBL), s2L);

  const std::string relSigL = "ert_Error float vfh_TwinRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const:\n";
  const std::string oneSigL = "ert_Error float vfh_TwinCue1Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const:\n";
  const std::string twoSigL = "ert_Error float vfh_TwinCue2Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const:\n";
  // Has a second code but no first, to show that the second cannot stand in for it.
  const vfh_TwinCue noFirstL = twinRelTestTwin(nullptr, &a2L);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(a1L, bothBL); }), relSigL + "cue1A (evc_FloatCue) must be vfh_TwinCue");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(bothAL, b1L); }), relSigL + "cue2A (evc_FloatCue) must be vfh_TwinCue");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { relatorL.sim(bothAL, noFirstL); }), relSigL + "cue1 of either vfh_TwinCue is empty");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { firstL.sim(noFirstL, bothAL); }), oneSigL + "cue1 is empty");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { secondL.sim(bothAL, a2L); }), twoSigL + "cue2A (evc_FloatCue) must be vfh_TwinCue");

  // Only the first reference is set, so the round trip and the text cover a filled and a NULL
  // reference together.
  relatorL.rel1RefE.assign(evc_Relator());
  evcTestRoundTrip(relatorL);
  evcTestRoundTrip(firstL);
  evcTestRoundTrip(secondL);
  const std::string textL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  // The blanks are part of the format: "ls 1 bound =" has 12 characters and gets one blank to
  // reach 13, "max sim =" has 9 and gets four, and "wgt 2 =" has 7 and gets one to reach 8.
  for (const char* lineL : {"\nrel 2 ref =  ebs_ObjectRef to NULL", "\nls 1 bound = 0\n", "\nmax sim =    1\n", "\nwgt 2 = 0.5\n"}) {
    EXPECT_NE(textL.find(lineL), std::string::npos) << lineL << textL;
  }
  EXPECT_NE(tarselObjectBytes(secondL, esm_IO_ASCII).find(" 1.00\nrelator = ebs_ObjectRef to evc_Relator"), std::string::npos);
}

TEST_F(VfhTwinRelatorTest, ExportedArrays) {
  const evc_CompactCue a1L = twinRelTestCompact({0.6f, -0.8f, 0.1f, 0.3f});
  const evc_CompactCue b1L = twinRelTestCompact({0.5f, -0.7f, 0.2f, 0.3f});
  const evc_CompactCue a2L = twinRelTestCompact({0.1f, 0.2f, 0.3f});
  const evc_CompactCue b2L = twinRelTestCompact({0.3f, 0.2f, 0.1f});
  const evc_Relator plainL;
  const std::vector<uint32> wa1L = twinRelTestWords(a1L), wb1L = twinRelTestWords(b1L);
  const std::vector<uint32> wa2L = twinRelTestWords(a2L), wb2L = twinRelTestWords(b2L);
  // Computed on the codes' own arrays, without the twin around them. The twin must reach the same
  // value although it hands over a longer run of words that goes on past the part.
  const float s1L = plainL.sim(wa1L.data(), static_cast<int32>(wa1L.size()), wb1L.data(), static_cast<int32>(wb1L.size()));
  const float s2L = plainL.sim(wa2L.data(), static_cast<int32>(wa2L.size()), wb2L.data(), static_cast<int32>(wb2L.size()));
  vfh_TwinRelator relatorL;
  relatorL.mappingE = twinRelTestMapping();
  relatorL.mappingE.ls1ThrE = s1L - 0.05f;
  relatorL.mappingE.us1ThrE = s1L + 0.05f;
  const std::vector<uint32> aL = twinRelTestWords(twinRelTestTwin(&a1L, &a2L));
  const std::vector<uint32> bL = twinRelTestWords(twinRelTestTwin(&b1L, &b2L));
  const std::vector<uint32> bFirstL = twinRelTestWords(twinRelTestTwin(&b1L, nullptr));
  const auto simL = [&](const std::vector<uint32>& xA, const std::vector<uint32>& yA) {
    return relatorL.sim(xA.data(), static_cast<int32>(xA.size()), yA.data(), static_cast<int32>(yA.size()));
  };
  const std::string sigL =
      "ert_Error float vfh_TwinRelator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 "
      "arr2SizeA ) const:\n";
  // Both relators are required, even where s1 would decide alone, and
  // before the second parts are looked at.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { simL(aL, bL); }), sigL + "no relator 1 assigned");
  // Losing three words cuts into the second part, yet the complaint must still be about the
  // relator.
  std::vector<uint32> cutL = aL;
  cutL.resize(cutL.size() - 3);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { simL(cutL, bL); }), sigL + "no relator 1 assigned");
  relatorL.rel1RefE.assign(evc_Relator());
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { simL(aL, bL); }), sigL + "no relator 2 assigned");
  relatorL.rel2RefE.assign(evc_Relator());
  EXPECT_FLOAT_EQ(simL(aL, bL), relatorL.mappingE.withSecond(s1L, s2L));
  EXPECT_FLOAT_EQ(simL(aL, bFirstL), relatorL.mappingE.firstOnly(s1L));

  // Forged and truncated arrays: a part must start inside its array; what
  // lies beyond a part's start is its sub-relator's to bound, and its
  // refusals pass through.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint32>&)> change;
    std::string text;
  };
  const std::string compactSigL =
      "ert_Error float evc_CompactCue::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 "
      "arr2SizeA ):\n";
  // Word 2 is the first word of the first part, its byte length. Divided by 4 and added to the two
  // header words it gives the index where the second part starts; the lambda that cuts the array
  // there copies the value.
  const uint32 firstBytesL = aL[2];
  // The two overlong first parts fail in different places. A length of 4 * size claims two words
  // more than the sub-relator is given, so evc_CompactCue refuses it. A length of 4 * (size - 2)
  // fits exactly, passes the first comparison, and puts the second part at index size, where the
  // twin relator refuses it.
  const std::vector<Case> casesL = {
      {"two words", [](std::vector<uint32>& w) { w.resize(2); }, sigL + "inconsistent cue data"},
      {"class id", [](std::vector<uint32>& w) { w[1] = 0x415004u; }, sigL + "cues have incorrect class id"},
      {"no first code", [](std::vector<uint32>& w) { w[2] = 0; }, sigL + "cue1 of either twin cue is empty"},
      {"first part too long", [](std::vector<uint32>& w) { w[2] = static_cast<uint32>(4 * w.size()); },
       compactSigL + "Corrupt cue data"},
      {"first part beyond 2^32", [](std::vector<uint32>& w) { w[2] = 0xFFFFFFFCu; }, compactSigL + "Corrupt cue data"},
      {"byte length 4", [](std::vector<uint32>& w) { w[2] = 4; }, compactSigL + "Corrupt data"},
      {"cut in the second part", [](std::vector<uint32>& w) { w.resize(w.size() - 3); },
       compactSigL + "Corrupt cue data"},
      {"cut after the first part", [=](std::vector<uint32>& w) { w.resize(2 + firstBytesL / 4); },
       sigL + "inconsistent cue data"},
      {"second part beyond the array", [=](std::vector<uint32>& w) { w[2] = static_cast<uint32>(4 * (w.size() - 2)); },
       sigL + "inconsistent cue data"},
  };
  for (const Case& c : casesL) {
    // Each case damages a fresh copy, so the cases are independent of each other and of their
    // order.
    std::vector<uint32> forgedL = aL;
    c.change(forgedL);
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { simL(forgedL, bL); }), c.text) << c.what;
  }
  std::vector<uint32> otherIdL = bL;
  // A wrong id in the second array gives a different text than in the first, because just the
  // first is compared with the twin's own id.
  otherIdL[1] = 0x415004u;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { simL(aL, otherIdL); }), sigL + "cues have different class ids");
  // A byte length that is no multiple of 4 is rounded down to whole words:
  // the second part is found all the same.
  for (const uint32 extraL : {1u, 2u, 3u}) {
    std::vector<uint32> oddL = aL, oddOtherL = bL;
    oddL[2] += extraL;
    oddOtherL[2] += extraL;
    // Filled inside the lambda, so one call shows both that nothing is thrown and what the score
    // is.
    float oddSimL = 0.0f;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { oddSimL = simL(oddL, oddOtherL); }), "(nothing thrown)") << extraL;
    EXPECT_FLOAT_EQ(oddSimL, simL(aL, bL)) << extraL;
  }
  // Each sub-relator gets the words from its part to the end of the array.
  std::vector<int32> countsL;
  vfh_TwinRelator countingL;
  countingL.mappingE = twinRelTestMapping();
  countingL.rel1RefE.assign(TwinRelTestCounter(&countsL));
  countingL.rel2RefE.assign(TwinRelTestCounter(&countsL));
  countingL.sim(aL.data(), static_cast<int32>(aL.size()), bL.data(), static_cast<int32>(bL.size()));
  // What is left after the two header words and the first part: the second part and the closing
  // check word.
  const auto restL = [](const std::vector<uint32>& wA) { return static_cast<int32>(wA.size() - 2 - wA[2] / 4); };
  // The order is that of the calls: both sizes for the first parts, then both for the second.
  EXPECT_EQ(countsL, (std::vector<int32>{static_cast<int32>(aL.size() - 2), static_cast<int32>(bL.size() - 2),
                                         restL(aL), restL(bL)}));
  // A changed check word is not looked at.
  std::vector<uint32> checkL = aL;
  checkL.back() ^= 1u;
  EXPECT_FLOAT_EQ(simL(checkL, bL), simL(aL, bL));
}

}  // namespace
