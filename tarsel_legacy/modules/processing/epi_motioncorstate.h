// The per-sequence memory of the motion correction: frame count, the last
// three acquisition times, the graph as it arrived in the current frame
// and one momentum per node; storable so that a run can be resumed.
#ifndef TARSEL_PROCESSING_EPI_MOTIONCORSTATE_H_
#define TARSEL_PROCESSING_EPI_MOTIONCORSTATE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

class epi_MotionCorState : public ebs_Object {
 public:
  epi_MotionCorState() = default;
  epi_MotionCorState(const epi_MotionCorState& stateA) : ert_RefCounted(), ebs_Object() {
    operator=(stateA);
  }
  ~epi_MotionCorState() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when the other object is a state (or derived).
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // "epi_MotionCorState version = 1.00", "seq count", "time", "time Q",
  // "time R", "in spatial graph", "momentum arr"; the previous positions
  // are rebuilt from the graph after reading.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;
  virtual epi_MotionCorState& operator=(const epi_MotionCorState& stateA);

  // A new sequence: seq count and the three times 0.
  void reset();

  // The record "epi_MotionCorState" (0xB021).
  static const ebs_ClassId& staticClassId();

  int32 seqCountE = 0;
  double timeE = 0.0;
  double timeQE = 0.0;
  double timeRE = 0.0;
  egp_SpatialGraph inSpatialGraphE;
  ets_Float3DVecArr momentumArrE;
  ets_Float3DVecArr previousPositionsE;
};

#endif  // TARSEL_PROCESSING_EPI_MOTIONCORSTATE_H_
