// The interface of maps from a graph onto a landmark graph, created by
// class id (implemented by the detector library).
#ifndef TARSEL_GRAPH_EGP_SPATIALMAP_H_
#define TARSEL_GRAPH_EGP_SPATIALMAP_H_

#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

class egp_SpatialMap : public ebs_Object {
 public:
  egp_SpatialMap() = default;
  egp_SpatialMap(const egp_SpatialMap&) : ert_RefCounted(), ebs_Object() {}
  ~egp_SpatialMap() override = default;

  // Accepts spatial maps; there is nothing to copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Any spatial map.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The map's own operations, in slot order.
  virtual egp_SpatialMap& operator=(const egp_SpatialMap&) { return *this; }
  // A spatial graph goes to the next operation; another graph throws.
  virtual void map(const egp_Graph& inGraphA, egp_SpatialGraph& outGraphA) const;
  // Throws here: implemented by the derived maps.
  virtual void map(const egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA) const;

  // The record "egp_SpatialMap" (0x7012).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GRAPH_EGP_SPATIALMAP_H_
