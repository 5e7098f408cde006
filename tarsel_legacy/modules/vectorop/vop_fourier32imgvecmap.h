// Fourier magnitudes of a 32 x 32 grey patch from a ring of frequencies, in
// 16-bit fixed point: the patch is faded to its mean outside a soft circle
// of radius 12 (window in Q14), less 128, transformed by a 32-point integer
// transform over the rows, transposed, and over the rows that hold selected
// coefficients. The coefficients at the points (vx, vy), vy = 16 ... 1 and
// vx = 16 ... -15, whose g = 16·(vx² + vy²) satisfies
// round((fMinE/π·64)²) <= g < round((fMaxE/π·64)²) are taken in that
// order, each as sqrt((re² + im²)·g), and scaled to unit length when
// normalizeE is set (a zero result stays). The window, index and weight
// tables are built on the first map after construction, reading,
// assignment or a change of the limits; the work members change on every
// map: one map serves one thread at a time.
#ifndef TARSEL_VECTOROP_VOP_FOURIER32IMGVECMAP_H_
#define TARSEL_VECTOROP_VOP_FOURIER32IMGVECMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imagevecmap.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_shortimage.h"

class vop_Fourier32ImgVecMap : public eim_ImageVecMap {
 public:
  vop_Fourier32ImgVecMap() = default;
  vop_Fourier32ImgVecMap(const vop_Fourier32ImgVecMap& mapA) : ert_RefCounted(), eim_ImageVecMap() {
    operator=(mapA);
  }
  ~vop_Fourier32ImgVecMap() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  eim_ImageVecMap& operator=(const eim_ImageVecMap& mapA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, then "f min = ", "f max = " and "normalize = " (optional
  // on reading).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // |imageA| must be an eim_ByteImage ("imageA (%s) must be eim_ByteImage")
  // of 32 x 32 pixels ("size of imageA must be 32x32").
  void map(const eim_Image& imageA, ets_FloatVec& vecA) const override;
  using eim_ImageVecMap::map;
  // Copies the three fields; the tables are rebuilt on the next map.
  virtual vop_Fourier32ImgVecMap& operator=(const vop_Fourier32ImgVecMap& mapA);

  // The record "vop_Fourier32ImgVecMap" (0x42c00f).
  static const ebs_ClassId& staticClassId();

  float fMinE = 0.0f;
  float fMaxE = 0.0f;
  bool normalizeE = true;

 private:
  void buildTables() const;

  mutable eim_ShortImage windowE;
  mutable ebs_ShortArr indexArrE;
  mutable ebs_IntArr weightArrE;
  mutable eim_ShortImage bufferE;
  mutable int32 firstRowE = 32;
  mutable int32 lastRowE = 0;
  mutable bool tablesReadyE = false;
  mutable float tableFMinE = 0.0f;
  mutable float tableFMaxE = 0.0f;
};

// The 32-point transform in place on 32 complex values (real part first):
// X[k]/32 with X[k] = Σ x[j]·e^(-2πi·jk/32), in 16-bit fixed point.
void vop_fourier32(int16* dataA);

#endif  // TARSEL_VECTOROP_VOP_FOURIER32IMGVECMAP_H_
