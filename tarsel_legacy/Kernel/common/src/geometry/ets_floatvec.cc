/*
 * Provides arithmetic, slicing and conversion for a float array whose length is its dimension. The
 * compound operators work in place; the sum and the difference copy their left operand and reuse
 * them, so one signed helper sets the rules for empty operands and unequal sizes. Assignment from
 * another class is chosen by the source's type and converts element by element or expands.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

#include <cmath>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_arrconvert.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_absphasevec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_complexvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_doublevec.h"

const ebs_ClassId& ets_FloatVec::staticClassId() { return ets_classIdArr[0x14]; }

ebs_Object& ets_FloatVec::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<ets_FloatVec, ets_DoubleVec, ets_ComplexVec, ets_AbsPhaseVec, ets_CompactVec>(
      objectA, "ets_FloatVec& ets_FloatVec::operator=( const ebs_Object& objectA ): ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        if constexpr (std::is_same_v<Source, ets_FloatVec>) {
          operator=(sourceA);
        } else if constexpr (std::is_same_v<Source, ets_DoubleVec>) {
          ebs_convertArr(*this, sourceA, [](double valueA) { return static_cast<float>(valueA); });
        } else if constexpr (std::is_same_v<Source, ets_ComplexVec>) {
          // The phase is lost here: 3 + 4i becomes 5.
          ebs_convertArr(*this, sourceA, [](const ebs_Complex& valueA) {
            return static_cast<float>(ebs_magnitude(valueA));
          });
        } else if constexpr (std::is_same_v<Source, ets_AbsPhaseVec>) {
          ebs_convertArr(*this, sourceA, [](const ebs_AbsPhase& valueA) { return valueA.absE; });
        } else {
          sourceA.expand(*this);
        }
      });
  return *this;
}

namespace {

// The shared rule of += and -=; |signA| is +1 or -1.
ets_FloatVec& floatVecAddSigned(ets_FloatVec& vecA, const ets_FloatVec& argA, float signA,
                                const char* signatureA) {
  // An empty vector acts as a zero of any dimension, so a sum can start from a default vector.
  // Both tests for empty must precede the size check, which would otherwise refuse 0 against 3.
  if (argA.sizeE == 0) return vecA;
  if (vecA.sizeE == 0) {
    // One vector is empty and the other is not, so they cannot be the same object and the resize
    // leaves the argument intact.
    vecA.size(argA.sizeE);
    for (int32 i = 0; i < argA.sizeE; ++i) vecA.dataE[i] = signA * argA.dataE[i];
    return vecA;
  }
  // Checking before the first write leaves the vector unchanged when this throws.
  if (argA.sizeE != vecA.sizeE) {
    throw ert_Error("%s:\nfloatVecA.sizeE (%i) != sizeE (%i)", signatureA, argA.sizeE,
                    vecA.sizeE);
  }
  for (int32 i = 0; i < vecA.sizeE; ++i) vecA.dataE[i] += signA * argA.dataE[i];
  return vecA;
}

}  // namespace

ets_FloatVec& ets_FloatVec::operator+=(const ets_FloatVec& floatVecA) {
  return floatVecAddSigned(*this, floatVecA, 1,
                           "ets_FloatVec& ets_FloatVec::operator+=( const ets_FloatVec& floatVecA )");
}

ets_FloatVec& ets_FloatVec::operator-=(const ets_FloatVec& floatVecA) {
  return floatVecAddSigned(*this, floatVecA, -1,
                           "ets_FloatVec& ets_FloatVec::operator-=( const ets_FloatVec& floatVecA )");
}

ets_FloatVec& ets_FloatVec::operator*=(float factorA) {
  for (int32 i = 0; i < sizeE; ++i) dataE[i] *= factorA;
  return *this;
}

ets_FloatVec& ets_FloatVec::normalize() {
  float normL = std::sqrt(ets_dotProduct(dataE, dataE, sizeE));
  // The zero test avoids a division by zero and covers the empty vector too, whose dot product is
  // 0. For (3, 4) the length is 5 and the factor 0.2.
  if (normL != 0) operator*=(1.0f / normL);
  return *this;
}

ets_FloatVec ets_FloatVec::operator+(const ets_FloatVec& vecA) const {
  ets_FloatVec sumL(*this);
  sumL += vecA;
  return sumL;
}

ets_FloatVec ets_FloatVec::operator*(float factorA) const {
  ets_FloatVec productL;
  productL.size(sizeE);
  for (int32 i = 0; i < sizeE; ++i) productL.dataE[i] = dataE[i] * factorA;
  return productL;
}

ets_FloatVec ets_FloatVec::subVec(int32 countA, int32 startA) const {
  int32 startL = startA < 0 ? 0 : startA > sizeE ? sizeE : startA;
  // The start is clamped first because the count's limit depends on it: of 10 elements, 5 from
  // index 8 leave 10 - 8 = 2. Comparing with the remainder, and not adding start and count, keeps
  // a huge count from overflowing. A negative start moves to 0 without shortening the count.
  int32 countL = countA < 0 ? 0 : countA > sizeE - startL ? sizeE - startL : countA;
  ets_FloatVec partL;
  partL.size(countL);
  for (int32 i = 0; i < countL; ++i) partL.dataE[i] = dataE[startL + i];
  return partL;
}

ets_FloatVec operator*(float factorA, const ets_FloatVec& vecA) { return vecA * factorA; }

ets_FloatVec operator-(const ets_FloatVec& vecA) { return vecA * -1.0f; }

ets_FloatVec operator-(const ets_FloatVec& aA, const ets_FloatVec& bA) {
  // The copy protects the left operand; if it is empty, the result is the negated right one.
  ets_FloatVec differenceL(aA);
  differenceL -= bA;
  return differenceL;
}
