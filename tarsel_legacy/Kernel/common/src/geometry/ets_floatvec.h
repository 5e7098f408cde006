// The library's n-dimensional float vector: feature vectors, matrix rows,
// the inputs and outputs of the vector maps and the Kalman states. A float
// array with vector arithmetic; its dimension is the number of elements.
#ifndef TARSEL_GEOMETRY_ETS_FLOATVEC_H_
#define TARSEL_GEOMETRY_ETS_FLOATVEC_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"

class ets_FloatVec : public ebs_FloatArr {
 public:
  ets_FloatVec() = default;
  ets_FloatVec(const ets_FloatVec& vecA) : ert_RefCounted(), ebs_FloatArr(vecA) {}
  // Empty, then assigned through the virtual assignment.
  explicit ets_FloatVec(const ebs_Object& objectA) { operator=(objectA); }
  ~ets_FloatVec() override = default;
  ets_FloatVec& operator=(const ets_FloatVec& vecA) {
    ebs_FloatArr::operator=(vecA);
    return *this;
  }

  // Accepts, in this order, float vectors (copied), double vectors
  // (rounded), complex vectors and magnitude/phase vectors (their
  // magnitudes) and compact vectors (expanded); any other class throws and
  // leaves the vector.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // An empty argument changes nothing; an empty vector becomes the argument
  // (its negation for -=); otherwise the sizes must agree.
  ets_FloatVec& operator+=(const ets_FloatVec& floatVecA);
  ets_FloatVec& operator-=(const ets_FloatVec& floatVecA);
  // Not the same size and elements (ebs_FloatArr::isEqual).
  bool operator!=(const ets_FloatVec& vecA) const { return !isEqual(vecA); }
  ets_FloatVec& operator*=(float factorA);
  // Scales to length 1; a zero or empty vector stays as it is.
  ets_FloatVec& normalize();
  ets_FloatVec operator+(const ets_FloatVec& vecA) const;
  ets_FloatVec operator*(float factorA) const;
  // |countA| elements from |startA|, both clamped to the vector: a request
  // beyond it gives a shorter or empty vector.
  ets_FloatVec subVec(int32 countA, int32 startA) const;

  // The record "ets_FloatVec" (0x1014).
  static const ebs_ClassId& staticClassId();
};

ets_FloatVec operator*(float factorA, const ets_FloatVec& vecA);
ets_FloatVec operator-(const ets_FloatVec& vecA);
ets_FloatVec operator-(const ets_FloatVec& aA, const ets_FloatVec& bA);

#endif  // TARSEL_GEOMETRY_ETS_FLOATVEC_H_
