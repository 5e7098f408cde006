// The sequential search of one scan node over several levels of bit
// features: the candidates that passed the first level (their local
// position indices and first-level activities), the best candidate so far
// with its level, the number of levels evaluated and the best position in
// input pixels (the patch centre), optionally the activity-weighted mean
// of the survivors.
#ifndef TARSEL_BITFEATURE_VBF_LOCALSCANINFO_H_
#define TARSEL_BITFEATURE_VBF_LOCALSCANINFO_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscanner.h"

class vbf_LocalScanInfo : public ebs_Object {
 public:
  vbf_LocalScanInfo() = default;
  vbf_LocalScanInfo(const vbf_LocalScanInfo& infoA) : ert_RefCounted(), ebs_Object() { operator=(infoA); }
  ~vbf_LocalScanInfo() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 without label; the eight fields labelled.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vbf_LocalScanInfo& operator=(const vbf_LocalScanInfo& infoA);

  // Before the first level: no candidates, no best one, one level.
  void reset();
  // A first-level position: kept when its activity is positive.
  void add(int32 indexA, float actA);
  // Candidate |iA| re-tested at |levelA|: the first re-test of a level, or
  // a better one, becomes the best; a candidate of activity 0 or less
  // leaves at the end of the level.
  void update(int32 levelA, int32 iA, float actA);
  // The end of level |levelA|: the failed candidates leave, and the best
  // position is placed.
  void finishLevel(int32 levelA, const vbf_LocalScanner& scannerA);
  // The best activity when positive, else how far the best candidate got:
  // (best act + best lvl + 1) / levels − 1.
  float score() const;

  // The record "vbf_LocalScanInfo" (0x416026).
  static const ebs_ClassId& staticClassId();

  ebs_IntArr idxArrE;
  ebs_FloatArr actArrE;
  int32 bestIdxE = 0;
  float bestActE = -1.0f;
  int32 bestLvlE = 0;
  int32 levelsE = 0;
  ets_Float2DVec bestPosE;
  bool weightedBestPositionE = false;

 private:
  std::vector<bool> removedE;
};

#endif  // TARSEL_BITFEATURE_VBF_LOCALSCANINFO_H_
