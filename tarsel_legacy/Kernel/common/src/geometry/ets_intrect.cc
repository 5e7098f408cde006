/*
 * Converts, stores and intersects integer rectangles held as a minimum and a maximum corner. Float
 * rectangles are truncated by the constructor and by assignment, while import lets the caller
 * choose the rounding. The corners are kept as given, without being sorted.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_rectcorners.h"

const ebs_ClassId& ets_IntRect::staticClassId() { return ets_classIdArr[0x1A]; }

ets_IntRect::ets_IntRect(const ets_FloatRect& rectA) {
  // Assigned in the body because ets_Int2DVec takes a float vector by assignment but has no
  // constructor for one.
  vecMinE = rectA.vecMinE;
  vecMaxE = rectA.vecMaxE;
}

ebs_Object& ets_IntRect::operator=(const ebs_Object& objectA) {
  // One generic body serves both source types: integer corners are copied, and float corners
  // select the truncating assignment of ets_Int2DVec.
  ebs_assignOneOf<ets_IntRect, ets_FloatRect>(
      objectA,
      "ebs_Object& ets_IntRect::operator=( const ebs_Object& objectA ) : ", staticClassId(),
      [this](const auto& rectA) {
        vecMinE = rectA.vecMinE;
        vecMaxE = rectA.vecMaxE;
      });
  return *this;
}

esm_OutStream& ets_IntRect::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ets_writeRectCorners(outA, vecMinE, vecMaxE);
  return outA;
}

esm_InStream& ets_IntRect::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ets_readRectCorners(inA, vecMinE, vecMaxE);
  return inA;
}

ets_IntRect& ets_IntRect::set(int32 x1A, int32 y1A, int32 x2A, int32 y2A) {
  vecMinE = ets_Int2DVec(x1A, y1A);
  vecMaxE = ets_Int2DVec(x2A, y2A);
  return *this;
}

ets_Int2DVec ets_IntRect::center() const {
  // In 64 bits the sums cannot overflow; the shift floors.
  auto halfL = [](int32 aA, int32 bA) {
    // For -3 and 0 the shift gives -2, where a division by 2 would give -1.
    return static_cast<int32>((static_cast<int64>(aA) + bA) >> 1);
  };
  return {halfL(vecMinE.xE, vecMaxE.xE), halfL(vecMinE.yE, vecMaxE.yE)};
}

ets_IntRect& ets_IntRect::import(const ets_FloatRect& rectA, ebs_FloatConvType convTypeA) {
  // Both corners are converted into locals first, so an unhandled conversion type throws before
  // this rectangle has changed.
  ets_Int2DVec minL;
  ets_Int2DVec maxL;
  minL.import(rectA.vecMinE, convTypeA);
  maxL.import(rectA.vecMaxE, convTypeA);
  vecMinE = minL;
  vecMaxE = maxL;
  return *this;
}

ets_IntRect& ets_IntRect::intersect(const ets_IntRect& aA, const ets_IntRect& bA) {
  // Only the corners of this rectangle are passed as the result; both operands are const.
  ets_rectIntersection(aA.vecMinE, aA.vecMaxE, bA.vecMinE, bA.vecMaxE, vecMinE, vecMaxE);
  return *this;
}

ets_IntRect operator&(const ets_IntRect& aA, const ets_IntRect& bA) {
  ets_IntRect resultL;
  resultL.intersect(aA, bA);
  return resultL;
}
