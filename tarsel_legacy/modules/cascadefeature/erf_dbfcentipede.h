// A box-pair feature set with corridors: the votes are summed one by one and
// the evaluation ends as soon as the running sum leaves the corridor
// (lth[i], uth[i]) after feature i.
#ifndef TARSEL_CASCADEFEATURE_ERF_DBFCENTIPEDE_H_
#define TARSEL_CASCADEFEATURE_ERF_DBFCENTIPEDE_H_

#include "tarsel_legacy/modules/cascadefeature/erf_dbfset.h"

class erf_DbfCentipede : public erf_DbfSet {
 public:
  erf_DbfCentipede() = default;
  erf_DbfCentipede(const erf_DbfCentipede& setA) : ert_RefCounted(), erf_DbfSet() {
    operator=(setA);
  }
  ~erf_DbfCentipede() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  erf_DbfSet& operator=(const erf_DbfSet& setA) override { return assignSet(setA); }
  virtual erf_DbfCentipede& operator=(const erf_DbfCentipede& setA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also one upper and one lower threshold per weight.
  esm_InStream& read(esm_InStream& inA) override;

  // The record "erf_DbfCentipede" (0x1F007).
  static const ebs_ClassId& staticClassId();

  ebs_FloatArr uthArrE;
  ebs_FloatArr lthArrE;

 protected:
  const float* upperThresholds() const override { return uthArrE.dataE; }
  const float* lowerThresholds() const override { return lthArrE.dataE; }
  int32 corridorCount() const override { return uthArrE.sizeE < lthArrE.sizeE ? uthArrE.sizeE : lthArrE.sizeE; }

 private:
  erf_DbfSet& assignSet(const erf_DbfSet& setA) {
    operator=(static_cast<const ebs_Object&>(setA));
    return *this;
  }
};

#endif  // TARSEL_CASCADEFEATURE_ERF_DBFCENTIPEDE_H_
