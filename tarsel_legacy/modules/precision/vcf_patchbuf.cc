/*
 * Keeps two integer arrays as one storable object, copied, written and read together, with "lin"
 * ahead of "sqr" in the stream.
 */
#include "tarsel_legacy/modules/precision/vcf_patchbuf.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vcf_PatchBuf::staticClassId() { return vcf_classIdArr[0x0F]; }

ebs_Object& vcf_PatchBuf::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_PatchBuf>(
      objectA, "ebs_Object& vcf_PatchBuf::operator=( const ebs_Object& objectA ) : "));
}

vcf_PatchBuf& vcf_PatchBuf::operator=(const vcf_PatchBuf& bufA) {
  // Assigning a buffer to itself returns before either array is touched.
  if (&bufA == this) return *this;
  linArrE = bufA.linArrE;
  sqrArrE = bufA.sqrArrE;
  return *this;
}

esm_OutStream& vcf_PatchBuf::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "lin = ", linArrE);
  evc_writeField(outA, "sqr = ", sqrArrE);
  return outA;
}

esm_InStream& vcf_PatchBuf::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, 100);
  // Both arrays are read before this buffer changes, so a throw in either leaves the old pair.
  vcf_PatchBuf readL;
  evc_readField(inA, "lin =", readL.linArrE);
  evc_readField(inA, "sqr =", readL.sqrArrE);
  operator=(readL);
  return inA;
}
