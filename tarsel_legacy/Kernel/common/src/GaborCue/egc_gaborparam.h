// The bank of Gabor wavelets every jet is computed from: one wave vector,
// one sigma and one precision per coefficient, either generated from six
// numbers (levels, directions, maximum, factor, sigma, precision) or given
// as three explicit arrays.
#ifndef TARSEL_GABORCUE_EGC_GABORPARAM_H_
#define TARSEL_GABORCUE_EGC_GABORPARAM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"

class egc_GaborParam : public ebs_Object {
 public:
  egc_GaborParam() = default;
  egc_GaborParam(const egc_GaborParam& paramA) : ert_RefCounted(), ebs_Object() {
    operator=(paramA);
  }
  ~egc_GaborParam() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Parametric banks: equal levels and directions, the four numbers
  // within 0.01 %; explicit banks: equal sorted flags and arrays.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, labelled version 1.00 ("egc_GaborParam version = "; the bare
  // 1.00 of earlier files reads too), then the parametric or the explicit
  // form.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  virtual egc_GaborParam& operator=(const egc_GaborParam& paramA);
  // operator== without the precisions.
  virtual bool equalsExceptPrecision(const ebs_Object& objectA) const;

  // Level-major: entry i·D + j has length maximum·factor^i at angle j·π/D.
  void init(int32 levelsA, int32 directionsA, double maximumA, double factorA, double sigmaA,
            double precisionA);
  // The first entry after |skipHighLevelsA| skipped high-frequency levels
  // (the size when there are fewer); the bank must be sorted.
  int32 highLevelBeginIndex(int32 skipHighLevelsA) const;
  // The end of the entries left when the |skipHighLevelsA| lowest levels
  // are skipped (0 when there are fewer, -1 for an empty bank).
  int32 lowLevelEndIndex(int32 skipHighLevelsA) const;
  // Whether the wave vectors are ordered by non-increasing length.
  bool isSorted() const;
  void updateKAbsArr();
  int32 size() const { return kArrE.sizeE; }

  // The record "egc_GaborParam" (0x16001).
  static const ebs_ClassId& staticClassId();

  ets_Float2DVecArr kArrE;
  ebs_FloatArr sigmaArrE;
  ebs_FloatArr precisionArrE;
  bool parametricE = false;
  bool sortedE = false;
  int32 levelsE = 0;
  int32 directionsE = 0;
  float maximumE = 0.0f;
  float factorE = 0.0f;
  float sigmaE = 0.0f;
  float precisionE = 0.0f;
  // Length of each wave vector; recomputed whenever the arrays change.
  ebs_FloatArr kAbsArrE;

 private:
  bool equals(const ebs_Object& objectA, bool precisionA) const;
};

#endif  // TARSEL_GABORCUE_EGC_GABORPARAM_H_
