/*
 * Finds, for each node of a landmark graph, the position in a square window where the node's cue
 * matches the image best, and returns the mean of these similarities. Settings arrive by
 * assignment, by read() or directly through the public fields. Assigning settings, graph or image
 * rebuilds the cache through refreshCache(), which also decides whether caching applies. disp() on
 * the assigned pair then uses cachedSearch(), which keeps window cells per node and reuses the
 * overlap when a node moves; the other paths use the plain search().
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_scandispgraphimagerelator.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Written as version 1.01; read() expects the "use cache" field only from this version on.
constexpr int32 scanDispRelatorVersion = 101;

// The most window cells per side a search visits.
constexpr float scanDispMaxCells = 4096.0f;

// A window of |widthA| needs a positive step and at most scanDispMaxCells
// cells per side (a finite search); no window (width 0) needs neither.
bool scanDispWindowValid(float widthA, float stepA) {
  // The negated comparison also rejects NaN, which fails every ordering test.
  if (!(widthA >= 0.0f) || !std::isfinite(widthA)) return false;
  // Width 8 with step 0.5 gives 16 cells per side and passes; width 8 with step 0.001 gives 8000
  // and fails.
  return widthA == 0.0f || (stepA > 0.0f && widthA / stepA <= scanDispMaxCells);
}

}  // namespace

const ebs_ClassId& evc_ScanDispGraphImageRelator::staticClassId() { return evc_classIdArr[0x0E]; }

ebs_Object& evc_ScanDispGraphImageRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<evc_ScanDispGraphImageRelator>(
      objectA,
      "ebs_Object& evc_ScanDispGraphImageRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_GraphImageRelator& evc_ScanDispGraphImageRelator::operator=(
    const evc_GraphImageRelator& relatorA) {
  // Takes the route through the generic assignment for its class check, so a graph-image relator
  // that does not scan is refused.
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

evc_ScanDispGraphImageRelator& evc_ScanDispGraphImageRelator::operator=(
    const evc_ScanDispGraphImageRelator& relatorA) {
  // Graph and image are not copied, so the refresh judges the cache by those this relator already
  // has.
  scanWidthE = relatorA.scanWidthE;
  scanStepE = relatorA.scanStepE;
  useCacheE = relatorA.useCacheE;
  refreshCache();
  return *this;
}

esm_OutStream& evc_ScanDispGraphImageRelator::write(esm_OutStream& outA) const {
  evc_GraphImageRelator::write(outA);
  ebs_version(outA, staticClassId(), scanDispRelatorVersion, false);
  evc_writeField(outA, "scan width = ", scanWidthE);
  evc_writeField(outA, "scan step =  ", scanStepE);
  evc_writeField(outA, "use cache = ", useCacheE);
  return outA;
}

esm_InStream& evc_ScanDispGraphImageRelator::read(esm_InStream& inA) {
  evc_GraphImageRelator::read(inA);
  const int32 versionL = ebs_version(inA, staticClassId(), scanDispRelatorVersion, false);
  // Values go into locals and reach the fields only after the check, so a bad window leaves the
  // scan settings as they were. Version 1.00 data leaves the cache off.
  float widthL = 0.0f;
  float stepL = 0.0f;
  bool cacheL = false;
  evc_readField(inA, "scan width = ", widthL);
  evc_readField(inA, "scan step = ", stepL);
  if (versionL >= 101) evc_readField(inA, "use cache = ", cacheL);
  if (!scanDispWindowValid(widthL, stepL)) {
    throw ert_Error(
        "esm_InStream& evc_ScanDispGraphImageRelator::read( esm_InStream& inA ): scan width %g "
        "needs a positive scan step of at least 1/4096 of it, not %g",
        static_cast<double>(widthL), static_cast<double>(stepL));
  }
  scanWidthE = widthL;
  scanStepE = stepL;
  useCacheE = cacheL;
  refreshCache();
  return inA;
}

void evc_ScanDispGraphImageRelator::freeWorkMemory() {
  cacheOriginArrE.free();
  cacheSimArrE.free();
  cacheDispArrE.free();
  cacheCellArrE.free();
  // With the arrays gone the flag must drop too; disp() then falls back to the plain search until
  // the next refresh. The useCacheE setting stays.
  cacheActiveE = false;
}

void evc_ScanDispGraphImageRelator::refreshCache() {
  // A step of 1 without subpixel precision lets cells of a window shifted by whole pixels stand
  // for each other, which is what the reuse in cachedSearch() rests on.
  cacheActiveE = useCacheE && graphE.cueGraph() != nullptr && imageE.cueImage() != nullptr &&
                 scanStepE == 1.0f && !imageE.cueImage()->subPixelPrecision() &&
                 scanWidthE > 0.0f && scanDispWindowValid(scanWidthE, scanStepE) &&
                 !graphE.cueGraph()->clusterRefE.empty();
  if (!cacheActiveE) return;
  const int32 nodesL = graphE.cueGraph()->nodes();
  // Matches the number of grid points search() visits at step 1: width 5.5 starts at -2.75 and
  // stays below 2.75 for j = 0 to 5, six cells.
  cacheCellsE = static_cast<int32>(std::ceil(scanWidthE));
  // The extra block after the last node is scratch space for cachedSearch(). The product is formed
  // in 64 bits because it can pass the int32 range: 4096 cells per side with 127 nodes gives 128 ·
  // 4096 · 4096 = 2^31.
  const int64 cellsL = static_cast<int64>(nodesL + 1) * cacheCellsE * cacheCellsE;
  if (cellsL > INT32_MAX) {
    throw ert_Error("void evc_ScanDispGraphImageRelator::refreshCache(): %lld window cells",
                    static_cast<long long>(cellsL));
  }
  cacheOriginArrE.size(nodesL);
  cacheSimArrE.size(nodesL);
  cacheDispArrE.size(nodesL);
  for (int32 i = 0; i < nodesL; ++i) {
    // Similarity 0 marks a node as not yet searched. The cell array needs no filling, since a
    // node's cells are read only after a search has stored them.
    cacheSimArrE.dataE[i] = 0.0f;
    cacheOriginArrE.dataE[i] = ets_Float2DVec(0.0f, 0.0f);
    cacheDispArrE.dataE[i] = ets_Float2DVec(0.0f, 0.0f);
  }
  cacheCellArrE.size(static_cast<int32>(cellsL));
}

void evc_ScanDispGraphImageRelator::assign(const evc_CueImagePtr& cueImagePtrA) {
  // The base must take the new image first, because the refresh reads it and discards results
  // belonging to the old one.
  evc_GraphImageRelator::assign(cueImagePtrA);
  refreshCache();
}

void evc_ScanDispGraphImageRelator::assign(const evc_CueGraphPtr& cueGraphPtrA) {
  evc_GraphImageRelator::assign(cueGraphPtrA);
  refreshCache();
}

float evc_ScanDispGraphImageRelator::search(const evc_Cue& cueA, const evc_CueImage& imageA,
                                            const ets_Float2DVec& posA,
                                            ets_Float2DVec& vecA) const {
  const float wL = scanWidthE;
  const float sL = scanStepE;
  // The centre is scored first and later cells must be strictly better, so ties keep the node in
  // place. With width 0 this is the whole search.
  float bestL = cueA.sim(imageA.cue(posA.xE, posA.yE));
  ets_Float2DVec bestPosL = posA;
  if (wL > 0.0f) {
    // The scan fields are public and may have been set without a check; a step of 0 would keep the
    // loops below from ever ending.
    if (!scanDispWindowValid(wL, sL)) {
      throw ert_Error(
          "float evc_ScanDispGraphImageRelator::search(): scan width %g needs a positive scan "
          "step of at least 1/4096 of it, not %g",
          static_cast<double>(wL), static_cast<double>(sL));
    }
    const float hL = wL / 2.0f;
    for (int32 k = 0;; ++k) {
      // The lower edge is included and the upper is not: centre 10, width 4 and step 1 visit 8, 9,
      // 10 and 11. Multiplying by the index avoids the rounding error of repeated addition.
      const float yL = posA.yE - hL + static_cast<float>(k) * sL;
      if (!(yL < posA.yE + hL)) break;
      for (int32 j = 0;; ++j) {
        const float xL = posA.xE - hL + static_cast<float>(j) * sL;
        if (!(xL < posA.xE + hL)) break;
        const float valueL = cueA.sim(imageA.cue(xL, yL));
        if (valueL > bestL) {
          bestL = valueL;
          bestPosL = ets_Float2DVec(xL, yL);
        }
      }
    }
  }
  // A displacement, not a position: best at (11, 9) around (10, 10) gives (1, -1).
  vecA = bestPosL - posA;
  return bestL;
}

float evc_ScanDispGraphImageRelator::cachedSearch(int32 nodeA, const evc_Cue& cueA,
                                                  const evc_CueImage& imageA,
                                                  const ets_Float2DVec& posA,
                                                  ets_Float2DVec& vecA) {
  const int32 eL = cacheCellsE;
  const float hL = scanWidthE / 2.0f;
  const float oxL = posA.xE - hL;
  const float oyL = posA.yE - hL;
  // Windows are compared by rounded origin. With width 4, x = 10.2 and x = 10.4 start at 8.2 and
  // 8.4, both rounded to 8, so the second call returns the stored similarity and displacement
  // without scoring a cue.
  const ets_Float2DVec roundedL(std::round(oxL), std::round(oyL));
  const ets_Float2DVec storedL = cacheOriginArrE.dataE[nodeA];
  const bool cachedL = cacheSimArrE.dataE[nodeA] != 0.0f;
  if (cachedL && roundedL.xE == storedL.xE && roundedL.yE == storedL.yE) {
    vecA = cacheDispArrE.dataE[nodeA];
    return cacheSimArrE.dataE[nodeA];
  }
  // The shift from new cell indices to old ones. If the origin moves from 8 to 10 with four cells
  // per side, new columns 0 and 1 are old columns 2 and 3, and columns 2 and 3 are scored afresh.
  const int32 dxL = static_cast<int32>(roundedL.xE - storedL.xE);
  const int32 dyL = static_cast<int32>(roundedL.yE - storedL.yE);
  float* nodeCellsL = cacheCellArrE.dataE + static_cast<int64>(nodeA) * eL * eL;
  float* scratchL = cacheCellArrE.dataE + static_cast<int64>(cacheOriginArrE.sizeE) * eL * eL;
  // The exact centre need not fall on a grid cell, so it is scored on each search that is not
  // answered from the cache.
  float bestL = cueA.sim(imageA.cue(posA.xE, posA.yE));
  ets_Float2DVec bestPosL = posA;
  for (int32 k = 0; k < eL; ++k) {
    for (int32 j = 0; j < eL; ++j) {
      const int32 oldJL = j + dxL;
      const int32 oldKL = k + dyL;
      float valueL;
      if (cachedL && oldJL >= 0 && oldJL < eL && oldKL >= 0 && oldKL < eL) {
        valueL = nodeCellsL[oldKL * eL + oldJL];
      } else {
        valueL = cueA.sim(imageA.cue(oxL + static_cast<float>(j), oyL + static_cast<float>(k)));
      }
      // Results go to scratch because the old cells are still being read: with a shift of -1, new
      // column 1 needs old column 0, which writing in place would already have replaced.
      scratchL[k * eL + j] = valueL;
      if (valueL > bestL) {
        bestL = valueL;
        bestPosL = ets_Float2DVec(oxL + static_cast<float>(j), oyL + static_cast<float>(k));
      }
    }
  }
  vecA = bestPosL - posA;
  // Displacement, similarity, origin and cells must change together, as the next call takes them
  // to describe one window.
  cacheDispArrE.dataE[nodeA] = vecA;
  cacheSimArrE.dataE[nodeA] = bestL;
  cacheOriginArrE.dataE[nodeA] = roundedL;
  for (int32 c = 0; c < eL * eL; ++c) nodeCellsL[c] = scratchL[c];
  return bestL;
}

float evc_ScanDispGraphImageRelator::disp(const ege_Cluster2D& clusterA,
                                          ets_Float2DVecArr& dispArrA, ebs_FloatArr& simArrA) {
  constexpr const char* signatureL =
      "float evc_ScanDispGraphImageRelator::disp( const ege_Cluster2D& clusterA, "
      "ets_Float2DVecArr& dispArrA, ebs_FloatArr& simArrA )";
  const evc_CueGraph& graphL = assignedGraph(signatureL);
  const evc_CueImage& imageL = assignedImage(signatureL);
  // The cache arrays have one entry per graph node, so a cluster of another size takes the
  // uncached path.
  if (!cacheActiveE || clusterA.size() != cacheOriginArrE.sizeE) {
    return disp(graphL, clusterA, imageL, dispArrA, simArrA);
  }
  checkNodes(graphL, clusterA, signatureL);
  const int32 nL = clusterA.size();
  dispArrA.size(nL);
  simArrA.size(nL);
  for (int32 i = 0; i < nL; ++i) {
    simArrA.dataE[i] =
        cachedSearch(i, graphL.cues().cue(i), imageL, clusterA.dataE[i], dispArrA.dataE[i]);
  }
  return simArrA.mean();
}

float evc_ScanDispGraphImageRelator::disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                          const evc_CueImage& imageA, ets_Float2DVecArr& dispArrA,
                                          ebs_FloatArr& simArrA) {
  checkNodes(graphA, clusterA,
             "float evc_ScanDispGraphImageRelator::disp( const evc_CueGraph& graphA, const "
             "ege_Cluster2D& clusterA, const evc_CueImage& imageA, ets_Float2DVecArr& "
             "dispArrA, ebs_FloatArr& simArrA )");
  const int32 nL = clusterA.size();
  dispArrA.size(nL);
  simArrA.size(nL);
  for (int32 i = 0; i < nL; ++i) {
    // Graph and image come from the caller here, so the cache, which belongs to the assigned pair,
    // is not consulted even when active.
    simArrA.dataE[i] = search(graphA.cues().cue(i), imageA, clusterA.dataE[i], dispArrA.dataE[i]);
  }
  return simArrA.mean();
}

float evc_ScanDispGraphImageRelator::disp(int32 nodeA, const ets_Float2DVec& posA,
                                          ets_Float2DVec& vecA) const {
  constexpr const char* signatureL =
      "float evc_ScanDispGraphImageRelator::disp( int32 nodeA, const ets_Float2DVec& posA, "
      "ets_Float2DVec& vecA ) const";
  const evc_CueGraph& graphL = assignedGraph(signatureL);
  const evc_Cue& cueL = nodeCue(graphL, nodeA, signatureL);
  // This method is const and cannot update the cache, hence the plain search.
  return search(cueL, assignedImage(signatureL), posA, vecA);
}
