#include "tarsel_legacy/modules/quantcode/vqc_relator.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_cpu.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

namespace {

const char kRelatorInitSignature[] = "void dqc_Relator::init() const";
const char kRelatorArrSimSignature[] =
    "virtual float vqc_Relator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, "
    "int32 arr2SizeA ) const";
const char kRelatorCueSimSignature[] =
    "float vqc_Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
const char kRelatorRawSimSignature[] =
    "float vqc_Relator::rawSim( const vqc_Cue& cue1A, const vqc_Cue& cue2A ) const";

float relatorWordFloat(uint32 bitsA) {
  float valueL;
  static_assert(sizeof valueL == sizeof bitsA);
  __builtin_memcpy(&valueL, &bitsA, sizeof valueL);
  return valueL;
}

// The four nibbles of |wordA|'s even (or odd) positions, each in a 16-bit
// lane of a 64-bit word.
inline uint64 relatorSpread(uint32 bytesA) {
  uint64 xL = bytesA;
  xL = (xL | (xL << 16)) & 0x0000FFFF0000FFFFull;
  xL = (xL | (xL << 8)) & 0x00FF00FF00FF00FFull;
  return xL;
}

// Σ over the four lanes of x_i · y_i: the lanes of y reversed, so that the
// product's top lane is the dot product (no lane exceeds 16 bits).
inline uint32 relatorLaneDot(uint64 xA, uint64 yA) {
  const uint64 reversedL = __builtin_bswap64(yA) >> 8;
  return static_cast<uint32>((xA * reversedL) >> 48);
}

inline uint32 relatorNibbleSum(uint32 wordA) {
  const uint32 bytesL = (wordA & 0x0F0F0F0Fu) + ((wordA >> 4) & 0x0F0F0F0Fu);
  return (bytesL * 0x01010101u) >> 24;
}

typedef uint16 vqcHalves __attribute__((vector_size(16)));

// The word products of four word pairs at once: the words' 16-bit halves in
// the lanes of one vector, four nibbles per lane. Σ ab of a lane's four
// nibbles stays within 900 and Σ a + Σ b within 120.
inline void relatorFourWords(const uint32* aA, const uint32* bA, int32 outA[4]) {
  vqcHalves aL;
  vqcHalves bL;
  __builtin_memcpy(&aL, aA, sizeof aL);
  __builtin_memcpy(&bL, bA, sizeof bL);
  const vqcHalves maskL = {15, 15, 15, 15, 15, 15, 15, 15};
  vqcHalves productL = (aL & maskL) * (bL & maskL);
  vqcHalves sumL = (aL & maskL) + (bL & maskL);
  for (int32 shiftL = 4; shiftL < 16; shiftL += 4) {
    const vqcHalves naL = (aL >> shiftL) & maskL;
    const vqcHalves nbL = (bL >> shiftL) & maskL;
    productL += naL * nbL;
    sumL += naL + nbL;
  }
  for (int32 k = 0; k < 4; ++k) {
    outA[k] = 4 * static_cast<int32>(productL[2 * k] + productL[2 * k + 1]) -
              30 * static_cast<int32>(sumL[2 * k] + sumL[2 * k + 1]) + 1800;
  }
}

}  // namespace

// Σ over the eight nibbles of (2a − 15) · (2b − 15), from the nibble
// products and the nibble sums: 4 Σ ab − 30 (Σ a + Σ b) + 1800.
static inline int32 vqcWordProduct(uint32 aA, uint32 bA) {
  const uint32 evenL = relatorLaneDot(relatorSpread(aA & 0x0F0F0F0Fu), relatorSpread(bA & 0x0F0F0F0Fu));
  const uint32 oddL =
      relatorLaneDot(relatorSpread((aA >> 4) & 0x0F0F0F0Fu), relatorSpread((bA >> 4) & 0x0F0F0F0Fu));
  return 4 * static_cast<int32>(evenL + oddL) -
         30 * static_cast<int32>(relatorNibbleSum(aA) + relatorNibbleSum(bA)) + 1800;
}

