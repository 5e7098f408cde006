// A window of the input: sizeE elements from offsE on, or all from offsE
// to the end with sizeE -1. The vector-operator map refuses a window that
// does not fit ("offs(%i) + size(%i) > inVecA.size()(%i)"); its
// quantised-code twin shortens it, to nothing when it starts past the end.
// offsE >= 0 and sizeE >= -1 are checked on reading and on assignment.
#ifndef TARSEL_VECTOROP_VOP_SUBVECMAP_H_
#define TARSEL_VECTOROP_VOP_SUBVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_SubVecMapOf : public vop_VectorMapOf<vop_SubVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_SubVecMapOf() = default;
  vop_SubVecMapOf(const vop_SubVecMapOf& mapA) : ert_RefCounted(), vop_VectorMapOf<vop_SubVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_SubVecMapOf() override = default;

  using vop_VectorMapOf<vop_SubVecMapOf, Lib, IndexA>::operator=;
  // Version 1.00, then "offs = " and "size = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // A negative offset throws "offs (%i) < 0"; a failure leaves |outVecA|.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Copies both fields.
  virtual vop_SubVecMapOf& operator=(const vop_SubVecMapOf& mapA);

  int32 offsE = 0;
  int32 sizeE = -1;
};

using vop_SubVecMap = vop_SubVecMapOf<vop_Lib, 0x02>;
extern template class vop_SubVecMapOf<vop_Lib, 0x02>;
extern template class vop_SubVecMapOf<vqc_Lib, 0x07>;

#endif  // TARSEL_VECTOROP_VOP_SUBVECMAP_H_
