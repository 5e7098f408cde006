// Compares compact and reduced jet arrays node by node with integer
// arithmetic: the magnitude similarity, or the phase-sensitive similarity
// after estimating each node's displacement. Nodes below the threshold
// count 0; the result is the mean over the nodes. Collections of arrays
// give their best element.
#ifndef TARSEL_GABORCUE_EGC_APHCOMPACTCUEARRRELATOR_H_
#define TARSEL_GABORCUE_EGC_APHCOMPACTCUEARRRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"

class egc_APhCompactCueArrRelator : public evc_Relator {
 public:
  egc_APhCompactCueArrRelator() = default;
  egc_APhCompactCueArrRelator(const egc_APhCompactCueArrRelator& relatorA)
      : ert_RefCounted(), evc_Relator() {
    operator=(relatorA);
  }
  ~egc_APhCompactCueArrRelator() override = default;

  // From this class (all settings) or from the thresholded displacement
  // relator (its threshold); other classes throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, "threshold = ", "use disp sim = " (read from
  // version 1.01 on).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Compact and reduced arrays (and derived).
  bool isCue1Class(const ebs_ClassId& cidA) const override;
  bool isCue2Class(const ebs_ClassId& cidA) const override;
  // Compact or reduced buffers, or packed cue arrays of them.
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  using evc_Relator::disp;

  virtual egc_APhCompactCueArrRelator& operator=(const egc_APhCompactCueArrRelator& relatorA);

  // The record "egc_APhCompactCueArrRelator" (0x16021).
  static const ebs_ClassId& staticClassId();

  float thresholdE = 0.0f;
  bool useDispSimE = true;

 private:
  float simCompact(const egc_APhCompactCueArr& arr1A, const egc_APhCompactCueArr& arr2A) const;
  float simPacked(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA,
                  int32 depthA) const;
  // The integer similarities of two blocks (v of 4·v / 2^24).
  int64 magnitudeSim(const int16* block1A, const int16* block2A, int32 countA) const;
  int64 displacementSim(const int16* block1A, const int16* block2A, int32 levelsA,
                        int32 directionsA) const;

  // The bank of the last operands and its wave vectors · 4096 per
  // coefficient, rebuilt when the operands' bank differs.
  mutable egc_GaborParam gaborParamE;
  mutable ebs_ShortArr waveArrE;
  mutable egc_APhCompactCueArr work1E;
  mutable egc_APhCompactCueArr work2E;
};

#endif  // TARSEL_GABORCUE_EGC_APHCOMPACTCUEARRRELATOR_H_
