// Turns a float feature vector into a packed integer code: an optional
// vector map, then the components named by the index array, each reduced to
// the number of its own ascending thresholds that are at most the value.
#ifndef TARSEL_QUANTCODE_VQC_QUANTIZER_H_
#define TARSEL_QUANTCODE_VQC_QUANTIZER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

class vqc_Cue;

class vqc_Quantizer : public ebs_Object {
 public:
  vqc_Quantizer() = default;
  vqc_Quantizer(const vqc_Quantizer& quantizerA) : ert_RefCounted(), ebs_Object() {
    operator=(quantizerA);
  }
  ~vqc_Quantizer() override = default;

  // Quantisers (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for quantisers and derived classes.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "vec map = ", "qtm exp = ", "idx arr = ",
  // "thr arr = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Copies the four fields (the map cloned).
  virtual vqc_Quantizer& operator=(const vqc_Quantizer& quantizerA);

  // |cueA| gets bits q, pack size 32 / q and n zero values; an empty
  // (mapped) input ends there. Then every value j becomes its level
  // against thresholds j · (2^q − 1) ... A quantum exponent outside 1 ... 32,
  // too few thresholds and an index outside the mapped vector throw.
  void map(const ets_FloatVec& fVecA, vqc_Cue& cueA) const;

  // The record "vqc_Quantizer" (0x423004).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef vecMapE;
  int32 qtmExpE = 0;
  ebs_IntArr idxArrE;
  ebs_FloatArr thrArrE;

 private:
  mutable ets_FloatVec workE;
};

#endif  // TARSEL_QUANTCODE_VQC_QUANTIZER_H_
