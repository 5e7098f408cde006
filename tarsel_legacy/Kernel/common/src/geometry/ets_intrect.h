// A rectangle of pixels, half-open: it covers x1 <= x < x2 and
// y1 <= y < y2. Nothing keeps x1 <= x2; isEmpty only tests equality.
#ifndef TARSEL_GEOMETRY_ETS_INTRECT_H_
#define TARSEL_GEOMETRY_ETS_INTRECT_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatconvtype.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvec.h"

class ets_FloatRect;

class ets_IntRect : public ebs_Object {
 public:
  ets_IntRect() = default;
  ets_IntRect(const ets_IntRect&) = default;
  // Each coordinate truncated toward zero.
  explicit ets_IntRect(const ets_FloatRect& rectA);
  ets_IntRect(const ets_Int2DVec& vecMinA, const ets_Int2DVec& vecMaxA)
      : vecMinE(vecMinA), vecMaxE(vecMaxA) {}
  ets_IntRect(int32 x1A, int32 y1A, int32 x2A, int32 y2A) : vecMinE(x1A, y1A), vecMaxE(x2A, y2A) {}
  ~ets_IntRect() override = default;

  // Accepts integer rectangles (copied) and float rectangles (truncated).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ets_IntRect vecMin = ( x1, y1 ) vecMax = ( x2, y2 ) "; binary
  // the header and four int32.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_IntRect& operator=(const ets_IntRect&) = default;

  int32 x1() const { return vecMinE.xE; }
  int32 y1() const { return vecMinE.yE; }
  int32 x2() const { return vecMaxE.xE; }
  int32 y2() const { return vecMaxE.yE; }

  ets_IntRect& set(int32 x1A, int32 y1A, int32 x2A, int32 y2A);
  // ((x1 + x2) >> 1, (y1 + y2) >> 1): halves of negative sums round toward
  // minus infinity.
  ets_Int2DVec center() const;
  bool isEmpty() const { return vecMaxE.xE == vecMinE.xE || vecMaxE.yE == vecMinE.yE; }
  bool inside(int32 xA, int32 yA) const {
    return vecMinE.xE <= xA && xA < vecMaxE.xE && vecMinE.yE <= yA && yA < vecMaxE.yE;
  }
  // Each corner through ets_Int2DVec::import.
  ets_IntRect& import(const ets_FloatRect& rectA, ebs_FloatConvType convTypeA);
  ets_IntRect& intersect(const ets_IntRect& aA, const ets_IntRect& bA);
  // The rectangle moved by |vecA|.
  ets_IntRect operator+(const ets_Int2DVec& vecA) const { return {vecMinE + vecA, vecMaxE + vecA}; }

  // The record "ets_IntRect" (0x101a).
  static const ebs_ClassId& staticClassId();

  ets_Int2DVec vecMinE;
  ets_Int2DVec vecMaxE;
};

// The intersection, by value.
ets_IntRect operator&(const ets_IntRect& aA, const ets_IntRect& bA);

#endif  // TARSEL_GEOMETRY_ETS_INTRECT_H_
