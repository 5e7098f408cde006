/*
 * Slides a window over a pair of summed tables without copying them. init takes the sizes and base
 * pointers from the tables, and moveTo then turns a pixel position into a cell pointer in each.
 * The tables belong to the caller and must be neither freed nor resized while the patch is in use.
 */
#include "tarsel_legacy/modules/precision/vcf_patch.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 vcfPatchVersion = 100;

}  // namespace

const ebs_ClassId& vcf_Patch::staticClassId() { return vcf_classIdArr[0x04]; }

ebs_Object& vcf_Patch::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_Patch>(
      objectA, "ebs_Object& vcf_Patch::operator=( const ebs_Object& objectA ) : "));
}

vcf_Patch& vcf_Patch::operator=(const vcf_Patch& patchA) {
  widthE = patchA.widthE;
  heightE = patchA.heightE;
  imgWidthE = patchA.imgWidthE;
  imgHeightE = patchA.imgHeightE;
  intWidthE = patchA.intWidthE;
  xE = patchA.xE;
  yE = patchA.yE;
  sumE = patchA.sumE;
  sqrSumE = patchA.sqrSumE;
  sumBaseE = patchA.sumBaseE;
  sqrSumBaseE = patchA.sqrSumBaseE;
  return *this;
}

esm_OutStream& vcf_Patch::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vcfPatchVersion);
  evc_writeField(outA, "width =     ", widthE);
  evc_writeField(outA, "height =    ", heightE);
  evc_writeField(outA, "img width = ", imgWidthE);
  evc_writeField(outA, "img height = ", imgHeightE);
  evc_writeField(outA, "int width = ", intWidthE);
  evc_writeField(outA, "x =         ", xE);
  evc_writeField(outA, "y =         ", yE);
  return outA;
}

esm_InStream& vcf_Patch::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, vcfPatchVersion);
  vcf_Patch readL;
  evc_readField(inA, "width =", readL.widthE);
  evc_readField(inA, "height =", readL.heightE);
  evc_readField(inA, "img width =", readL.imgWidthE);
  evc_readField(inA, "img height =", readL.imgHeightE);
  evc_readField(inA, "int width =", readL.intWidthE);
  evc_readField(inA, "x =", readL.xE);
  evc_readField(inA, "y =", readL.yE);
  // The temporary's null table pointers come over with the rest, so a patch just read needs init
  // before its cells can be used.
  operator=(readL);
  return inA;
}

void vcf_Patch::init(int32 widthA, int32 heightA, const eim_IntImage& sumA,
                     const eim_IntImage& sqrSumA) {
  widthE = widthA;
  heightE = heightA;
  intWidthE = sumA.widthE;
  // Each pixel takes four values and the tables have one extra column and row: 56 values per row
  // give 56 / 4 − 1 = 13 pixels.
  imgWidthE = sumA.widthE / 4 - 1;
  imgHeightE = sumA.heightE - 1;
  sumBaseE = sumA.dataE;
  sqrSumBaseE = sqrSumA.dataE;
  moveTo(0, 0);
}

void vcf_Patch::moveTo(int32 xA, int32 yA) {
  xE = xA;
  yE = yA;
  // With 56 values per row, pixel (3, 2) lies at 2 · 56 + 4 · 3 = 124; int64 keeps the product
  // from overflowing.
  const int64 offsetL = static_cast<int64>(yA) * intWidthE + 4 * static_cast<int64>(xA);
  sumE = sumBaseE == nullptr ? nullptr : sumBaseE + offsetL;
  sqrSumE = sqrSumBaseE == nullptr ? nullptr : sqrSumBaseE + offsetL;
}
