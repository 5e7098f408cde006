// One tracked face of a frame: its landmark graph, the track id that names
// the face across frames, and the track's confidence (0 is the acceptance
// threshold).
#ifndef TARSEL_DETECTOR_VDE_TRACKINFO_H_
#define TARSEL_DETECTOR_VDE_TRACKINFO_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

class vde_TrackInfo : public ebs_Object {
 public:
  vde_TrackInfo() = default;
  vde_TrackInfo(const egp_SpatialGraph& graphA, int32 idA, float confA)
      : graphE(graphA), idE(idA), confE(confA) {}
  vde_TrackInfo(const vde_TrackInfo& infoA) : ert_RefCounted(), ebs_Object() { operator=(infoA); }
  ~vde_TrackInfo() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "graph = ", "id =    ", "conf = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vde_TrackInfo& operator=(const vde_TrackInfo& infoA);

  // The record "vde_TrackInfo" (0x41F00F).
  static const ebs_ClassId& staticClassId();

  egp_SpatialGraph graphE;
  int32 idE = 0;
  float confE = 0.0f;
};

#endif  // TARSEL_DETECTOR_VDE_TRACKINFO_H_
