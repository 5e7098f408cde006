// The colour features' cascades, stage bookkeeping, turns, mirrors,
// sequences, specs and stored forms.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_testsupport.h"
#include "tarsel_legacy/modules/precision/vcf_quadfeature.h"
#include "tarsel_legacy/modules/precision/vcf_sequence.h"
#include "tarsel_legacy/modules/precision/vcf_testsupport.h"
#include "tarsel_legacy/modules/precision/vcf_wavefeature.h"

namespace {

// A one-stage wave feature whose atom always gives the largest activation.
vcf_WaveFeature vcfTestWaveFeature() {
  vcf_WaveFeature fL;
  fL.patchWidthE = 24;
  fL.patchHeightE = 24;
  fL.colsE = 4;
  fL.stageSizeArrE = tarselArrayOf<ebs_ShortArr>({1});
  // Each of the three stage arrays has one entry because there is one stage. The threshold lies
  // far below zero, so the stage is there to be passed and only an accept threshold can change the
  // verdict.
  fL.rejThrArrE = tarselArrayOf<ebs_FloatArr>({-1000.0f});
  fL.fprArrE = tarselArrayOf<ebs_FloatArr>({0.5f});
  fL.dataArrE.size(1);
  // The reference points into the array, so the array must have its size before this line.
  vcf_WaveData& aL = fL.dataArrE[0];
  aL.x = 2;
  aL.y = 2;
  aL.w = 4;
  aL.h = 4;
  aL.kx = 32;
  aL.color = 1;
  // With all sixteen entries equal, the activation does not depend on which entry the patch
  // selects, so image noise cannot change the result.
  for (int32 i = 0; i < 16; ++i) aL.actArr[i] = 100;
  aL.actShift = 16;
  fL.specsE.colorFormatE = 1;
  fL.resetActiveStages();
  return fL;
}

// Tests compare features through this stored text. It exposes differences in any written field,
// whereas the base operator== is true for any other feature.
std::string vcfFeatureText(const ebs_Object& objectA) { return tarselObjectBytes(objectA, esm_IO_ASCII); }

}  // namespace

TEST(VcfFeatureTest, ActiveStagesAndTheVarianceTest) {
  VcfTestTables tablesL(vcfTestNoise(30, 30, 4));
  vcf_RectFeature fL = vcfTestRectFeature(12);
  // A request above the stage count is cut down to it: 100 becomes 12.
  fL.activeStages(100);
  EXPECT_EQ(fL.activeStages(), 12);
  vcf_Opinion opinionL;
  EXPECT_EQ(fL.evaluate(tablesL.patch, opinionL), 0);
  EXPECT_EQ(opinionL.stageE, 12u);
  EXPECT_EQ(opinionL.stagesE, 12u);
  // No active stage: the opinion keeps its start values and passes.
  fL.activeStages(0);
  opinionL.reset();
  // The 2.5 is a marker. evaluate() continues a running verdict, so with no stage to run the value
  // must come out untouched.
  opinionL.activityE = 2.5f;
  EXPECT_EQ(fL.evaluate(tablesL.patch, opinionL), 0);
  EXPECT_FLOAT_EQ(opinionL.activityE, 2.5f);
  EXPECT_EQ(opinionL.stageE, 0u);
  // ... but the rect feature's variance test still applies.
  fL.minVarianceE = 1e6f;
  opinionL.reset();
  // 7 is not a status a feature returns, so finding −1 afterwards proves that the variance
  // rejection writes the opinion as well as returning the status.
  opinionL.statusE = 7;
  EXPECT_EQ(fL.evaluate(tablesL.patch, opinionL), -1);
  EXPECT_EQ(opinionL.statusE, -1);
  EXPECT_EQ(fL.test(tablesL.patch), -1);
  // A flat patch has no deviation to normalise by.
  VcfTestTables flatL(vcfTestImage(24, 24, [](int32, int32, int32) { return 50; }));
  // With the limit back at 0, the earlier 1e6 can no longer cause the rejection. What remains is
  // the constant value 50, whose deviation is zero.
  fL.minVarianceE = 0.0f;
  EXPECT_EQ(fL.evaluate(flatL.patch, opinionL), -1);
}

