/*
 * Passes a vector through an array of member maps, each taking the result of the one before it,
 * and handles the array's assignment, copying and storage. map() fetches its members through
 * vop_vecMapAt, which checks the class at the moment of the call, so read() can accept an element
 * that is no map. Where the two library variants differ, if constexpr picks the branch.
 */
#include "tarsel_legacy/modules/vectorop/vop_vecmaparrchnvecmap.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/vectorop/vop_vecmaparr.h"

template <class Lib, int32 IndexA>
ebs_Object& vop_VecMapArrChnVecMapOf<Lib, IndexA>::operator=(const ebs_Object& objectA) {
  const std::string signatureL = vop_assignSignature(this->classId());
  if constexpr (!Lib::quantisedE) {
    if (!objectA.isA(this->staticClassId()) &&
        objectA.isA(ebs_classIdArr[0x21])) {  // "ebs_ObjectCollection"
      vecMapArrE = objectA;
      return *this;
    }
  }
  operator=(ebs_assignable<vop_VecMapArrChnVecMapOf>(objectA, signatureL.c_str()));
  return *this;
}

template <class Lib, int32 IndexA>
esm_OutStream& vop_VecMapArrChnVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  vop_writeVecMapArr(outA, vecMapArrE);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_VecMapArrChnVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  // Reading goes into a temporary, so a header or member that throws leaves the present members as
  // they were.
  vop_VecMapArrChnVecMapOf readL;
  vop_readHeader(inA, readL, 100);
  vop_readVecMapArr(inA, readL.vecMapArrE);
  vecMapArrE.assign(readL.vecMapArrE, 1);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_VecMapArrChnVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                                ets_FloatVec& outVecA) const {
  const int32 countL = vecMapArrE.size();
  if constexpr (Lib::quantisedE) {
    workE = inVecA;
    for (int32 i = 0; i < countL; ++i) workE = vop_vecMapAt(vecMapArrE, i, *this).map(workE);
    outVecA = workE;
  } else {
    if (countL == 0) {
      if (&inVecA != &outVecA) outVecA = inVecA;
    } else if (countL == 1) {
      vop_vecMapAt(vecMapArrE, 0, *this).map(inVecA, outVecA);
    } else {
      ets_FloatVec stepL;
      vop_vecMapAt(vecMapArrE, 0, *this).map(inVecA, stepL);
      // With 4 members the loop covers 1 and 2, while 0 reads inVecA and 3 writes outVecA. The
      // input is finished with before the output changes, so both may be one object.
      for (int32 i = 1; i < countL - 1; ++i) stepL = vop_vecMapAt(vecMapArrE, i, *this).map(stepL);
      vop_vecMapAt(vecMapArrE, countL - 1, *this).map(stepL, outVecA);
    }
  }
  return *this;
}

template <class Lib, int32 IndexA>
vop_VecMapArrChnVecMapOf<Lib, IndexA>& vop_VecMapArrChnVecMapOf<Lib, IndexA>::operator=(
    const vop_VecMapArrChnVecMapOf& mapA) {
  if (&mapA == this) return *this;
  vecMapArrE = mapA.vecMapArrE;
  return *this;
}

// The header declares these instantiations extern, so a further pair of library and index needs a
// line here too.
template class vop_VecMapArrChnVecMapOf<vop_Lib, 0x01>;
template class vop_VecMapArrChnVecMapOf<vqc_Lib, 0x05>;
