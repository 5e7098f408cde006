/*
 * Stores, checks, turns and evaluates one filter of 4 × 4 cells on a single channel of an
 * interleaved table. The 16 cell weights sit as bits in sig, while response() works from coef, the
 * factors derived from them. Code that replaces sig therefore has to end in updateCoefficients(),
 * as read() and the one-argument setSig() do. Placement and channel are tested apart from loading,
 * by checkIntegrity().
 */
#include "tarsel_legacy/modules/precision/vcf_quaddata.h"

#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactquaddata.h"

esm_OutStream& vcf_QuadData::write(esm_OutStream& outA) const {
  vlf_writeAtomValue(outA, "x = ", x);
  vlf_writeAtomValue(outA, "y = ", y);
  vlf_writeAtomValue(outA, "w = ", w);
  vlf_writeAtomValue(outA, "h = ", h);
  vlf_writeAtomValue(outA, "sig = ", sig, true);
  vlf_writeAtomValue(outA, "color = ", color, true);
  vlf_writeAtomValue(outA, "arg weight = ", argWeight);
  vlf_writeAtomValue(outA, "arg offset = ", argOffset, true);
  vlf_writeAtomList(outA, "thr arr = (", thrArr);
  vlf_writeAtomList(outA, "act arr = (", actArr);
  vlf_writeAtomValue(outA, "act shift = ", actShift, true);
  return outA;
}

// Fields are taken in the order write() puts them out, so the two lists must change together. coef
// is not stored and can be rebuilt only once sig is in.
esm_InStream& vcf_QuadData::read(esm_InStream& inA) {
  vlf_readAtomValue(inA, "x =", x);
  vlf_readAtomValue(inA, "y =", y);
  vlf_readAtomValue(inA, "w =", w);
  vlf_readAtomValue(inA, "h =", h);
  vlf_readAtomValue(inA, "sig =", sig);
  vlf_readAtomValue(inA, "color =", color);
  vlf_readAtomValue(inA, "arg weight =", argWeight);
  vlf_readAtomValue(inA, "arg offset =", argOffset);
  vlf_readAtomList(inA, "thr arr = (", thrArr);
  vlf_readAtomList(inA, "act arr = (", actArr);
  vlf_readAtomValue(inA, "act shift =", actShift);
  updateCoefficients();
  return inA;
}

// Besides the region, the colour: the four channel values of a pixel are
// adjacent, so a colour above 3 would read another pixel's values, past the
// table at the last column.
void vcf_QuadData::checkIntegrity(int32 patchWidthA, int32 patchHeightA) const {
  // The uint8 operands are promoted to int, so the sums cannot wrap: x = 3 and w = 2 end at column
  // 11, which fits a patch 11 wide but not one 10 wide. A w or h of 0 passes.
  if (x + 4 * w > patchWidthA || y + 4 * h > patchHeightA || color > 3) {
    throw ert_Error(
        "void vcf_QuadData::checkIntegrity( int32 patchWidthA, int32 patchHeightA ) "
        "const:\nIntegrity test failed");
  }
}

// Both helpers get the same operation code, so that placement and weight bits undergo the same
// turn; the three methods below do likewise with 1, 2 and 3. Going through setSig() keeps coef in
// step.
void vcf_QuadData::rotateRight(int32 patchHeightA) {
  vlf_moveAtom(*this, 4, 4, 0, patchHeightA);
  setSig(vlf_quadSigAfter(sig, 0));
}
void vcf_QuadData::rotateLeft(int32 patchWidthA) {
  vlf_moveAtom(*this, 4, 4, 1, patchWidthA);
  setSig(vlf_quadSigAfter(sig, 1));
}
void vcf_QuadData::mirrorX(int32 patchWidthA) {
  vlf_moveAtom(*this, 4, 4, 2, patchWidthA);
  setSig(vlf_quadSigAfter(sig, 2));
}
void vcf_QuadData::mirrorY(int32 patchHeightA) {
  vlf_moveAtom(*this, 4, 4, 3, patchHeightA);
  setSig(vlf_quadSigAfter(sig, 3));
}

bool vcf_QuadData::getSig(const uint16* sigPtrA, int32 rowA, int32 colA) const {
  return (*sigPtrA >>
          vlf_quadSigBit(rowA, colA,
                         "bool vcf_QuadData::getSig( const uint16* sigPtrA, int32 rowA, int32 "
                         "colA ) const")) &
         1;
}

// Changes the word behind the pointer and leaves coef alone; a word edited this way acts on the
// response once it is passed to the other setSig().
void vcf_QuadData::setSig(uint16* sigPtrA, int32 rowA, int32 colA, bool valA) const {
  const int32 bitL = vlf_quadSigBit(
      rowA, colA,
      "void vcf_QuadData::setSig( uint16* sigPtrA, int32 rowA, int32 colA, bool valA ) const");
  const uint16 maskL = static_cast<uint16>(1u << bitL);
  *sigPtrA = static_cast<uint16>(valA ? (*sigPtrA | maskL) : (*sigPtrA & ~maskL));
}

void vcf_QuadData::setSig(uint16 sigA) {
  sig = sigA;
  updateCoefficients();
}

void vcf_QuadData::updateCoefficients() { vlf_quadCoefficients(sig, coef); }

// Moving both table pointers on by the channel and stepping by 4 picks one value per pixel, so
// rowA counts table entries, not pixels.
float vcf_QuadData::response(const int32* sumA, const int32* sqSumA, int32 rowA,
                             float minVarianceA) const {
  // An atom never checked stays on its pixel's four values.
  return vlf_quadResponse<4>(sumA + (color & 3), sqSumA + (color & 3), rowA, x, y, w, h, coef,
                             minVarianceA);
}
