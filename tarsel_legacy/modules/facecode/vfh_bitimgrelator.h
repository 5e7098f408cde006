// Compares two bit-image cues by local block matching: a grid of points
// (the masked nodes of a reference graph carried onto the first cue's
// graph) is matched patch by patch in the second cue, and the coherence of
// the displacement field is the similarity: images of one face move in
// large regions alike, different faces scatter.
#ifndef TARSEL_FACECODE_VFH_BITIMGRELATOR_H_
#define TARSEL_FACECODE_VFH_BITIMGRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

// The coherence of a rows × cols displacement grid (row-major): neighbours
// whose displacements differ by a squared length below |maxDevA|² are
// linked into labelled components, row pairs first, then column pairs;
// every component of k ≥ 3 points adds k − 2, and the sum over the number
// of points, at most 1, is the score (0 for an empty grid). |labelsA|
// receives the labels.
float vfh_coherenceScore(const ets_Int2DVecArr& dispArrA, int32 rowsA, int32 colsA, int32 maxDevA,
                         ebs_IntArr& labelsA);

class vfh_BitImgRelator : public evc_Relator {
 public:
  vfh_BitImgRelator() = default;
  vfh_BitImgRelator(const vfh_BitImgRelator& relatorA) : ert_RefCounted(), evc_Relator() {
    operator=(relatorA);
  }
  ~vfh_BitImgRelator() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and the six fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  using evc_Relator::operator=;
  using evc_Relator::sim;
  // The coherence of the displacements of the grid's patches from the
  // first cue into the second, in [0, 1].
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;

  virtual vfh_BitImgRelator& operator=(const vfh_BitImgRelator& relatorA);

  // The last comparison's grid positions (in the first cue, clamped) and
  // displacements, row-major, and its grid rows.
  const ets_Int2DVecArr& gridPositions() const { return gridE; }
  const ets_Int2DVecArr& displacements() const { return dispArrE; }
  int32 gridRows() const { return rowsE; }
  // Completed comparisons.
  int32 callCount() const { return callCountE; }

  // The record "vfh_BitImgRelator" (0x415018).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 32;
  int32 searchWidthE = 96;
  int32 maxDevE = 0;
  ebs_ObjectRef refGraphE;
  int32 patchBitE = 12;
  int32 colsE = 0;

 private:
  // Work members of one comparison at a time.
  mutable ets_Int2DVecArr gridE;
  mutable ets_Int2DVecArr dispArrE;
  mutable ebs_IntArr labelArrE;
  mutable egp_SpatialGraph workGraphE;
  mutable int32 rowsE = 0;
  mutable int32 callCountE = 0;
};

#endif  // TARSEL_FACECODE_VFH_BITIMGRELATOR_H_
