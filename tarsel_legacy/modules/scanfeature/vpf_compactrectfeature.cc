/*
 * Packs a rectangle-feature classifier into one flat array of 16-bit words and evaluates it on an
 * integral image in integer arithmetic. The array starts with a contrast factor and the stage
 * count; a stage gives its weak-classifier count, and a weak classifier its rectangle count, five
 * words per rectangle (x, y, width, height, weight), a threshold and an activity table. One walker
 * follows these counts for the bounds check, the rotations and the mirrors. The conversion and the
 * stored-form reader both end in that check, and activity depends on it, because it walks the
 * words without testing for their end.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_compactrectfeature.h"

#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"

namespace {
constexpr int32 vpfCompactVersion = 101;

// Marked as not returning, since the code after each call counts on the tested condition.
[[noreturn]] void vpfCompactMismatch(const char* signatureA) {
  throw ert_Error("%s: data size mismatch", signatureA);
}

// The word of a value that must lie within ±32767; "<what> (%f) out of
// range" otherwise.
int16 vpfCompactWord(const char* signatureA, const char* whatA, double valueA, double wordA) {
  const double roundedL = std::nearbyint(wordA);
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. The
  // message shows the unscaled value, not the word.
  if (!(roundedL >= -32767.0 && roundedL <= 32767.0)) {
    throw ert_Error("%s: %s (%f) out of range", signatureA, whatA, valueA);
  }
  return static_cast<int16>(roundedL);
}
}  // namespace

const ebs_ClassId& vpf_CompactRectFeature::staticClassId() { return vpf_classIdArr[0x12]; }

ebs_Object& vpf_CompactRectFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_CompactRectFeature>(
      objectA, "ebs_Object& vpf_CompactRectFeature::operator=( const ebs_Object& objectA ) : "));
}

vpf_CompactRectFeature& vpf_CompactRectFeature::operator=(const vpf_CompactRectFeature& featureA) {
  if (&featureA == this) return *this;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  tblSizeE = featureA.tblSizeE;
  dataE = featureA.dataE;
  actAdjustE = featureA.actAdjustE;
  return *this;
}

// Hands the visitor a rectangle's five words in place, so it can change them, and throws unless
// the counts use up the array exactly. One stage with one weak classifier, one rectangle and a
// table of 8 takes 2 + 1 + 1 + 5 + 1 + 8 = 18 words. An empty array is valid and visits nothing.
template <class Visit>
void vpf_CompactRectFeature::forEachRect(const char* signatureA, Visit rectA) {
  const int32 sizeL = dataE.size();
  if (sizeL == 0) return;
  int64 posL = 0;
  auto takeL = [&]() -> int32 {
    if (posL >= sizeL) vpfCompactMismatch(signatureA);
    return dataE[static_cast<int32>(posL++)];
  };
  takeL();
  const int32 stagesL = takeL();
  // A table needs at least one entry: activity limits its bin to tblSizeE - 1, which would be -1
  // for an empty table.
  if (stagesL < 0 || tblSizeE < 1) vpfCompactMismatch(signatureA);
  for (int32 k = 0; k < stagesL; ++k) {
    const int32 weakL = takeL();
    if (weakL < 0) vpfCompactMismatch(signatureA);
    for (int32 c = 0; c < weakL; ++c) {
      const int32 rectsL = takeL();
      // Tested before the visitor runs, so that it is not handed words beyond the array.
      if (rectsL < 0 || posL + 5 * static_cast<int64>(rectsL) > sizeL) {
        vpfCompactMismatch(signatureA);
      }
      for (int32 r = 0; r < rectsL; ++r) {
        rectA(dataE.dataE + posL);
        posL += 5;
      }
      takeL();
      // posL has 64 bits, so adding a table size near the int32 limit cannot wrap and slip past
      // the test.
      if (posL + tblSizeE > sizeL) vpfCompactMismatch(signatureA);
      posL += tblSizeE;
    }
  }
  if (posL != sizeL) vpfCompactMismatch(signatureA);
}

// The stored words are otherwise taken as they come, while activity walks
// them by their own counts and reads the table at every rectangle: counts
// beyond the array, or a rectangle outside the patch, would read past the
// words or the table.
void vpf_CompactRectFeature::check(const char* signatureA) const {
  const int32 widthL = patchWidthE;
  const int32 heightL = patchHeightE;
  // The cast is needed because the walker gives out writable words for the rotations; this visitor
  // takes them as const and changes nothing.
  const_cast<vpf_CompactRectFeature*>(this)->forEachRect(signatureA, [&](const int16* rA) {
    const int32 xL = rA[0];
    const int32 yL = rA[1];
    const int32 wL = rA[2];
    const int32 hL = rA[3];
    // x + w may equal the patch width and y + h its height: they address corners of the integral
    // image, which has one column and one row more than the patch.
    if (xL < 0 || yL < 0 || wL < 0 || hL < 0 || xL + wL > widthL || yL + hL > heightL) {
      vpfCompactMismatch(signatureA);
    }
  });
}

float vpf_CompactRectFeature::activity(const uint8*, int32, float, float) const {
  vpf_throw("float vpf_CompactRectFeature::activity( const uint8* patchA, int32 imageWidthA, "
            "float avgA, float invDevA ) const",
            "function is not available");
}

// Runs the stages in order. The sum carries over from stage to stage, and a negative sum after
// stage k ends the run with -1/k: -1 for the first stage, -0.5 for the second. A patch that passes
// gets the mean of its stage sums, scaled back by actAdjustE. The caller must provide patchWidthE
// + 1 columns and patchHeightE + 1 rows, iWidthA entries apart.
float vpf_CompactRectFeature::activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const {
  // An empty cascade (no stages) has no activity: its mean over no stages
  // would divide by zero.
  if (dataE.size() < 2) return 0;
  const int16* wordL = dataE.dataE;
  // The stored factor is 16384 for 1.0; with invDevA 1.5 it becomes 24576.
  const int64 contrastL = static_cast<int16>(
      static_cast<uint32>(vpf_roundToInt32(static_cast<float>(wordL[0]) * invDevA)) & 0xFFFFu);
  const int32 stagesL = wordL[1];
  wordL += 2;
  const int32 lastBinL = tblSizeE - 1;
  int32 sumL = 0;
  int64 totalL = 0;
  for (int32 k = 1; k <= stagesL; ++k) {
    const int32 weakL = *wordL++;
    for (int32 c = 0; c < weakL; ++c) {
      const int32 rectsL = *wordL++;
      int64 fL = 0;
      for (int32 r = 0; r < rectsL; ++r, wordL += 5) {
        const uint32* topL = iPatchA + static_cast<int64>(wordL[1]) * iWidthA + wordL[0];
        const uint32* bottomL = topL + static_cast<int64>(wordL[3]) * iWidthA;
        // The four corners are combined in unsigned arithmetic, so the result is right even if the
        // integral image has wrapped around, as long as the rectangle's own sum fits an int32.
        const int32 rectSumL = static_cast<int32>(topL[0] + bottomL[wordL[2]] - topL[wordL[2]] -
                                                  bottomL[0]);
        fL += static_cast<int64>(wordL[4]) * rectSumL;
      }
      // Both terms carry 24 fraction bits, 10 from the weight or threshold word and 14 from the
      // contrast. Weight 1, rectangle sum 10, invDevA 1 and threshold 4 give (10240 - 3584) ·
      // 16384, which is 6.5 units; the shift makes that bin 6 = 10 - 4.
      const int64 gL = fL * contrastL - static_cast<int64>(*wordL++) * 16384;
      int64 binL = gL < 0 ? 0 : (gL >> 24);
      if (binL > lastBinL) binL = lastBinL;
      sumL += wordL[binL];
      wordL += tblSizeE;
    }
    totalL += sumL;
    if (sumL < 0) return -1.0f / static_cast<float>(k);
  }
  // Two words with a stage count of 0 pass check(), so the division needs this guard.
  if (stagesL <= 0) return 0;
  return actAdjustE * static_cast<float>(totalL / stagesL);
}

// Cuts the stages at the real thresholds, folds these into the tables, scales weights and
// activities to 16 bits and lays out the words in the order in which activity reads them.
vpf_CompactRectFeature& vpf_CompactRectFeature::operator=(const vpf_RectFeature& rectFeatureA) {
  static const char* const signatureL =
      "vpf_CompactRectFeature& vpf_CompactRectFeature::operator=( const vpf_RectFeature& "
      "rectFeatureA )";
  // The source's arrays are read by its counts: an inconsistent one would be
  // read past its ends.
  rectFeatureA.check(signatureL);
  const int32 weakCountL = rectFeatureA.cntArrE.size();
  const int32 tblL = rectFeatureA.tblSizeE;
  // Stage ends: a weak classifier whose rejection threshold is real ends
  // its stage; without rejection array one stage holds them all; weak
  // classifiers after the last real threshold form a last stage. Closed
  // only by real thresholds, a feature without one would convert to no
  // stage at all (its activity 0 / 0), and the weak classifiers after the
  // last would be dropped from its sum.
  std::vector<int32> stageEndL;
  std::vector<double> stageThrL;
  for (int32 d = 0; d < weakCountL; ++d) {
    // The rejection array may be shorter than the list of weak classifiers; those past its end
    // count as having no threshold.
    const bool realL = d < rectFeatureA.rejArrE.size() &&
                       rectFeatureA.rejArrE[d] > vpf_noThreshold;
    if (realL || d == weakCountL - 1) {
      stageEndL.push_back(d + 1);
      stageThrL.push_back(realL ? rectFeatureA.rejArrE[d] : 0.0);
    }
  }
  // Folded tables: the stage-ending classifier's entries get −thr − prev.
  std::vector<double> tableL(rectFeatureA.actArrE.dataE,
                             rectFeatureA.actArrE.dataE + rectFeatureA.actArrE.size());
  double prevL = 0;
  // activity compares its running sum with zero, so each stage has to subtract its own threshold
  // and give back the one before. Thresholds 2 and 5 add -2 to the first stage's last table and -5
  // + 2 = -3 to the second's, -5 in total by then.
  for (size_t s = 0; s < stageEndL.size(); ++s) {
    const int32 lastL = stageEndL[s] - 1;
    for (int32 b = 0; b < tblL; ++b) tableL[static_cast<size_t>(lastL) * tblL + b] += -stageThrL[s] - prevL;
    prevL = -stageThrL[s];
  }
  double maxWeightL = 0;
  for (int32 i = 0; i < rectFeatureA.wgtArrE.size(); ++i) {
    maxWeightL = std::fmax(maxWeightL, std::fabs(rectFeatureA.wgtArrE[i]));
  }
  double scaleL = 1.0;
  int32 contrastL = 16384;
  // A weight of 31 becomes 31 · 1024 = 31744, which still fits a 16-bit word. Larger weights are
  // scaled down to that limit and the contrast factor makes up for it: 46.5 gives scale 2/3 and
  // factor 1.5 · 16384 = 24576, while 62 would need 32768 and is refused.
  if (maxWeightL > 31) {
    scaleL = 31.0 / maxWeightL;
    contrastL = static_cast<int32>(std::nearbyint(maxWeightL / 31.0 * 16384.0));
    // The factor is a 16-bit word like the others: a larger one would wrap.
    if (contrastL > 32767) throw ert_Error("%s: weight (%f) out of range", signatureL, maxWeightL);
  }
  // The largest entry maps to 32000 and actAdjustE undoes this: with a maximum of 4, an entry of 1
  // is stored as 8000, and 8000 · 4 / 32000 is 1 again. The scale is positive, so the rejection
  // test can work on the scaled sums.
  double maxActL = 0;
  for (double valueL : tableL) maxActL = std::fmax(maxActL, std::fabs(valueL));
  // All-zero tables would divide by zero: they stay zero.
  const double actScaleL = maxActL > 0 ? 32000.0 / maxActL : 0.0;

  std::vector<int16> wordsL;
  wordsL.push_back(static_cast<int16>(contrastL));
  wordsL.push_back(static_cast<int16>(stageEndL.size()));
  // The source stores corners as indices into an integral image with patchWidthE + 1 entries per
  // row. For width 24, corners 53 and 182 are (3, 2) and (7, 7), which gives width 4 and height 5.
  const int32 rowL = rectFeatureA.patchWidthE + 1;
  int32 rectL = 0;
  int32 weakL = 0;
  int64 expectedL = 2;
  for (size_t s = 0; s < stageEndL.size(); ++s) {
    wordsL.push_back(static_cast<int16>(stageEndL[s] - weakL));
    expectedL += 1;
    for (; weakL < stageEndL[s]; ++weakL) {
      const int32 rectsL = rectFeatureA.cntArrE[weakL];
      wordsL.push_back(static_cast<int16>(rectsL));
      for (int32 r = 0; r < rectsL; ++r, ++rectL) {
        const int32 tlL = rectFeatureA.idxArrE[4 * rectL];
        const int32 brL = rectFeatureA.idxArrE[4 * rectL + 3];
        const int32 xL = tlL % rowL;
        const int32 yL = tlL / rowL;
        wordsL.push_back(static_cast<int16>(xL));
        wordsL.push_back(static_cast<int16>(yL));
        wordsL.push_back(static_cast<int16>(brL % rowL - xL));
        wordsL.push_back(static_cast<int16>(brL / rowL - yL));
        const double weightL = rectFeatureA.wgtArrE[rectL];
        wordsL.push_back(vpfCompactWord(signatureL, "weight", weightL, weightL * scaleL * 1024.0));
      }
      const double thrL = rectFeatureA.thrArrE[weakL];
      // Subtracting 512, half of 1024, makes the shift in activity round to the nearest bin
      // instead of down. Thresholds from about -31.5 to 32.5 fit the word.
      wordsL.push_back(vpfCompactWord(signatureL, "threshold", thrL, thrL * 1024.0 - 512.0));
      for (int32 b = 0; b < tblL; ++b) {
        const double valueL = tableL[static_cast<size_t>(weakL) * tblL + b];
        wordsL.push_back(vpfCompactWord(signatureL, "activity", valueL, valueL * actScaleL));
      }
      expectedL += static_cast<int64>(rectsL) * 5 + 2 + tblL;
    }
  }
  if (static_cast<int64>(wordsL.size()) != expectedL) vpfCompactMismatch(signatureL);
  // Nothing above has touched the members, so an exception up to this point leaves the feature as
  // it was.
  patchWidthE = rectFeatureA.patchWidthE;
  patchHeightE = rectFeatureA.patchHeightE;
  tblSizeE = tblL;
  dataE.size(static_cast<int32>(wordsL.size()));
  for (size_t i = 0; i < wordsL.size(); ++i) dataE[static_cast<int32>(i)] = wordsL[i];
  actAdjustE = static_cast<float>(maxActL / 32000.0);
  // A source without weak classifiers gives an empty cascade (activity 0)
  // rather than one of no stages.
  if (weakCountL == 0) dataE.free();
  check(signatureL);
  return *this;
}

// Turns the rectangles clockwise with the patch. On a patch 24 wide and 20 high, (x 2, y 3, w 5, h
// 4) becomes (x 20 - 3 - 4 = 13, y 2, w 4, h 5) on one 20 wide and 24 high. The height is taken
// before the sides are swapped, and weights and tables stay as they are.
void vpf_CompactRectFeature::rotateRight90() {
  const char* signatureL = "void vpf_CompactRectFeature::rotateRight90()";
  if (dataE.size() == 0) vpf_throw(signatureL, "Feature is empty");
  const int32 heightL = patchHeightE;
  forEachRect(signatureL, [heightL](int16* rA) {
    const int16 xL = rA[0], yL = rA[1], wL = rA[2], hL = rA[3];
    rA[0] = static_cast<int16>(heightL - yL - hL);
    rA[1] = xL;
    rA[2] = hL;
    rA[3] = wL;
  });
  std::swap(patchWidthE, patchHeightE);
}

// The inverse of the right turn: on a patch 20 wide, (13, 2, 4, 5) goes back to (2, 20 - 13 - 4 =
// 3, 5, 4).
void vpf_CompactRectFeature::rotateLeft90() {
  const char* signatureL = "void vpf_CompactRectFeature::rotateLeft90()";
  if (dataE.size() == 0) vpf_throw(signatureL, "Feature is empty");
  const int32 widthL = patchWidthE;
  forEachRect(signatureL, [widthL](int16* rA) {
    const int16 xL = rA[0], yL = rA[1], wL = rA[2], hL = rA[3];
    rA[0] = yL;
    rA[1] = static_cast<int16>(widthL - xL - wL);
    rA[2] = hL;
    rA[3] = wL;
  });
  std::swap(patchWidthE, patchHeightE);
}

// Mirrors left to right: on a width of 24, x 2 with w 5 moves to 24 - 5 - 2 = 17. A second call
// restores the original.
void vpf_CompactRectFeature::mirrorX() {
  const char* signatureL = "void vpf_CompactRectFeature::mirrorX()";
  if (dataE.size() == 0) vpf_throw(signatureL, "Feature is empty");
  const int32 widthL = patchWidthE;
  forEachRect(signatureL, [widthL](int16* rA) { rA[0] = static_cast<int16>(widthL - rA[2] - rA[0]); });
}

// Mirrors top to bottom by the same rule on y and h: on a height of 20, y 3 with h 4 moves to 13.
void vpf_CompactRectFeature::mirrorY() {
  const char* signatureL = "void vpf_CompactRectFeature::mirrorY()";
  if (dataE.size() == 0) vpf_throw(signatureL, "Feature is empty");
  const int32 heightL = patchHeightE;
  forEachRect(signatureL, [heightL](int16* rA) { rA[1] = static_cast<int16>(heightL - rA[3] - rA[1]); });
}

// read() expects these fields in the same order and with matching labels, so a change to one has
// to be made in both, along with the version they share.
esm_OutStream& vpf_CompactRectFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfCompactVersion, false);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "tbl size =     ", tblSizeE);
  erf_writeField(outA, "data =         ", dataE);
  erf_writeField(outA, "act adjust =   ", actAdjustE);
  return outA;
}

esm_InStream& vpf_CompactRectFeature::read(esm_InStream& inA) {
  erf_readHeader(inA, *this, vpfCompactVersion, false);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "tbl size =", tblSizeE);
  erf_readField(inA, "data =", dataE);
  erf_readField(inA, "act adjust =", actAdjustE);
  // The stored patch is otherwise taken as it comes (see vpf_checkPatchSize).
  if (patchWidthE < 0 || patchHeightE < 0 || patchWidthE > vpf_maxPatchSide ||
      patchHeightE > vpf_maxPatchSide) {
    vpfCompactMismatch("esm_InStream& vpf_CompactRectFeature::read( esm_InStream& inA )");
  }
  // Has to follow the field reads, since it tests the rectangles against the patch size and the
  // tables against tblSizeE.
  check("esm_InStream& vpf_CompactRectFeature::read( esm_InStream& inA )");
  return inA;
}
