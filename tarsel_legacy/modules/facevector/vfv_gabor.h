// One complex Gabor wavelet response of a grey image at a sub-pixel
// position, in integer arithmetic: 16-bit tables of the sine (256 phases of
// a turn) and of exp(-t²) (t = -4 ... 4 in steps of 1/128), separate
// envelope factors per column and per row of a circular window whose
// radius is where the envelope falls to 1/precision, and integer phase
// increments. The window mean is removed, and the response is scaled by
// k²/sigma². Its stored form is the header alone; the tables are work data
// built on first use, and every response rewrites the window arrays: one
// object serves one thread at a time.
#ifndef TARSEL_FACEVECTOR_VFV_GABOR_H_
#define TARSEL_FACEVECTOR_VFV_GABOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class vfv_Gabor : public ebs_Object {
 public:
  vfv_Gabor() = default;
  vfv_Gabor(const vfv_Gabor&) : ert_RefCounted(), ebs_Object() {}
  ~vfv_Gabor() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every vfv_Gabor.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class id and the version 1.00.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the tables and the window arrays.
  void free() override;

  // Copies nothing: a copy builds its own tables.
  virtual vfv_Gabor& operator=(const vfv_Gabor& gaborA);

  // Builds the tables unless they are ready.
  void initTables();
  // The real and imaginary part of the response to the wave vector |kA|
  // with width |sigmaA| at |posA| (pixel (x, y) has its centre at (x + 0.5,
  // y + 0.5)); (0, 0) for a zero wave vector or sigma, or a window outside
  // the image. initTables must have run.
  void response(float outA[2], const eim_ByteImage& imageA, const ets_Float2DVec& posA,
                const ets_Float2DVec& kA, float sigmaA, float lnPrecisionA);

  // The record "vfv_Gabor" (0x428007).
  static const ebs_ClassId& staticClassId();

  ebs_ShortArr sinTableE;
  ebs_ShortArr gaussTableE;
  ebs_ShortArr xWeightsE;
  ebs_ShortArr yWeightsE;
  bool tablesReadyE = false;
};

#endif  // TARSEL_FACEVECTOR_VFV_GABOR_H_
