// Compares two bit-image cues of equal size on a fixed grid of 32×32 blocks
// aligned to the word columns: each block of the first cue is searched in
// the second within ±32 pixels both ways, and the coherence of the
// displacement field is the similarity. No landmark graph is needed.
#ifndef TARSEL_FACECODE_VFH_BITIMGRIGID32RELATOR_H_
#define TARSEL_FACECODE_VFH_BITIMGRIGID32RELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvecarr.h"

class vfh_BitImgCue;

class vfh_BitImgRigid32Relator : public evc_Relator {
 public:
  vfh_BitImgRigid32Relator() = default;
  vfh_BitImgRigid32Relator(const vfh_BitImgRigid32Relator& relatorA)
      : ert_RefCounted(), evc_Relator() {
    operator=(relatorA);
  }
  ~vfh_BitImgRigid32Relator() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01 and the six fields; version 1.00 has no symmetric field.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  using evc_Relator::operator=;
  using evc_Relator::sim;
  // s(cue1, cue2), or the mean of both directions when symmetric.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  virtual vfh_BitImgRigid32Relator& operator=(const vfh_BitImgRigid32Relator& relatorA);
  // The coherence of the blocks' displacements from |cue1A| into |cue2A|.
  float sim(const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A) const;

  // The last direction's displacements, row-major.
  const ets_Int2DVecArr& displacements() const { return dispArrE; }

  // The record "vfh_BitImgRigid32Relator" (0x415019).
  static const ebs_ClassId& staticClassId();

  int32 xbE = 0;
  int32 ybE = 0;
  int32 colsE = 0;
  int32 rowsE = 0;
  int32 maxDevE = 0;
  bool symmetricE = false;

 private:
  // Work members of one comparison at a time.
  mutable ets_Int2DVecArr dispArrE;
  mutable ebs_IntArr labelArrE;
};

// The best displacement (dx, dy), both in −32 .. 32, of the 32×32 block of
// |cue1A| at word column |columnA| and block row |blockRowA| (both at least
// 1, with one more column and block row inside the image) in |cue2A|: the
// smallest Hamming error, ties to the first in dx, then dy, ascending.
ets_Int2DVec vfh_rigid32BlockMatch(const vfh_BitImgCue& cue1A, const vfh_BitImgCue& cue2A,
                                   int32 columnA, int32 blockRowA);

#endif  // TARSEL_FACECODE_VFH_BITIMGRIGID32RELATOR_H_
