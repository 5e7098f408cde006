// A stored pair of integer arrays ("lin", "sqr") kept with a detector
// model; nothing here reads them.
#ifndef TARSEL_PRECISION_VCF_PATCHBUF_H_
#define TARSEL_PRECISION_VCF_PATCHBUF_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vcf_PatchBuf : public ebs_Object {
 public:
  vcf_PatchBuf() = default;
  vcf_PatchBuf(const vcf_PatchBuf& bufA) : ert_RefCounted(), ebs_Object() { operator=(bufA); }
  ~vcf_PatchBuf() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcf_PatchBuf& operator=(const vcf_PatchBuf& bufA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "lin = " and "sqr = " with the arrays.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The record "vcf_PatchBuf" (0x42700F).
  static const ebs_ClassId& staticClassId();

  ebs_IntArr linArrE;
  ebs_IntArr sqrArrE;
};

#endif  // TARSEL_PRECISION_VCF_PATCHBUF_H_
