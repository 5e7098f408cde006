// The compact jets of a graph requantised to a chosen number of magnitude
// bits (1 to 14) and phase bits (1 to 16) and packed into 32-bit words: per
// coefficient one field, the magnitude in the low bits and the phase above
// it, fields one after another from bit 0 of word 0 upward. Packed word
// form:
//   0 total words (11 + n), 1 class id (0x16022), 2 version 100, 3 abs bits
//   | phs bits << 16, 4 levels | directions << 16, 5 maximum, 6 factor,
//   7 sigma, 8 precision (float bits), 9 cues, 10 n, 11… the n data words.
#ifndef TARSEL_GABORCUE_EGC_APHREDUCEDCUEARR_H_
#define TARSEL_GABORCUE_EGC_APHREDUCEDCUEARR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"

class egc_APhCompactCueArr;

class egc_APhReducedCueArr : public evc_CueCollection {
 public:
  egc_APhReducedCueArr() = default;
  egc_APhReducedCueArr(const egc_APhReducedCueArr& arrA)
      : ert_RefCounted(), evc_CueCollection() {
    operator=(arrA);
  }
  ~egc_APhReducedCueArr() override = default;

  // A reduced array is copied, a compact array packed, a homogeneous jet
  // array quantised and packed; other classes throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "abs bits = ", "phs bits = ", "levels = ",
  // "directions = ", "maximum = ", "factor = ", "sigma = ", "cues = ",
  // "precision = ", "data = "; reading refuses bits out of range and data
  // of another length, and then leaves the array as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  int32 exportArrSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // A reduced buffer whose header agrees with its data; the words consumed
  // (word 0). A refused buffer leaves the array as it was.
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;
  int32 size() const override { return cuesE; }
  // Not implemented.
  const evc_Cue& cue(int32 indexA) const override;

  virtual egc_APhReducedCueArr& operator=(const egc_APhReducedCueArr& arrA);

  // Packs |arrA| with this array's bits.
  void pack(const egc_APhCompactCueArr& arrA);
  // The (magnitude, phase) pairs on the compact scales into |arrA|, which
  // must hold levels × directions × cues pairs (|arrSizeA| 16-bit values).
  void extractCues(int16* arrA, int32 arrSizeA) const;
  // The same into |arrA|, sized here.
  void extractCues(ebs_ShortArr& arrA) const;
  // Coefficients per jet.
  int32 blockSize() const { return static_cast<int32>(levelsE) * directionsE; }

  // The record "egc_APhReducedCueArr" (0x16022).
  static const ebs_ClassId& staticClassId();

  int16 absBitsE = 14;
  int16 phsBitsE = 16;
  int16 levelsE = 0;
  int16 directionsE = 0;
  float maximumE = 0.0f;
  float factorE = 0.0f;
  float sigmaE = 0.0f;
  float precisionE = 0.0f;
  int32 cuesE = 0;
  ebs_IntArr dataE;
};

// The number of data words of |fieldsA| fields of |bitsA| bits.
int64 egc_reducedWords(int64 fieldsA, int32 bitsA);
// Unpacks |pairsA| fields of |absBitsA| + |phsBitsA| bits from |wordsA|
// (|wordCountA| words; beyond them zeros) into (magnitude, phase) pairs on
// the compact scales.
void egc_unpackReduced(const uint32* wordsA, int64 wordCountA, int32 absBitsA, int32 phsBitsA,
                       int16* pairsA, int64 pairCountA);

// The header of a packed reduced buffer, checked: version, bits in range,
// data words present and as many as the fields need. |arrA| holds at least
// word 0 words and word 0 is at most |arrSizeA|; failures throw with
// |signatureA|.
struct egc_ReducedBuffer {
  int32 absBitsE = 0;
  int32 phsBitsE = 0;
  int32 levelsE = 0;
  int32 directionsE = 0;
  float maximumE = 0.0f;
  float factorE = 0.0f;
  float sigmaE = 0.0f;
  float precisionE = 0.0f;
  int32 cuesE = 0;
  int32 wordCountE = 0;
  const uint32* wordsE = nullptr;
};
egc_ReducedBuffer egc_readReducedBuffer(const uint32* arrA, const char* signatureA);

#endif  // TARSEL_GABORCUE_EGC_APHREDUCEDCUEARR_H_
