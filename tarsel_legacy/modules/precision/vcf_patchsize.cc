/*
 * Gives the patch size its own class record, assignment from a general object and labelled output;
 * the size values themselves come from the base class.
 */
#include "tarsel_legacy/modules/precision/vcf_patchsize.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vcf_PatchSize::staticClassId() { return vcf_classIdArr[0x0C]; }

ebs_Object& vcf_PatchSize::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_PatchSize>(
      objectA, "ebs_Object& vcf_PatchSize::operator=( const ebs_Object& objectA ) : "));
}

esm_OutStream& vcf_PatchSize::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "width =  ", widthE);
  evc_writeField(outA, "height = ", heightE);
  return outA;
}
