/*
 * Implements one rectangle atom: its stream form, its bounds tests, its turns and mirrors and its
 * integer response. The turns and mirrors differ only in an operation code and the patch side they
 * pass to transform(), which looks up the new shape, moves the rectangle and calls invert() when
 * the new shape is the negated pattern. write() and read() must name the fields in the same order.
 */
#include "tarsel_legacy/modules/facefinder/vlf_compactrectdata.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

const ebs_ClassId& vlf_CompactRectData::classId() const { return vlf_classIdArr[0x06]; }

esm_OutStream& vlf_CompactRectData::write(esm_OutStream& outA) const {
  vlf_writeAtomValue(outA, "x = ", x);
  vlf_writeAtomValue(outA, "y = ", y);
  vlf_writeAtomValue(outA, "w = ", w);
  vlf_writeAtomValue(outA, "h = ", h);
  vlf_writeAtomValue(outA, "type = ", type, true);
  vlf_writeAtomValue(outA, "arg offset = ", argOffset);
  vlf_writeAtomValue(outA, "arg weight = ", argWeight, true);
  vlf_writeAtomList(outA, "act arr = (", actArr);
  vlf_writeAtomValue(outA, "act shift = ", actShift, true);
  return outA;
}

esm_InStream& vlf_CompactRectData::read(esm_InStream& inA) {
  vlf_readAtomValue(inA, "x =", x);
  vlf_readAtomValue(inA, "y =", y);
  vlf_readAtomValue(inA, "w =", w);
  vlf_readAtomValue(inA, "h =", h);
  vlf_readAtomValue(inA, "type =", type);
  vlf_readAtomValue(inA, "arg offset =", argOffset);
  vlf_readAtomValue(inA, "arg weight =", argWeight);
  vlf_readAtomList(inA, "act arr = (", actArr);
  vlf_readAtomValue(inA, "act shift =", actShift);
  return inA;
}

bool vlf_CompactRectData::inside(int32 patchWidthA, int32 patchHeightA) const {
  return vlf_rectInside(type, x, y, w, h, patchWidthA, patchHeightA,
                        "bool vlf_CompactRectData::inside( int32 patchWidthA, int32 patchHeightA ) const");
}

void vlf_CompactRectData::checkIntegrity(int32 patchWidthA, int32 patchHeightA) const {
  if (!inside(patchWidthA, patchHeightA)) {
    throw ert_Error(
        "void vlf_CompactRectData::checkIntegrity( int32 patchWidthA, int32 patchHeightA ) "
        "const:\nIntegrity test failed");
  }
}

void vlf_CompactRectData::transform(int32 opA, int32 patchSideA, const char* signatureA) {
  bool invertL;
  const int32 shapeL = vlf_rectShapeAfter(type, opA, invertL);
  if (shapeL < 0) throw ert_Error("%s:\nunhandled type '%i'", signatureA, type);
  // Moves by the grid of the old shape, so this must precede the assignment to type; a quarter
  // turn may change columns and rows.
  vlf_moveAtom(*this, vlf_rectShapeArr[type].cols, vlf_rectShapeArr[type].rows, opA, patchSideA);
  type = static_cast<uint8>(shapeL);
  if (invertL) invert();
}

// A right turn sends row y to column height − 1 − y, hence the height; a left turn needs the width
// in the same way.
void vlf_CompactRectData::rotateRight(int32 patchHeightA) {
  transform(0, patchHeightA, "void vlf_CompactRectData::rotateRight( int32 patchHeightA )");
}

void vlf_CompactRectData::rotateLeft(int32 patchWidthA) {
  transform(1, patchWidthA, "void vlf_CompactRectData::rotateLeft( int32 patchWidthA )");
}

void vlf_CompactRectData::mirrorX(int32 patchWidthA) {
  transform(2, patchWidthA, "void vlf_CompactRectData::mirrorX( int32 patchWidthA )");
}

void vlf_CompactRectData::mirrorY(int32 patchHeightA) {
  transform(3, patchHeightA, "void vlf_CompactRectData::mirrorY( int32 patchHeightA )");
}

// Negating the response turns an argument v into 2^28 − 1 − v, so index k becomes 15 − k:
// 0x03000000 (index 3) becomes 0x0CFFFFFF (index 12), where the reversed table holds old entry 3.
// Unsigned subtraction keeps a negative offset defined.
void vlf_CompactRectData::invert() {
  argOffset = static_cast<int32>(0x0FFFFFFFu - static_cast<uint32>(argOffset));
  std::reverse(actArr, actArr + 16);
}

int32 vlf_CompactRectData::response(const int32* sumA, int32 rowA) const {
  return vlf_rectResponse<1>(sumA, rowA, x, y, w, h, type, argWeight);
}
