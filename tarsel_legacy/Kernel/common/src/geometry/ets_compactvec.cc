/*
 * Stores a float vector as signed codes of 2 to 16 bits, packed without gaps into 16-bit words
 * from the lowest bit up, with one scale factor for all of them. create() quantises and packs, and
 * the other methods unpack by size, bits and words, so these three fields must always agree. Every
 * value is code × 2^(16 - bits) × factor, which puts codes of all widths on the 16-bit scale. The
 * products have direct loops for 16 and 8 bits, where codes line up with words or bytes, and use a
 * bit stream for the other widths.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"

#include <cmath>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

namespace {

constexpr int32 compactVecVersionE = 100;

// The number of words that create() gives |sizeA| codes of |bitsA| bits:
// one more than the whole words they fill.
int64 compactWordCount(int32 bitsA, int32 sizeA) {
  // Three codes of 5 bits get 15 / 16 + 1 = 1 word; four codes of 8 bits get 32 / 16 + 1 = 3,
  // though they fill just 2. The product is formed in 64 bits because size × 16 can exceed int32.
  return static_cast<int64>(bitsA) * sizeA / 16 + 1;
}

// The words that hold some bit of a code: what reading the codes needs.
int64 compactCodeWords(int32 bitsA, int32 sizeA) {
  return (static_cast<int64>(bitsA) * sizeA + 15) / 16;
}

// Flips the sign bit and subtracts its weight. With 4 bits, 0xF becomes 7 - 8 = -1 and 0x7 becomes
// 15 - 8 = 7. The value must have no bits set above bitsA.
int32 compactSignExtend(uint32 valueA, int32 bitsA) {
  const uint32 signL = 1u << (bitsA - 1);
  return static_cast<int32>(valueA ^ signL) - static_cast<int32>(signL);
}

// Reads the codes one after the other; it never reads a word beyond the
// one that holds the last bit of the code asked for.
class compactCodeStream {
 public:
  // Keeps a pointer to the words, so the vector must outlive the stream and not be resized
  // meanwhile.
  explicit compactCodeStream(const ets_CompactVec& vecA)
      : wordsE(vecA.dataArrE.dataE), bitsE(vecA.bitsE), maskE((1u << vecA.bitsE) - 1) {}
  int32 next() {
    while (bufferedE < bitsE) {
      // At most 15 bits are left when a word is added, so 31 bits fit the 32-bit buffer. The cast
      // to uint16 stops a negative word from spreading its sign over the upper bits.
      bufferE |= static_cast<uint32>(static_cast<uint16>(wordsE[wordE++])) << bufferedE;
      bufferedE += 16;
    }
    uint32 valueL = bufferE & maskE;
    bufferE >>= bitsE;
    bufferedE -= bitsE;
    return compactSignExtend(valueL, bitsE);
  }

 private:
  const int16* wordsE;
  int32 bitsE;
  uint32 maskE;
  uint32 bufferE = 0;
  int32 bufferedE = 0;
  int32 wordE = 0;
};

// In the 8-bit form the low byte holds the earlier code of a pair and the high byte the later one,
// as create() packs them.
int32 compactLowByte(int16 wordA) { return static_cast<int8>(static_cast<uint16>(wordA) & 0xFF); }
int32 compactHighByte(int16 wordA) { return static_cast<int8>(static_cast<uint16>(wordA) >> 8); }

}  // namespace

const ebs_ClassId& ets_CompactVec::staticClassId() { return ets_classIdArr[0x26]; }

ebs_Object& ets_CompactVec::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<ets_CompactVec, ets_FloatVec>(
      objectA, "ebs_Object& ets_CompactVec::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        // Decided at compile time, since the lambda is instantiated for both source classes. A
        // float vector is quantised with the bit width this object already has.
        if constexpr (std::is_same_v<std::decay_t<decltype(sourceA)>, ets_CompactVec>) {
          operator=(sourceA);
        } else {
          create(sourceA, bitsE);
        }
      });
  return *this;
}

// Compares the stored form and not the numbers it stands for: equal values coded with different
// widths are unequal, and so are vectors that differ only in unused bits or in the count of words.
bool ets_CompactVec::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const auto* otherL = dynamic_cast<const ets_CompactVec*>(&objectA);
  if (otherL == nullptr || otherL->sizeE != sizeE || otherL->bitsE != bitsE ||
      otherL->bwdFactorE != bwdFactorE || otherL->dataArrE.sizeE != dataArrE.sizeE) {
    return false;
  }
  for (int32 i = 0; i < dataArrE.sizeE; ++i) {
    if (otherL->dataArrE.dataE[i] != dataArrE.dataE[i]) return false;
  }
  return true;
}

ets_CompactVec& ets_CompactVec::operator=(const ets_CompactVec& vecA) {
  if (&vecA == this) return *this;
  sizeE = vecA.sizeE;
  bitsE = vecA.bitsE;
  bwdFactorE = vecA.bwdFactorE;
  dataArrE = vecA.dataArrE;
  return *this;
}

esm_OutStream& ets_CompactVec::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), compactVecVersionE, true);
  if (outA.ascii()) outA.write("size =       ");
  outA.write(sizeE);
  if (outA.ascii()) outA.write("\nbits =       ");
  outA.write(bitsE);
  if (outA.ascii()) outA.write("\nbwd factor = ");
  outA.write(bwdFactorE);
  if (outA.ascii()) outA.write("\ndata arr =   ");
  dataArrE.write(outA);
  if (outA.ascii()) outA.write("\n");
  return outA;
}

esm_InStream& ets_CompactVec::read(esm_InStream& inA) {
  constexpr const char* signatureL = "esm_InStream& ets_CompactVec::read( esm_InStream& inA )";
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), compactVecVersionE, true);
  int32 sizeL = 0;
  int32 bitsL = 0;
  float factorL = 0;
  ebs_ShortArr dataL;
  if (inA.ascii()) inA.check("size =");
  inA.read(sizeL);
  if (inA.ascii()) inA.check("bits =");
  inA.read(bitsL);
  if (inA.ascii()) inA.check("bwd factor =");
  inA.read(factorL);
  if (inA.ascii()) inA.check("data arr =");
  dataL.read(inA);
  // The stored values are checked, where they could be taken as they stand:
  // the codes are unpacked by size and bits from the data arr, so a negative
  // size, bits outside 2 to 16 or too few words would read past the data or
  // shift by an undefined amount.
  if (sizeL < 0) throw ert_Error("%s: size = %i is negative", signatureL, sizeL);
  if (bitsL < 2 || bitsL > 16) {
    throw ert_Error("%s: bits = %i is outside [2, 16]", signatureL, bitsL);
  }
  // Asks only for the words that hold codes, so an array without the extra word from create() is
  // accepted: four codes of 8 bits need 2 words. Size and bits must have passed their tests before
  // this count makes sense.
  if (dataL.sizeE < compactCodeWords(bitsL, sizeL)) {
    throw ert_Error("%s: data arr holds %i words, %lli needed for %i codes of %i bits", signatureL,
                    dataL.sizeE, static_cast<long long>(compactCodeWords(bitsL, sizeL)), sizeL,
                    bitsL);
  }
  // Nothing was stored in the fields before this point, so a rejected record leaves the codes and
  // their description as they were.
  sizeE = sizeL;
  bitsE = bitsL;
  bwdFactorE = factorL;
  dataArrE = dataL;
  return inA;
}

// Leaves bitsE as it is, so a float vector assigned later is coded with the same width.
void ets_CompactVec::free() {
  dataArrE.free();
  sizeE = 0;
}

// Scales so that the largest magnitude gets the top code, rounds, and packs. For (2, -1, 0.5) at 4
// bits the top code is 7 and the scale 3.5; 7, -3.5 and 1.75 round to 7, -4 and 2 in the default
// rounding mode, packed as 0x02C7. Expanding gives 2, about -1.14 and about 0.57.
void ets_CompactVec::create(const ets_FloatVec& vecA, int32 bitsA) {
  constexpr const char* signatureL =
      "void ets_CompactVec::create( const ets_FloatVec& vecA, int32 bitsA )";
  if (bitsA < 2 || bitsA > 16) {
    throw ert_Error("%s\nbitsA > 16 or bitsA < 2 not supported", signatureL);
  }
  // An empty vector has no largest element: the error the float array's
  // maximum names.
  if (vecA.sizeE == 0) throw ert_Error("float ebs_FloatArr::max() const: array is empty");
  const int64 wordsL = compactWordCount(bitsA, vecA.sizeE);
  // Reached only with 16 bits and INT32_MAX elements, where the extra word no longer fits; it must
  // precede the narrowing cast below.
  if (wordsL > INT32_MAX) {
    ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )", wordsL, sizeof(int16));
  }
  const float maxL = vecA.max();
  const float minL = vecA.min();
  const float largestL = maxL > -minL ? maxL : -minL;
  // One less than the magnitude of the lowest code, so that the largest value and its negative
  // both have a code.
  const int32 topCodeL = (1 << (bitsA - 1)) - 1;
  const float unitL = static_cast<float>(1 << (16 - bitsA));
  // A vector of zeros would divide by zero; it takes the scale 1, which makes all codes 0, and
  // gets a factor of 0 at the end.
  const float forwardL = largestL > 0 ? topCodeL / largestL : 1;
  ebs_ShortArr dataL;
  dataL.size(static_cast<int32>(wordsL));
  dataL.fill(0);
  const uint32 maskL = (1u << bitsA) - 1;
  uint32 pendingL = 0;
  int32 pendingBitsL = 0;
  int32 wordL = 0;
  for (int32 i = 0; i < vecA.sizeE; ++i) {
    int32 codeL = ebs_saturatingCast<int32>(std::nearbyint(vecA.dataE[i] * forwardL));
    // A code outside the range would lose its top bits in the mask below and come back as a quite
    // different number.
    if (codeL > topCodeL) codeL = topCodeL;
    if (codeL < -topCodeL - 1) codeL = -topCodeL - 1;
    // The mask removes the sign bits above the code: -4 at 4 bits becomes 0xC. Fewer than 16 bits
    // are pending here, so the sum stays below 32.
    pendingL |= (static_cast<uint32>(codeL) & maskL) << pendingBitsL;
    pendingBitsL += bitsA;
    while (pendingBitsL >= 16) {
      dataL.dataE[wordL++] = static_cast<int16>(static_cast<uint16>(pendingL & 0xFFFF));
      pendingL >>= 16;
      pendingBitsL -= 16;
    }
  }
  // wordL is now bits × size / 16, the index of the last word allocated. This is why the count has
  // one extra: the write stays inside even when no bits are left over, and then stores 0.
  dataL.dataE[wordL] = static_cast<int16>(static_cast<uint16>(pendingL));
  sizeE = vecA.sizeE;
  bitsE = bitsA;
  // The inverse of forwardL with the unit divided out, so that code × unit × factor gives code ×
  // largest / top code.
  bwdFactorE = largestL > 0 ? largestL / (topCodeL * unitL) : 0;
  dataArrE = dataL;
}

// Random access without a range check. For index 3 at 5 bits the code starts at bit 15: word 0,
// offset 15, with four of its bits in word 1.
int32 ets_CompactVec::code(int32 indexA) const {
  const int64 bitL = static_cast<int64>(indexA) * bitsE;
  const int32 wordL = static_cast<int32>(bitL >> 4);
  const int32 offsetL = static_cast<int32>(bitL & 15);
  uint32 valueL = static_cast<uint16>(dataArrE.dataE[wordL]);
  // The next word is read only if the code reaches into it, as there may be none after the last
  // code.
  if (offsetL + bitsE > 16) {
    valueL |= static_cast<uint32>(static_cast<uint16>(dataArrE.dataE[wordL + 1])) << 16;
  }
  return compactSignExtend((valueL >> offsetL) & ((1u << bitsE) - 1), bitsE);
}

void ets_CompactVec::expand(ets_FloatVec& outA) const {
  outA.size(sizeE);
  const float unitL = static_cast<float>(1 << (16 - bitsE));
  compactCodeStream codesL(*this);
  // Code times unit is exact in float, a 16-bit integer times a power of two, so only the factor
  // rounds.
  for (int32 i = 0; i < sizeE; ++i) outA.dataE[i] = (codesL.next() * unitL) * bwdFactorE;
}

float ets_CompactVec::operator*(const ets_CompactVec& vecA) const {
  if (vecA.sizeE != sizeE) {
    throw ert_Error("%s:\nVectors have different size\n",
                    "float ets_CompactVec::operator*( const ets_CompactVec& vecA )");
  }
  // The raw code products summed exactly; the units 2^(16 - bits) and the
  // factors are applied once at the end.
  int64 sumL = 0;
  if (bitsE == 16 && vecA.bitsE == 16) {
    for (int32 i = 0; i < sizeE; ++i) {
      // Two 16-bit codes multiply to at most 2^30 in magnitude, which fits int32 before it is
      // added to the 64-bit sum.
      sumL += static_cast<int32>(dataArrE.dataE[i]) * vecA.dataArrE.dataE[i];
    }
  } else if (bitsE == 8 && vecA.bitsE == 8) {
    const int16* aL = dataArrE.dataE;
    const int16* bL = vecA.dataArrE.dataE;
    const int32 pairsL = sizeE / 2;
    // Blocks short enough that the int32 sums cannot overflow; the plain
    // inner loop lets the compiler use vector lanes.
    for (int32 startL = 0; startL < pairsL; startL += 0x10000) {
      const int32 endL = pairsL - startL < 0x10000 ? pairsL : startL + 0x10000;
      // A byte product is at most 128 × 128 = 2^14 in magnitude, and 0x10000 of them reach 2^30,
      // within int32.
      int32 evenL = 0;
      int32 oddL = 0;
      for (int32 w = startL; w < endL; ++w) {
        evenL += compactLowByte(aL[w]) * compactLowByte(bL[w]);
        oddL += compactHighByte(aL[w]) * compactHighByte(bL[w]);
      }
      sumL += static_cast<int64>(evenL) + oddL;
    }
    // With an odd size the last code is the low byte of the word after the pairs; the high byte
    // there belongs to no element.
    if (sizeE % 2 != 0) sumL += compactLowByte(aL[pairsL]) * compactLowByte(bL[pairsL]);
  } else {
    // Serves every other pairing, mixed widths included, since each stream steps by its own number
    // of bits.
    compactCodeStream aL(*this);
    compactCodeStream bL(vecA);
    for (int32 i = 0; i < sizeE; ++i) sumL += static_cast<int64>(aL.next()) * bL.next();
  }
  // The two units multiply to 2^(16 - a) × 2^(16 - b); for 8 and 12 bits that is 2^12.
  const long double unitsL = std::ldexp(1.0L, 32 - bitsE - vecA.bitsE);
  return static_cast<float>(static_cast<long double>(sumL) * unitsL * bwdFactorE *
                            vecA.bwdFactorE);
}

// Reads sizeE floats from dataA and cannot check that they exist; ets_CompactMat::map verifies the
// spans before it calls this. An empty vector reads nothing and its sum is 0.
float ets_CompactVec::dotProduct(const float* dataA) const {
  // A code (at most 16 bits) times a float (24 bits) is exact in double:
  // only the sum needs the extended precision.
  long double sumL = 0;
  auto productL = [](int32 codeA, float valueA) {
    return static_cast<long double>(static_cast<double>(codeA) * valueA);
  };
  if (bitsE == 16) {
    for (int32 i = 0; i < sizeE; ++i) sumL += productL(dataArrE.dataE[i], dataA[i]);
  } else if (bitsE == 8) {
    const int32 pairsL = sizeE / 2;
    for (int32 w = 0; w < pairsL; ++w) {
      // Word w holds the codes of elements 2w and 2w + 1, low byte first.
      sumL += productL(compactLowByte(dataArrE.dataE[w]), dataA[2 * w]);
      sumL += productL(compactHighByte(dataArrE.dataE[w]), dataA[2 * w + 1]);
    }
    if (sizeE % 2 != 0) sumL += productL(compactLowByte(dataArrE.dataE[pairsL]), dataA[2 * pairsL]);
  } else {
    compactCodeStream codesL(*this);
    for (int32 i = 0; i < sizeE; ++i) sumL += productL(codesL.next(), dataA[i]);
  }
  // Unit and factor are common to all codes, so they are applied once to the sum, and the result
  // is rounded to float only here.
  return static_cast<float>(sumL * std::ldexp(1.0L, 16 - bitsE) * bwdFactorE);
}
