// The interface of algorithms that combine two landmark graphs into one,
// created by class id (implemented by the detector library).
#ifndef TARSEL_GRAPH_EGP_GRAPHMERGER_H_
#define TARSEL_GRAPH_EGP_GRAPHMERGER_H_

#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

class egp_GraphMerger : public ebs_Object {
 public:
  egp_GraphMerger() = default;
  egp_GraphMerger(const egp_GraphMerger&) : ert_RefCounted(), ebs_Object() {}
  ~egp_GraphMerger() override = default;

  // Accepts mergers; there is nothing to copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Any merger.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The merger's own operations, in slot order.
  virtual egp_GraphMerger& operator=(const egp_GraphMerger&) { return *this; }
  // The merge into a new graph.
  virtual egp_SpatialGraph merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A);
  virtual void merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                     egp_SpatialGraph& outA) = 0;

  // The record "egp_GraphMerger" (0x7016).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GRAPH_EGP_GRAPHMERGER_H_
