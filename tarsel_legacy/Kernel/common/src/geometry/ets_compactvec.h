// A float vector packed into signed integer codes of 2 to 16 bits with one
// common scale. Code i occupies bits i·bits to i·bits + bits − 1 of one
// little-endian bit stream over 16-bit words (stream bit k is bit k mod 16
// of word k / 16); the array has bits·size / 16 + 1 words, the bits after
// the last code 0. Element i is q_i · 2^(16 − bits) · bwd factor.
#ifndef TARSEL_GEOMETRY_ETS_COMPACTVEC_H_
#define TARSEL_GEOMETRY_ETS_COMPACTVEC_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"

class ets_FloatVec;

class ets_CompactVec : public ebs_Object {
 public:
  ets_CompactVec() = default;
  ets_CompactVec(const ets_CompactVec& vecA) : ert_RefCounted(), ebs_Object(vecA) {
    operator=(vecA);
  }
  ets_CompactVec(const ets_FloatVec& vecA, int32 bitsA) { create(vecA, bitsA); }
  ~ets_CompactVec() override = default;

  // Compact vectors are copied, float vectors quantised at the current
  // bits; any other class throws.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // A compact vector of the same size, bits, factor and codes.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The short version record, then text "size =       <n>\nbits =       <b>
  // \nbwd factor = <f>\ndata arr =   <codes>\n"; binary the same fields.
  // Reading rejects bits outside 2..16, a negative size and a data array
  // shorter than the words its codes occupy: the vector is then left as it
  // was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // The typed assignment: size, bits, factor and codes.
  virtual ets_CompactVec& operator=(const ets_CompactVec& vecA);

  // Quantises |vecA|: the largest magnitude m maps to the largest code
  // 2^(bits − 1) − 1, each code rounded to nearest (ties to even). Bits
  // outside 2..16 and an empty vector throw and change nothing.
  void create(const ets_FloatVec& vecA, int32 bitsA);
  // The element values.
  void expand(ets_FloatVec& outA) const;
  // The dot product of the two expansions, computed on the codes (the
  // widths may differ); sizes that differ throw.
  float operator*(const ets_CompactVec& vecA) const;
  // The dot product of the expansion with size() floats from |dataA|.
  float dotProduct(const float* dataA) const;

  int32 size() const { return sizeE; }
  // Code |indexA| (0 <= indexA < size()), sign-extended.
  int32 code(int32 indexA) const;

  // The record "ets_CompactVec" (0x1026).
  static const ebs_ClassId& staticClassId();

  int32 sizeE = 0;
  int32 bitsE = 8;
  float bwdFactorE = 0;
  ebs_ShortArr dataArrE;
};

#endif  // TARSEL_GEOMETRY_ETS_COMPACTVEC_H_
