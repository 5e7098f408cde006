// A scalar map by per-element polynomial regression: the sum over the
// elements x[i] of the (optionally pre-mapped) input and the powers
// j = 1 ... order of vec[i * order + j - 1] * x[i]^j, plus an offset,
// optionally exponentiated, less a fixed offset, clamped to [min, max].
#ifndef TARSEL_FACEFINDER_VLF_MCLREGSCLMAP_H_
#define TARSEL_FACEFINDER_VLF_MCLREGSCLMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"

class vlf_MclRegSclMap : public ets_ScalarMap {
 public:
  vlf_MclRegSclMap() = default;
  vlf_MclRegSclMap(const vlf_MclRegSclMap& mapA) : ert_RefCounted(), ets_ScalarMap() {
    operator=(mapA);
  }
  ~vlf_MclRegSclMap() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  ets_ScalarMap& operator=(const ets_ScalarMap& mapA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the eight fields with labels padded to 11.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every label required. A pre map that is no vector map and a negative
  // order are refused, the latter with "refVecA has incorrect size"; a
  // failure leaves the map as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // fPrd(vecA, vec) + map offs, e^ of it with use exp, less fix offs, then
  // raised to min out and lowered to max out (the upper bound wins).
  float map(const ets_FloatVec& vecA) const override;
  // Every field; the pre map cloned.
  virtual vlf_MclRegSclMap& operator=(const vlf_MclRegSclMap& mapA);

  // The polynomial sum (in double) of the pre-mapped |inVecA| with the
  // coefficients |refVecA|, which must hold order * n values.
  float fPrd(const ets_FloatVec& inVecA, const ets_FloatVec& refVecA) const;

  // The record "vlf_MclRegSclMap" (0x425014).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef preMapE;
  int32 orderE = 0;
  ets_FloatVec vecE;
  float mapOffsE = 0.0f;
  bool useExpE = false;
  float fixOffsE = 0.0f;
  float minOutE = 0.0f;
  float maxOutE = 0.0f;
};

#endif  // TARSEL_FACEFINDER_VLF_MCLREGSCLMAP_H_
