// A face as a graph of cues: node positions (a 2D cluster), one cue per
// node (a cue collection), an optional integrator of the node
// similarities, and node ids, group bits and connections. Node i is point
// i of the cluster and cue i of the collection. Graphs are compared through
// the graph-image relators.
#ifndef TARSEL_CUE_EVC_CUEGRAPH_H_
#define TARSEL_CUE_EVC_CUEGRAPH_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollection.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_integrator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

class evc_CueGraph : public evc_Cue {
 public:
  evc_CueGraph() = default;
  evc_CueGraph(const evc_CueGraph& graphA) : ert_RefCounted(), evc_Cue() { operator=(graphA); }
  ~evc_CueGraph() override = default;

  // Cue graphs (and derived) only; the references clone their objects.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class, cluster, cue collection, ids, group bits and
  // connections (tag, integrator and image size are not compared).
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, "evc_CueGraph version = 1.02" and the labelled fields; files
  // before 1.01 (1.02) have no spatial tag (integrator). Reading refuses
  // references to objects of the wrong kind and then leaves the graph as
  // it was.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  // Empties both references and the three arrays.
  void free() override;

  evc_Cue& operator=(const evc_Cue& cueA) override;
  // The cue collection's, with precision 0; null without collection.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  evc_CueGraph& operator=(const evc_CueGraph& graphA);

  // The node positions and cues; throw when the graph has none.
  const ege_Cluster2D& cluster() const;
  const evc_CueCollection& cues() const;
  // Null without integrator.
  const evc_Integrator* integrator() const;
  // The number of nodes: the cluster's points.
  int32 nodes() const { return cluster().size(); }

  // The record "evc_CueGraph" (0x15006).
  static const ebs_ClassId& staticClassId();

  ebs_String spatialTagE;
  ebs_ObjectRef clusterRefE;
  ebs_ObjectRef cueCollectionRefE;
  ebs_ObjectRef integratorRefE;
  ebs_IntArr idArrE;
  ebs_IntArr groupBitFieldArrE;
  ebs_IntArr connectionArrE;
  int32 cueImageWidthE = 0;
  int32 cueImageHeightE = 0;
};

#endif  // TARSEL_CUE_EVC_CUEGRAPH_H_