namespace {

// The words of a stretch whose products are formed before they are summed.
constexpr int32 relatorChunk = 64;

#if defined(__x86_64__) || defined(__i386__)

// The eight nibble sums over |wordsA| words, as the portable loop forms
// them: each product of a weight and a nibble product is exact in double,
// each lane adds them in word order (AVX2 without fused multiply-adds, so
// that every sum rounds alike).
__attribute__((target("avx2"))) void relatorValueLanesAvx2(const uint32* aA, const uint32* bA, const double* wA,
                                                           int32 wordsA, double laneA[8]) {
  const __m256i shiftsL = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
  const __m256i fifteenL = _mm256_set1_epi32(15);
  __m256d lowL = _mm256_loadu_pd(laneA);
  __m256d highL = _mm256_loadu_pd(laneA + 4);
  for (int32 k = 0; k < wordsA; ++k) {
    const __m256i naL =
        _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int32>(aA[k])), shiftsL), fifteenL);
    const __m256i nbL =
        _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int32>(bA[k])), shiftsL), fifteenL);
    const __m256i dL = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_add_epi32(naL, naL), fifteenL),
                                          _mm256_sub_epi32(_mm256_add_epi32(nbL, nbL), fifteenL));
    const __m256d wLowL = _mm256_loadu_pd(wA + 8 * k);
    const __m256d wHighL = _mm256_loadu_pd(wA + 8 * k + 4);
    lowL = _mm256_add_pd(lowL, _mm256_mul_pd(wLowL, _mm256_cvtepi32_pd(_mm256_castsi256_si128(dL))));
    highL = _mm256_add_pd(highL, _mm256_mul_pd(wHighL, _mm256_cvtepi32_pd(_mm256_extracti128_si256(dL, 1))));
  }
  _mm256_storeu_pd(laneA, lowL);
  _mm256_storeu_pd(laneA + 4, highL);
}

// vqcWordProduct of |countA| word pairs, eight at a time: the centred
// levels 2n − 15 of a word's nibbles as signed bytes, multiplied in pairs
// (|a| times b with a's sign, so that one factor is unsigned) and summed
// to 16 and then 32 bits; no partial sum leaves the 16-bit range.
__attribute__((target("avx2"))) void relatorWordProductsAvx2(const uint32* aA, const uint32* bA, int32 countA,
                                                             int32* outA) {
  const __m256i maskL = _mm256_set1_epi8(15);
  const __m256i onesL = _mm256_set1_epi16(1);
  int32 kL = 0;
  for (; kL + 8 <= countA; kL += 8) {
    const __m256i aL = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(aA + kL));
    const __m256i bL = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bA + kL));
    const __m256i aLowL = _mm256_and_si256(aL, maskL);
    const __m256i aHighL = _mm256_and_si256(_mm256_srli_epi16(aL, 4), maskL);
    const __m256i bLowL = _mm256_and_si256(bL, maskL);
    const __m256i bHighL = _mm256_and_si256(_mm256_srli_epi16(bL, 4), maskL);
    const __m256i xaLowL = _mm256_sub_epi8(_mm256_add_epi8(aLowL, aLowL), maskL);
    const __m256i xaHighL = _mm256_sub_epi8(_mm256_add_epi8(aHighL, aHighL), maskL);
    const __m256i xbLowL = _mm256_sub_epi8(_mm256_add_epi8(bLowL, bLowL), maskL);
    const __m256i xbHighL = _mm256_sub_epi8(_mm256_add_epi8(bHighL, bHighL), maskL);
    const __m256i lowL = _mm256_maddubs_epi16(_mm256_abs_epi8(xaLowL), _mm256_sign_epi8(xbLowL, xaLowL));
    const __m256i highL = _mm256_maddubs_epi16(_mm256_abs_epi8(xaHighL), _mm256_sign_epi8(xbHighL, xaHighL));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(outA + kL),
                        _mm256_madd_epi16(_mm256_add_epi16(lowL, highL), onesL));
  }
  for (; kL < countA; ++kL) outA[kL] = vqcWordProduct(aA[kL], bA[kL]);
}

