// An array of ets_FloatVec rows of any sizes. It is a vector map by class
// but offers no map itself; the dense matrix derives from it.
#ifndef TARSEL_GEOMETRY_ETS_FLOATVECARR_H_
#define TARSEL_GEOMETRY_ETS_FLOATVECARR_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

class ets_FloatVecArr : public ets_VectorMap {
 public:
  ets_FloatVecArr() = default;
  // |sizeA| empty rows.
  explicit ets_FloatVecArr(int32 sizeA) { arrE.size(sizeA); }
  ets_FloatVecArr(const ets_FloatVecArr& arrA) : ert_RefCounted(), ets_VectorMap(arrA) {
    arrE = arrA.arrE;
  }
  ~ets_FloatVecArr() override = default;
  ets_FloatVecArr& operator=(const ets_FloatVecArr& arrA) {
    arrE = arrA.arrE;
    return *this;
  }

  // Accepts row arrays and everything derived from them.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // A row array with the same number of rows, each of the same size and
  // elements (ebs_FloatArr::isEqual).
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ets_FloatVecArr version = 1.00\nsize = <n> (\n<row>, \n<row> )"
  // after the class header; binary the version, the count and the rows.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { arrE.free(); }

  // Through the assignment from an ebs_Object.
  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  // A row array is no map: throws, naming the object's class.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;

  int32 size() const { return arrE.sizeE; }
  // New rows are empty; kept rows keep their elements.
  void size(int32 sizeA) { arrE.size(sizeA, true); }
  ets_FloatVec& operator[](int32 indexA) { return arrE.dataE[indexA]; }
  const ets_FloatVec& operator[](int32 indexA) const { return arrE.dataE[indexA]; }

  // The record "ets_FloatVecArr" (0x101d).
  static const ebs_ClassId& staticClassId();

  ert_TmplArr<ets_FloatVec> arrE;

 protected:
  // The form after the class header.
  void writeRows(esm_OutStream& outA) const;
  void readRows(esm_InStream& inA);
};

#endif  // TARSEL_GEOMETRY_ETS_FLOATVECARR_H_
