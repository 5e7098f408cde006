// How the target activities of training samples are laid out: distances
// of positive and negative samples, pattern type, positions and border
// distance, for the graph training of the cue library.
#ifndef TARSEL_NEURALNET_ENN_ACTIVITYSCHEME_H_
#define TARSEL_NEURALNET_ENN_ACTIVITYSCHEME_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class enn_ActivityScheme : public ebs_Object {
 public:
  enn_ActivityScheme() = default;
  enn_ActivityScheme(const enn_ActivityScheme&) = default;
  ~enn_ActivityScheme() override = default;

  // Accepts activity schemes and derived classes.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Same class and equal fields.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // "enn_ActivityScheme version = 1.00", then the five fields (labels 18
  // wide, "positions =" 19).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  virtual enn_ActivityScheme& operator=(const enn_ActivityScheme& schemeA);

  // The record "enn_ActivityScheme" (0xd00b).
  static const ebs_ClassId& staticClassId();

  float posDistanceE = 0.0f;
  float negDistanceE = 0.0f;
  int32 patternTypeE = 0;
  int32 positionsE = 0;
  float borderDistanceE = 0.0f;
};

#endif  // TARSEL_NEURALNET_ENN_ACTIVITYSCHEME_H_