#else

// Elsewhere the portable kernel alone.
void relatorValueLanesAvx2(const uint32*, const uint32*, const double*, int32, double*) {}
void relatorWordProductsAvx2(const uint32*, const uint32*, int32, int32*) {}

#endif

}  // namespace

const ebs_ClassId& vqc_Relator::staticClassId() { return vqc_classIdArr[0x003]; }

ebs_Object& vqc_Relator::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vqc_Relator>(
      objectA, "ebs_Object& vqc_Relator::operator=( const ebs_Object& objectA ) : "));
}

bool vqc_Relator::operator==(const ebs_Object& objectA) const {
  return objectA.classId().idE == staticClassId().idE;
}

evc_Relator& vqc_Relator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

bool vqc_Relator::isCue1Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(vqc_Cue::staticClassId());
}

bool vqc_Relator::isCue2Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(vqc_Cue::staticClassId());
}

vqc_Relator& vqc_Relator::operator=(const vqc_Relator& relatorA) {
  if (&relatorA != this) {
    dataE = relatorA.dataE;
    trmThrArrE = relatorA.trmThrArrE;
    unbiasExpE = relatorA.unbiasExpE;
    groupFractionE = relatorA.groupFractionE;
    applyInternalDeltaE = relatorA.applyInternalDeltaE;
    simFactorE = relatorA.simFactorE;
    simDeltaE = relatorA.simDeltaE;
    logisticMapE = relatorA.logisticMapE;
    imageStampFactorE = relatorA.imageStampFactorE;
    imageStampThrE = relatorA.imageStampThrE;
    cueFormatIdE = relatorA.cueFormatIdE;
  }
  initializedE = false;
  init();
  return *this;
}

esm_OutStream& vqc_Relator::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 102);
  evc_writeField(outA, "data =           ", dataE);
  evc_writeField(outA, "trm thr arr =    ", trmThrArrE);
  evc_writeField(outA, "unbias exp =     ", unbiasExpE);
  evc_writeField(outA, "group fraction = ", groupFractionE);
  evc_writeField(outA, "apply internal delta = ", applyInternalDeltaE);
  evc_writeField(outA, "sim factor =     ", simFactorE);
  evc_writeField(outA, "sim delta =      ", simDeltaE);
  evc_writeField(outA, "logistic map =   ", logisticMapE);
  evc_writeField(outA, "image stamp factor = ", imageStampFactorE);
  evc_writeField(outA, "image stamp thr = ", imageStampThrE);
  evc_writeField(outA, "cue format id =  ", cueFormatIdE);
  return outA;
}

esm_InStream& vqc_Relator::read(esm_InStream& inA) {
  vqc_Relator readL;
  readL.applyInternalDeltaE = applyInternalDeltaE;
  readL.imageStampThrE = imageStampThrE;
  const int32 versionL = vop_readHeader(inA, readL, 102);
  evc_readField(inA, "data =", readL.dataE);
  evc_readField(inA, "trm thr arr =", readL.trmThrArrE);
  evc_readField(inA, "unbias exp =", readL.unbiasExpE);
  evc_readField(inA, "group fraction =", readL.groupFractionE);
  if (versionL >= 102) evc_readField(inA, "apply internal delta =", readL.applyInternalDeltaE);
  evc_readField(inA, "sim factor =", readL.simFactorE);
  evc_readField(inA, "sim delta =", readL.simDeltaE);
  evc_readField(inA, "logistic map =", readL.logisticMapE);
  evc_readField(inA, "image stamp factor =", readL.imageStampFactorE);
  if (versionL >= 101) evc_readField(inA, "image stamp thr =", readL.imageStampThrE);
  evc_readField(inA, "cue format id =", readL.cueFormatIdE);
  operator=(readL);
  return inA;
}

