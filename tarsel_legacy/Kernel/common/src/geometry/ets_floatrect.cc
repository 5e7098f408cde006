/*
 * Builds, converts, stores and transforms an axis-aligned float rectangle held as two corner
 * vectors. The changing methods write the corners in place and return the rectangle for chaining,
 * while scaled and alt leave it alone and return a new value. Storing has two layers: write and
 * read pass the header through the base class and then use the corner part, which can also be
 * called by itself. The setters do not sort the corners, so inverted input stays inverted.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrectobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_rectcorners.h"

const ebs_ClassId& ets_FloatRect::staticClassId() { return ets_classIdArr[0x13]; }

ets_FloatRect::ets_FloatRect(const ets_IntRect& rectA)
    : vecMinE(rectA.vecMinE), vecMaxE(rectA.vecMaxE) {}

ets_FloatRect::ets_FloatRect(const ets_Float2DVec& centerA, float widthA, float heightA) {
  set(centerA, widthA, heightA);
}

ebs_Object& ets_FloatRect::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<ets_FloatRect, ets_IntRect, ets_FloatRectObj>(
      objectA,
      "ebs_Object& ets_FloatRect::operator=( const ebs_Object& objectA ) : ", staticClassId(),
      [this](const auto& sourceA) {
        // A rectangle object only holds a rectangle, so its member is copied; the other two
        // classes go through a constructor, which converts integer corners to float.
        if constexpr (std::is_same_v<std::decay_t<decltype(sourceA)>, ets_FloatRectObj>) {
          *this = sourceA.rectE;
        } else {
          *this = ets_FloatRect(sourceA);
        }
      });
  return *this;
}

esm_OutStream& ets_FloatRect::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return writeCorners(outA);
}

esm_InStream& ets_FloatRect::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  return readCorners(inA);
}

esm_OutStream& ets_FloatRect::writeCorners(esm_OutStream& outA) const {
  ets_writeRectCorners(outA, vecMinE, vecMaxE);
  return outA;
}

esm_InStream& ets_FloatRect::readCorners(esm_InStream& inA) {
  ets_readRectCorners(inA, vecMinE, vecMaxE);
  return inA;
}

bool ets_FloatRect::operator==(const ets_FloatRect& rectA) const {
  return vecMinE == rectA.vecMinE && vecMaxE == rectA.vecMaxE;
}

ets_FloatRect& ets_FloatRect::set(float xMinA, float yMinA, float xMaxA, float yMaxA) {
  vecMinE = ets_Float2DVec(xMinA, yMinA);
  vecMaxE = ets_Float2DVec(xMaxA, yMaxA);
  return *this;
}

ets_FloatRect& ets_FloatRect::set(const ets_Float2DVec& centerA, float widthA, float heightA) {
  // Centre (5, 5) with width 4 and height 2 gives (3, 4) to (7, 6). A negative width or height
  // gives an inverted rectangle.
  ets_Float2DVec halfL(widthA / 2, heightA / 2);
  vecMinE = centerA - halfL;
  vecMaxE = centerA + halfL;
  return *this;
}

ets_Float2DVec ets_FloatRect::center() const {
  return {(vecMinE.xE + vecMaxE.xE) * 0.5f, (vecMinE.yE + vecMaxE.yE) * 0.5f};
}

float ets_FloatRect::diagonal() const { return (vecMaxE - vecMinE).norm(); }

ets_FloatRect& ets_FloatRect::expand(float marginA) {
  vecMinE -= ets_Float2DVec(marginA, marginA);
  vecMaxE += ets_Float2DVec(marginA, marginA);
  // A negative margin can make the corners cross, and the minimum is then pulled onto the maximum.
  // For (0, 0, 10, 4) and -6, x runs to 6 and 4 and y to 6 and -2, which ends as the point (4,
  // -2).
  if (vecMinE.xE > vecMaxE.xE) vecMinE.xE = vecMaxE.xE;
  if (vecMinE.yE > vecMaxE.yE) vecMinE.yE = vecMaxE.yE;
  return *this;
}

ets_FloatRect ets_FloatRect::scaled(float factorA) const {
  ets_Float2DVec centerL = center();
  return {centerL + (vecMinE - centerL) * factorA, centerL + (vecMaxE - centerL) * factorA};
}

ets_FloatRect& ets_FloatRect::map(const ets_VectorMap2D& mapA) {
  // Source and destination are the same vector, so the map has to work in place. Only these two
  // corners are mapped: under a rotation the result is not the bounding box of the image.
  mapA.map(vecMinE, vecMinE);
  mapA.map(vecMaxE, vecMaxE);
  return *this;
}

ets_FloatRect& ets_FloatRect::setRescaled(const ets_FloatRect& rectA, const ets_IntRect& sectionA,
                                          int32 widthA, int32 heightA) {
  float x1L = static_cast<float>(sectionA.vecMinE.xE);
  float y1L = static_cast<float>(sectionA.vecMinE.yE);
  float spanXL = static_cast<float>(sectionA.vecMaxE.xE) - x1L;
  float spanYL = static_cast<float>(sectionA.vecMaxE.yE) - y1L;
  float wL = static_cast<float>(widthA);
  float hL = static_cast<float>(heightA);
  // The offset within the section is scaled to the grid: for x from 10 to 20 and a width of 100,
  // 15 becomes 100 * 5 / 10 = 50. The spans are divisors, so the section needs a nonzero width and
  // height.
  return set(wL * (rectA.vecMinE.xE - x1L) / spanXL, hL * (rectA.vecMinE.yE - y1L) / spanYL,
             wL * (rectA.vecMaxE.xE - x1L) / spanXL, hL * (rectA.vecMaxE.yE - y1L) / spanYL);
}

ets_FloatRect& ets_FloatRect::intersect(const ets_FloatRect& aA, const ets_FloatRect& bA) {
  ets_rectIntersection(aA.vecMinE, aA.vecMaxE, bA.vecMinE, bA.vecMaxE, vecMinE, vecMaxE);
  return *this;
}

ets_Float2DAlt ets_FloatRect::alt(const ets_FloatRect& rectA, ets_AltType altTypeA) const {
  ets_Float2DAlt altL;
  altL.setIdentity();
  switch (altTypeA) {
    case ets_IDENTITY:
      return altL;
    case ets_TRANS:
      altL.vecE = rectA.center() - center();
      return altL;
    case ets_TRANS_SCALE:
    case ets_RIGID:
    case ets_LINEAR:
    case ets_RIGID_MIRROR: {
      float diagonalL = diagonal();
      // A point rectangle has no diagonal to divide by; the tiny replacement keeps the divisor
      // nonzero.
      if (std::fabs(diagonalL) < 1e-20f) diagonalL = 1e-20f;
      float scaleL = rectA.diagonal() / diagonalL;
      altL.matE = ets_Float2DMat(scaleL, 0, 0, scaleL);
      // The map scales first and shifts afterwards, so the shift is measured from the scaled
      // centre. With centres at 5 and 20 and scale 2 it is 20 - 5 * 2 = 10.
      altL.vecE = rectA.center() - center() * scaleL;
      return altL;
    }
    default:
      break;
  }
  ebs_String nameL = ets_string(altTypeA);
  throw ert_Error(
      "ets_Float2DAlt ets_FloatRect::alt( const ets_FloatRect& rectA, ets_AltType altTypeA ) "
      "const: altType '%s' is not handled",
      nameL.cStr());
}
