// A graph-image relator that searches a square window around every node
// for the best-matching image position and reports the displacement, with
// an optional cache of the window cells for repeated searches on the same
// image.
#ifndef TARSEL_CUE_EVC_SCANDISPGRAPHIMAGERELATOR_H_
#define TARSEL_CUE_EVC_SCANDISPGRAPHIMAGERELATOR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_graphimagerelator.h"

class evc_ScanDispGraphImageRelator : public evc_GraphImageRelator {
 public:
  evc_ScanDispGraphImageRelator() = default;
  evc_ScanDispGraphImageRelator(const evc_ScanDispGraphImageRelator& relatorA)
      : ert_RefCounted(), evc_GraphImageRelator() {
    operator=(relatorA);
  }
  ~evc_ScanDispGraphImageRelator() override = default;

  // Scanning relators (and derived) only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The graph-image relator's form, "evc_ScanDispGraphImageRelator version
  // = 1.01", "scan width = ", "scan step =  " and "use cache = " (from 1.01
  // on).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void freeWorkMemory() override;

  evc_GraphImageRelator& operator=(const evc_GraphImageRelator& relatorA) override;
  using evc_GraphImageRelator::operator=;
  // The cached search when the cache is active, else the window search.
  float disp(const ege_Cluster2D& clusterA, ets_Float2DVecArr& dispArrA,
             ebs_FloatArr& simArrA) override;
  // The window search of every node; the mean of the best similarities (no
  // nodes: the float array's "array is empty" error).
  float disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA, const evc_CueImage& imageA,
             ets_Float2DVecArr& dispArrA, ebs_FloatArr& simArrA) override;
  // Assign, then refresh the cache.
  void assign(const evc_CueImagePtr& cueImagePtrA) override;
  void assign(const evc_CueGraphPtr& cueGraphPtrA) override;
  // The window search of one node with the assigned graph and image.
  float disp(int32 nodeA, const ets_Float2DVec& posA, ets_Float2DVec& vecA) const override;
  using evc_GraphImageRelator::disp;

  // Copies scan width, scan step and use cache, then refreshes the cache.
  evc_ScanDispGraphImageRelator& operator=(const evc_ScanDispGraphImageRelator& relatorA);
  bool cacheActive() const { return cacheActiveE; }

  // The record "evc_ScanDispGraphImageRelator" (0x1500E).
  static const ebs_ClassId& staticClassId();

  // Side of the square window and grid step inside it, in pixels.
  float scanWidthE = 0.0f;
  float scanStepE = 0.0f;
  bool useCacheE = false;

 private:
  // Best similarity of |cueA| over the window around |posA|; the
  // displacement into |vecA|. A positive width needs a positive step.
  float search(const evc_Cue& cueA, const evc_CueImage& imageA, const ets_Float2DVec& posA,
               ets_Float2DVec& vecA) const;
  float cachedSearch(int32 nodeA, const evc_Cue& cueA, const evc_CueImage& imageA,
                     const ets_Float2DVec& posA, ets_Float2DVec& vecA);
  void refreshCache();

  ets_Float2DVecArr cacheOriginArrE;
  ebs_FloatArr cacheSimArrE;
  ets_Float2DVecArr cacheDispArrE;
  ebs_FloatArr cacheCellArrE;
  int32 cacheCellsE = 0;
  bool cacheActiveE = false;
};

#endif  // TARSEL_CUE_EVC_SCANDISPGRAPHIMAGERELATOR_H_