void vqc_Relator::init() const {
  if (initializedE) return;
  const auto* setL = dynamic_cast<const ebs_ObjectSet*>(dataE.ptrE.get());
  if (setL == nullptr || !setL->classId().isDerivedFrom(ebs_ObjectSet::staticClassId())) {
    throw ert_Error("%s:\ndataE must be ebs_ObjectSet", kRelatorInitSignature);
  }
  // An id that holds no object counts as missing.
  if (!setL->isId(0) || (*setL)[0] == nullptr) {
    throw ert_Error("%s:\nweight array missing", kRelatorInitSignature);
  }
  if (!setL->isId(1) || (*setL)[1] == nullptr) {
    throw ert_Error("%s:\nquantum exponent missing", kRelatorInitSignature);
  }
  float deltaL = 0.0f;
  if (applyInternalDeltaE) {
    const auto* deltaObjL = setL->isId(2) ? dynamic_cast<const ebs_FloatObj*>((*setL)[2]) : nullptr;
    if (deltaObjL == nullptr) throw ert_Error("%s:\ndelta term missing", kRelatorInitSignature);
    deltaL = deltaObjL->valueE;
  }
  ebs_FloatArr weightsL;
  weightsL = *(*setL)[0];
  // Object 1 is otherwise taken as an int object unchecked; another class
  // holds no quantum exponent.
  const auto* qObjL = dynamic_cast<const ebs_IntObj*>((*setL)[1]);
  if (qObjL == nullptr) throw ert_Error("%s:\nquantum exponent missing", kRelatorInitSignature);
  const int32 qL = qObjL->valueE;
  // A quantum exponent below 1 has no defined result; its pack size 32 / q
  // would divide by zero.
  if (qL < 1) {
    throw ert_Error("%s:\nquantum exponent %i out of range", kRelatorInitSignature, qL);
  }
  // The general path with word weights has no defined result: it would
  // read one weight per value of every word, past the prepared array.
  if (groupFractionE > 0.0f && qL != 4) {
    throw ert_Error("%s:\ngroup fraction needs 4-bit codes", kRelatorInitSignature);
  }
  // An empty array's mean is reported and taken as 0.
  const float m0L = weightsL.mean();
  for (int32 i = 0; i < weightsL.sizeE; ++i) {
    weightsL.dataE[i] = std::pow(weightsL.dataE[i], unbiasExpE);
  }
  const float m1L = weightsL.mean();
  const float scaleL = m0L / m1L;
  for (int32 i = 0; i < weightsL.sizeE; ++i) weightsL.dataE[i] *= scaleL;
  int32 packL = 32 / qL;
  if (packL < 1) packL = 1;
  const int32 wordsL = weightsL.sizeE / packL;
  int32 valueWordsL = static_cast<int32>((1.0f - groupFractionE) * static_cast<float>(wordsL));
  // E is otherwise taken as it stands; a group fraction below 0 or above 1
  // would put it beyond the words or below 0, and the weights would be
  // read and written outside the array. It is kept within 0 ... W.
  if (valueWordsL < 0) valueWordsL = 0;
  if (valueWordsL > wordsL) valueWordsL = wordsL;
  if (valueWordsL < wordsL) {
    for (int32 k = valueWordsL; k < wordsL; ++k) {
      double sumL = 0.0;
      for (int32 i = 0; i < packL; ++i) sumL += weightsL.dataE[k * packL + i];
      weightsL.dataE[valueWordsL * packL + (k - valueWordsL)] = static_cast<float>(sumL / packL);
    }
    weightsL.size(valueWordsL * packL + (wordsL - valueWordsL), true);
  }
  weightsE = weightsL;
  valueWeightsE.assign(weightsL.dataE, weightsL.dataE + static_cast<size_t>(valueWordsL) * packL);
  qtmExpE = qL;
  packE = packL;
  wordsE = wordsL;
  valueWordsE = valueWordsL;
  deltaE = deltaL;
  initializedE = true;
}