TEST(VcfFeatureTest, RectIndexAndStageThresholds) {
  // The activation index of h = norm · response + offset.
  const struct {
    // The index is h divided by 2^24 and held within 0 to 15, the range of a 16-entry activation
    // table. For example, 5 · 2^24 gives 5, while 2^28 would give 16 and is held at 15. Negative
    // sums land on 0.
    int32 h, index;
  } casesL[] = {{-5, 0}, {(1 << 24) - 1, 0}, {1 << 24, 1}, {5 << 24, 5}, {(1 << 28) - 1, 15},
                {1 << 28, 15}, {INT32_MAX, 15}};
  for (const auto& caseL : casesL) EXPECT_EQ(vlf_CompactRectFeature::index(caseL.h), caseL.index) << caseL.h;
  // A patch bright above and dark below passes the pattern's stages; the
  // confidence sums the margins of the passed stages only.
  VcfTestTables tablesL(vcfTestImage(24, 24, [](int32, int32 yA, int32) { return yA < 12 ? 200 : 40; }));
  vcf_RectFeature fL = vcfTestRectFeature(3);
  vcf_Opinion openL;
  openL.reset();
  ASSERT_EQ(fL.evaluate(tablesL.patch, openL), 0);
  // The stages contribute equally here, so a third of the open run's activity is one stage's share
  // p. The thresholds below are built from it.
  const float perStageL = openL.activityE / 3.0f;
  // After two stages the running activity is 2p, which is 1 short of this threshold. The second
  // stage therefore rejects, and only one stage counts as passed.
  fL.rejThrArrE[1] = 2.0f * perStageL + 1.0f;
  vcf_Opinion opinionL;
  opinionL.reset();
  EXPECT_EQ(fL.evaluate(tablesL.patch, opinionL), -1);
  EXPECT_EQ(opinionL.stageE, 1u);
  // The margin is activity minus threshold. The first stage gives p − (−1000) = p + 1000, and the
  // failed second stage adds nothing.
  EXPECT_FLOAT_EQ(opinionL.confidenceE, perStageL + 1000.0f);
  // Half the rows are 200 and half are 40, so the mean is 120 and the deviation 80. The caller's
  // inverse deviation is thus the image's true one, and the verdict must stay the same.
  EXPECT_EQ(fL.test(tablesL.patch, 1.0f / 80.0f), -1);
}

TEST(VcfFeatureTest, WaveAcceptsEarlyOnlyWithThresholds) {
  VcfTestTables tablesL(vcfTestNoise(24, 24, 12));
  vcf_WaveFeature fL = vcfTestWaveFeature();
  vcf_Opinion opinionL;
  EXPECT_EQ(fL.evaluate(tablesL.patch, opinionL), 0);
  // Read back without "acc thr arr" entries: never accepts early.
  const vcf_WaveFeature readL = tarselValueRead<vcf_WaveFeature>(vcfFeatureText(fL), esm_IO_ASCII);
  // This must hold before entry 0 is read, so it stops the test on failure. Reading supplies one
  // accept threshold per stage when none were stored.
  ASSERT_EQ(readL.accThrArrE.sizeE, 1);
  EXPECT_EQ(readL.accThrArrE[0], FLT_MAX);
  opinionL.reset();
  EXPECT_EQ(readL.evaluate(tablesL.patch, opinionL), 0);
  fL.accThrArrE = tarselArrayOf<ebs_FloatArr>({0.0f});
  // Without a reset the next evaluation would continue from the activity left by the previous one,
  // and the threshold would no longer be the only thing that changed.
  opinionL.reset();
  EXPECT_EQ(fL.evaluate(tablesL.patch, opinionL), 1);
  EXPECT_EQ(opinionL.statusE, 1);
}

