// The compact rectangle, quad and wave cascades.
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquadfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactwavefeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_testsupport.h"

namespace {

// Stage sizes, thresholds and atoms set on |featureA| (a 24 × 24 patch);
// every atom's activation is |actA| · 2^16 (activity |actA|) whatever its
// argument.
template <class Feature, class Atom>
void vlfFeatureStages(Feature& featureA, std::initializer_list<int16> sizesA,
                      std::initializer_list<float> rejA, const Atom& atomA, int8 actA) {
  featureA.patchWidthE = featureA.patchHeightE = 24;
  // The atom array is one flat list cut up by the stage sizes, so the sizes come first and their
  // sum gives its length: {1, 2, 1} makes 4 atoms.
  featureA.stageSizeArrE = tarselArrayOf<ebs_ShortArr>(sizesA);
  featureA.rejThrArrE = tarselArrayOf<ebs_FloatArr>(rejA);
  // The thresholds are reused as per-stage figures merely to fill the array with the right count;
  // no result here depends on the values.
  featureA.fprArrE = featureA.rejThrArrE;
  featureA.atomArrE.size(featureA.stageSizeArrE.sum());
  for (int32 i = 0; i < featureA.atomArrE.sizeE; ++i) {
    featureA.atomArrE[i] = atomA;
    // With the same activation in all 16 entries it does not matter which index the pixels pick.
    // The shift of 16 cancels the scale of 65536, so an atom with 1 adds exactly 1.0.
    for (int8& aL : featureA.atomArrE[i].actArr) aL = actA;
    featureA.atomArrE[i].actShift = 16;
  }
  // Must follow the stage sizes, because the number of active stages is taken from them.
  featureA.resetActiveStages();
}

// A rectangle atom with cells 4 wide and 3 high at (2, 3). The weight of 1 leaves the normalised
// pixel difference unscaled, so a test can recompute it by hand.
vlf_CompactRectData vlfFeatureRectAtom(uint8 typeA) {
  vlf_CompactRectData atomL;
  atomL.x = 2;
  atomL.y = 3;
  atomL.w = 4;
  atomL.h = 3;
  atomL.type = typeA;
  atomL.argWeight = 1;
  return atomL;
}

// A 24 × 24 checker of 0 and 2: mean 1, variance exactly 1.
VlfTestImage vlfFeatureChecker() {
  VlfTestImage imageL(24, 24, 1);
  // The 288 pixels of 2 sum to 576 and their squares to 1152. Over 576 pixels that is a mean of 1
  // and a mean square of 2, hence the variance 2 − 1 = 1.
  for (int32 y = 0; y < 24; ++y) {
    for (int32 x = 0; x < 24; ++x) imageL.image.row(y)[x] = (x + y) % 2 == 0 ? 0 : 2;
  }
  // Comes after the pixels are written, so that the patch is set up on the checker and not on the
  // constructor's content.
  imageL.reset(24, 24);
  return imageL;
}

template <class Feature>
std::string vlfFeatureError(Feature& featureA, const std::string& bytesA, esm_IOType typeA) {
  // Reads into the caller's own feature, not a copy, so the caller can check afterwards that a
  // failed read left it unchanged.
  return tarselThrownText<ert_Error>([&] { tarselReadValue(featureA, bytesA, typeA); });
}

}  // namespace

