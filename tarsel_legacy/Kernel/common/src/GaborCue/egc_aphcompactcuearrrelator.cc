/*
 * Compares two graphs of quantised jets node by node and returns the sum of the node similarities
 * that reach the threshold, divided by the number of nodes. Both public sim() forms, for objects
 * and for packed words, bring their operands to compact arrays, using work1E and work2E as scratch
 * space, and end in simCompact(). Nested collections are searched for the best value on either
 * side. Per node the result comes either from magnitudes alone or from phases corrected by an
 * estimated displacement, in integer arithmetic. The sim() calls are const but overwrite the
 * scratch arrays and the cached wave vectors, so one relator must not be used by two threads at
 * once.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearrrelator.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphreducedcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispcuearrthrrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 compactRelatorVersion = 101;
constexpr const char* compactRelatorSimSignature =
    "float egc_APhCompactCueArrRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* compactRelatorPackedSignature =
    "float egc_APhCompactCueArrRelator::sim( const uint32* arr1A, int32 arr1SizeA, const "
    "uint32* arr2A, int32 arr2SizeA ) const";
// Packed cue arrays inside packed cue arrays are followed this deep.
constexpr int32 compactRelatorMaxDepth = 8;

// Products that wrap instead of overflowing: forged templates give
// meaningless numbers, valid ones the exact products.
inline int64 relatorMul(int64 aA, int64 bA) {
  // Signed overflow is undefined in C++ while unsigned products wrap; the low 64 bits are the same
  // for both, so -3 × 5 still gives -15.
  return static_cast<int64>(static_cast<uint64>(aA) * static_cast<uint64>(bA));
}

// Phase codes count a full turn as 65536, so keeping 16 bits gives the shortest way round: 32767 -
// (-32768) = 65535 becomes -1.
inline int64 relatorWrap16(int64 valueA) { return static_cast<int16>(static_cast<uint16>(valueA)); }

// Converts a wave vector component to units of 1/4096, so 1.5708 becomes 6434. Values outside the
// 16-bit range are clamped before the conversion. The negated comparison also catches NaN, which
// differs from itself and becomes 0.
int16 relatorWave(float valueA) {
  const float scaledL = valueA * 4096.0f;
  if (!(scaledL > -32768.0f)) return scaledL == scaledL ? INT16_MIN : 0;
  if (scaledL >= 32767.0f) return INT16_MAX;
  return static_cast<int16>(std::lrint(scaledL));
}

// The number of words the packed cue at |arrA| declares: compact and
// reduced buffers count words, cue arrays bytes. -1 for another class.
int64 relatorDeclaredWords(const uint32* arrA) {
  // Reads words 0 and 1, so the caller must have checked for two words. The 64-bit result keeps
  // any 32-bit count apart from -1.
  if (arrA[1] == egc_APhCompactCueArr::staticClassId().idE ||
      arrA[1] == egc_APhReducedCueArr::staticClassId().idE) {
    return arrA[0];
  }
  if (arrA[1] == evc_CueArr::staticClassId().idE) return arrA[0] / 4;
  return -1;
}

}  // namespace

const ebs_ClassId& egc_APhCompactCueArrRelator::staticClassId() { return egc_classIdArr[0x21]; }

ebs_Object& egc_APhCompactCueArrRelator::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<egc_APhCompactCueArrRelator, egc_DispCueArrThrRelator>(
      objectA,
      "ebs_Object& egc_APhCompactCueArrRelator::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        if constexpr (std::is_same_v<Source, egc_APhCompactCueArrRelator>) {
          operator=(sourceA);
        } else {
          // Only the threshold is taken over; useDispSimE keeps its value. Emptying waveArrE makes
          // the size test in simCompact() fail, so the wave vectors are built anew at the next
          // displacement comparison.
          thresholdE = sourceA.thresholdE;
          gaborParamE = egc_GaborParam();
          waveArrE.size(0);
        }
      });
  return *this;
}

evc_Relator& egc_APhCompactCueArrRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

egc_APhCompactCueArrRelator& egc_APhCompactCueArrRelator::operator=(
    const egc_APhCompactCueArrRelator& relatorA) {
  if (&relatorA == this) return *this;
  // The bank and the wave vectors derived from it are copied together, as simCompact() trusts the
  // pair when the bank matches. The work arrays hold nothing that outlasts a call and are left
  // out.
  gaborParamE = relatorA.gaborParamE;
  waveArrE = relatorA.waveArrE;
  thresholdE = relatorA.thresholdE;
  useDispSimE = relatorA.useDispSimE;
  return *this;
}

bool egc_APhCompactCueArrRelator::isCue1Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_APhCompactCueArr::staticClassId()) ||
         cidA.isDerivedFrom(egc_APhReducedCueArr::staticClassId());
}

bool egc_APhCompactCueArrRelator::isCue2Class(const ebs_ClassId& cidA) const {
  return isCue1Class(cidA);
}

int64 egc_APhCompactCueArrRelator::magnitudeSim(const int16* block1A, const int16* block2A,
                                                int32 countA) const {
  // Two magnitudes in units of 1/16384 multiply to units of 2^-28; adding 32 and shifting by 6
  // rounds to 2^-22. A unit jet with itself sums to about 2^28 and gives 2^22, which simCompact()
  // scales to 1.
  int64 sumL = 0;
  for (int32 j = 0; j < countA; ++j) sumL += int64{block1A[2 * j]} * block2A[2 * j];
  return (sumL + 32) >> 6;
}

int64 egc_APhCompactCueArrRelator::displacementSim(const int16* block1A, const int16* block2A,
                                                   int32 levelsA, int32 directionsA) const {
  const int32 countL = levelsA * directionsA;
  // A single wave vector fixes the displacement along one direction only, so fewer than two
  // coefficients give 0.
  if (countL < 2) return 0;
  const int16* waveL = waveArrE.dataE;
  int64 dxL = 0;
  int64 dyL = 0;
  int64 gxxSumL = 0;
  int64 gxySumL = 0;
  int64 gyySumL = 0;
  int64 fxSumL = 0;
  int64 fySumL = 0;
  // Starts at the last level and solves again after each one. The estimate so far predicts the
  // phases of the next level, so that only the remainder has to lie within half a turn. dxL and
  // dyL, in units of 1/1024, stay fixed within a level, and the sums run on over all levels.
  for (int32 l = levelsA - 1; l >= 0; --l) {
    for (int32 d = directionsA - 1; d >= 0; --d) {
      const int32 jL = l * directionsA + d;
      const int64 kxL = waveL[2 * jL];
      const int64 kyL = waveL[2 * jL + 1];
      const int64 a1L = block1A[2 * jL];
      const int64 a2L = block2A[2 * jL];
      const int64 p1L = block1A[2 * jL + 1];
      const int64 p2L = block2A[2 * jL + 1];
      // The prediction is in 1/65536 radian, with the y term negated here and in the sums below.
      // For kxL = 6434, dxL = 1024 and no y part it is 102944, a quarter turn.
      const int64 predL = (relatorMul(kxL, dxL) - relatorMul(kyL, dyL)) >> 6;
      // 163 / 1024 is close to 1/(2π) and turns the prediction into phase codes: 102944 becomes
      // 16386. Wrapping comes after the subtraction, so what remains is the shortest difference.
      const int64 diffL = relatorWrap16(p1L - (relatorMul(predL, 163) >> 10) - p2L);
      // 3217 / 512 is close to 2π and takes the remainder back to radians. Adding predL makes tL
      // the whole phase difference, so each solve yields the full displacement and not a
      // correction to the last one.
      const int64 tL = (predL + ((diffL * 3217) >> 9)) >> 4;
      // The product of both magnitudes weights the coefficient: strong ones decide the
      // displacement, and a zero on either side drops out.
      const int64 mL = (a1L * a2L + 8192) >> 14;
      const int64 oL = (mL * kxL) >> 14;
      const int64 uL = (mL * -kyL) >> 14;
      gxxSumL += (oL * kxL) >> 2;
      gxySumL += (oL * -kyL) >> 2;
      gyySumL += (uL * -kyL) >> 2;
      // The products with tL go through relatorMul because tL depends on the displacement; the
      // others are bounded by their 16-bit factors.
      fxSumL += relatorMul(oL, tL) >> 2;
      fySumL += relatorMul(uL, tL) >> 2;
    }
    // The levels not yet finished, this one included.
    const int32 shiftL = std::max(0, 10 - ((l + 1) >> 1));
    // For five levels the shift is 8, 8, 9, 9, 10 from level 4 down to 0, growing with the number
    // of terms summed. All five sums share it, so apart from rounding it cancels in the solution.
    // The lower bound of 0 matters from level 21 on, where the shift would turn negative, which is
    // undefined.
    const int64 gxxL = gxxSumL >> shiftL;
    const int64 gxyL = gxySumL >> shiftL;
    const int64 gyyL = gyySumL >> shiftL;
    const int64 fxL = fxSumL >> shiftL;
    const int64 fyL = fySumL >> shiftL;
    const int64 detL = (relatorMul(gyyL, gxxL) - relatorMul(gxyL, gxyL)) >> 6;
    // A zero determinant keeps the displacement of the levels before. A negative or very large one
    // gives invL = 0 and so sets it back to zero.
    if (detL != 0) {
      // 2^30 / det as an unsigned division: 0 for a negative det and for
      // any det above 2^30, so 32 bits suffice.
      const int64 invL = detL < 0 || detL > (int64{1} << 30)
                             ? 0
                             : static_cast<int64>((uint32{1} << 30) / static_cast<uint32>(detL));
      // Cramer's rule for the 2 × 2 system. The shifts by 6, 10 and 16 together with the 2^30 in
      // invL leave the result in units of 1/1024, as the prediction expects.
      dxL = relatorMul((relatorMul(fxL, gyyL) - relatorMul(fyL, gxyL)) >> 10, invL) >> 16;
      dyL = relatorMul((relatorMul(fyL, gxxL) - relatorMul(fxL, gxyL)) >> 10, invL) >> 16;
    }
  }
  int64 simL = 0;
  for (int32 jL = 0; jL < countL; ++jL) {
    const int64 kxL = waveL[2 * jL];
    const int64 kyL = waveL[2 * jL + 1];
    const int64 predL = (relatorMul(kxL, dxL) - relatorMul(kyL, dyL)) >> 6;
    // The phase difference left after the final displacement, now in 1/4096 radian: a quarter
    // turn, 16384, gives 6434.
    const int64 xL =
        (relatorWrap16(block1A[2 * jL + 1] - (relatorMul(predL, 163) >> 10) - block2A[2 * jL + 1]) *
         3217) >>
        13;
    const int64 productL = (int64{block1A[2 * jL]} * block2A[2 * jL]) >> 16;
    // Weights the magnitude product with 1 - x²/2, the start of the cosine series: equal phases
    // count fully, a quarter turn about -0.23. Terms can thus lower the sum. The shifts end in
    // units of 2^-22, the same as magnitudeSim(), so one scale serves both.
    simL += (((((int64{1} << 24) - ((xL * xL) >> 1)) >> 11) * productL) + 4) >> 3;
  }
  return simL;
}

float egc_APhCompactCueArrRelator::simCompact(const egc_APhCompactCueArr& arr1A,
                                              const egc_APhCompactCueArr& arr2A) const {
  const int32 cuesL = arr1A.cuesE;
  const int32 levelsL = arr1A.levelsE;
  const int32 directionsL = arr1A.directionsE;
  const int32 blockL = arr1A.blockSizeE;
  // The data length must match the declared shape because the node loop computes its pointers from
  // the shape alone. The products are 64-bit so that large counts cannot overflow before the
  // comparison.
  const auto consistentL = [](const egc_APhCompactCueArr& arrA) {
    return arrA.cuesE >= 0 && arrA.levelsE >= 0 && arrA.directionsE >= 0 &&
           static_cast<int64>(arrA.levelsE) * arrA.directionsE == arrA.blockSizeE &&
           2 * static_cast<int64>(arrA.blockSizeE) * arrA.cuesE == arrA.dataE.sizeE;
  };
  // Written as !(a == b), the tests on maximum and factor also refuse NaN. Sigma and precision are
  // not compared.
  if (arr2A.cuesE != cuesL || arr2A.levelsE != levelsL || arr2A.directionsE != directionsL ||
      !(arr2A.maximumE == arr1A.maximumE) || !(arr2A.factorE == arr1A.factorE) ||
      !consistentL(arr1A) || !consistentL(arr2A)) {
    throw ert_Error("%s:\ncues don't match", compactRelatorSimSignature);
  }
  // No nodes, or nodes without coefficients: nothing is similar.
  if (cuesL == 0 || blockL == 0) return 0.0f;
  // The cache is keyed on maximum and factor as well as on levels and
  // directions, where levels and directions alone could decide: operands of
  // the same shape with other wave lengths would otherwise be compared with
  // the wave vectors of the first pair seen, a plainly wrong similarity.
  if (useDispSimE && (gaborParamE.levelsE != levelsL || gaborParamE.directionsE != directionsL ||
                      !(gaborParamE.maximumE == arr1A.maximumE) ||
                      !(gaborParamE.factorE == arr1A.factorE) || waveArrE.sizeE != 2 * blockL)) {
    gaborParamE.init(levelsL, directionsL, arr1A.maximumE, arr1A.factorE, arr1A.sigmaE, 10.0);
    waveArrE.size(2 * blockL);
    for (int32 j = 0; j < blockL; ++j) {
      // x and y alternate like magnitude and phase in the jets, so one index serves both arrays.
      waveArrE.dataE[2 * j] = relatorWave(gaborParamE.kArrE.dataE[j].xE);
      waveArrE.dataE[2 * j + 1] = relatorWave(gaborParamE.kArrE.dataE[j].yE);
    }
  }
  double sumL = 0.0;
  for (int32 q = 0; q < cuesL; ++q) {
    const int16* block1L = arr1A.dataE.dataE + 2 * static_cast<int64>(q) * blockL;
    const int16* block2L = arr2A.dataE.dataE + 2 * static_cast<int64>(q) * blockL;
    const int64 vL = useDispSimE ? displacementSim(block1L, block2L, levelsL, directionsL)
                                 : magnitudeSim(block1L, block2L, blockL);
    // Dividing by 2^22 in effect, which maps the units of both node functions to 1 for identical
    // unit jets.
    const float simL = static_cast<float>(4.0 * static_cast<double>(vL) / 16777216.0);
    // Nodes below the threshold add nothing but still count in the divisor: 0.9, 0.6 and 0.2 at a
    // threshold of 0.5 give 1.5 / 3 = 0.5.
    if (simL >= thresholdE) sumL += simL;
  }
  return static_cast<float>(sumL / cuesL);
}

float egc_APhCompactCueArrRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const egc_APhCompactCueArr* arr1L = nullptr;
  // The compact class must be tested before collections: it is a collection itself, but its cue()
  // only throws.
  if (cue1A.isA(egc_APhCompactCueArr::staticClassId())) {
    arr1L = dynamic_cast<const egc_APhCompactCueArr*>(&cue1A);
  } else if (cue1A.isA(egc_APhReducedCueArr::staticClassId())) {
    work1E.expand(dynamic_cast<const egc_APhReducedCueArr&>(cue1A));
    arr1L = &work1E;
  } else if (const evc_CueCollection* collectionL = evc_asCueCollection(cue1A)) {
    // Starting from 0 means an empty collection gives 0 and negative similarities are never
    // returned from a search.
    float bestL = 0.0f;
    for (int32 i = 0; i < collectionL->size(); ++i) {
      bestL = std::max(bestL, sim(collectionL->cue(i), cue2A));
    }
    return bestL;
  }
  if (arr1L == nullptr) {
    throw ert_Error("%s:\ncue1A '%s' is incompatible with relator.\nPossibly caused by invalid "
                    "combination of modules.",
                    compactRelatorSimSignature, cue1A.classId().nameE);
  }
  const egc_APhCompactCueArr* arr2L = nullptr;
  if (cue2A.isA(egc_APhCompactCueArr::staticClassId())) {
    arr2L = dynamic_cast<const egc_APhCompactCueArr*>(&cue2A);
  } else if (cue2A.isA(egc_APhReducedCueArr::staticClassId())) {
    work2E.expand(dynamic_cast<const egc_APhReducedCueArr&>(cue2A));
    arr2L = &work2E;
  } else if (const evc_CueCollection* collectionL = evc_asCueCollection(cue2A)) {
    float bestL = 0.0f;
    for (int32 i = 0; i < collectionL->size(); ++i) {
      // Passes the array already resolved, so a reduced first operand is expanded once and work1E
      // stays intact while work2E is refilled for the elements.
      bestL = std::max(bestL, sim(*arr1L, collectionL->cue(i)));
    }
    return bestL;
  }
  if (arr2L == nullptr) {
    throw ert_Error("%s:\ncue2A '%s' is incompatible with relator\nPossibly caused by invalid "
                    "combination of modules.",
                    compactRelatorSimSignature, cue2A.classId().nameE);
  }
  return simCompact(*arr1L, *arr2L);
}

float egc_APhCompactCueArrRelator::simPacked(const uint32* arr1A, int32 arr1SizeA,
                                             const uint32* arr2A, int32 arr2SizeA,
                                             int32 depthA) const {
  const uint32* arrL[2] = {arr1A, arr2A};
  const int32 sizeL[2] = {arr1SizeA, arr2SizeA};
  int64 declaredL[2] = {0, 0};
  for (int32 i = 0; i < 2; ++i) {
    // Word 1 is read next, so two words are the least that can be examined.
    if (arrL[i] == nullptr || sizeL[i] < 2) {
      throw ert_Error("%s:\nBuffer too small\n", compactRelatorPackedSignature);
    }
    declaredL[i] = relatorDeclaredWords(arrL[i]);
    if (declaredL[i] < 0) {
      const ebs_ClassId* foundL = ebs_findClassId(arrL[i][1]);
      throw ert_Error("%s:\nCannot handle object %s\n", compactRelatorPackedSignature,
                      foundL != nullptr && foundL->nameE != nullptr ? foundL->nameE : "unknown");
    }
    // A buffer may be longer than it declares; elements of a cue array are passed on with all the
    // words that follow them.
    if (declaredL[i] > sizeL[i]) {
      throw ert_Error("%s:\nBuffer too small\n", compactRelatorPackedSignature);
    }
  }
  const uint32 arrIdL = evc_CueArr::staticClassId().idE;
  for (int32 side = 0; side < 2; ++side) {
    // The first operand is unpacked before the second. The recursion then meets the second one, so
    // two cue arrays are compared element by element in all pairs.
    if (arrL[side][1] != arrIdL) continue;
    // Elements from word 4, each as long as it declares.
    const uint32* packedL = arrL[side];
    const int64 wordsL = declaredL[side];
    // depthA grows on descent into either operand, so the limit applies to both nestings together:
    // four and four pass, five and four are refused.
    if (wordsL < 4 || depthA >= compactRelatorMaxDepth) {
      throw ert_Error("%s:\nData corrupt\n", compactRelatorPackedSignature);
    }
    float bestL = 0.0f;
    int64 posL = 4;
    for (uint32 i = 0; i < packedL[2]; ++i) {
      if (wordsL - posL < 2) throw ert_Error("%s:\nData corrupt\n", compactRelatorPackedSignature);
      const uint32* elementL = packedL + posL;
      const int64 elementWordsL = relatorDeclaredWords(elementL);
      // A length below 2 could leave posL in place or inside the element's own header. The -1 of
      // an unknown class passes on purpose: the recursive call reports it by name before posL is
      // changed.
      if (elementWordsL >= 0 && elementWordsL < 2) {
        throw ert_Error("%s:\nData corrupt\n", compactRelatorPackedSignature);
      }
      const int32 restL = static_cast<int32>(wordsL - posL);
      const float simL =
          side == 0 ? simPacked(elementL, restL, arr2A, arr2SizeA, depthA + 1)
                    : simPacked(arr1A, arr1SizeA, elementL, restL, depthA + 1);
      bestL = std::max(bestL, simL);
      // The recursive call has refused elements longer than the rest, so posL cannot pass wordsL.
      posL += elementWordsL;
    }
    return bestL;
  }
  // importArr() takes the compact and the reduced form alike and throws when a header disagrees
  // with its data.
  work1E.importArr(arr1A, arr1SizeA);
  work2E.importArr(arr2A, arr2SizeA);
  return simCompact(work1E, work2E);
}

float egc_APhCompactCueArrRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                                       int32 arr2SizeA) const {
  return simPacked(arr1A, arr1SizeA, arr2A, arr2SizeA, 0);
}

esm_OutStream& egc_APhCompactCueArrRelator::write(esm_OutStream& outA) const {
  // The bank and wave vectors are not written, as simCompact() can rebuild them from its operands.
  evc_writeHeader(outA, *this, compactRelatorVersion);
  evc_writeField(outA, "threshold = ", thresholdE);
  evc_writeField(outA, "use disp sim = ", useDispSimE);
  return outA;
}

esm_InStream& egc_APhCompactCueArrRelator::read(esm_InStream& inA) {
  const int32 versionL = evc_readHeader(inA, *this, compactRelatorVersion);
  // Fields are read into locals first, so a failure on the way leaves the relator unchanged.
  // Streams before version 101 lack the second field and get displacement similarity switched on.
  float thresholdL = 0.0f;
  bool useDispSimL = true;
  evc_readField(inA, "threshold =", thresholdL);
  if (versionL >= 101) evc_readField(inA, "use disp sim =", useDispSimL);
  thresholdE = thresholdL;
  useDispSimE = useDispSimL;
  return inA;
}