TEST(VcfFeatureTest, TurnsAndMirrors) {
  vcf_RectFeature fL = vcfTestRectFeature(2, -1000.0f, 30.0f);
  // Unequal sides make a quarter turn visible in the patch size. A square patch would hide a
  // missing swap.
  fL.patchWidthE = 24;
  fL.patchHeightE = 20;
  fL.specsE.rollE = 10.0f;
  const std::string originalL = vcfFeatureText(fL);
  vcf_RectFeature twiceL = fL;
  twiceL.mirror(0.0f);
  EXPECT_FLOAT_EQ(twiceL.specsE.panE, -30.0f);
  EXPECT_FLOAT_EQ(twiceL.specsE.rollE, -10.0f);
  twiceL.mirror(0.0f);
  // Mirroring twice must restore the whole stored form, atoms included, not just the two angles
  // checked above.
  EXPECT_EQ(vcfFeatureText(twiceL), originalL);
  vcf_RectFeature halfL = fL;
  halfL.roll(90.0f);
  EXPECT_EQ(halfL.patchWidthE, 20);
  EXPECT_FLOAT_EQ(halfL.specsE.rollE, 100.0f);
  halfL.roll(90.0f);
  vcf_RectFeature wholeL = fL;
  wholeL.roll(180.0f);
  EXPECT_EQ(vcfFeatureText(wholeL), vcfFeatureText(halfL));
  // The turns add up to 180 − 90 + 270 = 360, so the feature must be back at width 24 and roll 10.
  // A roll that was summed without wrapping would read 370.
  wholeL.roll(-90.0f);
  wholeL.roll(270.0f);
  EXPECT_EQ(wholeL.patchWidthE, 24);
  EXPECT_FLOAT_EQ(wholeL.specsE.rollE, 10.0f);
  vcf_RectFeature upL = fL;
  upL.mirror(90.0f);
  // Mirroring at 90 maps roll r to 180 − r, here 180 − 10 = 170, whereas mirroring at 0 only flips
  // the sign.
  EXPECT_FLOAT_EQ(upL.specsE.rollE, 170.0f);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { fL.roll(45.0f); })
                .find("angleA must be multiple of 90 within range -270, ..., 270"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { fL.mirror(45.0f); }).find("only angle values 0, 90 are allowed"),
            std::string::npos);
}

TEST(VcfFeatureTest, SequencesChainTheirMembers) {
  VcfTestTables tablesL(vcfTestImage(24, 24, [](int32, int32 yA, int32) { return yA < 12 ? 200 : 40; }));
  vcf_Sequence seqL;
  seqL.append(vcfTestRectFeature(3));
  seqL.append(vcfTestRectFeature(4));
  EXPECT_EQ(seqL.stages(), 7);
  // Active stages are handed out from the front: of 5, the first member takes all its 3 and the
  // second gets the remaining 2.
  seqL.activeStages(5);
  EXPECT_EQ(seqL.activeSizeE, 2);
  EXPECT_EQ(seqL.member(0).activeStages(), 3);
  EXPECT_EQ(seqL.member(1).activeStages(), 2);
  EXPECT_EQ(seqL.activeStages(), 5);
  // Unlike a single rect feature, which accepts 0 active stages, a sequence refuses a count below
  // 1.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { seqL.activeStages(0); }).find("stagesA <= 0"), std::string::npos);
  vcf_Opinion opinionL;
  opinionL.reset();
  EXPECT_EQ(seqL.evaluate(tablesL.patch, opinionL), 0);
  EXPECT_EQ(opinionL.stagesE, 5u);
  // A first member that rejects ends the sequence with its own values.
  static_cast<vcf_RectFeature&>(seqL.member(0)).rejThrArrE[0] = 1e9f;
  opinionL.reset();
  EXPECT_EQ(seqL.evaluate(tablesL.patch, opinionL), -1);
  // Only the first member's 3 stages are counted because the second never runs. With both members
  // run, the total was 3 + 2 = 5.
  EXPECT_EQ(opinionL.stagesE, 3u);
  EXPECT_EQ(opinionL.stageE, 0u);
  EXPECT_EQ(seqL.test(tablesL.patch), -1);
  vcf_Sequence emptyL;
  // The base step is derived from specs(), which an empty sequence does not have, so step() needs
  // its own answer of 1 here.
  EXPECT_EQ(emptyL.step(), 1);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.specs(); }).find("sequence is empty"), std::string::npos);
}

TEST(VcfFeatureTest, SpecsOverlapAndContainment) {
  vcf_Specs sL;
  sL.rollE = 10.0f;
  sL.rollDevE = 20.0f;
  sL.panDevE = 5.0f;
  const struct {
    // The specs cover roll 10 ± 20, that is [-10, 30]. The overlap is the smaller end minus the
    // larger start: [20, 50] gives 30 − 20 = 10, and [40, 50] gives 30 − 40 = −10, so a negative
    // result is the size of the gap.
    float start, range, overlap;
  } casesL[] = {{-45, 90, 40}, {20, 30, 10}, {30, 10, 0}, {40, 10, -10}};
  for (const auto& caseL : casesL) {
    EXPECT_FLOAT_EQ(sL.rollOverlap(caseL.start, caseL.range), caseL.overlap) << caseL.start;
  }
  // The intervals stand as they are: [-183, -173] does not meet [170, 190].
  vcf_Specs edgeL;
  edgeL.rollE = -178.0f;
  edgeL.rollDevE = 5.0f;
  // The smaller end is −173 and the larger start 170, hence −173 − 170 = −343. Callers must bring
  // angles into the same turn themselves.
  EXPECT_FLOAT_EQ(edgeL.rollOverlap(170.0f, 20.0f), -343.0f);
  // The last argument widens each interval: 5.1 just fits a deviation of 5 with tolerance 0.1.
  // Below, 5.2 does not, and roll −10.2 misses the widened lower end of −10.1.
  EXPECT_TRUE(sL.contains(0.05f, 5.1f, 30.0f, 0.1f));
  EXPECT_FALSE(sL.contains(0.0f, 5.2f, 10.0f, 0.1f));
  EXPECT_FALSE(sL.contains(0.0f, 0.0f, -10.2f, 0.1f));
  EXPECT_FLOAT_EQ(vcf_Specs().scaleDevE, 0.0f);
}