double vqc_Relator::fourBitSim(const uint32* aA, const uint32* bA, int32* wordsReadA, bool vectorA) const {
  const float* uL = weightsE.dataE;
  const int32 eL = valueWordsE;
  const int32 wL = wordsE;
  // One sum per nibble position, so that the eight chains run side by
  // side.
  double laneL[8] = {};
  if (vectorA) {
    relatorValueLanesAvx2(aA, bA, valueWeightsE.data(), eL, laneL);
  } else {
    for (int32 k = 0; k < eL; ++k) {
      const uint32 aL = aA[k];
      const uint32 bL = bA[k];
      const float* wgtL = uL + 8 * k;
      for (int32 i = 0; i < 8; ++i) {
        const int32 dL = (2 * static_cast<int32>((aL >> (4 * i)) & 15u) - 15) *
                         (2 * static_cast<int32>((bL >> (4 * i)) & 15u) - 15);
        laneL[i] += static_cast<double>(wgtL[i]) * dL;
      }
    }
  }
  double sL = ((laneL[0] + laneL[1]) + (laneL[2] + laneL[3])) + ((laneL[4] + laneL[5]) + (laneL[6] + laneL[7]));
  const float* wordWgtL = uL + 8 * eL - eL;
  // The word products of a stretch of at most relatorChunk words from
  // |fromA| on.
  int32 dL[relatorChunk];
  auto productsL = [&](int32 fromA, int32 countA) {
    if (vectorA) {
      relatorWordProductsAvx2(aA + fromA, bA + fromA, countA, dL);
      return;
    }
    int32 kL = 0;
    for (; kL + 4 <= countA; kL += 4) relatorFourWords(aA + fromA + kL, bA + fromA + kL, dL + kL);
    for (; kL < countA; ++kL) dL[kL] = vqcWordProduct(aA[fromA + kL], bA[fromA + kL]);
  };
  int32 posL = eL;
  const int32 stagesL = trmThrArrE.sizeE;
  for (int32 t = 0; t < stagesL; ++t) {
    const int32 endL = wL >> (stagesL - t);
    while (posL < endL) {
      const int32 countL = endL - posL < relatorChunk ? endL - posL : relatorChunk;
      productsL(posL, countL);
      for (int32 k = 0; k < countL; ++k) sL += static_cast<double>(wordWgtL[posL + k]) * dL[k];
      posL += countL;
    }
    if (sL < trmThrArrE.dataE[t]) {
      if (wordsReadA != nullptr) *wordsReadA = posL;
      return sL * 0.25 + deltaE;
    }
  }
  // Four words per step, then the rest; the stretches hold whole steps
  // but for the last.
  while (posL < wL) {
    const int32 countL = wL - posL < relatorChunk ? wL - posL : relatorChunk;
    productsL(posL, countL);
    const float* gL = wordWgtL + posL;
    int32 kL = 0;
    for (; kL + 4 <= countL; kL += 4) {
      sL += static_cast<double>(gL[kL]) * dL[kL] + static_cast<double>(gL[kL + 1]) * dL[kL + 1] +
            static_cast<double>(gL[kL + 2]) * dL[kL + 2] + static_cast<double>(gL[kL + 3]) * dL[kL + 3];
    }
    for (; kL < countL; ++kL) sL += static_cast<double>(gL[kL]) * dL[kL];
    posL += countL;
  }
  if (wordsReadA != nullptr) *wordsReadA = wL;
  return sL * 0.25 + deltaE;
}

