// A light 2×2 matrix of doubles, row by row.
#ifndef TARSEL_GEOMETRY_ETS_DOUBLE2DMAT_H_
#define TARSEL_GEOMETRY_ETS_DOUBLE2DMAT_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_double2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_noclass.h"

// A plain value with public elements and no invariant between them. A default matrix is all zeros,
// not the identity.
class ets_Double2DMat : public ets_NoClass {
 public:
  ets_Double2DMat() = default;
  // Arguments go row by row, the same order as in the stored form.
  ets_Double2DMat(double a11A, double a12A, double a21A, double a22A)
      : a11E(a11A), a12E(a12A), a21E(a21A), a22E(a22A) {}
  ets_Double2DMat(const ets_Double2DMat&) = default;
  ets_Double2DMat& operator=(const ets_Double2DMat&) = default;
  ~ets_Double2DMat() override = default;

  // The record "ets_Double2DMat" (0x1005).
  const ebs_ClassId& classId() const override;
  // Text "( ( a11, a12 ), ( a21, a22 ) )"; binary four doubles.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Matrix times column vector: each result component is a row of the matrix dotted with vecA.
  // Rows (1, 2) and (3, 4) applied to (5, 6) give (17, 39).
  ets_Double2DVec operator*(const ets_Double2DVec& vecA) const {
    return {a11E * vecA.xE + a12E * vecA.yE, a21E * vecA.xE + a22E * vecA.yE};
  }

  static const ebs_ClassId& staticClassId();

  double a11E = 0;
  double a12E = 0;
  double a21E = 0;
  double a22E = 0;
};

#endif  // TARSEL_GEOMETRY_ETS_DOUBLE2DMAT_H_
