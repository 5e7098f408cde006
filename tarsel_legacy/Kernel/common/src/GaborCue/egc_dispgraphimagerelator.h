// Matches a bunch graph against a magnitude/phase cue image: each node's
// similarity is that of its best-matching bunch jet with the image jet at
// the node's position after displacement estimation, the graph's the mean
// over the nodes. The comparison can leave out the highest and lowest
// frequency levels, preselect the bunch jets by their magnitude
// similarity, and remember node results per position for the assigned
// graph and image.
#ifndef TARSEL_GABORCUE_EGC_DISPGRAPHIMAGERELATOR_H_
#define TARSEL_GABORCUE_EGC_DISPGRAPHIMAGERELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_graphimagerelator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"

class egc_APhBunchCueArr;

class egc_DispGraphImageRelator : public evc_GraphImageRelator {
 public:
  egc_DispGraphImageRelator() = default;
  egc_DispGraphImageRelator(const egc_DispGraphImageRelator& relatorA)
      : ert_RefCounted(), evc_GraphImageRelator(relatorA) {
    operator=(relatorA);
  }
  ~egc_DispGraphImageRelator() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class, fraction, ignore counts and cache size.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The graph-image relator's form, then version 1.00, "fast disp fraction
  // = ", "ignore high levels = ", "ignore low levels = ", "cached positions
  // = "; reading refuses negative counts and resets the caches.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Bunch graphs (and derived) first.
  bool isCue1Class(const ebs_ClassId& cidA) const override;
  using evc_GraphImageRelator::disp;
  using evc_GraphImageRelator::sim;
  evc_GraphImageRelator& operator=(const evc_GraphImageRelator& relatorA) override;
  // The mean of the node similarities of the disp form below (the
  // graph's integrator is not used).
  float sim(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
            const evc_CueImage& imageA) const override;
  // Per node of |clusterA| the best bunch jet's displacement similarity
  // with the image jet there and its displacement (the caches serve the
  // assigned graph and image); the mean, 0 for no points.
  float disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
             const evc_CueImage& imageA, ets_Float2DVecArr& dispArrA,
             ebs_FloatArr& simArrA) override;
  // Each resets the caches; a graph that is no bunch graph is refused.
  void assign(const evc_CueImagePtr& cueImagePtrA) override;
  void assign(const evc_CueGraphPtr& cueGraphPtrA) override;
  // Node |nodeA| of the assigned graph at |posA| of the assigned image,
  // from the node's cache when it holds that position (within the
  // relative tolerance 0.0001).
  float sim(int32 nodeA, const ets_Float2DVec& posA) const override;
  float disp(int32 nodeA, const ets_Float2DVec& posA, ets_Float2DVec& vecA) const override;

  // Copies the four parameters and resets the caches.
  virtual egc_DispGraphImageRelator& operator=(const egc_DispGraphImageRelator& relatorA);

  // Empties every node's cache, sized for the assigned graph when both a
  // graph and an image are assigned and caching is on.
  void resetCaches() const;

  // The record "egc_DispGraphImageRelator" (0x1601A).
  static const ebs_ClassId& staticClassId();

  float fastDispFractionE = 1.0f;
  int32 ignoreHighLevelsE = 0;
  int32 ignoreLowLevelsE = 0;
  int32 cachedPositionsE = 1;

 private:
  // The bunches of |graphA|, a bunch graph of at least |nodesA| nodes.
  static const egc_APhBunchCueArr& bunches(const evc_CueGraph& graphA, int32 nodesA,
                                           const char* signatureA);
  // Node |nodeA| of the bunches at |posA| of |imageA|, computed.
  float nodeDisp(const egc_APhBunchCueArr& bunchArrA, const evc_CueImage& imageA, int32 nodeA,
                 const ets_Float2DVec& posA, ets_Float2DVec& vecA) const;
  // The assigned pair's node, through its cache.
  float cachedNodeDisp(int32 nodeA, const ets_Float2DVec& posA, ets_Float2DVec& vecA,
                       const char* signatureA) const;
  float dispOf(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
               const evc_CueImage& imageA, ets_Float2DVecArr& dispArrA, ebs_FloatArr& simArrA,
               const char* signatureA) const;

  // Node n's cache entries are n·cached positions … + cached positions - 1.
  mutable ets_Float2DVecArr cachePosArrE;
  mutable ets_Float2DVecArr cacheDispArrE;
  mutable ebs_FloatArr cacheSimArrE;
  // The last filled entry per node, -1 for none.
  mutable ebs_IntArr cacheLastArrE;
  mutable ets_Float2DVecArr workDispArrE;
  mutable ebs_FloatArr workSimArrE;
  mutable ebs_FloatArr fastSimArrE;
  mutable ebs_IntArr fastIdxArrE;
};

#endif  // TARSEL_GABORCUE_EGC_DISPGRAPHIMAGERELATOR_H_
