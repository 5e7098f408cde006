// A node of a threshold tree: it evaluates its feature on the window,
// compares the activity with its threshold and goes on with the upper
// (at or above) or lower (below) successor. Path 0 makes the node the root
// of a margin tree; path 1 or −1 puts it on a path being built or tested.
#ifndef TARSEL_CASCADEFEATURE_ERF_NODEFEATURE_H_
#define TARSEL_CASCADEFEATURE_ERF_NODEFEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"

class erf_NodeFeature : public erf_Feature {
 public:
  erf_NodeFeature() = default;
  erf_NodeFeature(const erf_NodeFeature& nodeA) : ert_RefCounted(), erf_Feature() {
    operator=(nodeA);
  }
  ~erf_NodeFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  erf_Feature& operator=(const erf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  // All eight fields, the references by clone.
  virtual erf_NodeFeature& operator=(const erf_NodeFeature& nodeA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.01 without the class-name label.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The feature must be a feature of this library and the successors
  // nodes, else "inconsistent feature data"; nodes nested deeper than 1024
  // are refused.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // Those of the node's feature.
  const ege_Cluster2D& refCluster() const override;
  const ebs_IntArr& refIdArr() const override;
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  float activity(const eim_IntImage& patchA, float scaleA) const override;
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA) const override;
  float activity(const eim_IntImage& imageA, int32 xA, int32 yA, float scaleA,
                 uint32 mirrorA) const override;

  // Appends a copy of |nodeA| at the end of the path from this node.
  void add(const erf_NodeFeature& nodeA);
  // This node or the first in the upper, then the lower subtree with |idA|.
  erf_NodeFeature* findNode(int32 idA);
  const erf_NodeFeature* findNode(int32 idA) const;
  // Path 0 on this node and every node below it.
  void clearPaths();

  const erf_Feature* feature() const;
  erf_NodeFeature* upperNode() const;
  erf_NodeFeature* lowerNode() const;

  // The record "erf_NodeFeature" (0x1F00B).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef featureRefE;
  float thresholdE = 0;
  ebs_ObjectRef upperNodeRefE;
  ebs_ObjectRef lowerNodeRefE;
  int32 idE = 0;
  int32 pathE = 0;
  float fprE = 0;
  float fnrE = 0;

 private:
  // The evaluation rules over |activityA|(feature).
  template <class Activity>
  float evaluate(Activity activityA) const;
};

#endif  // TARSEL_CASCADEFEATURE_ERF_NODEFEATURE_H_
