// A quantised face code: n values of |bitsE| bits packed |packSizeE| to a
// 32-bit word, lowest bits first, with the format id of the converter that
// made it, the reciprocal of its norm and a stamp of its image.
//
// Export form (32-bit words): 0 the length in bytes, 4 · (11 + m); 1 the
// class id 0x423002; 2 the export format 0; 3 format id; 4 size; 5 bits;
// 6 pack size; 7 inv norm (the float's bits); 8 image stamp; 9 the number m
// of data words; 10 the check word that makes all words sum to 0xFFFFFFFF;
// 11 ... 10 + m the data words.
#ifndef TARSEL_QUANTCODE_VQC_CUE_H_
#define TARSEL_QUANTCODE_VQC_CUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"

class vqc_Cue : public evc_Cue {
 public:
  // The words of the export form before the data words.
  static constexpr int32 headerWords = 11;

  vqc_Cue() = default;
  vqc_Cue(const vqc_Cue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~vqc_Cue() override = default;

  // Quantised cues (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True exactly for the same class.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "size = ", "bits = ", "pack size = ", "data = ",
  // "format id = ", "inv norm = ", "image stamp = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The fields as stored (a relator checks the words it reads).
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  int32 formatId() const override { return formatIdE; }
  // The data words + 11.
  int32 exportArrSize() const override;
  // Memory shorter than exportArrSize() throws and nothing is written.
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // Checks the length, the checksum, the class and the export format, and
  // that the form covers its header and its data words, before anything is
  // taken; the cue is unchanged on failure. Returns word 0 / 4.
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;
  using evc_Cue::sim;

  // Copies all seven fields.
  virtual vqc_Cue& operator=(const vqc_Cue& cueA);

  // ceil(n / pack size) zero words and size n (the pack size set first).
  void size(int32 nA);
  // Value |indexA| of the packed words (unchecked: the sizes must fit the
  // words).
  uint32 value(int32 indexA) const;

  // The record "vqc_Cue" (0x423002).
  static const ebs_ClassId& staticClassId();

  int32 sizeE = 0;
  int32 bitsE = 0;
  int32 packSizeE = 0;
  ebs_IntArr dataE;
  int32 formatIdE = 0;
  float invNormE = 1.0f;
  uint32 imageStampE = 0;
};

// The reason an export form of |arrSizeA| words is no sound quantised code
// (null when it is one): word 0 beyond the memory ("Corrupt data"), a bad
// sum ("Checksum error"), ... as importArr reports them. The relator and the
// import share it.
const char* vqc_exportFault(const uint32* arrA, int32 arrSizeA);

#endif  // TARSEL_QUANTCODE_VQC_CUE_H_
