// A float feature vector quantised to 2 to 16 bits per element and packed
// into a little-endian bit stream over 16-bit words, compared with integer
// arithmetic and exchanged as a checksummed word array.
//
// Export form (32-bit words): 0 size in bytes, 1 class id (0x15010), 2
// export format 0, 3 format id, 4 fermi center · 65536, 5 fermi factor ·
// 65536, 6 inv norm · 2^32, 7 size, 8 bits, 9 the checksum that makes all
// words sum to 0xFFFFFFFF, then the data's 16-bit words two per word (first
// in the low half), zero-filled to (size · bits >> 5) + 1 words.
#ifndef TARSEL_CUE_EVC_COMPACTCUE_H_
#define TARSEL_CUE_EVC_COMPACTCUE_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_simmaptype.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"

class evc_CompactCue : public evc_Cue {
 public:
  // The most elements that create quantises.
  static constexpr int32 maxSize = 4096;
  // The most elements of a cue that is read, imported or compared: each
  // element adds at most 2^18 to the integer correlation, which so stays
  // within int32.
  static constexpr int32 maxStoredSize = 8191;

  evc_CompactCue() = default;
  evc_CompactCue(const evc_CompactCue& cueA) : ert_RefCounted(), evc_Cue() { operator=(cueA); }
  ~evc_CompactCue() override = default;

  // Compact cues (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.02, "format id = ", "fermi center = ", "fermi
  // factor = ", "size =     ", "bits =     ", "inv norm = ", "data arr = ".
  // Reading refuses bits outside 2 ... 16, more than maxStoredSize elements and a
  // data array too short for them, and then leaves the cue as it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { dataArrE.free(); }

  evc_Cue& operator=(const evc_Cue& cueA) override;
  int32 formatId() const override { return formatIdE; }
  // (size · bits >> 5) + 11.
  int32 exportArrSize() const override;
  // A buffer shorter than exportArrSize() throws "buffer too small".
  int32 exportArr(uint32* arrA, int32 arrSizeA) const override;
  // Checks the buffer, the checksum, the class, the export format and the
  // size and bits fields before anything is taken; returns word 0 / 4.
  int32 importArr(const uint32* arrA, int32 arrSizeA) override;
  // evc_sigmoid( F0 · (r - C0) ) of the raw correlation r.
  float sim(const evc_Cue& cueA) const override;
  using evc_Cue::sim;

  evc_CompactCue& operator=(const evc_CompactCue& cueA);

  // The compact form of |cueA| with |bitsA| bits per element.
  void create(const evc_FloatCue& cueA, int32 bitsA);
  // rawCorrl · both inv norms · 4096, after the class and format checks of
  // sim().
  float rawCorrelation(const evc_Cue& cueA) const;
  // The raw correlation mapped with |mapA| and the means of both centres
  // and factors (not clamped).
  float mappedSim(const evc_Cue& cueA, evc_SimMapType mapA) const;
  // The packed similarity of two exports mapped with |mapA| and clamped
  // to [0, 1]. It takes centre, factor and inv norm as importArr reads
  // them and computes as mappedSim does, so it equals the clamped
  // mappedSim of the two cues read back from the exports; against the
  // cues that wrote them it differs by the fixed point of the export.
  static float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA,
                   evc_SimMapType mapA);
  // Σ ((x1 · x2 + 2048) >> 12) over the elements of two packed streams of
  // equal size; each stream holds (size · bits >> 4) + 1 words.
  static int32 rawCorrl(const uint16* data1A, uint32 size1A, uint32 bits1A, const uint16* data2A,
                        uint32 size2A, uint32 bits2A);
  // Element |indexA| of a packed stream of |wordsA| words.
  static int16 element(const uint16* dataA, int32 wordsA, uint32 bitsA, int32 indexA);

  // The record "evc_CompactCue" (0x15010).
  static const ebs_ClassId& staticClassId();

  int32 formatIdE = 0;
  float fermiCenterE = 0.0f;
  float fermiFactorE = 20.0f;
  int32 sizeE = 0;
  int32 bitsE = 16;
  float invNormE = 1.0f;
  ebs_ShortArr dataArrE;

 private:
  const evc_CompactCue& comparable(const evc_Cue& cueA) const;
};

#endif  // TARSEL_CUE_EVC_COMPACTCUE_H_
