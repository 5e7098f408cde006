// The merger that blends two landmark graphs of one face: nodes with the
// same id interpolated by the node balance, unmatched nodes kept on
// request, the principal matrices interpolated by the matrix balance.
#ifndef TARSEL_DETECTOR_VDE_STDGRAPHMERGER_H_
#define TARSEL_DETECTOR_VDE_STDGRAPHMERGER_H_

#include "tarsel_legacy/Kernel/common/src/graph/egp_graphmerger.h"

class vde_StdGraphMerger : public egp_GraphMerger {
 public:
  vde_StdGraphMerger() = default;
  vde_StdGraphMerger(const vde_StdGraphMerger& mergerA) : ert_RefCounted(), egp_GraphMerger() {
    operator=(mergerA);
  }
  ~vde_StdGraphMerger() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  egp_GraphMerger& operator=(const egp_GraphMerger& mergerA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the four labelled values padded to 18
  // characters; in text each label may be left out on reading (the field
  // keeps its value).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  egp_SpatialGraph merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A) override;
  void merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
             egp_SpatialGraph& outA) override;
  virtual vde_StdGraphMerger& operator=(const vde_StdGraphMerger& mergerA);

  // The record "vde_StdGraphMerger" (0x41F013).
  static const ebs_ClassId& staticClassId();

  bool useUnmatched1E = true;
  bool useUnmatched2E = false;
  float matBalanceE = 0.0f;
  float nodeBalanceE = 0.5f;
};

#endif  // TARSEL_DETECTOR_VDE_STDGRAPHMERGER_H_