TEST(VlfCompactFeatureTest, RectCascadeOnPixels) {
  VlfTestImage imageL(40, 30, 5);
  // One stage of a shape-0 atom whose activation table is its index: the
  // activity tells the index the feature picked.
  vlf_CompactRectFeature featureL;
  vlf_CompactRectData atomL = vlfFeatureRectAtom(0);
  for (int32 k = 0; k < 16; ++k) atomL.actArr[k] = static_cast<int8>(k);
  atomL.actShift = 16;
  // The index is the top byte of the argument, so this offset puts a response of zero at index 8,
  // in the middle of the 16 entries.
  atomL.argOffset = 8 << 24;
  featureL.patchWidthE = featureL.patchHeightE = 24;
  featureL.invAreaE = 1.0f / 576;
  featureL.stageSizeArrE = tarselArrayOf<ebs_ShortArr>({int16{1}});
  // Activities run from 0 to 15, so a threshold of −100 cannot reject, and the margin becomes the
  // activity plus 100.
  featureL.rejThrArrE = tarselArrayOf<ebs_FloatArr>({-100.0f});
  featureL.fprArrE = featureL.rejThrArrE;
  featureL.atomArrE.size(1);
  featureL.atomArrE[0] = atomL;
  featureL.resetActiveStages();
  featureL.checkIntegrity();
  for (int32 shiftL = 0; shiftL < 12; ++shiftL) {
    // The patch goes back to the origin before it is moved, so the shifts do not add up. At the
    // last one, 11 and 5, it ends at column 35 and row 29, still inside the 40 × 30 image.
    imageL.patch.xE = 0;
    imageL.patch.yE = 0;
    imageL.reset(24, 24);
    ASSERT_TRUE(imageL.patch.move(shiftL, shiftL / 2));
    const float sL = static_cast<float>(imageL.box(0, 0, 24, 24));
    const float qL = static_cast<float>(imageL.box(0, 0, 24, 24, true));
    // Mean and variance are computed in float with the same inverse area as the feature holds.
    // Another order or precision could tip the rounded norm and with it the expected index.
    const float meanL = sL * featureL.invAreaE;
    const float varL = qL * featureL.invAreaE - meanL * meanL;
    // The inverse deviation in fixed point with 14 fractional bits, rounded to nearest: a variance
    // of 4 gives 16384 / 2 = 8192.
    const int32 normL = static_cast<int32>(std::nearbyint(16384.0f / std::sqrt(varL)));
    // Shape 0 is the cell at (2, 3) minus its right neighbour at (6, 3). The 64-bit type keeps the
    // product with the norm from overflowing in the next step.
    const int64 rL = imageL.box(2, 3, 4, 3) - imageL.box(6, 3, 4, 3);
    // The sum is cut to its low 32 bits and then read as signed, so an argument beyond that range
    // wraps before the index is clamped.
    const int32 vL = static_cast<int32>(static_cast<uint32>(normL * rL + (8 << 24)));
    const int32 wantL = std::clamp(vL >> 24, 0, 15);
    vlf_Opinion opinionL;
    EXPECT_EQ(featureL.evaluate(imageL.patch, opinionL), 0);
    EXPECT_EQ(opinionL.activityE, static_cast<float>(wantL)) << shiftL;
    // Confidence is the activity minus the stage's threshold of −100, added to the fresh opinion's
    // zero.
    EXPECT_EQ(opinionL.confidenceE, wantL + 100.0f);
    EXPECT_EQ(opinionL.stageE, 1u);
    EXPECT_EQ(featureL.activity(imageL.patch), static_cast<float>(wantL));
    // The given inverse deviation replaces the patch's own.
    vlf_Opinion givenL;
    featureL.evaluate(imageL.patch, 1.0f / std::sqrt(varL), givenL);
    // The caller's inverse deviation may round to a slightly different norm, which can move the
    // index by a step; hence the tolerance of 1.
    EXPECT_NEAR(givenL.activityE, opinionL.activityE, 1.0f);
  }
  // The index clamps at both ends.
  for (auto [v, want] : {std::pair{-1, 0}, std::pair{-(1 << 30), 0}, std::pair{(1 << 24) - 1, 0},
                         std::pair{1 << 24, 1}, std::pair{(1 << 28) - 1, 15},
                         std::pair{1 << 28, 15}, std::pair{0x7FFFFFFF, 15}}) {
    // The index is v >> 24 clamped to 0 … 15: (1 << 24) − 1 still gives 0 and 1 << 24 gives 1,
    // while 1 << 28 would give 16 and is held at 15. The arithmetic shift takes −1 to −1, which
    // clamps to 0.
    EXPECT_EQ(vlf_CompactRectFeature::index(v), want) << v;
  }
}

