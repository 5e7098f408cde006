// A light 3×3 matrix of doubles, row by row. Unlike the other light
// classes it stands on the reference-counted root (a count of 1 that
// nothing uses).
#ifndef TARSEL_GEOMETRY_ETS_DOUBLE3DMAT_H_
#define TARSEL_GEOMETRY_ETS_DOUBLE3DMAT_H_

#include <array>

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ert_refcounted.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class ets_Double3DMat : public ert_RefCounted {
 public:
  ets_Double3DMat() = default;
  ets_Double3DMat(const ets_Double3DMat&) = default;
  ets_Double3DMat& operator=(const ets_Double3DMat&) = default;
  ~ets_Double3DMat() override = default;

  // The record "ets_Double3DMat" (0x1007).
  virtual const ebs_ClassId& classId() const;
  // Text "( ( a11, a12, a13 ), ( ... ), ( ... ) )"; binary nine doubles.
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  // Every element within the relative tolerance (ets_isEqual).
  bool operator==(const ets_Double3DMat& matA) const;

  // The nine elements row by row.
  std::array<double, 9> elements() const {
    return {a11E, a12E, a13E, a21E, a22E, a23E, a31E, a32E, a33E};
  }

  static const ebs_ClassId& staticClassId();

  double a11E = 0;
  double a12E = 0;
  double a13E = 0;
  double a21E = 0;
  double a22E = 0;
  double a23E = 0;
  double a31E = 0;
  double a32E = 0;
  double a33E = 0;
};

#endif  // TARSEL_GEOMETRY_ETS_DOUBLE3DMAT_H_
