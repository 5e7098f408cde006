// A 2D vector of int32 and its stored form.
#ifndef TARSEL_COMMON_ETS_INT2DVEC_H_
#define TARSEL_COMMON_ETS_INT2DVEC_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"
#include "tarsel_legacy/Kernel/common/src/ets_double2dvec.h"

struct ets_Int2DVec {
  ets_Int2DVec() = default;
  ets_Int2DVec(int32 xA, int32 yA) : xE(xA), yE(yA) {}
  // Each coordinate truncated toward zero (saturated outside int32).
  explicit ets_Int2DVec(const ets_Double2DVec& vecA);

  // x² + y² as an unsigned 32-bit sum (wrapping, never undefined).
  float sqrLength() const;
  // Text "( x, y )"; binary two int32.
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);

  int32 xE = 0;
  int32 yE = 0;
};

#endif  // TARSEL_COMMON_ETS_INT2DVEC_H_
