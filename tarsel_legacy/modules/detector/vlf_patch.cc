/*
 * Keeps a window's position and three pointers in step: one into the pixels and one into each
 * integral table. init builds the tables in the caller's arrays and covers the whole image; the
 * caller then narrows widthE and heightE, and move shifts the window. The patch owns none of this
 * memory, so the image and both arrays must outlive it and keep their storage. The stored form
 * holds the geometry alone.
 */
#include "tarsel_legacy/modules/detector/vlf_patch.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vlf_integralimages.h"

namespace {

constexpr int32 patchVersion = 100;

}  // namespace

const ebs_ClassId& vlf_Patch::staticClassId() { return vlf_classIdArr[0x02]; }

ebs_Object& vlf_Patch::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vlf_Patch>(
      objectA, "ebs_Object& vlf_Patch::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// The pointers are copied, not what they point to: both patches view the same image and tables,
// but each moves by itself.
vlf_Patch& vlf_Patch::operator=(const vlf_Patch& patchA) {
  widthE = patchA.widthE;
  heightE = patchA.heightE;
  imgWidthE = patchA.imgWidthE;
  imgHeightE = patchA.imgHeightE;
  intWidthE = patchA.intWidthE;
  xE = patchA.xE;
  yE = patchA.yE;
  strideE = patchA.strideE;
  pixelE = patchA.pixelE;
  sumE = patchA.sumE;
  sqSumE = patchA.sqSumE;
  return *this;
}

esm_OutStream& vlf_Patch::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, patchVersion);
  evc_writeField(outA, "width =     ", widthE);
  evc_writeField(outA, "height =    ", heightE);
  evc_writeField(outA, "img width = ", imgWidthE);
  evc_writeField(outA, "img height = ", imgHeightE);
  evc_writeField(outA, "int width = ", intWidthE);
  evc_writeField(outA, "x =         ", xE);
  evc_writeField(outA, "y =         ", yE);
  evc_writeField(outA, "stride =    ", strideE);
  return outA;
}

esm_InStream& vlf_Patch::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, patchVersion);
  vlf_Patch readL;
  evc_readField(inA, "width =", readL.widthE);
  evc_readField(inA, "height =", readL.heightE);
  evc_readField(inA, "img width =", readL.imgWidthE);
  evc_readField(inA, "img height =", readL.imgHeightE);
  evc_readField(inA, "int width =", readL.intWidthE);
  evc_readField(inA, "x =", readL.xE);
  evc_readField(inA, "y =", readL.yE);
  evc_readField(inA, "stride =", readL.strideE);
  // The null pointers of readL are copied too, so no pointer into a former image remains beside
  // the new geometry.
  operator=(readL);
  return inA;
}

void vlf_Patch::init(const eim_ByteImage& imageA, ebs_IntArr& sumA, ebs_IntArr& sqSumA) {
  const int32 wL = imageA.width();
  const int32 hL = imageA.height();
  // Computed in 64 bits, since the product can pass int32: 46,340 × 46,340 pixels need 46,341² =
  // 2,147,488,281 entries and are refused.
  const int64 entriesL = (static_cast<int64>(wL) + 1) * (static_cast<int64>(hL) + 1);
  if (entriesL > 0x7FFFFFFF) {
    throw ert_Error(
        "void vlf_Patch::init( const eim_ByteImage& imageA, ebs_IntArr& sumA, ebs_IntArr& "
        "sqSumA ):\nintegral images of %i x %i pixels exceed the array size",
        wL, hL);
  }
  const int32 intWidthL = wL + 1;
  // The arrays are sized first because integralImages writes through bare pointers and knows no
  // array length.
  sumA.size(static_cast<int32>(entriesL));
  sqSumA.size(static_cast<int32>(entriesL));
  // The width is also passed as the stride: rows are taken to follow each other without padding,
  // as move assumes too.
  integralImages(imageA.dataE, wL, wL, hL, sumA.dataE, sqSumA.dataE);
  widthE = imgWidthE = wL;
  heightE = imgHeightE = hL;
  intWidthE = intWidthL;
  xE = yE = 0;
  strideE = 1;
  pixelE = imageA.dataE;
  sumE = sumA.dataE;
  sqSumE = sqSumA.dataE;
}

bool vlf_Patch::move(int32 dxA, int32 dyA) {
  // Added in 64 bits so that a large step cannot overflow before the range check.
  const int64 xL = static_cast<int64>(xE) + dxA;
  const int64 yL = static_cast<int64>(yE) + dyA;
  // The check comes before any change, so a refused move leaves the patch as it was. A 24 wide
  // window in a 100 wide image may reach x = 76, not 77.
  if (xL < 0 || xL + widthE > imgWidthE || yL < 0 || yL + heightE > imgHeightE) return false;
  xE = static_cast<int32>(xL);
  yE = static_cast<int32>(yL);
  // A table row has one entry more than a pixel row, so the steps differ: 16 rows down in a 100
  // wide image is 1,600 pixels but 1,616 entries.
  const int64 pixelStepL = static_cast<int64>(dyA) * imgWidthE + dxA;
  const int64 intStepL = static_cast<int64>(dyA) * intWidthE + dxA;
  // A patch read from a stream has no pointers; its position still moves.
  if (pixelE != nullptr) pixelE += pixelStepL;
  if (sumE != nullptr) sumE += intStepL;
  if (sqSumE != nullptr) sqSumE += intStepL;
  return true;
}
