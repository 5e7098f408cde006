// A matrix of ets_DoubleVec rows: data only, no arithmetic. The dense float
// matrix converts it. The height is the number of rows, the width the size
// of row 0.
#ifndef TARSEL_GEOMETRY_ETS_DOUBLEMAT_H_
#define TARSEL_GEOMETRY_ETS_DOUBLEMAT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_doublevecarr.h"

class ets_DoubleMat : public ets_DoubleVecArr {
 public:
  ets_DoubleMat() = default;
  ets_DoubleMat(const ets_DoubleMat& matA) : ert_RefCounted(), ets_DoubleVecArr(matA) {}
  ~ets_DoubleMat() override = default;
  ets_DoubleMat& operator=(const ets_DoubleMat& matA) {
    ets_DoubleVecArr::operator=(matA);
    return *this;
  }

  // Accepts double matrices only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Writes the form of ets_DoubleVecArr under this class's header. Reads
  // that form, or the older one without class header and version ("size =
  // <n> ( <row>, ... )"). Rows of different sizes are rejected: the matrix
  // is then left empty.
  esm_InStream& read(esm_InStream& inA) override;

  int32 width() const { return arrE.sizeE > 0 ? arrE.dataE[0].sizeE : 0; }
  int32 height() const { return arrE.sizeE; }

  // The record "ets_DoubleMat" (0x1030).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GEOMETRY_ETS_DOUBLEMAT_H_