double vqc_Relator::generalSim(const uint32* aA, const uint32* bA) const {
  const int32 qL = qtmExpE;
  const uint32 maskL = qL >= 32 ? 0xFFFFFFFFu : (1u << qL) - 1u;
  const double hL = std::ldexp(1.0, qL - 1) - 0.5;
  double sL = 0.0;
  for (int32 k = 0; k < wordsE; ++k) {
    for (int32 i = 0; i < packE; ++i) {
      const double xaL = static_cast<double>((aA[k] >> (i * qL)) & maskL) - hL;
      const double xbL = static_cast<double>((bA[k] >> (i * qL)) & maskL) - hL;
      sL += static_cast<double>(weightsE.dataE[k * packE + i]) * xaL * xbL;
    }
  }
  return sL + deltaE;
}

float vqc_Relator::rawSimWith(const uint32* data1A, const uint32* data2A, int32* wordsReadA, bool vectorA) const {
  if (qtmExpE == 4) return static_cast<float>(fourBitSim(data1A, data2A, wordsReadA, vectorA));
  if (wordsReadA != nullptr) *wordsReadA = wordsE;
  return static_cast<float>(generalSim(data1A, data2A));
}

float vqc_Relator::rawSim(const uint32* data1A, const uint32* data2A, int32* wordsReadA) const {
  return rawSimWith(data1A, data2A, wordsReadA, ebs_hasAvx2());
}

float vqc_Relator::portableRawSim(const uint32* data1A, const uint32* data2A, int32* wordsReadA) const {
  return rawSimWith(data1A, data2A, wordsReadA, false);
}

float vqc_Relator::rawSim(const vqc_Cue& cue1A, const vqc_Cue& cue2A) const {
  if (!initializedE) throw ert_Error("%s:\nrelator was not initialized", kRelatorRawSimSignature);
  // The relator reads W words of each code, otherwise unchecked; shorter
  // codes are refused rather than read past their end.
  if (cue1A.dataE.sizeE < wordsE || cue2A.dataE.sizeE < wordsE) {
    throw ert_Error("%s:\ncue holds %i words, the relator compares %i", kRelatorRawSimSignature,
                    cue1A.dataE.sizeE < cue2A.dataE.sizeE ? cue1A.dataE.sizeE : cue2A.dataE.sizeE,
                    wordsE);
  }
  return rawSim(reinterpret_cast<const uint32*>(cue1A.dataE.dataE),
                reinterpret_cast<const uint32*>(cue2A.dataE.dataE));
}

float vqc_Relator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  if (!initializedE) throw ert_Error("%s:\nrelator was not initialized", kRelatorCueSimSignature);
  const auto* c1L = cue1A.classId().isDerivedFrom(vqc_Cue::staticClassId())
                        ? dynamic_cast<const vqc_Cue*>(&cue1A)
                        : nullptr;
  const auto* c2L = cue2A.classId().isDerivedFrom(vqc_Cue::staticClassId())
                        ? dynamic_cast<const vqc_Cue*>(&cue2A)
                        : nullptr;
  if (c1L == nullptr || c2L == nullptr) {
    throw ert_Error("%s:\ninput cue is not vqc_Cue", kRelatorCueSimSignature);
  }
  // As in rawSim: W words of each code are read, otherwise unchecked.
  if (c1L->dataE.sizeE < wordsE || c2L->dataE.sizeE < wordsE) {
    throw ert_Error("%s:\ncue holds %i words, the relator compares %i", kRelatorCueSimSignature,
                    c1L->dataE.sizeE < c2L->dataE.sizeE ? c1L->dataE.sizeE : c2L->dataE.sizeE,
                    wordsE);
  }
  const float sL = rawSim(reinterpret_cast<const uint32*>(c1L->dataE.dataE),
                          reinterpret_cast<const uint32*>(c2L->dataE.dataE));
  float vL = sL * c1L->invNormE * c2L->invNormE * simFactorE + simDeltaE;
  if (logisticMapE) {
    vL = evc_sigmoid(vL);
    if (c1L->imageStampE == c2L->imageStampE && vL < imageStampThrE) vL *= imageStampFactorE;
  }
  return vL;
}

