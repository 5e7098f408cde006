/*
 * Assigns other vector classes to a double vector and scales it in place. Assignment from a
 * general object finds the source class at run time, then the generic lambda picks the element
 * conversion for that class at compile time. Normalizing takes the length from the dot product of
 * the vector with itself and leaves the scaling to operator*=.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_doublevec.h"

#include <cmath>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_arrconvert.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_absphasevec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_complexvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

const ebs_ClassId& ets_DoubleVec::staticClassId() { return ets_classIdArr[0x09]; }

ebs_Object& ets_DoubleVec::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<ets_DoubleVec, ets_FloatVec, ets_ComplexVec, ets_AbsPhaseVec>(
      objectA, "ets_DoubleVec& ets_DoubleVec::operator=( const ebs_Object& objectA ): ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        if constexpr (std::is_same_v<Source, ets_DoubleVec>) {
          // The static type of sourceA is ets_DoubleVec here, so this picks the typed overload;
          // passed as an ebs_Object it would recurse.
          operator=(sourceA);
        } else if constexpr (std::is_same_v<Source, ets_FloatVec>) {
          ebs_convertArr(*this, sourceA, [](float valueA) { return static_cast<double>(valueA); });
        } else if constexpr (std::is_same_v<Source, ets_ComplexVec>) {
          ebs_convertArr(*this, sourceA,
                         [](const ebs_Complex& valueA) { return ebs_magnitude(valueA); });
        } else {
          // The magnitude is stored already, so it is only widened; the phase is dropped.
          ebs_convertArr(*this, sourceA, [](const ebs_AbsPhase& valueA) {
            return static_cast<double>(valueA.absE);
          });
        }
      });
  return *this;
}

ets_DoubleVec& ets_DoubleVec::operator*=(double factorA) {
  for (int32 i = 0; i < sizeE; ++i) dataE[i] *= factorA;
  return *this;
}

ets_DoubleVec& ets_DoubleVec::normalize() {
  double normL = std::sqrt(ets_dotProduct(dataE, dataE, sizeE));
  // The test avoids dividing by zero. For (3, 4) normL is 5, giving (0.6, 0.8).
  if (normL != 0) operator*=(1.0 / normL);
  return *this;
}
