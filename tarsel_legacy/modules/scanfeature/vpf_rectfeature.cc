/*
 * Evaluates, transforms and stores a cascade of weighted rectangle sums. The stored arrays are the
 * model; corner offsets and the grouping of stages into steps are derived from them on demand
 * inside const evaluation and kept until the arrays are read anew, remapped or assigned over. A
 * window on a shared table passes through compactSteps() and tableOffsets() into cascade(), while
 * a raw pixel patch gets a table of its own and is scored stage by stage in patchActivity(). Row
 * evaluation first asks firstStepRejections() about four neighbouring windows and runs activity()
 * for those left. Evaluation relies on arrays that satisfy check(), which read() runs last.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"

#include <algorithm>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"

namespace {
// Version 1.01 as an integer. read() takes a value above 100 as the sign that the four error rates
// follow the arrays.
constexpr int32 vpfRectVersion = 101;
}  // namespace

const ebs_ClassId& vpf_RectFeature::staticClassId() { return vpf_classIdArr[0x09]; }

// The assignment from vpf_Feature ends here too, and both go on to the typed overload once
// ebs_assignable has yielded a vpf_RectFeature.
ebs_Object& vpf_RectFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_RectFeature>(
      objectA, "ebs_Object& vpf_RectFeature::operator=( const ebs_Object& objectA ) : "));
}

// The copy constructor relies on this as well, so a field missing here is missing from every copy.
// The derived offsets and steps travel with the arrays they were made from and so stay valid.
// workTableE is left out because each patch evaluation refills it.
vpf_RectFeature& vpf_RectFeature::operator=(const vpf_RectFeature& featureA) {
  if (&featureA == this) return *this;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  tblSizeE = featureA.tblSizeE;
  idxArrE = featureA.idxArrE;
  cntArrE = featureA.cntArrE;
  wgtArrE = featureA.wgtArrE;
  thrArrE = featureA.thrArrE;
  actArrE = featureA.actArrE;
  rejArrE = featureA.rejArrE;
  trnFprE = featureA.trnFprE;
  trnFnrE = featureA.trnFnrE;
  tstFprE = featureA.tstFprE;
  tstFnrE = featureA.tstFnrE;
  offsetArrE = featureA.offsetArrE;
  offsetWidthE = featureA.offsetWidthE;
  stepsBuiltE = featureA.stepsBuiltE;
  stepCountsE = featureA.stepCountsE;
  stepThrE = featureA.stepThrE;
  closingStepE = featureA.closingStepE;
  return *this;
}

// Needed after a change to idxArrE, patchWidthE or rejArrE: tableOffsets() compares just the table
// width and compactSteps() just its flag, so neither would notice that its source has changed. The
// width −1 matches no real table and forces a rebuild.
void vpf_RectFeature::discardDerived() {
  offsetArrE.free();
  offsetWidthE = -1;
  stepsBuiltE = false;
  stepCountsE.clear();
  stepThrE.clear();
  closingStepE = false;
}

// The stored arrays are otherwise taken as they come, while evaluation
// reads them by the stage counts and the table by the corner indices: any
// count, size or index that does not fit would be read past an array or
// the table.
void vpf_RectFeature::check(const char* signatureA) const {
  const int32 stagesL = cntArrE.size();
  int64 rectsL = 0;
  for (int32 d = 0; d < stagesL; ++d) {
    // Refused before it is added, since it could cancel another count: 3 and −1 would agree with
    // two weights.
    if (cntArrE[d] < 0) vpf_inconsistent(signatureA, "negative rectangle count");
    rectsL += cntArrE[d];
  }
  // Comes before the table size is formed below, so that the two sides are already checked when 1
  // is added to them.
  vpf_checkPatchSize(signatureA, patchWidthE, patchHeightE);
  if (wgtArrE.size() != rectsL || idxArrE.size() != 4 * rectsL) {
    vpf_inconsistent(signatureA, "cnt arr against wgt arr and idx arr");
  }
  if (thrArrE.size() != stagesL) vpf_inconsistent(signatureA, "cnt arr against thr arr");
  if (stagesL > 0 && tblSizeE < 1) vpf_inconsistent(signatureA, "tbl size below 1");
  // Three stages with tblSizeE 2 need six entries. Without stages the array has to be empty,
  // whatever tblSizeE says.
  if (actArrE.size() != static_cast<int64>(stagesL) * (stagesL > 0 ? tblSizeE : 0)) {
    vpf_inconsistent(signatureA, "cnt arr against act arr");
  }
  if (rejArrE.size() != 0 && rejArrE.size() != stagesL) {
    vpf_inconsistent(signatureA, "cnt arr against rej arr");
  }
  // A 4 × 4 patch has 5 × 5 = 25 table entries, so its corner indices run from 0 to 24.
  const int64 tableL = static_cast<int64>(patchWidthE + 1) * (patchHeightE + 1);
  for (int32 i = 0; i < idxArrE.size(); ++i) {
    if (idxArrE[i] < 0 || idxArrE[i] >= tableL) {
      vpf_inconsistent(signatureA, "corner index outside the table");
    }
  }
}

// Stages have to be taken in rising order starting from rectangle 0, because rectA is the sole
// record of where a stage's rectangles begin; skipping a stage would pair the next one with the
// wrong weights and corners.
template <class Corner>
inline float vpf_RectFeature::stageValue(int32 stageA, int32& rectA, float invDevA, Corner cornerA) const {
  float sumL = 0;
  int32 rectL = rectA;
  const int32 endL = rectL + cntArrE.dataE[stageA];
  const float* weightsL = wgtArrE.dataE;
  for (; rectL < endL; ++rectL) {
    const int32 baseL = 4 * rectL;
    // Corners come as top left, top right, bottom left, bottom right. Unsigned arithmetic lets a
    // table that has wrapped past 32 bits still give the right difference, provided the
    // rectangle's own sum fits into int32.
    const uint32 rectSumL =
        cornerA(baseL) + cornerA(baseL + 3) - cornerA(baseL + 1) - cornerA(baseL + 2);
    sumL += weightsL[rectL] * static_cast<float>(static_cast<int32>(rectSumL));
  }
  rectA = rectL;
  const float responseL = invDevA * sumL - thrArrE.dataE[stageA];
  return actArrE.dataE[stageA * tblSizeE + vpf_bin(responseL, tblSizeE)];
}

// Joins each run of stages without a real threshold to the next stage that has one: thresholds
// −1e20, 0, 0.1 become steps of 2 and 1 stages with thresholds 0 and 0.1. The result is built once
// and reused until discardDerived().
void vpf_RectFeature::compactSteps() const {
  if (stepsBuiltE) return;
  stepCountsE.clear();
  stepThrE.clear();
  closingStepE = false;
  int32 countL = 0;
  for (int32 d = 0; d < rejArrE.size(); ++d) {
    ++countL;
    if (rejArrE[d] > vpf_noThreshold) {
      stepCountsE.push_back(countL);
      stepThrE.push_back(rejArrE[d]);
      countL = 0;
    }
  }
  if (countL > 0) {
    // Stages after the last real threshold: one closing step that always
    // passes, so that they are still evaluated.
    stepCountsE.push_back(countL);
    stepThrE.push_back(vpf_noThreshold);
    closingStepE = true;
  }
  stepsBuiltE = true;
}

// The sum runs on across steps and is never reset; each threshold is compared with the total so
// far. With stage values 1, −2, 0.5 and thresholds 0.5, −1.5, −1 the sums 1, −1, −0.5 each clear
// their threshold by 0.5, so the score is 1.5 / 3 = 0.5.
template <class Corner>
float vpf_RectFeature::cascade(float invDevA, Corner cornerA) const {
  int32 rectL = 0;
  if (rejArrE.size() == 0) {
    float sumL = 0;
    for (int32 d = 0; d < thrArrE.size(); ++d) sumL += stageValue(d, rectL, invDevA, cornerA);
    return sumL;
  }
  compactSteps();
  const int32 stepsL = static_cast<int32>(stepCountsE.size());
  const int32* countsL = stepCountsE.data();
  const float* thresholdsL = stepThrE.data();
  float runningL = 0;
  float totalL = 0;
  int32 stageL = 0;
  for (int32 j = 0; j < stepsL; ++j) {
    for (int32 k = 0; k < countsL[j]; ++k) {
      runningL += stageValue(stageL++, rectL, invDevA, cornerA);
    }
    // The closing step has no threshold to measure a margin against, so the plain sum is returned
    // and the margins gathered before it are dropped.
    if (closingStepE && j == stepsL - 1) return runningL;
    if (runningL < thresholdsL[j]) return j == 0 ? -1.0f : -1.0f / static_cast<float>(j + 1);
    totalL += runningL - thresholdsL[j];
  }
  return totalL / static_cast<float>(stepsL);
}

// A corner at column x and row y has index y · rowL + x, and a wider table adds iWidthA − rowL
// entries for each row above it. For patch width 3 (rowL 4) and a table 8 wide, index 9 is row 2,
// column 1 and becomes 9 + 4 · 2 = 17. Just the latest width is kept, so alternating between
// widths recomputes the offsets on each call.
void vpf_RectFeature::tableOffsets(int32 iWidthA) const {
  if (iWidthA == offsetWidthE) return;
  const int32 rowL = patchWidthE + 1;
  offsetArrE.size(idxArrE.size());
  for (int32 i = 0; i < idxArrE.size(); ++i) {
    const int32 indexL = idxArrE[i];
    offsetArrE[i] = static_cast<int32>(indexL + static_cast<int64>(iWidthA - rowL) * (indexL / rowL));
  }
  offsetWidthE = iWidthA;
}

// iPatchA points at the table entry of the window's top left corner, not at the start of the
// table.
float vpf_RectFeature::activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const {
  if (cntArrE.size() == 0) return 0;
  tableOffsets(iWidthA);
  const int32* offsetsL = offsetArrE.dataE;
  return cascade(invDevA, [iPatchA, offsetsL](int32 iA) { return iPatchA[offsetsL[iA]]; });
}

// A zero bit means "not known to be rejected", never "accepted", so the caller still has to run
// activity() for that window.
uint32 vpf_RectFeature::firstStepRejections(const uint32* iPatchA, int32 iWidthA, const float* invDevA) const {
  if (cntArrE.size() == 0 || rejArrE.size() == 0) return 0;
  compactSteps();
  // A sole closing step cannot reject anything.
  if (stepCountsE.empty() || (closingStepE && stepCountsE.size() == 1)) return 0;
  tableOffsets(iWidthA);
  // Stage by stage as cascade() on each window: the same operations in the
  // same order, four windows at a time.
  const int32* offsetsL = offsetArrE.dataE;
  const float* weightsL = wgtArrE.dataE;
  int32 rectL = 0;
#if defined(__SSE2__)
  // Adding and then subtracting this constant rounds to an integer: for responses within ±4194304
  // the sum lies between 2^23 and 2^24, where neighbouring floats are 1 apart. A response of 3.8
  // becomes 12582916 and then 4.
  const __m128 shiftL = _mm_set1_ps(12582912.0f);
  const __m128 lowL = _mm_set1_ps(-4194304.0f);
  const __m128 highL = _mm_set1_ps(4194304.0f);
  const __m128i lastBinL = _mm_set1_epi32(tblSizeE - 1);
  const __m128 invDevL = _mm_loadu_ps(invDevA);
  __m128 runningL = _mm_setzero_ps();
  for (int32 stageL = 0; stageL < stepCountsE[0]; ++stageL) {
    __m128 sumL = _mm_setzero_ps();
    const int32 endL = rectL + cntArrE.dataE[stageL];
    for (; rectL < endL; ++rectL) {
      const int32* cornersL = offsetsL + 4 * rectL;
      // One load fetches the same corner for all four windows, since their table entries are
      // adjacent. The table row must therefore reach three entries beyond the first window's right
      // edge.
      const __m128i c0L = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iPatchA + cornersL[0]));
      const __m128i c1L = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iPatchA + cornersL[1]));
      const __m128i c2L = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iPatchA + cornersL[2]));
      const __m128i c3L = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iPatchA + cornersL[3]));
      const __m128i rectSumL = _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(c0L, c3L), c1L), c2L);
      sumL = _mm_add_ps(sumL, _mm_mul_ps(_mm_set1_ps(weightsL[rectL]), _mm_cvtepi32_ps(rectSumL)));
    }
    const __m128 responseL = _mm_sub_ps(_mm_mul_ps(invDevL, sumL), _mm_set1_ps(thrArrE.dataE[stageL]));
    // One lane out of range gives up the answer for all four. A NaN fails both comparisons and
    // ends here too.
    if (_mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(responseL, lowL), _mm_cmplt_ps(responseL, highL))) != 0xF) {
      return 0;
    }
    // The nearest integer (halves to even), as a signed 16-bit value,
    // clamped to the table.
    __m128i binL = _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(responseL, shiftL), shiftL));
    // Keeps the low 16 bits with their sign, so 40000 turns into −25536 and lands in bin 0, not in
    // the last bin.
    binL = _mm_srai_epi32(_mm_slli_epi32(binL, 16), 16);
    // SSE2 has no minimum or maximum for signed 32-bit lanes, so the clamp is built from
    // comparison masks: negative bins become 0, then bins above the last are replaced by it.
    binL = _mm_and_si128(binL, _mm_cmpgt_epi32(binL, _mm_set1_epi32(-1)));
    const __m128i aboveL = _mm_cmpgt_epi32(binL, lastBinL);
    binL = _mm_or_si128(_mm_andnot_si128(aboveL, binL), _mm_and_si128(aboveL, lastBinL));
    alignas(16) int32 binsL[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(binsL), binL);
    const float* actL = actArrE.dataE + stageL * tblSizeE;
    runningL = _mm_add_ps(runningL, _mm_setr_ps(actL[binsL[0]], actL[binsL[1]], actL[binsL[2]], actL[binsL[3]]));
  }
  return static_cast<uint32>(_mm_movemask_ps(_mm_cmplt_ps(runningL, _mm_set1_ps(stepThrE[0]))));
#else
  constexpr float kShiftL = 12582912.0f;
  float runningL[4] = {0, 0, 0, 0};
  for (int32 stageL = 0; stageL < stepCountsE[0]; ++stageL) {
    float sumL[4] = {0, 0, 0, 0};
    const int32 endL = rectL + cntArrE.dataE[stageL];
    for (; rectL < endL; ++rectL) {
      const int32* cornersL = offsetsL + 4 * rectL;
      const float weightL = weightsL[rectL];
      for (int32 k = 0; k < 4; ++k) {
        const uint32 rectSumL =
            iPatchA[cornersL[0] + k] + iPatchA[cornersL[3] + k] - iPatchA[cornersL[1] + k] - iPatchA[cornersL[2] + k];
        sumL[k] += weightL * static_cast<float>(static_cast<int32>(rectSumL));
      }
    }
    const float thrL = thrArrE.dataE[stageL];
    const float* actL = actArrE.dataE + stageL * tblSizeE;
    for (int32 k = 0; k < 4; ++k) {
      const float responseL = invDevA[k] * sumL[k] - thrL;
      // Written as a negated range test so that a NaN response also leaves the question open.
      if (!(responseL > -4194304.0f && responseL < 4194304.0f)) return 0;
      const int32 roundedL = static_cast<int32>((responseL + kShiftL) - kShiftL);
      const int32 binL = static_cast<int16>(static_cast<uint32>(roundedL) & 0xFFFFu);
      runningL[k] += actL[binL < 0 ? 0 : (binL >= tblSizeE ? tblSizeE - 1 : binL)];
    }
  }
  uint32 rejectedL = 0;
  for (int32 k = 0; k < 4; ++k) {
    if (runningL[k] < stepThrE[0]) rejectedL |= 1u << k;
  }
  return rejectedL;
#endif
}

// The unnamed average is not used. The patch's table has rows of patchWidthE + 1 entries, exactly
// the layout idxArrE is stored for, so no offsets are needed.
float vpf_RectFeature::activity(const uint8* patchA, int32 imageWidthA, float,
                                float invDevA) const {
  if (cntArrE.size() == 0) return 0;
  const int32 rowL = patchWidthE + 1;
  // The zeros matter for row 0 and column 0, which the loops below never write but rectangles at
  // the patch border read.
  workTableE.assign(static_cast<size_t>(rowL) * (patchHeightE + 1), 0);
  for (int32 y = 0; y < patchHeightE; ++y) {
    const uint8* srcL = patchA + static_cast<int64>(y) * imageWidthA;
    int32 lineL = 0;
    int32* dstL = workTableE.data() + static_cast<int64>(y + 1) * rowL;
    const int32* aboveL = dstL - rowL;
    for (int32 x = 0; x < patchWidthE; ++x) {
      lineL += srcL[x];
      dstL[x + 1] = aboveL[x + 1] + lineL;
    }
  }
  return patchActivity(workTableE.data(), invDevA);
}

// An exact type match is wanted, not a dynamic_cast: a derived class may override activity(), and
// firstStepRejections() would then answer for a different function. The null test must come first
// because typeid on a dereferenced null pointer throws.
const vpf_RectFeature* vpf_asRectFeature(const ebs_Object* featureA) {
  return featureA != nullptr && typeid(*featureA) == typeid(vpf_RectFeature)
             ? static_cast<const vpf_RectFeature*>(featureA)
             : nullptr;
}

void vpf_rowActivities(const vpf_Feature& featureA, const uint32* tableA, int32 tableWidthA,
                       const float* invDevA, int32 countA, float* activityA) {
  const vpf_RectFeature* rectL = vpf_asRectFeature(&featureA);
  for (int32 k0 = 0; k0 < countA; k0 += 4) {
    // Ten windows are taken as 4, 4 and 2; the short last group gets just the contrast test and
    // then activity().
    const int32 lanesL = std::min(4, countA - k0);
    const uint32 quietL = vpf_quietWindows(rectL, tableA + k0, tableWidthA, invDevA + k0, lanesL);
    for (int32 l = 0; l < lanesL; ++l) {
      const int32 k = k0 + l;
      activityA[k] = (quietL >> l & 1u) != 0 ? -1.0f : featureA.activity(tableA + k, tableWidthA, invDevA[k]);
    }
  }
}

// Rejections are numbered by stage here and by step in cascade(), so the two forms can differ:
// with thresholds −1e20 and 0, failing at the second stage gives −1/2 here and −1 there.
float vpf_RectFeature::patchActivity(const int32* satA, float invDevA) const {
  if (cntArrE.size() == 0) return 0;
  const int16* idxL = idxArrE.dataE;
  auto cornerL = [satA, idxL](int32 iA) { return static_cast<uint32>(satA[idxL[iA]]); };
  int32 rectL = 0;
  const int32 stagesL = cntArrE.size();
  float sumL = 0;
  if (rejArrE.size() == 0) {
    for (int32 d = 0; d < stagesL; ++d) sumL += stageValue(d, rectL, invDevA, cornerL);
    return sumL;
  }
  for (int32 d = 0; d < stagesL; ++d) {
    sumL += stageValue(d, rectL, invDevA, cornerL);
    if (sumL < rejArrE[d]) return -1.0f / static_cast<float>(d + 1);
  }
  // A last stage without a threshold of its own: the full sum, as without
  // a rejection array.
  if (rejArrE[stagesL - 1] <= vpf_noThreshold) return sumL;
  // Just the margin at the last stage counts, divided by the number of stages: (−0.5 + 1) / 3 for
  // the sum −0.5 and the threshold −1.
  return (sumL - rejArrE[stagesL - 1]) / static_cast<float>(stagesL);
}

// Each index is split with the old row length and rebuilt with the new one, so patchWidthE must
// not change before the loop ends. Exchanging the sides can raise an index: in a 9999 × 3 patch
// the corner (9999, 0) has index 9999, and after a right turn it is (3, 9999) at 4 entries per
// row, index 39999.
template <class Map>
void vpf_RectFeature::remap(Map mapA, const int32 (&orderA)[4], bool swapA) {
  const int32 oldRowL = patchWidthE + 1;
  const int32 newWidthL = swapA ? patchHeightE : patchWidthE;
  const int32 newHeightL = swapA ? patchWidthE : patchHeightE;
  const int32 newRowL = newWidthL + 1;
  for (int32 r = 0; r + 3 < idxArrE.size(); r += 4) {
    int32 mappedL[4];
    for (int32 k = 0; k < 4; ++k) {
      const int32 indexL = idxArrE[r + k];
      int32 xL = indexL % oldRowL;
      int32 yL = indexL / oldRowL;
      mapA(xL, yL);
      const int64 indexNewL = static_cast<int64>(yL) * newRowL + xL;
      mappedL[k] = indexNewL > INT16_MAX ? INT16_MAX + 1 : static_cast<int32>(indexNewL);
    }
    for (int32 k = 0; k < 4; ++k) {
      // The indices are 16-bit words: a larger one would wrap.
      if (mappedL[orderA[k]] > INT16_MAX) {
        vpf_inconsistent("void vpf_RectFeature::remap()", "corner index beyond int16");
      }
      idxArrE[r + k] = static_cast<int16>(mappedL[orderA[k]]);
    }
  }
  patchWidthE = newWidthL;
  patchHeightE = newHeightL;
  discardDerived();
}

// The old bottom left corner becomes the new top left. Reordering keeps the sign: with the corners
// left in their old places the rectangle sum would come out negated.
void vpf_RectFeature::rotateRight90() {
  const int32 heightL = patchHeightE;
  remap([heightL](int32& xA, int32& yA) {
        const int32 oldXL = xA;
        xA = heightL - yA;
        yA = oldXL;
      }, {2, 0, 3, 1}, true);
}

// Inverse of rotateRight90(); here the old top right corner becomes the new top left.
void vpf_RectFeature::rotateLeft90() {
  const int32 widthL = patchWidthE;
  remap([widthL](int32& xA, int32& yA) {
        const int32 oldXL = xA;
        xA = yA;
        yA = widthL - oldXL;
      }, {1, 3, 0, 2}, true);
}

// Left and right corners trade places along with the coordinates, for the same reason of sign as
// in the turns.
void vpf_RectFeature::mirrorX() {
  const int32 widthL = patchWidthE;
  remap([widthL](int32& xA, int32&) { xA = widthL - xA; }, {1, 0, 3, 2}, false);
}

void vpf_RectFeature::mirrorY() {
  const int32 heightL = patchHeightE;
  remap([heightL](int32&, int32& yA) { yA = heightL - yA; }, {2, 3, 0, 1}, false);
}

// The order of the fields has to match read(). The derived members are not written.
esm_OutStream& vpf_RectFeature::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfRectVersion, false);
  erf_writeField(outA, "patch width =  ", patchWidthE);
  erf_writeField(outA, "patch height = ", patchHeightE);
  erf_writeField(outA, "tbl size =     ", tblSizeE);
  erf_writeField(outA, "idx arr =      ", idxArrE);
  erf_writeField(outA, "cnt arr =      ", cntArrE);
  erf_writeField(outA, "wgt arr =      ", wgtArrE);
  erf_writeField(outA, "thr arr =      ", thrArrE);
  erf_writeField(outA, "act arr =      ", actArrE);
  erf_writeField(outA, "rej arr =      ", rejArrE);
  erf_writeField(outA, "prp trn fpr = ", trnFprE);
  erf_writeField(outA, "prp trn fnr = ", trnFnrE);
  erf_writeField(outA, "prp tst fpr = ", tstFprE);
  erf_writeField(outA, "prp tst fnr = ", tstFnrE);
  return outA;
}

esm_InStream& vpf_RectFeature::read(esm_InStream& inA) {
  const int32 versionL = erf_readHeader(inA, *this, vpfRectVersion, false);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "tbl size =", tblSizeE);
  erf_readField(inA, "idx arr =", idxArrE);
  erf_readField(inA, "cnt arr =", cntArrE);
  erf_readField(inA, "wgt arr =", wgtArrE);
  erf_readField(inA, "thr arr =", thrArrE);
  erf_readField(inA, "act arr =", actArrE);
  erf_readField(inA, "rej arr =", rejArrE);
  // Set before the version test so that an older record does not leave rates from the object's
  // previous contents.
  trnFprE = 1.0f;
  trnFnrE = 0.0f;
  tstFprE = 1.0f;
  tstFnrE = 0.0f;
  if (versionL > 100) {
    erf_readField(inA, "prp trn fpr =", trnFprE);
    erf_readField(inA, "prp trn fnr =", trnFnrE);
    erf_readField(inA, "prp tst fpr =", tstFprE);
    erf_readField(inA, "prp tst fnr =", tstFnrE);
  }
  // Done before check(), so that old offsets and steps are gone even when check() throws.
  discardDerived();
  check("esm_InStream& vpf_RectFeature::read( esm_InStream& inA )");
  return inA;
}