TEST(VlfCompactFeatureTest, StagesMarginsAndVariance) {
  const VlfTestImage checkerL = vlfFeatureChecker();
  vlf_CompactRectFeature rectL;
  vlfFeatureStages(rectL, {1, 2, 1}, {1.0f, 3.0f, 5.0f}, vlfFeatureRectAtom(18), 1);
  rectL.invAreaE = 1.0f / 576;
  // The rows below are filled by position, so the member order matters. |active| is the stage
  // limit set and |want| the status; |stage| counts the stages passed, while |stages| grows by the
  // stages in use even if an early one rejects.
  struct Case {
    float minVariance, rej1;
    int32 active, want;
    uint32 stage, stages;
    float activity, confidence;
  };
  // Activity 1 per atom: stage sums 1, 3, 4. Equal to a threshold passes
  // with margin 0; variance exactly the minimum is evaluated.
  for (const Case& c : {Case{1.0f, 3.0f, 3, -1, 2, 3, 4, 0},
                        Case{1.0f, 3.5f, 3, -1, 1, 3, 3, 0},
                        Case{1.0f, 3.0f, 2, 0, 2, 2, 3, 0},
                        Case{1.0001f, 3.0f, 3, -1, 0, 0, 0.5f, 0.25f},
                        Case{0.5f, 3.0f, 0, 0, 0, 0, 0.5f, 0.25f}}) {
    rectL.minVarianceE = c.minVariance;
    rectL.rejThrArrE[1] = c.rej1;
    rectL.activeStages(c.active);
    vlf_Opinion opinionL;
    // The two cases that run no stage start from non-zero figures, so that an opinion left alone
    // can be told from one reset to zero. The others start at zero because evaluate() adds to what
    // it is given.
    opinionL.activityE = c.active == 0 || c.minVariance > 1 ? 0.5f : 0.0f;
    opinionL.confidenceE = c.active == 0 || c.minVariance > 1 ? 0.25f : 0.0f;
    EXPECT_EQ(rectL.evaluate(checkerL.patch, opinionL), c.want) << c.minVariance << c.active;
    EXPECT_EQ(opinionL.statusE, c.want);
    EXPECT_EQ(opinionL.stageE, c.stage);
    EXPECT_EQ(opinionL.stagesE, c.stages);
    EXPECT_EQ(opinionL.activityE, c.activity);
    EXPECT_EQ(opinionL.confidenceE, c.confidence);
  }
  // A flat patch is rejected even with minimum variance 0: nothing else of
  // the opinion changes.
  VlfTestImage flatL(24, 24, 1, 77, 77);
  // A flat patch has variance 0, which is not below a minimum of 0, so its rejection has to come
  // from a separate condition: there is no deviation to divide by.
  rectL.minVarianceE = 0;
  rectL.resetActiveStages();
  vlf_Opinion opinionL;
  opinionL.activityE = 2;
  EXPECT_EQ(rectL.evaluate(flatL.patch, opinionL), -1);
  EXPECT_EQ(opinionL.activityE, 2.0f);
  EXPECT_EQ(opinionL.stagesE, 0u);
  EXPECT_EQ(rectL.test(flatL.patch), -1);
  // activity() knows no rejection status and reports a flat patch as 0; on the checker the four
  // atoms would sum to 4.
  EXPECT_EQ(rectL.activity(flatL.patch), 0.0f);

  // A count above the number of stages is held at that number, here 3.
  rectL.activeStages(99);
  EXPECT_EQ(rectL.activeStages(), 3);
  EXPECT_EQ(rectL.atoms(), 4);
  // The call throws although fprArrE is filled: the stored figures are not offered through fpr().
  EXPECT_NE(tarselThrownText<ert_Error>([&] { rectL.fpr(1); }).find("function is not available"),
            std::string::npos);

  // The wave cascade: a stage above its acceptance threshold accepts with
  // stage += its index, not one more.
  vlf_CompactWaveFeature waveL;
  vlf_CompactWaveData waveAtomL;
  waveAtomL.w = waveAtomL.h = 2;
  // One atom of activity 1 per stage gives the running sums 1, 2 and 3, all above the rejection
  // thresholds of 0.
  vlfFeatureStages(waveL, {1, 1, 1}, {0.0f, 0.0f, 0.0f}, waveAtomL, 1);
  // The grid side has to be set before the integrity check, since the default of 0 fails it. With
  // 3 columns the 2 × 2 cells cover 6 × 6 pixels.
  waveL.colsE = 3;
  // The sum 1 stays below 5, then 2 exceeds 1.5, so the cascade accepts at index 1 and the third
  // stage does not run.
  waveL.accThrArrE = tarselArrayOf<ebs_FloatArr>({5.0f, 1.5f, 5.0f});
  waveL.checkIntegrity();
  vlf_Opinion waveOpinionL;
  EXPECT_EQ(waveL.evaluate(checkerL.patch, waveOpinionL), 1);
  EXPECT_EQ(waveOpinionL.stageE, 1u);
  EXPECT_EQ(waveOpinionL.stagesE, 3u);
  EXPECT_EQ(waveOpinionL.activityE, 2.0f);
  // Confidence sums the margins over the rejection thresholds, the accepting stage included: (1 −
  // 0) + (2 − 0) = 3.
  EXPECT_EQ(waveOpinionL.confidenceE, 3.0f);
  // The sum 2 is now above the acceptance threshold 1.5 and below the rejection threshold 2.5.
  // Rejection is decided first, and confidence keeps just the first stage's margin of 1.
  waveL.rejThrArrE[1] = 2.5f;
  vlf_Opinion rejectedL;
  EXPECT_EQ(waveL.evaluate(checkerL.patch, rejectedL), -1);
  EXPECT_EQ(rejectedL.stageE, 1u);
  EXPECT_EQ(rejectedL.confidenceE, 1.0f);
  EXPECT_EQ(waveL.test(checkerL.patch), -1);

  // The quad cascade continues a running opinion; test() starts afresh.
  vlf_CompactQuadFeature quadL;
  vlf_CompactQuadData quadAtomL;
  quadAtomL.w = quadAtomL.h = 1;
  vlfFeatureStages(quadL, {2, 1}, {1.5f, 2.5f}, quadAtomL, 1);
  vlf_Opinion quadOpinionL;
  // Starting from −1, the two atoms of the first stage reach 1, below 1.5, and the patch is
  // rejected. From zero the sums are 2 and 3, which pass 1.5 and 2.5.
  quadOpinionL.activityE = -1;
  EXPECT_EQ(quadL.evaluate(checkerL.patch, quadOpinionL), -1);
  EXPECT_EQ(quadOpinionL.activityE, 1.0f);
  EXPECT_EQ(quadL.test(checkerL.patch), 0);
  EXPECT_EQ(quadL.activity(checkerL.patch), 3.0f);
}

