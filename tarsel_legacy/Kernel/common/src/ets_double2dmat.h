// A 2×2 matrix of doubles with the rows (a, b) and (c, d).
#ifndef TARSEL_COMMON_ETS_DOUBLE2DMAT_H_
#define TARSEL_COMMON_ETS_DOUBLE2DMAT_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ets_double2dvec.h"

class ets_Double2DMat {
 public:
  ets_Double2DMat() = default;
  ets_Double2DMat(double aA, double bA, double cA, double dA)
      : aE(aA), bE(bA), cE(cA), dE(dA) {}
  virtual ~ets_Double2DMat() = default;

  // The record "ets_Double2DMat" (0x1005).
  virtual const ebs_ClassId& classId() const;
  // Text "( ( a, b ), ( c, d ) )"; binary four doubles.
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  ets_Double2DVec operator*(const ets_Double2DVec& vecA) const {
    return {aE * vecA.xE + bE * vecA.yE, cE * vecA.xE + dE * vecA.yE};
  }

  double aE = 0;
  double bE = 0;
  double cE = 0;
  double dE = 0;
};

#endif  // TARSEL_COMMON_ETS_DOUBLE2DMAT_H_
