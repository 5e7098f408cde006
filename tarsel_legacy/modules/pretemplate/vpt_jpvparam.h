// The quantisation parameters of one channel of the face-image codec: the
// step of an 8x8 block coefficient grows from |floorE| by |factorE| per
// frequency diagonal, the block mean takes |baseE| more, and blocks outside
// a central ellipse (|radiusE| percent of the width across) can be coded
// 2^|outDownExpE| times coarser.
#ifndef TARSEL_PRETEMPLATE_VPT_JPVPARAM_H_
#define TARSEL_PRETEMPLATE_VPT_JPVPARAM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vpt_JpvParam : public ebs_Object {
 public:
  vpt_JpvParam() = default;
  vpt_JpvParam(const vpt_JpvParam& paramA) : ert_RefCounted(), ebs_Object() { operator=(paramA); }
  ~vpt_JpvParam() override = default;

  // Parameters (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for parameters and derived classes.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "floor =  ", "factor = ", "base =   ", "radius = ",
  // "out down exp = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vpt_JpvParam& operator=(const vpt_JpvParam& paramA);

  // The steps of the 64 coefficients of a block in row-major order (index
  // 0 the mean) and their 16.16 reciprocals; a step outside 1 ... 65535, a
  // radius outside 0 ... 10000 and an out down exp outside 0 ... 15 throw.
  void tables(int32 stepA[64], int32 reciprocalA[64]) const;
  // A copy whose factor and base are multiplied by |scaleA|.
  vpt_JpvParam scaled(float scaleA) const;

  // The record "vpt_JpvParam" (0x42B003).
  static const ebs_ClassId& staticClassId();

  float floorE = 10.0f;
  float factorE = 7.0f;
  float baseE = 40.0f;
  int32 radiusE = 100;
  int32 outDownExpE = 0;
};

#endif  // TARSEL_PRETEMPLATE_VPT_JPVPARAM_H_
