// An array of ets_DoubleVec vectors of any sizes. The class table makes it
// a kind of ets_DoubleVec, and so does the class: its own double elements
// stay unused; the vectors are its member array.
#ifndef TARSEL_GEOMETRY_ETS_DOUBLEVECARR_H_
#define TARSEL_GEOMETRY_ETS_DOUBLEVECARR_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_doublevec.h"

class ets_DoubleVecArr : public ets_DoubleVec {
 public:
  ets_DoubleVecArr() = default;
  ets_DoubleVecArr(const ets_DoubleVecArr& arrA) : ert_RefCounted(), ets_DoubleVec() {
    arrE = arrA.arrE;
  }
  ~ets_DoubleVecArr() override = default;
  ets_DoubleVecArr& operator=(const ets_DoubleVecArr& arrA) {
    arrE = arrA.arrE;
    return *this;
  }

  // Accepts vector arrays and everything derived from them.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // A vector array with the same number of vectors, each of the same size
  // and equal within the relative tolerance 0.0001.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text "ets_DoubleVecArr version = 1.00 \nsize = <n> (\n<vector>, \n...
  // )" after the class header; binary the version, the count and the
  // vectors.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { arrE.free(); }

  int32 size() const { return arrE.sizeE; }
  // New vectors are empty; kept ones keep their elements.
  void size(int32 sizeA) { arrE.size(sizeA, true); }
  ets_DoubleVec& operator[](int32 indexA) { return arrE.dataE[indexA]; }
  const ets_DoubleVec& operator[](int32 indexA) const { return arrE.dataE[indexA]; }

  // The record "ets_DoubleVecArr" (0x102f).
  static const ebs_ClassId& staticClassId();

  ert_TmplArr<ets_DoubleVec> arrE;

 protected:
  // The form after the class header.
  void writeVecs(esm_OutStream& outA) const;
  void readVecs(esm_InStream& inA);
};

#endif  // TARSEL_GEOMETRY_ETS_DOUBLEVECARR_H_
