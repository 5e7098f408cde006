// One Gabor wavelet sampled in the frequency domain for square images of
// one width: a g × g window of its DC-free response around the wave vector,
// the window's place in the centred spectrum and the frequency of its centre
// sample (the carrier the filtered result lacks).
#ifndef TARSEL_GABORCUE_EGC_FRQKERNEL_H_
#define TARSEL_GABORCUE_EGC_FRQKERNEL_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

class egc_FrqKernel : public ebs_Object {
 public:
  egc_FrqKernel() = default;
  egc_FrqKernel(const egc_FrqKernel& kernelA) : ert_RefCounted(), ebs_Object() {
    operator=(kernelA);
  }
  ~egc_FrqKernel() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Compares class ids only.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "kernel = ", "k = ", "sigma = ", "precision = ",
  // "k offset = ", "width exp = ", "section = ", "image width = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the kernel image; sigma, precision, width exp and image width
  // become 0.
  void free() override;

  virtual egc_FrqKernel& operator=(const egc_FrqKernel& kernelA);

  // The kernel of wave vector |kA| for images |imageWidthA| wide. A wave
  // vector or sigma of (about) 0 and widths below 1 throw ert_RangeError.
  void create(const ets_Float2DVec& kA, float sigmaA, float precisionA, int32 imageWidthA);

  // The record "egc_FrqKernel" (0x16005).
  static const ebs_ClassId& staticClassId();

  ets_Float2DVec kE;
  float sigmaE = 0.0f;
  float precisionE = 0.0f;
  int32 imageWidthE = 0;
  // Row r, column q: the response at frequency k offset + ((q - g/2),
  // (g/2 - r)) · 2π / image width.
  eim_FloatImage kernelE;
  ets_Float2DVec kOffsetE;
  int32 widthExpE = 0;
  // The window [x1, x2) × [y1, y2) in the centred spectrum (zero frequency
  // at width / 2; rows grow downward, against the wave vectors' y).
  ets_IntRect sectionE;
};

#endif  // TARSEL_GABORCUE_EGC_FRQKERNEL_H_
