// Two landmark node ids whose distance is the size reference of a face
// (for example the eye distance), with a reference value kept for the
// users of the object.
#ifndef TARSEL_DETECTOR_VDE_REFDISTANCE_H_
#define TARSEL_DETECTOR_VDE_REFDISTANCE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

class vde_RefDistance : public ebs_Object {
 public:
  vde_RefDistance() = default;
  vde_RefDistance(int32 id1A, int32 id2A, float valueA) { set(id1A, id2A, valueA); }
  vde_RefDistance(const vde_RefDistance& distanceA) : ert_RefCounted(), ebs_Object() {
    operator=(distanceA);
  }
  ~vde_RefDistance() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "id1 =  ", "id2 =  ", "value = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vde_RefDistance& operator=(const vde_RefDistance& distanceA);

  void set(int32 id1A, int32 id2A, float valueA) {
    id1E = id1A;
    id2E = id2A;
    valueE = valueA;
  }
  // The 3D distance of the nodes with id1 and id2 (walking the nodes in
  // order, the last occurrence of each until both are seen; a node counts
  // for id1 first); -1 when either is missing, so also when id1 equals id2.
  float distance(const egp_SpatialGraph& graphA) const;

  // The record "vde_RefDistance" (0x41F012).
  static const ebs_ClassId& staticClassId();

  int32 id1E = 0;
  int32 id2E = 1;
  float valueE = 0.0f;
};

#endif  // TARSEL_DETECTOR_VDE_REFDISTANCE_H_
