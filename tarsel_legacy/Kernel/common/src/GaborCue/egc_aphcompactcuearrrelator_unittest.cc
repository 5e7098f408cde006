/*
 * These tests check the relator's similarity of compact and reduced jet arrays, in both modes and
 * through both operand forms, objects and exported word buffers. The helpers build every template
 * from one synthetic jet, so nodes differ only by a known shift or by scrambled phases, and
 * expected scores follow from that. Where a result must not depend on the path taken, the tests
 * compare exactly, for example a packed call against the object call. Each test calls egc_init()
 * before it builds anything.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearrrelator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphreducedcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispcuearrthrrelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// The bank has 5 levels and 8 directions, so a jet holds 40 coefficients. Only the maximum varies
// between tests, which changes the wave vectors but not the jet size.
egc_GaborParam relatorTestBank(double maximumA = 1.5708) {
  egc_GaborParam bankL;
  bankL.init(5, 8, maximumA, 0.7071, 6.2832, 10);
  return bankL;
}

// |countA| nodes: node j the test jet shifted by (dxA·j, dyA·j), its phases
// scrambled when |scrambleA| is set.
egc_APhCompactCueArr relatorTestTemplate(int32 countA, float dxA, float dyA,
                                         bool scrambleA = false, double maximumA = 1.5708) {
  const egc_GaborParam bankL = relatorTestBank(maximumA);
  egc_APhHomCueArr arrL;
  arrL.create(countA, bankL);
  const egc_APhCue jetL = egcTestJet(bankL);
  for (int32 j = 0; j < countA; ++j) {
    // The shift grows with the node index: with (0.7, -0.4), node 0 stays in place, node 1 moves
    // by (0.7, -0.4) and node 2 by (1.4, -0.8).
    egc_APhCue nodeL = egcTestShifted(jetL, dxA * j, dyA * j);
    if (scrambleA) {
      for (int32 i = 0; i < nodeL.sizeE; ++i) {
        // The offset differs per coefficient and per node, so no single displacement can explain
        // it. The cast wraps it into the 16-bit phase code, and coefficient 0 keeps its phase
        // because its offset is 0. Magnitudes are untouched, which the magnitude mode relies on.
        nodeL.dataE[i].phaseE = static_cast<int16>(nodeL.dataE[i].phaseE + 7919 * i * (j + 1));
      }
    }
    arrL.cue(j, nodeL);
  }
  egc_APhCompactCueArr compactL;
  // The cast selects the assignment that accepts other classes, which converts the magnitude/phase
  // jets to compact form.
  compactL = static_cast<const ebs_Object&>(arrL);
  return compactL;
}

std::vector<uint32> relatorTestWords(const evc_Cue& cueA) {
  // The export size counts 32-bit words, so it serves directly as the length of the vector.
  std::vector<uint32> wordsL(static_cast<size_t>(cueA.exportArrSize()));
  cueA.exportArr(wordsL.data(), static_cast<int32>(wordsL.size()));
  return wordsL;
}

}  // namespace

TEST(EgcCompactCueArrRelatorTest, IdenticalTemplatesGiveOneInBothModes) {
  egc_init();
  const egc_APhCompactCueArr templateL = relatorTestTemplate(4, 0.0f, 0.0f);
  // The same jets seen from points displaced by (0.7, -0.4) each.
  const egc_APhCompactCueArr probeL = relatorTestTemplate(4, 0.7f, -0.4f);
  const egc_APhCompactCueArr scrambledL = relatorTestTemplate(4, 0.0f, 0.0f, true);
  egc_APhCompactCueArrRelator relatorL;
  // In displacement mode the scrambled pair only has to stay within 0.5 of 0, because the
  // estimated displacement may still fit some of the phases. With magnitudes alone it must reach 1
  // within 0.01.
  for (const bool dispL : {true, false}) {
    relatorL.useDispSimE = dispL;
    EXPECT_NEAR(relatorL.sim(templateL, templateL), 1.0f, 0.01f) << dispL;
    EXPECT_NEAR(relatorL.sim(probeL, probeL), 1.0f, 0.01f) << dispL;
    // Equal magnitudes: the magnitude mode does not see phases.
    EXPECT_NEAR(relatorL.sim(templateL, scrambledL), dispL ? 0.0f : 1.0f, dispL ? 0.5f : 0.01f);
  }
  relatorL.useDispSimE = true;
  // A displacement is estimated and compensated.
  EXPECT_GT(relatorL.sim(templateL, probeL), 0.9f);
  EXPECT_LT(relatorL.sim(templateL, scrambledL), relatorL.sim(templateL, probeL) - 0.3f);
  // No nodes: 0.
  egc_APhCompactCueArr emptyL;
  // A mean over zero nodes would divide by zero, so the empty case needs an answer of its own.
  emptyL.create(0, relatorTestBank());
  EXPECT_EQ(relatorL.sim(emptyL, emptyL), 0.0f);
}

TEST(EgcCompactCueArrRelatorTest, WaveTableFollowsTheOperandsNotTheEarlierCalls) {
  egc_init();
  // Banks of equal levels and directions, the wave vectors of one 0.6 times
  // those of the other: a relator that compared the first pair answers for
  // the second as a fresh one does.
  const egc_APhCompactCueArr templateL = relatorTestTemplate(3, 0.0f, 0.0f);
  const egc_APhCompactCueArr probeL = relatorTestTemplate(3, 0.7f, -0.4f);
  // 0.9425 is 0.6 · 1.5708. Level and direction counts stay the same, so a cache check on those
  // alone would keep the wrong wave vectors.
  const egc_APhCompactCueArr slowTemplateL = relatorTestTemplate(3, 0.0f, 0.0f, false, 0.9425);
  const egc_APhCompactCueArr slowProbeL = relatorTestTemplate(3, 0.7f, -0.4f, false, 0.9425);
  // A temporary relator starts with an empty cache, which makes its answer the reference for the
  // reused one.
  const float freshL = egc_APhCompactCueArrRelator().sim(slowTemplateL, slowProbeL);
  EXPECT_GT(freshL, 0.9f);
  egc_APhCompactCueArrRelator relatorL;
  relatorL.sim(templateL, probeL);
  // The reused relator still holds the first pair's wave vectors here and must rebuild them. The
  // next check switches back to the first bank, so the rebuild is tested in both directions.
  EXPECT_EQ(relatorL.sim(slowTemplateL, slowProbeL), freshL);
  EXPECT_EQ(relatorL.sim(templateL, probeL), egc_APhCompactCueArrRelator().sim(templateL, probeL));
}

TEST(EgcCompactCueArrRelatorTest, ThresholdDropsNodesButKeepsTheirCount) {
  egc_init();
  egc_APhCompactCueArr firstL = relatorTestTemplate(2, 0.0f, 0.0f);
  egc_APhCompactCueArr secondL = relatorTestTemplate(2, 0.0f, 0.0f, true);
  // Node 0 equal, node 1 scrambled.
  for (int32 i = 0; i < 80; ++i) secondL.dataE.dataE[i] = firstL.dataE.dataE[i];
  egc_APhCompactCueArrRelator relatorL;
  const float bothL = relatorL.sim(firstL, secondL);
  // The result is the mean of two nodes, so node 1 is twice the mean minus node 0. Both nodes of
  // firstL are the same unshifted jet, so its self-similarity stands for node 0: with 1 for node 0
  // and a mean of 0.6, node 1 would be 0.2.
  const float node1L = 2.0f * bothL - relatorL.sim(firstL, firstL) / 1.0f;
  relatorL.thresholdE = 0.9f;
  // Node 1 falls below 0.9 and counts 0, but the divisor stays 2, so about 1 for node 0 gives 0.5.
  // Dividing by the surviving nodes would give 1.
  EXPECT_NEAR(relatorL.sim(firstL, secondL), 0.5f * relatorL.sim(firstL, firstL), 1e-6f);
  EXPECT_LT(node1L, 0.9f);
  // Assigned from the thresholded displacement relator: its threshold.
  egc_DispCueArrThrRelator thrL;
  thrL.thresholdE = 0.25f;
  relatorL = static_cast<const ebs_Object&>(thrL);
  EXPECT_EQ(relatorL.thresholdE, 0.25f);
  // A bank is no relator, so the conversion must throw. The threshold of 0.25 is still in place
  // afterwards, since the stored form below is expected to carry it.
  EXPECT_NE(egcThrown([&] { relatorL = static_cast<const ebs_Object&>(relatorTestBank()); })
                .find("cannot convert class 'egc_GaborParam&' into "
                      "'egc_APhCompactCueArrRelator&'"),
            std::string::npos);
  // The mode is moved off its default so that the round trip has to carry it.
  relatorL.useDispSimE = false;
  evcTestRoundTrip(relatorL);
  // Version 1.00 has no mode and keeps the default.
  std::string textL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  textL.replace(textL.find("1.01"), 4, "1.00");
  // The mode is the last field written, so erasing from its label to the end leaves a complete
  // version 1.00 text.
  textL.erase(textL.find("use disp sim"));
  egc_APhCompactCueArrRelator oldL;
  // Starting from false shows that reading version 1.00 sets the default instead of leaving the
  // old value.
  oldL.useDispSimE = false;
  tarselReadValue(oldL, textL, esm_IO_ASCII);
  EXPECT_TRUE(oldL.useDispSimE);
  EXPECT_EQ(oldL.thresholdE, 0.25f);
  // Newer stored forms are refused.
  std::string newerL = tarselObjectBytes(relatorL, esm_IO_ASCII);
  newerL.replace(newerL.find("1.01"), 4, "1.02");
  EXPECT_THROW(tarselReadValue(oldL, newerL, esm_IO_ASCII), ert_Error);
  std::string newerArrL = tarselObjectBytes(relatorTestTemplate(1, 0.0f, 0.0f), esm_IO_ASCII);
  newerArrL.replace(newerArrL.find("1.00"), 4, "1.01");
  egc_APhCompactCueArr arrL;
  EXPECT_THROW(tarselReadValue(arrL, newerArrL, esm_IO_ASCII), ert_Error);
}

TEST(EgcCompactCueArrRelatorTest, ReducedOperandsCollectionsAndMismatches) {
  egc_init();
  const egc_APhCompactCueArr templateL = relatorTestTemplate(3, 0.0f, 0.0f);
  const egc_APhCompactCueArr probeL = relatorTestTemplate(3, 0.5f, 0.25f);
  egc_APhReducedCueArr reducedL;
  reducedL.absBitsE = 8;
  reducedL.phsBitsE = 8;
  reducedL = static_cast<const ebs_Object&>(probeL);
  egc_APhCompactCueArr expandedL;
  // Going through the reduced form loses precision, so expandedL differs from probeL. That is what
  // lets the checks below tell a reduced operand that is really expanded from the original probe.
  expandedL = static_cast<const ebs_Object&>(reducedL);
  egc_APhCompactCueArrRelator relatorL;
  EXPECT_TRUE(relatorL.isCue1Class(egc_APhReducedCueArr::staticClassId()));
  EXPECT_FALSE(relatorL.isCue2Class(egc_APhHomCueArr::staticClassId()));
  const float expectedL = relatorL.sim(templateL, expandedL);
  EXPECT_NE(expectedL, relatorL.sim(templateL, probeL));
  EXPECT_EQ(relatorL.sim(templateL, reducedL), expectedL);
  EXPECT_EQ(relatorL.sim(reducedL, templateL), relatorL.sim(expandedL, templateL));
  // A collection of templates: its best element, on either side.
  evc_CueArr galleryL;
  // The scrambled template comes first and the matching one second, so taking the first element
  // instead of the best would fail.
  galleryL.append(relatorTestTemplate(3, 0.0f, 0.0f, true));
  galleryL.append(reducedL);
  EXPECT_EQ(relatorL.sim(galleryL, templateL), relatorL.sim(expandedL, templateL));
  EXPECT_EQ(relatorL.sim(templateL, galleryL), expectedL);
  EXPECT_EQ(relatorL.sim(evc_CueArr(), templateL), 0.0f);
  const std::string prefixL =
      "float egc_APhCompactCueArrRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
      "const:\n";
  // Each operand is checked separately with its own message; the one for cue1A has a full stop
  // after "relator", the one for cue2A has none.
  EXPECT_EQ(egcThrown([&] { relatorL.sim(egcTestJet(relatorTestBank()), templateL); }),
            prefixL + "cue1A 'egc_APhCue' is incompatible with relator.\nPossibly caused by "
                      "invalid combination of modules.");
  EXPECT_EQ(egcThrown([&] { relatorL.sim(templateL, egcTestJet(relatorTestBank())); }),
            prefixL + "cue2A 'egc_APhCue' is incompatible with relator\nPossibly caused by "
                      "invalid combination of modules.");
  egc_APhCompactCueArr otherL = templateL;
  // One float step in the maximum is enough to refuse the pair: banks have to match exactly, not
  // within a tolerance.
  otherL.maximumE = std::nextafter(otherL.maximumE, 2.0f);
  EXPECT_EQ(egcThrown([&] { relatorL.sim(templateL, otherL); }), prefixL + "cues don't match");
  EXPECT_EQ(egcThrown([&] { relatorL.sim(templateL, relatorTestTemplate(2, 0.0f, 0.0f)); }),
            prefixL + "cues don't match");
  otherL = templateL;
  // The node count still says 3 while the data shrinks to 10 values, so the data length has to be
  // checked as well as the declared counts.
  otherL.dataE.size(10);
  EXPECT_EQ(egcThrown([&] { relatorL.sim(templateL, otherL); }), prefixL + "cues don't match");
}

TEST(EgcCompactCueArrRelatorTest, PackedBuffersAndPackedCollections) {
  egc_init();
  const egc_APhCompactCueArr templateL = relatorTestTemplate(3, 0.0f, 0.0f);
  const egc_APhCompactCueArr probeL = relatorTestTemplate(3, 0.5f, 0.25f);
  egc_APhReducedCueArr reducedL;
  reducedL = static_cast<const ebs_Object&>(probeL);
  egc_APhCompactCueArrRelator relatorL;
  const std::vector<uint32> templateWordsL = relatorTestWords(templateL);
  const std::vector<uint32> reducedWordsL = relatorTestWords(reducedL);
  // The object call gives the reference, so the packed paths must reproduce it bit for bit.
  const float expectedL = relatorL.sim(templateL, reducedL);
  EXPECT_EQ(relatorL.sim(templateWordsL.data(), static_cast<int32>(templateWordsL.size()),
                         reducedWordsL.data(), static_cast<int32>(reducedWordsL.size())),
            expectedL);
  evc_CueArr galleryL;
  galleryL.append(relatorTestTemplate(3, 0.0f, 0.0f, true));
  galleryL.append(reducedL);
  const std::vector<uint32> galleryWordsL = relatorTestWords(galleryL);
  EXPECT_EQ(relatorL.sim(templateWordsL.data(), static_cast<int32>(templateWordsL.size()),
                         galleryWordsL.data(), static_cast<int32>(galleryWordsL.size())),
            expectedL);
  EXPECT_EQ(relatorL.sim(galleryWordsL.data(), static_cast<int32>(galleryWordsL.size()),
                         templateWordsL.data(), static_cast<int32>(templateWordsL.size())),
            relatorL.sim(reducedL, templateL));
  const std::string prefixL =
      "float egc_APhCompactCueArrRelator::sim( const uint32* arr1A, int32 arr1SizeA, const "
      "uint32* arr2A, int32 arr2SizeA ) const:\n";
  // The claimed size is passed apart from the vector, so a short buffer can be simulated while the
  // memory behind it stays valid.
  const auto packedErrorL = [&](const std::vector<uint32>& firstA, int32 firstSizeA) {
    return egcThrown([&] {
      relatorL.sim(firstA.data(), firstSizeA, templateWordsL.data(),
                   static_cast<int32>(templateWordsL.size()));
    });
  };
  EXPECT_EQ(packedErrorL(templateWordsL, 100), prefixL + "Buffer too small\n");
  EXPECT_EQ(packedErrorL(galleryWordsL, 20), prefixL + "Buffer too small\n");
  std::vector<uint32> forgedL = templateWordsL;
  // Word 1 of an export carries the class id, and this one belongs to a class the packed
  // comparison does not accept.
  forgedL[1] = 0x15010;
  EXPECT_EQ(packedErrorL(forgedL, static_cast<int32>(forgedL.size())),
            prefixL + "Cannot handle object evc_CompactCue\n");
  // An element reaching past its array, a count beyond the elements.
  forgedL = galleryWordsL;
  forgedL[4] = 4000;
  EXPECT_EQ(packedErrorL(forgedL, static_cast<int32>(forgedL.size())),
            prefixL + "Buffer too small\n");
  forgedL = galleryWordsL;
  // The collection holds two elements, so a count of 3 in word 2 contradicts its contents.
  forgedL[2] = 3;
  EXPECT_EQ(packedErrorL(forgedL, static_cast<int32>(forgedL.size())), prefixL + "Data corrupt\n");
  // Single buffers are checked by their import.
  forgedL = templateWordsL;
  forgedL[11] = 2;
  // Only part of the text is compared, because the import that finds the error puts its own prefix
  // before it.
  EXPECT_NE(packedErrorL(forgedL, static_cast<int32>(forgedL.size())).find("Data corrupt"),
            std::string::npos);
}