TEST(VlfCompactFeatureTest, RollAndMirror) {
  VlfTestImage imageL(24, 24, 3);
  vlf_CompactRectFeature rectL;
  vlf_CompactRectData atomL = vlfFeatureRectAtom(12);
  for (int32 k = 0; k < 16; ++k) atomL.actArr[k] = static_cast<int8>(k - 8);
  atomL.argOffset = 8 << 24;
  atomL.argWeight = 1;
  vlfFeatureStages(rectL, {1}, {-100.0f}, atomL, 0);
  // The helper has just overwritten the activation table with its constant, so the distinct
  // entries are put back. They make a wrongly transformed atom show up in the compared bytes.
  for (int32 k = 0; k < 16; ++k) rectL.atomArrE[0].actArr[k] = static_cast<int8>(k - 8);
  rectL.invAreaE = 1.0f / 576;
  // A patch that is not square shows whether a quarter turn swaps width and height.
  rectL.patchHeightE = 20;
  rectL.specsE.rollE = 100;
  vlf_CompactRectFeature twiceL = rectL;
  twiceL.roll(90);
  twiceL.roll(90);
  vlf_CompactRectFeature halfL = rectL;
  halfL.roll(180);
  // Comparing the stored bytes covers the atoms, the patch size and the specs at once.
  EXPECT_EQ(tarselObjectBytes(halfL, esm_IO_BINARY), tarselObjectBytes(twiceL, esm_IO_BINARY));
  // Roll is kept within half a turn either way: 100 + 180 = 280 becomes −80.
  EXPECT_FLOAT_EQ(halfL.specsE.rollE, -80.0f);
  vlf_CompactRectFeature turnedL = rectL;
  turnedL.roll(90);
  EXPECT_EQ(turnedL.patchWidthE, 20);
  EXPECT_EQ(turnedL.patchHeightE, 24);
  turnedL.roll(-90);
  EXPECT_EQ(tarselObjectBytes(turnedL, esm_IO_BINARY), tarselObjectBytes(rectL, esm_IO_BINARY));
  // Three quarter turns one way and back must restore the feature exactly, as the single turn
  // above does.
  turnedL.roll(270);
  turnedL.roll(-270);
  EXPECT_EQ(tarselObjectBytes(turnedL, esm_IO_BINARY), tarselObjectBytes(rectL, esm_IO_BINARY));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { turnedL.roll(45); })
                .find("angleA must be multiple of 90 within range -270, ..., 270"),
            std::string::npos);
  vlf_CompactRectFeature mirroredL = rectL;
  mirroredL.specsE.panE = 10;
  mirroredL.mirror(0);
  // Mirroring at 0 negates both roll and pan.
  EXPECT_EQ(mirroredL.specsE.rollE, -100.0f);
  EXPECT_EQ(mirroredL.specsE.panE, -10.0f);
  mirroredL.mirror(90);
  // Mirroring at 90 takes roll to 180 minus its value: 180 + 100 = 280, which wraps to −80.
  EXPECT_EQ(mirroredL.specsE.rollE, -80.0f);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { mirroredL.mirror(30); })
                .find("only angle values 0, 90 are allowed"),
            std::string::npos);
}

