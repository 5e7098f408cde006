// The input plus a bias vector of the same size.
#ifndef TARSEL_VECTOROP_VOP_ADDVECMAP_H_
#define TARSEL_VECTOROP_VOP_ADDVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_AddVecMapOf : public vop_VectorMapOf<vop_AddVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_AddVecMapOf() = default;
  vop_AddVecMapOf(const vop_AddVecMapOf& mapA) : ert_RefCounted(), vop_VectorMapOf<vop_AddVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_AddVecMapOf() override = default;

  using vop_VectorMapOf<vop_AddVecMapOf, Lib, IndexA>::operator=;
  // Version 1.00, then "vec = " and the vector's own stored form.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // An input of another size than the bias throws the vector's size
  // message and leaves |outVecA|.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Copies the bias.
  virtual vop_AddVecMapOf& operator=(const vop_AddVecMapOf& mapA);

  ets_FloatVec vecE;
};

using vop_AddVecMap = vop_AddVecMapOf<vop_Lib, 0x0B>;
extern template class vop_AddVecMapOf<vop_Lib, 0x0B>;
extern template class vop_AddVecMapOf<vqc_Lib, 0x0B>;

#endif  // TARSEL_VECTOROP_VOP_ADDVECMAP_H_
