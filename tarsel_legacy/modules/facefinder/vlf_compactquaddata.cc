/*
 * Stores, checks, turns and evaluates one quad atom. The mask sig is what the stream holds, while
 * coef is derived from it and is what response() uses. Reading, turning and setSig(uint16)
 * therefore end by rebuilding coef, and code that writes sig directly must call
 * updateCoefficients() itself. The four turns and mirrors share transform().
 */
#include "tarsel_legacy/modules/facefinder/vlf_compactquaddata.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

int32 vlf_quadSigBit(int32 rowA, int32 colA, const char* signatureA) {
  if (rowA < 0 || rowA > 3 || colA < 0 || colA > 3) {
    throw ert_Error("%s:\nrow or column out of range", signatureA);
  }
  // Row 2, column 3 is bit 11, mask 0x0800.
  return rowA * 4 + colA;
}

const ebs_ClassId& vlf_CompactQuadData::classId() const { return vlf_classIdArr[0x08]; }

esm_OutStream& vlf_CompactQuadData::write(esm_OutStream& outA) const {
  vlf_writeAtomValue(outA, "x = ", x);
  vlf_writeAtomValue(outA, "y = ", y);
  vlf_writeAtomValue(outA, "w = ", w);
  vlf_writeAtomValue(outA, "h = ", h);
  vlf_writeAtomValue(outA, "sig = ", sig, true);
  vlf_writeAtomValue(outA, "arg weight = ", argWeight);
  vlf_writeAtomValue(outA, "arg offset = ", argOffset, true);
  vlf_writeAtomList(outA, "thr arr = (", thrArr);
  vlf_writeAtomList(outA, "act arr = (", actArr);
  vlf_writeAtomValue(outA, "act shift = ", actShift, true);
  return outA;
}

// Takes the fields in the order write() puts them out; a field added to one must be added at the
// same place in the other.
esm_InStream& vlf_CompactQuadData::read(esm_InStream& inA) {
  vlf_readAtomValue(inA, "x =", x);
  vlf_readAtomValue(inA, "y =", y);
  vlf_readAtomValue(inA, "w =", w);
  vlf_readAtomValue(inA, "h =", h);
  vlf_readAtomValue(inA, "sig =", sig);
  vlf_readAtomValue(inA, "arg weight =", argWeight);
  vlf_readAtomValue(inA, "arg offset =", argOffset);
  vlf_readAtomList(inA, "thr arr = (", thrArr);
  vlf_readAtomList(inA, "act arr = (", actArr);
  vlf_readAtomValue(inA, "act shift =", actShift);
  updateCoefficients();
  return inA;
}

void vlf_CompactQuadData::checkIntegrity(int32 patchWidthA, int32 patchHeightA) const {
  // The bytes widen to int before the sum, so nothing wraps: x = 4 with w = 5 reaches 24 and needs
  // a patch at least 24 wide.
  if (x + 4 * w > patchWidthA || y + 4 * h > patchHeightA) {
    throw ert_Error(
        "void vlf_CompactQuadData::checkIntegrity( int32 patchWidthA, int32 patchHeightA ) "
        "const:\nIntegrity test failed");
  }
}

// The region moves and its sign pattern turns with it; doing only one would make the atom answer
// to a different image pattern.
void vlf_CompactQuadData::transform(int32 opA, int32 patchSideA) {
  vlf_moveAtom(*this, 4, 4, opA, patchSideA);
  setSig(vlf_quadSigAfter(sig, opA));
}

void vlf_CompactQuadData::rotateRight(int32 patchHeightA) { transform(0, patchHeightA); }
void vlf_CompactQuadData::rotateLeft(int32 patchWidthA) { transform(1, patchWidthA); }
void vlf_CompactQuadData::mirrorX(int32 patchWidthA) { transform(2, patchWidthA); }
void vlf_CompactQuadData::mirrorY(int32 patchHeightA) { transform(3, patchHeightA); }

bool vlf_CompactQuadData::getSig(const uint16* sigPtrA, int32 rowA, int32 colA) const {
  return (*sigPtrA >> vlf_quadSigBit(
              rowA, colA,
              "bool vlf_CompactQuadData::getSig( const uint16* sigPtrA, int32 rowA, int32 colA ) "
              "const")) &
         1;
}

// Changes only the mask passed in, hence const; to give this atom the result, hand it to
// setSig(uint16).
void vlf_CompactQuadData::setSig(uint16* sigPtrA, int32 rowA, int32 colA, bool valA) const {
  const int32 bitL = vlf_quadSigBit(
      rowA, colA,
      "void vlf_CompactQuadData::setSig( uint16* sigPtrA, int32 rowA, int32 colA, bool valA ) "
      "const");
  const uint16 maskL = static_cast<uint16>(1u << bitL);
  *sigPtrA = static_cast<uint16>(valA ? (*sigPtrA | maskL) : (*sigPtrA & ~maskL));
}

void vlf_CompactQuadData::setSig(uint16 sigA) {
  sig = sigA;
  updateCoefficients();
}

// The 4 × 4 cells meet at 5 × 5 corners, hence 25 factors.
void vlf_CompactQuadData::updateCoefficients() { vlf_quadCoefficients(sig, coef); }

float vlf_CompactQuadData::response(const int32* sumA, const int32* sqSumA, int32 rowA,
                                    float minVarianceA) const {
  return vlf_quadResponse<1>(sumA, sqSumA, rowA, x, y, w, h, coef, minVarianceA);
}
