// The similarity of two landmark layouts (egp_spatialSim) as a graph
// metric. Stored form: the class header and the version 1.00.
#ifndef TARSEL_GRAPH_EGP_STDGRAPHMETRIC_H_
#define TARSEL_GRAPH_EGP_STDGRAPHMETRIC_H_

#include "tarsel_legacy/Kernel/common/src/graph/egp_graphmetric.h"

class egp_StdGraphMetric : public egp_GraphMetric {
 public:
  egp_StdGraphMetric() = default;
  egp_StdGraphMetric(const egp_StdGraphMetric&) : ert_RefCounted(), egp_GraphMetric() {}
  ~egp_StdGraphMetric() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using egp_GraphMetric::operator==;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  egp_GraphMetric& operator=(const egp_GraphMetric&) override { return *this; }
  // Both graphs must be spatial graphs.
  float sim(const egp_Graph& graph1A, const egp_Graph& graph2A) const override;

  // The metric's own typed assignment.
  virtual egp_StdGraphMetric& operator=(const egp_StdGraphMetric&) { return *this; }

  // The record "egp_StdGraphMetric" (0x7015).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GRAPH_EGP_STDGRAPHMETRIC_H_
