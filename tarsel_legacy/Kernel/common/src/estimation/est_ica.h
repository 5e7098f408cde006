// The parameters of an independent component analysis and its work
// space, kept so that model files holding them can be read and written.
#ifndef TARSEL_ESTIMATION_EST_ICA_H_
#define TARSEL_ESTIMATION_EST_ICA_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

class est_ICA : public ebs_Object {
 public:
  est_ICA() = default;
  est_ICA(const est_ICA& icaA) : ert_RefCounted(), ebs_Object(icaA) { operator=(icaA); }
  ~est_ICA() override = default;

  // Accepts ICA records and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version and the six parameters; the reader checks the last three
  // labels with the blanks or tabs that follow them.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Frees the work members.
  void free() override;

  // Copies the six parameters.
  virtual est_ICA& operator=(const est_ICA& icaA);

  // The record "est_ICA" (0xC00D).
  static const ebs_ClassId& staticClassId();

  int32 basisRetainedE = -1;
  int32 icaCountE = -1;
  int32 methodE = 1;
  int32 maxIterationsPerTryE = 500;
  int32 maxTriesE = 5;
  float epsilonE = 0.0001f;
  // Work space of an analysis: neither stored nor copied.
  ets_FloatVec meanE;
  ets_FloatVec eigenValueE;
  ets_FloatMat eigenVectorE;
  ets_FloatMat whiteningE;
  ets_FloatMat dewhiteningE;
  ets_FloatMat mixingE;
  ets_FloatMat separatingE;
};

#endif  // TARSEL_ESTIMATION_EST_ICA_H_
