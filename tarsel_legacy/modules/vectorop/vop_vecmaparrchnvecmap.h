// The chain of vector maps: the members map one after another in array
// order (no members: the output is a copy of the input). The
// vector-operator chain also takes an object collection of maps in its
// checked assignment (the chain of those maps); its quantised-code twin
// takes only its own class and keeps the intermediate vectors in a work
// member, so one twin serves one thread at a time.
#ifndef TARSEL_VECTOROP_VOP_VECMAPARRCHNVECMAP_H_
#define TARSEL_VECTOROP_VOP_VECMAPARRCHNVECMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_VecMapArrChnVecMapOf
    : public vop_VectorMapOf<vop_VecMapArrChnVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_VecMapArrChnVecMapOf() = default;
  vop_VecMapArrChnVecMapOf(const vop_VecMapArrChnVecMapOf& mapA)
      : ert_RefCounted(), vop_VectorMapOf<vop_VecMapArrChnVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_VecMapArrChnVecMapOf() override = default;

  // The class itself or a derived one; for the vector-operator chain also
  // an object array or list of maps (the array's own assignment; a member
  // that is no vector map throws and nothing changes).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vop_VectorMapOf<vop_VecMapArrChnVecMapOf, Lib, IndexA>::operator=;
  // Version 1.00 and the member maps (vop_vecmaparr.h).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Copies the members (each cloned); a member that is no vector map throws
  // and nothing changes.
  virtual vop_VecMapArrChnVecMapOf& operator=(const vop_VecMapArrChnVecMapOf& mapA);

  ebs_ObjectArr vecMapArrE;

 private:
  mutable ets_FloatVec workE;
};

using vop_VecMapArrChnVecMap = vop_VecMapArrChnVecMapOf<vop_Lib, 0x01>;
extern template class vop_VecMapArrChnVecMapOf<vop_Lib, 0x01>;
extern template class vop_VecMapArrChnVecMapOf<vqc_Lib, 0x05>;

#endif  // TARSEL_VECTOROP_VOP_VECMAPARRCHNVECMAP_H_
