// A separable two-dimensional convolution: one kernel for the x direction,
// one for the y direction, and a float work image. Only its object
// behaviour is here (construction, assignment, stored form, release).
#ifndef TARSEL_IMAGE_EIM_SEP2DCONVOLUTION_H_
#define TARSEL_IMAGE_EIM_SEP2DCONVOLUTION_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

class eim_Sep2DConvolution : public ebs_Object {
 public:
  eim_Sep2DConvolution() = default;
  ~eim_Sep2DConvolution() override = default;

  // Accepts convolutions; others throw and leave this one as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Throws ert_NotImplementedError.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class id, the short version 1.00, the two kernels (text after "x
  // kernel = " and "y kernel = "). Not the work image.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A failure leaves the kernels as they were.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;
  // Copies both kernels, not the work image.
  virtual eim_Sep2DConvolution& operator=(const eim_Sep2DConvolution& convolutionA);

  // The record "eim_Sep2DConvolution" (0x401d).
  static const ebs_ClassId& staticClassId();

  ets_FloatVec xKernelE;
  ets_FloatVec yKernelE;
  eim_FloatImage workImageE;
};

#endif  // TARSEL_IMAGE_EIM_SEP2DCONVOLUTION_H_
