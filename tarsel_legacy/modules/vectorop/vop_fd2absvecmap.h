// Fourier magnitudes of a square patch from a ring of frequencies: the
// input holds a w x h patch row by row (w = widthE, or the rounded square
// root of the input size with widthE -1; h = n / w), of a power-of-two
// width of at least 8. The patch is faded to its mean outside a soft circle,
// transformed (egc_FFT2D), and the magnitudes of the upper half of the
// spectrum whose radius r about (w/2, h/2) satisfies fMinE·d/π <= r <
// fMaxE·d/π (d = w/2) are collected, each times r, and scaled to unit
// length (a zero result stays). An input of another size than w x h throws
// "input size %i is not %i x %i". The work members change on every map:
// one map serves one thread at a time.
#ifndef TARSEL_VECTOROP_VOP_FD2ABSVECMAP_H_
#define TARSEL_VECTOROP_VOP_FD2ABSVECMAP_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_fft2d.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_Fd2AbsVecMapOf : public vop_VectorMapOf<vop_Fd2AbsVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_Fd2AbsVecMapOf() = default;
  vop_Fd2AbsVecMapOf(const vop_Fd2AbsVecMapOf& mapA)
      : ert_RefCounted(), vop_VectorMapOf<vop_Fd2AbsVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_Fd2AbsVecMapOf() override = default;

  using vop_VectorMapOf<vop_Fd2AbsVecMapOf, Lib, IndexA>::operator=;
  // Version 1.00, then "width = " (text: only when not -1; optional on
  // reading), "f min = " and "f max = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Copies the three fields.
  virtual vop_Fd2AbsVecMapOf& operator=(const vop_Fd2AbsVecMapOf& mapA);

  int32 widthE = -1;
  float fMinE = 0.0f;
  float fMaxE = 3.1415927f;

 private:
  egc_FFT2D fftE;
  mutable eim_FloatImage patchE;
  mutable eim_FloatImage spectrumE;
  mutable ets_FloatVec resultE;
};

using vop_Fd2AbsVecMap = vop_Fd2AbsVecMapOf<vop_Lib, 0x0E>;
extern template class vop_Fd2AbsVecMapOf<vop_Lib, 0x0E>;
extern template class vop_Fd2AbsVecMapOf<vqc_Lib, 0x0E>;

#endif  // TARSEL_VECTOROP_VOP_FD2ABSVECMAP_H_
