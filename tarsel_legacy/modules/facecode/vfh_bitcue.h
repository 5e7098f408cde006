// The binary code of one feature vector: one bit per component, set where
// the component is positive, packed least significant bit first into
// 32-bit words. Two codes compare by their share of equal bits.
#ifndef TARSEL_FACECODE_VFH_BITCUE_H_
#define TARSEL_FACECODE_VFH_BITCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"

class vfh_BitCue : public evc_Cue {
 public:
  vfh_BitCue() = default;
  vfh_BitCue(const vfh_BitCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  // Constructs and assigns (a float array is binarised).
  explicit vfh_BitCue(const ebs_Object& objectA) { operator=(objectA); }
  ~vfh_BitCue() override = default;

  // Bit cues (and derived classes) are copied, float arrays (and float
  // vectors) binarised; other classes throw the conversion error.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class id, version 1.00 unlabelled, "size =", "bit arr =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The stored size is not checked against the words (sim counts only the
  // words held); a failed read leaves the cue as it was.
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the words; size 0.
  void free() override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // (m − differing bits) / m over the first ceil(m / 32) whole words, m the
  // smaller size (bits of the last word beyond m count as well), m limited
  // to the bits of the words both hold; 0 when m is 0, 1 when it is
  // negative (no words). Another class throws.
  float sim(const evc_Cue& cueA) const override;
  using evc_Cue::operator=;

  virtual vfh_BitCue& operator=(const vfh_BitCue& cueA);

  // The code of |countA| floats: bit j set where element j is above 0 (NaN
  // counts as not above), the high bits of the last word 0.
  void binarize(const float* valuesA, int32 countA);
  // The number of words that |bitsA| bits take.
  static int32 wordCount(int32 bitsA) { return (bitsA + 31) / 32; }

  // The record "vfh_BitCue" (0x415004).
  static const ebs_ClassId& staticClassId();

  int32 sizeE = 0;
  ebs_IntArr bitArrE;
};

// (bitsA − differing bits of the first ceil(bitsA / 32) words) / bitsA;
// 0 for no bits, 1 for a negative count (no words).
float vfh_bitSim(const int32* aA, const int32* bA, int32 bitsA);

#endif  // TARSEL_FACECODE_VFH_BITCUE_H_
