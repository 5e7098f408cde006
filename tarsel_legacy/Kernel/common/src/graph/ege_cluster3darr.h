// An array of 3D clusters with a stored form of its own (the clusters in
// their complete forms). Growing constructs empty clusters.
#ifndef TARSEL_GRAPH_EGE_CLUSTER3DARR_H_
#define TARSEL_GRAPH_EGE_CLUSTER3DARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3d.h"

class ege_Cluster3DArr : public ert_TmplArr<ege_Cluster3D>, public ebs_Object {
 public:
  ege_Cluster3DArr() = default;
  ege_Cluster3DArr(const ege_Cluster3DArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ege_Cluster3D>(), ebs_Object() {
    operator=(arrA);
  }
  ~ege_Cluster3DArr() override = default;

  // Accepts arrays of this class (through the typed assignment).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same count and equal clusters, pair by pair.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<ege_Cluster3D>::free(); }

  // Copies the clusters.
  virtual ege_Cluster3DArr& operator=(const ege_Cluster3DArr& arrA);

  using ert_TmplArr<ege_Cluster3D>::size;

  // The record "ege_Cluster3DArr".
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_GRAPH_EGE_CLUSTER3DARR_H_
