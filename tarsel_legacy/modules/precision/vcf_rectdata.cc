/*
 * Holds one rectangle pattern whose shape and colour channel share a single byte, and streams,
 * checks, turns and evaluates it. The upper bits of type choose an entry of the shape table and
 * the low two bits the channel. The four turns and mirrorings all go through transform(), which
 * may also have to invert the quantisation. Since a binary read takes the type byte unchecked, the
 * methods that look up a shape test it first.
 */
#include "tarsel_legacy/modules/precision/vcf_rectdata.h"

#include <algorithm>

#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

namespace {

// With 19 shapes this is 4 · 19 − 1 = 75, that is shape 18 on channel 3.
constexpr int32 vcfRectMaxType = 4 * vlf_rectShapes - 1;

}  // namespace

esm_OutStream& vcf_RectData::write(esm_OutStream& outA) const {
  vlf_writeAtomValue(outA, "x = ", x);
  vlf_writeAtomValue(outA, "y = ", y);
  vlf_writeAtomValue(outA, "w = ", w);
  vlf_writeAtomValue(outA, "h = ", h);
  // Text shows shape and colour apart while binary keeps the packed byte, so read() has to branch
  // at the same place.
  if (outA.ascii()) {
    vlf_writeAtomValue(outA, "shape = ", shape());
    vlf_writeAtomValue(outA, "color = ", color(), true);
  } else {
    outA.write(type);
  }
  vlf_writeAtomValue(outA, "arg offset = ", argOffset);
  vlf_writeAtomValue(outA, "arg weight = ", argWeight, true);
  vlf_writeAtomList(outA, "act arr = (", actArr);
  vlf_writeAtomValue(outA, "act shift = ", actShift, true);
  return outA;
}

esm_InStream& vcf_RectData::read(esm_InStream& inA) {
  vlf_readAtomValue(inA, "x =", x);
  vlf_readAtomValue(inA, "y =", y);
  vlf_readAtomValue(inA, "w =", w);
  vlf_readAtomValue(inA, "h =", h);
  if (inA.ascii()) {
    int32 shapeL = 0, colorL = 0;
    vlf_readAtomValue(inA, "shape = ", shapeL);
    vlf_readAtomValue(inA, "color = ", colorL);
    // The packed byte holds shapes 0 to 18 and colours 0 to 3 only: another
    // pair would otherwise be stored as some other atom's shape and colour
    // (or wrap round the byte).
    if (shapeL < 0 || shapeL >= vlf_rectShapes || colorL < 0 || colorL > 3) {
      throw ert_Error("esm_InStream& vcf_RectData::read( esm_InStream& inA ):\ninvalid type");
    }
    // Shape 12 with colour 2 gives 50, from which 50 >> 2 and 50 & 3 recover 12 and 2.
    type = static_cast<uint8>(shapeL * 4 + colorL);
  } else {
    inA.read(type);
  }
  vlf_readAtomValue(inA, "arg offset =", argOffset);
  vlf_readAtomValue(inA, "arg weight =", argWeight);
  vlf_readAtomList(inA, "act arr = (", actArr);
  vlf_readAtomValue(inA, "act shift =", actShift);
  return inA;
}

bool vcf_RectData::inside(int32 patchWidthA, int32 patchHeightA) const {
  const char* signatureL = "bool vcf_RectData::inside( int32 patchWidthA, int32 patchHeightA ) const";
  // Tested before shape() reaches the helper, as a larger type stands for a shape past the last
  // one.
  if (type > vcfRectMaxType) throw ert_Error("%s:\ninvalid type", signatureL);
  return vlf_rectInside(shape(), x, y, w, h, patchWidthA, patchHeightA, signatureL);
}

void vcf_RectData::checkIntegrity(int32 patchWidthA, int32 patchHeightA) const {
  if (!inside(patchWidthA, patchHeightA)) {
    throw ert_Error(
        "void vcf_RectData::checkIntegrity( int32 patchWidthA, int32 patchHeightA ) "
        "const:\nIntegrity test failed");
  }
}

void vcf_RectData::transform(int32 opA, int32 patchSideA, const char* signatureA) {
  bool invertL;
  // For a type out of range the helper is not called and invertL stays unset; the throw below
  // comes before it is read, and before the atom is changed.
  const int32 shapeL = type > vcfRectMaxType ? -1 : vlf_rectShapeAfter(shape(), opA, invertL);
  if (shapeL < 0) throw ert_Error("%s:\nunhandled type '%i'", signatureA, type);
  // The move needs the cell counts of the old shape, so type may be replaced only afterwards.
  vlf_moveAtom(*this, vlf_rectShapeArr[shape()].cols, vlf_rectShapeArr[shape()].rows, opA,
               patchSideA);
  type = static_cast<uint8>(shapeL * 4 + color());
  if (invertL) invert();
}

void vcf_RectData::rotateRight(int32 patchHeightA) {
  transform(0, patchHeightA, "void vcf_RectData::rotateRight( int32 patchHeightA )");
}
void vcf_RectData::rotateLeft(int32 patchWidthA) {
  transform(1, patchWidthA, "void vcf_RectData::rotateLeft( int32 patchWidthA )");
}
void vcf_RectData::mirrorX(int32 patchWidthA) {
  transform(2, patchWidthA, "void vcf_RectData::mirrorX( int32 patchWidthA )");
}
void vcf_RectData::mirrorY(int32 patchHeightA) {
  transform(3, patchHeightA, "void vcf_RectData::mirrorY( int32 patchHeightA )");
}

// If the response changes sign, norm · response + offset turns into 0x0FFFFFFF minus its former
// value, and the reversed activations match that mirrored scale. An offset of 0 becomes 268435455,
// and a second call restores it. Unsigned arithmetic lets extreme offsets wrap without undefined
// behaviour.
void vcf_RectData::invert() {
  argOffset = static_cast<int32>(0x0FFFFFFFu - static_cast<uint32>(argOffset));
  std::reverse(actArr, actArr + 16);
}

int32 vcf_RectData::response(const int32* sumA, int32 rowA) const {
  // Scoring does not throw: an atom of unknown shape contributes a response of 0.
  if (type > vcfRectMaxType) return 0;
  return vlf_rectResponse<4>(sumA + color(), rowA, x, y, w, h, shape(), argWeight);
}
