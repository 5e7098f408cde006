// One Gabor kernel in the image domain, chosen at the pyramid level where
// its wave stays at least about four level pixels long and quantised to
// two 16-bit masks (real and imaginary part), with the complex phase
// factors of a point's position inside one pixel of that level. Mask row r
// holds the vertical offset r - v/2, column t the horizontal offset v/2 - t.
// Never stored: write and read raise after the header.
#ifndef TARSEL_GABORCUE_EGC_SPCKERNEL_H_
#define TARSEL_GABORCUE_EGC_SPCKERNEL_H_

#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_shortimage.h"

class egc_SpcKernel : public ebs_Object {
 public:
  egc_SpcKernel() = default;
  egc_SpcKernel(const egc_SpcKernel& kernelA) : ert_RefCounted(), ebs_Object() {
    operator=(kernelA);
  }
  ~egc_SpcKernel() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Kernels with equal parameters, level and scale.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  egc_SpcKernel& operator=(const egc_SpcKernel& kernelA);

  // Builds level, masks, scale and phase tables for the level-0 wave
  // vector; nothing when called again with the same arguments.
  void create(const ets_Float2DVec& kA, float sigmaA, float precisionA, int32 imageWidthA,
              int32 maxLevelA);
  // The mask side v (odd).
  int32 maskSize() const { return realMaskE.width(); }

  // The record "egc_SpcKernel" (0x16004).
  static const ebs_ClassId& staticClassId();

  ets_Float2DVec kE;
  float sigmaE = 0.0f;
  float precisionE = 0.0f;
  int32 imageWidthE = 0;
  int32 levelE = 0;
  int32 maxLevelE = 0;
  float scaleE = 0.0f;
  eim_ShortImage realMaskE;
  eim_ShortImage imagMaskE;
  ebs_ComplexArr xPhaseE;
  ebs_ComplexArr yPhaseE;
};

#endif  // TARSEL_GABORCUE_EGC_SPCKERNEL_H_
