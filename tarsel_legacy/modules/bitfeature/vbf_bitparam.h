// The bit parameters of a bit image: the outer and the inner radius of the
// two squares whose means are compared at every pixel.
#ifndef TARSEL_BITFEATURE_VBF_BITPARAM_H_
#define TARSEL_BITFEATURE_VBF_BITPARAM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vbf_BitParam : public ebs_Object {
 public:
  vbf_BitParam() = default;
  vbf_BitParam(int32 outerRadiusA, int32 innerRadiusA)
      : outerRadiusE(outerRadiusA), innerRadiusE(innerRadiusA) {}
  vbf_BitParam(const vbf_BitParam&) = default;
  ~vbf_BitParam() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Bit parameters (or derived) with both radii equal.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01 without label: "outer radius =", "inner radius =". Older
  // forms: text 1.00 holds "radius =" (the outer radius), below 1.00
  // nothing; binary below 1.01 the outer radius only.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vbf_BitParam& operator=(const vbf_BitParam& paramA);

  // The record "vbf_BitParam" (0x416004).
  static const ebs_ClassId& staticClassId();

  int32 outerRadiusE = 1;
  int32 innerRadiusE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_BITPARAM_H_
