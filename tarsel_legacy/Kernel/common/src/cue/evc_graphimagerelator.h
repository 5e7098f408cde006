// Compares a cue graph with a cue image by taking the image's cue at every
// node position. A graph and an image can be assigned (counted references)
// for repeated comparisons.
#ifndef TARSEL_CUE_EVC_GRAPHIMAGERELATOR_H_
#define TARSEL_CUE_EVC_GRAPHIMAGERELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuegraphptr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimageptr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"

class evc_GraphImageRelator : public evc_Relator {
 public:
  evc_GraphImageRelator() = default;
  evc_GraphImageRelator(const evc_GraphImageRelator&) : ert_RefCounted(), evc_Relator() {}
  ~evc_GraphImageRelator() override = default;

  // Graph-image relators (and derived) only; nothing is copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header and "evc_GraphImageRelator version = 1.00".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Cue graphs first, cue images second.
  bool isCue1Class(const ebs_ClassId& cidA) const override;
  bool isCue2Class(const ebs_ClassId& cidA) const override;
  // cue1A as the graph at (a copy of) its own cluster, cue2A as the image.
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  using evc_Relator::disp;
  using evc_Relator::sim;

  // The relator's own operations, in slot order; the assignment does
  // nothing.
  virtual evc_GraphImageRelator& operator=(const evc_GraphImageRelator& relatorA);
  // The assigned graph and image at the cluster's points.
  virtual float sim(const ege_Cluster2D& clusterA) const;
  // The image's cue at point i against the graph's cue i, combined by the
  // graph's integrator or else averaged (no nodes: the float array's
  // "array is empty" error).
  virtual float sim(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                    const evc_CueImage& imageA) const;
  // The assigned graph at its own cluster.
  virtual float disp(ets_Float2DVecArr& dispArrA, ebs_FloatArr& simArrA);
  // The assigned graph and image at the cluster's points.
  virtual float disp(const ege_Cluster2D& clusterA, ets_Float2DVecArr& dispArrA,
                     ebs_FloatArr& simArrA);
  // Per node the graph cue's disp with the image's cue; the mean (0 for no
  // nodes).
  virtual float disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                     const evc_CueImage& imageA, ets_Float2DVecArr& dispArrA,
                     ebs_FloatArr& simArrA);
  virtual void assign(const evc_CueImagePtr& cueImagePtrA);
  virtual void assign(const evc_CueGraphPtr& cueGraphPtrA);
  // The assigned graph's cue |nodeA| against the image's cue at |posA|.
  virtual float sim(int32 nodeA, const ets_Float2DVec& posA) const;
  virtual float disp(int32 nodeA, const ets_Float2DVec& posA, ets_Float2DVec& vecA) const;

  // The record "evc_GraphImageRelator" (0x15008).
  static const ebs_ClassId& staticClassId();

 protected:
  // The assigned graph and image; without them these throw.
  const evc_CueGraph& assignedGraph(const char* signatureA) const;
  const evc_CueImage& assignedImage(const char* signatureA) const;
  // The graph's cue of a node inside it, else the error with |signatureA|.
  static const evc_Cue& nodeCue(const evc_CueGraph& graphA, int32 nodeA, const char* signatureA);
  // The cluster must not have more points than the graph has cues.
  static void checkNodes(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                         const char* signatureA);

  evc_CueGraphPtr graphE;
  evc_CueImagePtr imageE;
  mutable ebs_FloatArr workArrE;
};

#endif  // TARSEL_CUE_EVC_GRAPHIMAGERELATOR_H_
