// A 2D vector of int32: pixel positions and sizes.
#ifndef TARSEL_GEOMETRY_ETS_INT2DVEC_H_
#define TARSEL_GEOMETRY_ETS_INT2DVEC_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatconvtype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_noclass.h"

class ets_Double2DVec;
class ets_Float2DVec;

// Conversions from floating values truncate toward zero and saturate at
// the int32 limits (NaN gives 0).
class ets_Int2DVec : public ets_NoClass {
 public:
  ets_Int2DVec() = default;
  ets_Int2DVec(int32 xA, int32 yA) : xE(xA), yE(yA) {}
  ets_Int2DVec(const ets_Int2DVec&) = default;
  explicit ets_Int2DVec(const ets_Double2DVec& vecA);
  ~ets_Int2DVec() override = default;

  ets_Int2DVec& operator=(const ets_Int2DVec&) = default;
  ets_Int2DVec& operator=(const ets_Float2DVec& vecA);

  // The record "ets_Int2DVec" (0x1015).
  const ebs_ClassId& classId() const override;
  // Text "( x, y )"; binary two int32.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_Int2DVec& operator+=(const ets_Int2DVec& vecA);
  ets_Int2DVec& operator-=(const ets_Int2DVec& vecA);
  // Each component becomes component × f, truncated.
  ets_Int2DVec& operator*=(double factorA);
  ets_Int2DVec operator+(const ets_Int2DVec& vecA) const;
  ets_Int2DVec operator-(const ets_Int2DVec& vecA) const;

  // x² + y² as an unsigned 32-bit sum (wrapping, never undefined).
  float sqrNorm() const;
  // Another name for sqrNorm().
  float sqrLength() const { return sqrNorm(); }
  // The float vector rounded (floor(v + 0.5)), floored or ceiled per
  // component; another conversion type throws and leaves the vector as it
  // is.
  ets_Int2DVec& import(const ets_Float2DVec& float2DVecA, ebs_FloatConvType convTypeA);

  static const ebs_ClassId& staticClassId();

  int32 xE = 0;
  int32 yE = 0;
};

#endif  // TARSEL_GEOMETRY_ETS_INT2DVEC_H_