TEST(VlfCompactFeatureTest, StoredFormsAndBadInput) {
  vlf_CompactRectFeature rectL;
  vlfFeatureStages(rectL, {1, 2}, {0.5f, 1.5f}, vlfFeatureRectAtom(3), 2);
  rectL.invAreaE = 1.0f / 576;
  rectL.minVarianceE = 4;
  vlf_CompactQuadFeature quadL;
  vlf_CompactQuadData quadAtomL;
  quadAtomL.w = 2;
  quadAtomL.h = 3;
  quadAtomL.setSig(0x0F0F);
  vlfFeatureStages(quadL, {2}, {0.0f}, quadAtomL, -1);
  vlf_CompactWaveFeature waveL;
  vlf_CompactWaveData waveAtomL;
  waveAtomL.w = 3;
  waveAtomL.h = 3;
  waveAtomL.gaussStep = 20;
  vlfFeatureStages(waveL, {1, 1}, {0.0f, 1.0f}, waveAtomL, 3);
  waveL.colsE = 4;
  waveL.accThrArrE = tarselArrayOf<ebs_FloatArr>({9.0f, 9.0f});
  const std::string rectTextL = tarselObjectBytes(rectL, esm_IO_ASCII);
  // The padding after a label belongs to the stored form, so these strings pin the blanks as well
  // as the words.
  for (const char* labelL : {"patch width =    24\n", "inv area =       ", "\nfpr arr = ebs_FloatArr",
                             "specs =   ", "active stages = 2\n", "act shift = 16\n\n"}) {
    EXPECT_NE(rectTextL.find(labelL), std::string::npos) << labelL;
  }
  const std::string quadTextL = tarselObjectBytes(quadL, esm_IO_ASCII);
  EXPECT_NE(quadTextL.find("fpr arr =        "), std::string::npos);
  EXPECT_NE(quadTextL.find("specs =          "), std::string::npos);
  const std::string waveTextL = tarselObjectBytes(waveL, esm_IO_ASCII);
  EXPECT_LT(waveTextL.find("acc thr arr =    "), waveTextL.find("rej thr arr =    "));
  EXPECT_NE(waveTextL.find("\nfpr arr = ebs_FloatArr"), std::string::npos);
  // Files of earlier builds padded that label with one more blank.
  auto earlierL = [](auto backA, const std::string& textA) {
    std::string earlierTextL = textA;
    // The 11 characters are the line break and the label with its one blank. Starting the search
    // at the line break keeps it on the label itself.
    earlierTextL.replace(earlierTextL.find("\nfpr arr = "), 11, "\nfpr arr =  ");
    tarselReadValue(backA, earlierTextL, esm_IO_ASCII);
    // The older form is read, but writing it again gives the present padding.
    EXPECT_EQ(tarselObjectBytes(backA, esm_IO_ASCII), textA);
  };
  earlierL(vlf_CompactRectFeature(), rectTextL);
  earlierL(vlf_CompactWaveFeature(), waveTextL);
  EXPECT_NE(waveTextL.find("cols =           4\n"), std::string::npos);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string rL = tarselObjectBytes(rectL, typeL);
    vlf_CompactRectFeature rectBackL;
    tarselReadValue(rectBackL, rL, typeL);
    EXPECT_EQ(tarselObjectBytes(rectBackL, typeL), rL);
    const std::string qL = tarselObjectBytes(quadL, typeL);
    vlf_CompactQuadFeature quadBackL;
    tarselReadValue(quadBackL, qL, typeL);
    EXPECT_EQ(tarselObjectBytes(quadBackL, typeL), qL);
    const std::string wL = tarselObjectBytes(waveL, typeL);
    vlf_CompactWaveFeature waveBackL;
    tarselReadValue(waveBackL, wL, typeL);
    EXPECT_EQ(tarselObjectBytes(waveBackL, typeL), wL);
  }

  // An empty acceptance array never accepts.
  vlf_CompactWaveFeature noAccL = waveL;
  // The empty array is written as it is; reading replaces it by one FLT_MAX for each of the two
  // stages.
  noAccL.accThrArrE.size(0);
  std::string noAccTextL = tarselObjectBytes(noAccL, esm_IO_ASCII);
  vlf_CompactWaveFeature readNoAccL;
  tarselReadValue(readNoAccL, noAccTextL, esm_IO_ASCII);
  ASSERT_EQ(readNoAccL.accThrArrE.sizeE, 2);
  EXPECT_EQ(readNoAccL.accThrArrE[1], FLT_MAX);

  // The per-stage figures are kept as stored, whatever their count.
  auto keptFprL = [](auto featureA) {
    // The rectangle and wave features here have two stages, so a single figure does not match
    // them. A threshold array of that length would be refused.
    featureA.fprArrE.size(1);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string bytesL = tarselObjectBytes(featureA, typeL);
      decltype(featureA) backL;
      tarselReadValue(backL, bytesL, typeL);
      EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL) << featureA.classId().nameE;
    }
  };
  keptFprL(rectL);
  keptFprL(quadL);
  keptFprL(waveL);

  // Bad stored forms fail at read and leave the feature as it was.
  auto badL = [&](auto& featureA, const vlf_Feature& changedA, const char* textA) {
    // The bytes are taken before the failing reads, so a partly assigned feature would be noticed.
    const std::string beforeL = tarselObjectBytes(featureA, esm_IO_BINARY);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      EXPECT_NE(vlfFeatureError(featureA, tarselObjectBytes(changedA, typeL), typeL).find(textA),
                std::string::npos)
          << textA << " " << typeL;
      EXPECT_EQ(tarselObjectBytes(featureA, esm_IO_BINARY), beforeL);
    }
  };
  vlf_CompactRectFeature changedL = rectL;
  changedL.stageSizeArrE.size(0);
  changedL.atomArrE.size(0);
  badL(rectL, changedL, "array is empty");
  changedL = rectL;
  changedL.stageSizeArrE[1] = -1;
  badL(rectL, changedL, "Integrity test failed");
  changedL = rectL;
  // One rejection threshold is left for two stages.
  changedL.rejThrArrE.size(1);
  badL(rectL, changedL, "Integrity test failed");
  changedL = rectL;
  changedL.activeStagesE = 3;
  badL(rectL, changedL, "activeStagesE > stageSizeArrE.size()");
  changedL = rectL;
  // Column 23 leaves room for a single pixel column, but the cells are 4 wide.
  changedL.atomArrE[2].x = 23;
  badL(rectL, changedL, "Integrity test failed");
  changedL = rectL;
  changedL.atomArrE[1].type = 40;
  badL(rectL, changedL, "invalid type");
  vlf_CompactWaveFeature changedWaveL = waveL;
  changedWaveL.atomArrE[0].gaussStep = 90;  // 3 · 90 beyond the window table
  badL(waveL, changedWaveL, "Integrity test failed");
  changedWaveL = waveL;
  // Reading fills in an empty acceptance array but not a short one: one entry for two stages is an
  // error.
  changedWaveL.accThrArrE.size(1);
  badL(waveL, changedWaveL, "Integrity test failed");
  vlf_CompactQuadFeature changedQuadL = quadL;
  changedQuadL.atomArrE[1].y = 13;
  badL(quadL, changedQuadL, "Integrity test failed");
  // More atoms than bytes left: refused before the array is sized.
  changedL = rectL;
  // The sizes now claim 30001 atoms while two are stored, so the count has to be tested against
  // the remaining input.
  changedL.stageSizeArrE[1] = 30000;
  changedL.atomArrE.size(2);
  badL(rectL, changedL, "Integrity test failed");
  // Newer versions and wrong classes.
  std::string newerL = rectTextL;
  newerL.replace(newerL.find("1.00"), 4, "1.01");
  EXPECT_NE(vlfFeatureError(rectL, newerL, esm_IO_ASCII)
                .find("version number '101' of stream data is newer than version number '100' of class"),
            std::string::npos);
  // The cast picks the assignment that takes a general object, which compares classes at run time;
  // the typed assignment would not compile for a quad feature.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { rectL = static_cast<const ebs_Object&>(quadL); })
                .find("cannot convert class"),
            std::string::npos);
}