TEST(VcfFeatureTest, StoredFormsRoundTrip) {
  vcf_Sequence seqL;
  seqL.append(vcfTestRectFeature(2));
  vcf_WaveFeature waveL = vcfTestWaveFeature();
  waveL.accThrArrE = tarselArrayOf<ebs_FloatArr>({7.0f});
  seqL.append(waveL);
  seqL.resetActiveStages();
  vcf_QuadFeature quadL;
  quadL.patchWidthE = 24;
  quadL.patchHeightE = 24;
  quadL.stageSizeArrE = tarselArrayOf<ebs_ShortArr>({1});
  quadL.rejThrArrE = tarselArrayOf<ebs_FloatArr>({0.5f});
  quadL.fprArrE = tarselArrayOf<ebs_FloatArr>({0.1f});
  quadL.dataArrE.size(1);
  quadL.dataArrE[0].w = 2;
  quadL.dataArrE[0].h = 3;
  quadL.dataArrE[0].color = 2;
  vcf_Opinion opinionL;
  opinionL.confidenceE = 3.5f;
  vcf_Patch patchL;
  patchL.imgHeightE = 40;
  const vcf_RectFeature rectFeatureL = vcfTestRectFeature(1);
  // The per-stage figures are kept as stored, whatever their count.
  vcf_QuadFeature quadFprL = quadL;
  // Two figures for one stage, and further down one for two stages and none for one, must all
  // survive storage. The reject thresholds, in contrast, must match the stage count.
  quadFprL.fprArrE = tarselArrayOf<ebs_FloatArr>({0.1f, 0.2f});
  vcf_Sequence rectFprL;
  rectFprL.append(vcfTestRectFeature(2));
  static_cast<vcf_RectFeature&>(rectFprL.member(0)).fprArrE.size(1);
  rectFprL.append(waveL);
  static_cast<vcf_WaveFeature&>(rectFprL.member(1)).fprArrE.size(0);
  const ebs_Object* objectsL[] = {&seqL,   &quadL,    &opinionL,  &patchL,
                                  &rectFeatureL.specsE, &quadFprL, &rectFprL};
  for (const ebs_Object* objectL : objectsL) {
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string bytesL = tarselObjectBytes(*objectL, typeL);
      // The target is created from the class id alone, so every value compared afterwards must
      // have come from the stored bytes.
      ebs_ObjectRef refL(objectL->classId());
      tarselReadValue(*refL.ptrE, bytesL, typeL);
      EXPECT_EQ(tarselObjectBytes(*refL.ptrE, typeL), bytesL) << objectL->classId().nameE;
    }
  }
  const std::string rectL = vcfFeatureText(seqL.member(0));
  for (const char* labelL : {"\npatch height =   24\n", "\nfpr arr = ", "\nspecs =   ", "\nactive stages = 2\n"}) {
    EXPECT_NE(rectL.find(labelL), std::string::npos) << labelL;
  }
  EXPECT_NE(vcfFeatureText(opinionL).find("\nconfidence = 3.5\n"), std::string::npos);
  EXPECT_NE(vcfFeatureText(patchL).find("\nimg height = 40\nint width = "), std::string::npos);
  EXPECT_NE(vcfFeatureText(vcf_Specs()).find("\nscale dev = 0\ncolor format = 1000\n"), std::string::npos);
  // Specs name their colour format in text.
  std::string specsL = vcfFeatureText(vcf_Specs());
  specsL.replace(specsL.find("1000"), 4, "vcf_YUV0");
  // The name reads back as 1, the only format that vcf_Image3C::create accepts, while default
  // specs carry 1000.
  EXPECT_EQ(tarselValueRead<vcf_Specs>(specsL, esm_IO_ASCII).colorFormatE, 1);
  // Stage arrays that do not fit are refused before they size anything.
  std::string badL = vcfFeatureText(quadL);
  // The count 38 is the exact length of the searched text. If the written layout changes, find()
  // fails and replace() throws, so the test cannot pass on unaltered input.
  badL.replace(badL.find("rej thr arr =    ebs_FloatArr size = 1"), 38, "rej thr arr =    ebs_FloatArr size = 0");
  badL.replace(badL.find("( 0.5 )"), 7, "( )");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<vcf_QuadFeature>(badL, esm_IO_ASCII); })
                .find("Integrity test failed"),
            std::string::npos)
      << badL;
}

