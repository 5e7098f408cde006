// Magnitude/phase jets of a graph as 16-bit integers: per coefficient the
// magnitude of the unit-norm jet in units of 1/16384 and the phase code,
// with the six numbers of a regular bank. Templates travel in its packed
// word form:
//   0 total words (12 + data length / 2), 1 class id (0x16020), 2 version
//   100, 3 block size, 4 cues, 5 levels, 6 directions, 7 maximum, 8 factor,
//   9 sigma, 10 precision (float bits), 11 data length in 16-bit values,
//   12… the values, two per word, the first in the low half.
// Import also takes the packed reduced form (egc_aphreducedcuearr.h).
#ifndef TARSEL_GABORCUE_EGC_APHCOMPACTCUEARR_H_
#define TARSEL_GABORCUE_EGC_APHCOMPACTCUEARR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"

class egc_APhHomCueArr;
class egc_APhReducedCueArr;

class egc_APhCompactCueArr : public evc_CueCollection {
 public:
  egc_APhCompactCueArr() = default;
  egc_APhCompactCueArr(const egc_APhCompactCueArr& arrA)
      : ert_RefCounted(), evc_CueCollection() {
    operator=(arrA);
  }
  ~egc_APhCompactCueArr() override = default;

  // A compact array is copied, a homogeneous jet array quantised, a
  // reduced array expanded; other classes throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "block size = ", "cues = ", "levels = ",
  // "directions = ", "maximum = ", "factor = ", "sigma = ", "precision = ",
  // "data = "; reading refuses sizes that disagree and then leaves the
  // array as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  int32 exportArrSize() const override;
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // A compact or a reduced buffer whose header agrees with its data; the
  // words consumed (word 0). A refused buffer leaves the array as it was.
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;
  int32 size() const override { return cuesE; }
  // Not implemented.
  const evc_Cue& cue(int32 indexA) const override;

  virtual egc_APhCompactCueArr& operator=(const egc_APhCompactCueArr& arrA);

  // Quantises every jet of |arrA|.
  void quantize(const egc_APhHomCueArr& arrA);
  // Expands the packed fields of |arrA|.
  void expand(const egc_APhReducedCueArr& arrA);
  // |cuesA| zero jets of the short form of |gaborParamA|.
  void create(int32 cuesA, const egc_GaborParam& gaborParamA);
  // Normalises a copy of the magnitude/phase jet |cueA| and stores it as
  // jet |indexA|.
  void cue(int32 indexA, const evc_Cue& cueA);

  // The record "egc_APhCompactCueArr" (0x16020).
  static const ebs_ClassId& staticClassId();

  // Jet q, coefficient j: (magnitude, phase) at 2·(q·block size + j).
  ebs_ShortArr dataE;
  int32 blockSizeE = 0;
  int32 cuesE = 0;
  int32 levelsE = 0;
  int32 directionsE = 0;
  float maximumE = 0.0f;
  float factorE = 0.0f;
  float sigmaE = 0.0f;
  float precisionE = 0.0f;

 private:
  // The short form of |gaborParamA|.
  void takeBank(const egc_GaborParam& gaborParamA);
  // Stores the normalised copy in |workCueE| at jet |indexA|.
  void storeWorkCue(int32 indexA);

  egc_APhCue workCueE;
};

#endif  // TARSEL_GABORCUE_EGC_APHCOMPACTCUEARR_H_
