// One training or test patch: its grey values row by row, its mean and its
// inverse standard deviation; any feature's sample form rates it.
#ifndef TARSEL_SCANFEATURE_VPF_SAMPLE_H_
#define TARSEL_SCANFEATURE_VPF_SAMPLE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vpf_Sample : public ebs_Object {
 public:
  vpf_Sample() = default;
  vpf_Sample(const vpf_Sample& sampleA) : ert_RefCounted(), ebs_Object() { operator=(sampleA); }
  ~vpf_Sample() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00: "data =", "avg =", "inv dev =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vpf_Sample& operator=(const vpf_Sample& sampleA);

  // Sets data, mean and inverse deviation from |widthA| × |heightA| pixels
  // (rows |strideA| apart).
  void set(const uint8* patchA, int32 strideA, int32 widthA, int32 heightA);

  // The record "vpf_Sample" (0x41C004).
  static const ebs_ClassId& staticClassId();

  ebs_ByteArr dataE;
  float avgE = 0;
  float invDevE = 0;
};

#endif  // TARSEL_SCANFEATURE_VPF_SAMPLE_H_