// The colour cascade on any channel is the grey cascade (checked against
// numpy with the local features) on that channel's plane, with the same
// contrast factor.
TEST(VcfFeatureTest, ColourCascadeIsTheGreyCascadeOnAChannel) {
  for (int32 c = 0; c < 3; ++c) {
    VlfTestImage planeL(30, 28, 40 + c);
    std::mt19937 rngL(9);
    // The other two channels carry unrelated noise, so an atom that read the wrong channel would
    // not match the grey result.
    std::uniform_int_distribution<int32> distL(0, 255);
    VcfTestTables tablesL(vcfTestImage(30, 28, [&](int32 xA, int32 yA, int32 cA) {
      return cA == c ? planeL.image.dataE[yA * 30 + xA] : distL(rngL);
    }));
    vcf_RectFeature colourL = vcfTestRectFeature(4, -0.5f);
    vlf_CompactRectFeature greyL;
    greyL.patchWidthE = greyL.patchHeightE = 24;
    greyL.invAreaE = colourL.invAreaE;
    greyL.stageSizeArrE = colourL.stageSizeArrE;
    greyL.rejThrArrE = colourL.rejThrArrE;
    greyL.fprArrE = colourL.fprArrE;
    greyL.atomArrE.size(colourL.dataArrE.sizeE);
    const int32 shapesL[] = {3, 0, 7, 12};
    for (int32 i = 0; i < colourL.dataArrE.sizeE; ++i) {
      vcf_RectData& aL = colourL.dataArrE[i];
      // The type packs the shape above a two-bit channel: shape 7 on channel 2 is 7 · 4 + 2 = 30.
      // The grey atom below takes the bare shape. shapesL has four entries, so the feature may
      // have at most four atoms.
      aL.type = static_cast<uint8>(shapesL[i] * 4 + c);
      aL.w = 6;
      aL.h = 5;
      aL.argWeight = 40;
      vlf_CompactRectData& gL = greyL.atomArrE[i];
      gL.x = aL.x;
      gL.y = aL.y;
      gL.w = aL.w;
      gL.h = aL.h;
      gL.type = static_cast<uint8>(shapesL[i]);
      gL.argWeight = aL.argWeight;
      gL.argOffset = aL.argOffset;
      gL.actShift = aL.actShift;
      std::copy(aL.actArr, aL.actArr + 16, gL.actArr);
    }
    greyL.resetActiveStages();
    // A 24 × 24 patch in a 30 × 28 image can shift by at most 6 and 4, so these steps reach the
    // far edges as well as the origin.
    for (int32 yL = 0; yL <= 4; yL += 2) {
      for (int32 xL = 0; xL <= 6; xL += 3) {
        tablesL.patch.moveTo(xL, yL);
        // move() shifts the grey patch from where it stands, so it is put back at the origin
        // first. The colour patch takes an absolute position.
        planeL.reset(24, 24);
        planeL.patch.move(xL, yL);
        vcf_Opinion colourOpinionL;
        vlf_Opinion greyOpinionL;
        // Both sides get the same inverse deviation. Otherwise the colour feature would normalise
        // by its Y plane, which is noise when c is 1 or 2.
        const int32 statusL = colourL.evaluate(tablesL.patch, 0.05f, colourOpinionL);
        ASSERT_EQ(statusL, greyL.evaluate(planeL.patch, 0.05f, greyOpinionL)) << c;
        EXPECT_EQ(colourOpinionL.stageE, greyOpinionL.stageE) << c;
        // Exact equality is intended, since both cascades must do the same arithmetic and not
        // merely come close.
        EXPECT_EQ(colourOpinionL.activityE, greyOpinionL.activityE) << c;
        EXPECT_EQ(colourOpinionL.confidenceE, greyOpinionL.confidenceE) << c;
        // The activity's factor comes from the Y plane itself.
        if (c == 0) {
          EXPECT_EQ(colourL.activity(tablesL.patch), greyL.activity(planeL.patch));
        }
      }
    }
  }
}
