// The interface of graph similarity measures, created by class id.
#ifndef TARSEL_GRAPH_EGP_GRAPHMETRIC_H_
#define TARSEL_GRAPH_EGP_GRAPHMETRIC_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graph.h"

class egp_GraphMetric : public ebs_Object {
 public:
  egp_GraphMetric() = default;
  egp_GraphMetric(const egp_GraphMetric&) : ert_RefCounted(), ebs_Object() {}
  ~egp_GraphMetric() override = default;

  // Accepts metrics; there is nothing to copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Any metric.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The metric's own operations, in slot order.
  virtual egp_GraphMetric& operator=(const egp_GraphMetric&) { return *this; }
  // sim of the two graphs.
  virtual float evaluate(const egp_Graph& graph1A, const egp_Graph& graph2A) {
    return sim(graph1A, graph2A);
  }
  virtual float sim(const egp_Graph& graph1A, const egp_Graph& graph2A) const = 0;

  // The record "egp_GraphMetric" (0x7014).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GRAPH_EGP_GRAPHMETRIC_H_