float vqc_Relator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                       int32 arr2SizeA) const {
  if (!initializedE) throw ert_Error("%s:\nrelator was not initialized", kRelatorArrSimSignature);
  // Either form below 2 words is refused: it has no class id to read.
  if (arr1SizeA < 2 || arr2SizeA < 2) throw ert_Error("%s:\nIncorrect cue formet", kRelatorArrSimSignature);
  const uint32 words1L = arr1A[0] / 4;
  const uint32 words2L = arr2A[0] / 4;
  // The header words and the W data words are otherwise read unchecked; a
  // form shorter than its header and those words would be read past its
  // end, so it is corrupt cue data.
  const uint32 neededL = static_cast<uint32>(vqc_Cue::headerWords + wordsE);
  if (static_cast<uint32>(arr1SizeA) < words1L || static_cast<uint32>(arr2SizeA) < words2L ||
      words1L < neededL || words2L < neededL) {
    throw ert_Error("%s:\nCorrupt cue data", kRelatorArrSimSignature);
  }
  const uint32 cueIdL = vqc_Cue::staticClassId().idE;
  if (arr1A[1] != cueIdL || arr2A[1] != cueIdL) {
    throw ert_Error("%s:\nCue relates to different object", kRelatorArrSimSignature);
  }
  if (arr1A[3] != arr2A[3]) throw ert_Error("%s:\nCues are not comparable", kRelatorArrSimSignature);
  if (cueFormatIdE != -1 && static_cast<int32>(arr1A[3]) != cueFormatIdE) {
    throw ert_Error("%s:\ncue format id %i is not supported by this relator (%i expected)",
                    kRelatorArrSimSignature, static_cast<int32>(arr1A[3]), cueFormatIdE);
  }
  if (arr1A[4] != arr2A[4]) throw ert_Error("%s:\nCues differ in size", kRelatorArrSimSignature);
  if (static_cast<int32>(arr1A[5]) != qtmExpE || static_cast<int32>(arr2A[5]) != qtmExpE) {
    throw ert_Error("%s:\nCues have improper quantum exponent", kRelatorArrSimSignature);
  }
  const float sL = rawSim(arr1A + vqc_Cue::headerWords, arr2A + vqc_Cue::headerWords);
  float vL = sL * relatorWordFloat(arr1A[7]) * relatorWordFloat(arr2A[7]) * simFactorE + simDeltaE;
  if (!logisticMapE) return vL;
  vL = evc_sigmoid(vL);
  if (arr1A[8] == arr2A[8]) vL *= imageStampFactorE;
  if (vL < 0.0f) vL = 0.0f;
  if (vL > 1.0f) vL = 1.0f;
  return vL;
}

uint32 vqc_Relator::imageStamp(const uint32* arr1A, int32 arr1SizeA) const {
  // Word 8 is otherwise read unchecked; a shorter array has none.
  if (arr1SizeA < 9 || arr1A[1] != vqc_Cue::staticClassId().idE) {
    throw ert_Error("uint32 imageStamp( const uint32* arr1A, int32 arr1SizeA ) const:\ninput cue is not vqc_Cue");
  }
  return arr1A[8];
}

uint32 vqc_Relator::imageStamp(const evc_Cue& cueA) const {
  const auto* cueL = cueA.classId().isDerivedFrom(vqc_Cue::staticClassId())
                         ? dynamic_cast<const vqc_Cue*>(&cueA)
                         : nullptr;
  if (cueL == nullptr) {
    throw ert_Error("uint32 vqc_Relator::imageStamp( const evc_Cue& cueA ) const:\ninput cue is not vqc_Cue");
  }
  return cueL->imageStampE;
}
