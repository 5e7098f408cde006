// An array of 2D clusters with a stored form of its own (the clusters in
// their complete forms). Growing constructs empty clusters.
#ifndef TARSEL_GRAPH_EGE_CLUSTER2DARR_H_
#define TARSEL_GRAPH_EGE_CLUSTER2DARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

class ege_Cluster2DArr : public ert_TmplArr<ege_Cluster2D>, public ebs_Object {
 public:
  ege_Cluster2DArr() = default;
  ege_Cluster2DArr(const ege_Cluster2DArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ege_Cluster2D>(), ebs_Object() {
    operator=(arrA);
  }
  ~ege_Cluster2DArr() override = default;

  // Accepts arrays of this class (through the typed assignment).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same count and equal clusters, pair by pair.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<ege_Cluster2D>::free(); }

  // Copies the clusters.
  virtual ege_Cluster2DArr& operator=(const ege_Cluster2DArr& arrA);

  using ert_TmplArr<ege_Cluster2D>::size;

  // The record "ege_Cluster2DArr".
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GRAPH_EGE_CLUSTER2DARR_H_
