// Compares two quantised face codes, as cues or as export forms: a
// weighted correlation of the codes' centred levels, scaled by both inverse
// norms, calibrated and optionally put through the logistic function. 4-bit
// codes take a word-wise integer kernel: the first E words get one weight
// per value, the others one weight per word, and a ladder of thresholds can
// stop a comparison once its partial sum is low.
//
// The data set holds the weights under id 0 (a float array, one per value
// of W words), the quantum exponent under id 1 (an int) and, used only with
// the internal delta, a float term under id 2.
#ifndef TARSEL_QUANTCODE_VQC_RELATOR_H_
#define TARSEL_QUANTCODE_VQC_RELATOR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/quantcode/vqc_cue.h"

class vqc_Relator : public evc_Relator {
 public:
  vqc_Relator() = default;
  vqc_Relator(const vqc_Relator& relatorA) : ert_RefCounted(), evc_Relator() { operator=(relatorA); }
  ~vqc_Relator() override = default;

  // Quantised-code relators (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True exactly for the same class.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.02, then the eleven fields; reading runs init(), so
  // an incomplete data set fails the read.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  bool isCue1Class(const ebs_ClassId& cidA) const override;
  bool isCue2Class(const ebs_ClassId& cidA) const override;
  // Export forms are compared.
  bool hasImageStamp() const override { return true; }
  // Two export forms; see the header words' checks in the .cc.
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  uint32 imageStamp(const uint32* arr1A, int32 arr1SizeA) const override;
  uint32 imageStamp(const evc_Cue& cueA) const override;
  // Copies the persisted fields and prepares the derived state.
  virtual vqc_Relator& operator=(const vqc_Relator& relatorA);

  // Prepares the weights once (a no-op when done).
  void init() const;
  // The raw similarity of the two codes' data words.
  float rawSim(const vqc_Cue& cue1A, const vqc_Cue& cue2A) const;
  // The raw similarity of two data-word arrays of at least words() words;
  // |wordsReadA| (when given) gets the words compared, fewer than W after an
  // early stop.
  float rawSim(const uint32* data1A, const uint32* data2A, int32* wordsReadA = nullptr) const;
  // The same without the vector kernels that rawSim() takes where the
  // processor has them: the same figures, bit for bit.
  float portableRawSim(const uint32* data1A, const uint32* data2A, int32* wordsReadA = nullptr) const;
  // The number of words W and the number of value-weighted words E.
  int32 words() const { return wordsE; }
  int32 valueWords() const { return valueWordsE; }
  const ebs_FloatArr& preparedWeights() const { return weightsE; }
  bool initialized() const { return initializedE; }

  // The record "vqc_Relator" (0x423003).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef dataE;
  ebs_FloatArr trmThrArrE;
  float unbiasExpE = 0.0f;
  float groupFractionE = 0.0f;
  bool applyInternalDeltaE = false;
  float simFactorE = 0.0f;
  float simDeltaE = 0.0f;
  bool logisticMapE = false;
  float imageStampFactorE = 1.0f;
  float imageStampThrE = 0.98f;
  int32 cueFormatIdE = -1;

 private:
  // rawSim() with the vector kernels or without them.
  float rawSimWith(const uint32* data1A, const uint32* data2A, int32* wordsReadA, bool vectorA) const;
  double fourBitSim(const uint32* aA, const uint32* bA, int32* wordsReadA, bool vectorA) const;
  double generalSim(const uint32* aA, const uint32* bA) const;

  mutable bool initializedE = false;
  mutable ebs_FloatArr weightsE;
  // The value weights of weightsE as doubles, for the vector kernel.
  mutable std::vector<double> valueWeightsE;
  mutable int32 qtmExpE = 0;
  mutable int32 packE = 1;
  mutable int32 wordsE = 0;
  mutable int32 valueWordsE = 0;
  mutable float deltaE = 0.0f;
};

#endif  // TARSEL_QUANTCODE_VQC_RELATOR_H_
