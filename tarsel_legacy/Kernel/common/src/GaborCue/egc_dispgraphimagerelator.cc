/*
 * Rates how well a bunch graph placed on a cue image fits, giving a similarity and a displacement
 * for each node and the mean over the nodes. The whole-graph calls go through dispOf() and the
 * single-node calls through cachedNodeDisp(); both end in nodeDisp(), which fetches the image jet
 * and compares it with the node's bunch. Results for the assigned graph and image are kept in
 * per-node caches, held in flat arrays that share one index. Assigning a graph, an image or
 * another relator's parameters resets them, since the entries depend on all of these.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispgraphimagerelator.h"

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchgraph.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_cuegraphform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 dispGraphRelatorVersion = 100;
// Most cache entries over all nodes (positions, displacements and
// similarities: 20 bytes each).
constexpr int64 dispGraphMaxCacheEntries = int64{1} << 24;

// Checks the graph's own class; the class of the collection inside it is checked separately by
// egc_graphCollection().
const egc_APhBunchGraph& dispGraphBunchGraph(const evc_CueGraph& graphA, const char* signatureA) {
  const auto* bunchL = graphA.isA(egc_APhBunchGraph::staticClassId())
                           ? dynamic_cast<const egc_APhBunchGraph*>(&graphA)
                           : nullptr;
  if (bunchL == nullptr) {
    throw ert_Error("%s: cannot compare graph '%s', no bunch graph", signatureA,
                    graphA.classId().nameE);
  }
  return *bunchL;
}

const egc_APhCue& dispGraphJet(const evc_Cue& cueA, const evc_CueImage& imageA,
                               const char* signatureA) {
  // Compares the exact class id rather than using isA(), so a cue of a class derived from
  // egc_APhCue is refused as well.
  if (cueA.classId().id() != egc_APhCue::staticClassId().id()) {
    throw ert_Error("%s: cue image '%s' gives '%s' jets, magnitude/phase jets needed", signatureA,
                    imageA.classId().nameE, cueA.classId().nameE);
  }
  return dynamic_cast<const egc_APhCue&>(cueA);
}

}  // namespace

const ebs_ClassId& egc_DispGraphImageRelator::staticClassId() { return egc_classIdArr[0x1A]; }

ebs_Object& egc_DispGraphImageRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_DispGraphImageRelator>(
      objectA,
      "ebs_Object& egc_DispGraphImageRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& egc_DispGraphImageRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

// Like the evc_Relator overload, goes through the ebs_Object overload, so a source that is another
// kind of graph-image relator meets the ebs_assignable() check instead of being copied in part.
evc_GraphImageRelator& egc_DispGraphImageRelator::operator=(
    const evc_GraphImageRelator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

egc_DispGraphImageRelator& egc_DispGraphImageRelator::operator=(
    const egc_DispGraphImageRelator& relatorA) {
  if (&relatorA == this) return *this;
  fastDispFractionE = relatorA.fastDispFractionE;
  ignoreHighLevelsE = relatorA.ignoreHighLevelsE;
  ignoreLowLevelsE = relatorA.ignoreLowLevelsE;
  // The assigned graph and image are not touched here; this relator keeps its own. Its caches must
  // still go, because their entries were computed with the old fraction and ignore counts.
  cachedPositionsE = relatorA.cachedPositionsE;
  resetCaches();
  return *this;
}

// Compares settings only: two relators with different assigned graphs, images or cache contents
// can be equal.
bool egc_DispGraphImageRelator::operator==(const ebs_Object& objectA) const {
  const egc_DispGraphImageRelator* otherL = ebs_sameClass(objectA, *this);
  return otherL != nullptr && fastDispFractionE == otherL->fastDispFractionE &&
         ignoreHighLevelsE == otherL->ignoreHighLevelsE &&
         ignoreLowLevelsE == otherL->ignoreLowLevelsE &&
         cachedPositionsE == otherL->cachedPositionsE;
}

bool egc_DispGraphImageRelator::isCue1Class(const ebs_ClassId& cidA) const {
  return cidA.isDerivedFrom(egc_APhBunchGraph::staticClassId());
}

void egc_DispGraphImageRelator::assign(const evc_CueImagePtr& cueImagePtrA) {
  imageE = cueImagePtrA;
  resetCaches();
}

// A null graph pointer is accepted and replaces the current graph. The class test comes before the
// assignment, so a refused graph leaves the earlier graph and its caches in place.
void egc_DispGraphImageRelator::assign(const evc_CueGraphPtr& cueGraphPtrA) {
  const evc_CueGraph* graphL = cueGraphPtrA.cueGraph();
  if (graphL != nullptr && !graphL->isA(egc_APhBunchGraph::staticClassId())) {
    throw ert_Error("void egc_DispGraphImageRelator::assign( const evc_CueGraphPtr& cueGraphPtrA "
                    ") const: cannot assign graph '%s' to '%s' for",
                    graphL->classId().nameE, classId().nameE);
  }
  graphE = cueGraphPtrA;
  resetCaches();
}

// Sizes the caches as nodes times cached positions: 48 nodes with 3 positions give 144 entries and
// 48 last-entry marks. Without a graph, an image or a positive cache size, the entry count stays 0
// and the arrays are emptied. It can be const because the caches are mutable.
void egc_DispGraphImageRelator::resetCaches() const {
  int64 entriesL = 0;
  int32 nodesL = 0;
  const evc_CueGraph* graphL = graphE.cueGraph();
  if (graphL != nullptr && imageE.cueImage() != nullptr && cachedPositionsE > 0) {
    const ebs_Object* collectionL = graphL->cueCollectionRefE.ptrE.get();
    if (collectionL != nullptr && collectionL->isA(egc_APhBunchCueArr::staticClassId())) {
      nodesL = dynamic_cast<const egc_APhBunchCueArr&>(*collectionL).size();
    }
    // The product is formed in 64 bits so that the limit test sees its true value; once below the
    // limit it also fits the int32 casts further down. For example, 100 nodes with 200000
    // positions give 20000000, above the limit of 16777216.
    entriesL = static_cast<int64>(nodesL) * cachedPositionsE;
    if (entriesL > dispGraphMaxCacheEntries) {
      // No entry of an earlier pair may survive the refusal.
      cacheLastArrE.size(0);
      // With no last-entry marks left, a later node lookup with caching on comes back to this
      // function and throws again until the product fits.
      throw ert_Error("void egc_DispGraphImageRelator::resetCaches() const: %i nodes × %i cached "
                      "positions exceed the cache limit",
                      nodesL, cachedPositionsE);
    }
  }
  cachePosArrE.size(static_cast<int32>(entriesL));
  cacheDispArrE.size(static_cast<int32>(entriesL));
  cacheSimArrE.size(static_cast<int32>(entriesL));
  cacheLastArrE.size(entriesL > 0 ? nodesL : 0);
  // A mark of -1 makes the search loop in cachedNodeDisp() run zero times and puts the first
  // stored result into slot 0.
  for (int32 n = 0; n < cacheLastArrE.sizeE; ++n) cacheLastArrE.dataE[n] = -1;
}

const egc_APhBunchCueArr& egc_DispGraphImageRelator::bunches(const evc_CueGraph& graphA,
                                                             int32 nodesA,
                                                             const char* signatureA) {
  const auto& bunchArrL = egc_graphCollection<egc_APhBunchCueArr>(
      dispGraphBunchGraph(graphA, signatureA), signatureA);
  // nodesA is a count, so the message reports nodesA - 1, the highest node asked for. A graph with
  // more nodes than needed is accepted.
  if (nodesA > bunchArrL.size()) {
    throw ert_RangeError("%s: node %i is not in the graph of %i cues", signatureA, nodesA - 1,
                         bunchArrL.size());
  }
  return bunchArrL;
}

float egc_DispGraphImageRelator::nodeDisp(const egc_APhBunchCueArr& bunchArrA,
                                          const evc_CueImage& imageA, int32 nodeA,
                                          const ets_Float2DVec& posA,
                                          ets_Float2DVec& vecA) const {
  constexpr const char* signatureL =
      "float egc_DispGraphImageRelator::disp( int32 nodeA, const ets_Float2DVec& posA, "
      "ets_Float2DVec& vecA ) const";
  // This call is where nodeA takes effect: it must come before bunchCueE is used, which then
  // stands for that node's bunch.
  bunchArrA.cue(nodeA);
  const egc_APhBunchCue& bunchL = bunchArrA.bunchCueE;
  // A fraction of 1 or more takes the full comparison; a smaller one goes to dispFast() with the
  // two scratch arrays, which are members so that they can be reused between nodes.
  const bool fullL = fastDispFractionE >= 1.0f;
  // Set first so that the early return for an empty coefficient range still leaves a defined
  // displacement.
  vecA = ets_Float2DVec(0.0f, 0.0f);
  if (ignoreHighLevelsE <= 0 && ignoreLowLevelsE <= 0) {
    const egc_APhCue& jetL = dispGraphJet(imageA.cue(posA.xE, posA.yE), imageA, signatureL);
    if (fullL) return bunchL.disp(jetL, vecA);
    return bunchL.dispFast(jetL, fastDispFractionE, vecA, fastSimArrE, fastIdxArrE);
  }
  const egc_GaborParam& bankL = bunchArrA.gaborParamE;
  const int32 firstL = bankL.highLevelBeginIndex(ignoreHighLevelsE);
  // The kept coefficients form one contiguous range: a first index of 8 and an end index of 32
  // would keep 24 coefficients, 8 to 31. Ignoring too many levels can make the count zero or
  // negative.
  const int32 countL = bankL.lowLevelEndIndex(ignoreLowLevelsE) - firstL;
  // Ignored levels that leave no coefficient compare nothing: similarity 0,
  // no displacement.
  if (countL <= 0) return 0.0f;
  const egc_APhCue* jetL = nullptr;
  // This image class can be asked for just the kept range. Other images are asked for their jet
  // without a range, and the range is applied in the bunch comparison below.
  if (imageA.isA(egc_APhSpcCueImg::staticClassId())) {
    jetL = &dynamic_cast<const egc_APhSpcCueImg&>(imageA).cue(posA.xE, posA.yE, firstL, countL);
  } else {
    jetL = &dispGraphJet(imageA.cue(posA.xE, posA.yE), imageA, signatureL);
  }
  if (fullL) return bunchL.disp(*jetL, firstL, countL, vecA);
  return bunchL.dispFast(*jetL, fastDispFractionE, firstL, countL, vecA, fastSimArrE,
                         fastIdxArrE);
}

float egc_DispGraphImageRelator::cachedNodeDisp(int32 nodeA, const ets_Float2DVec& posA,
                                                ets_Float2DVec& vecA,
                                                const char* signatureA) const {
  // Must precede bunches(), whose upper-bound test works on nodeA + 1 and would let a negative
  // node through.
  if (nodeA < 0) {
    throw ert_RangeError("%s: node %i is not in the graph", signatureA, nodeA);
  }
  const egc_APhBunchCueArr& graphL = bunches(assignedGraph(signatureA), nodeA + 1, signatureA);
  const evc_CueImage& imageL = assignedImage(signatureA);
  if (cachedPositionsE <= 0) return nodeDisp(graphL, imageL, nodeA, posA, vecA);
  // The caches follow the graph's node count and the cache size set now.
  if (nodeA >= cacheLastArrE.sizeE ||
      cachePosArrE.sizeE != static_cast<int64>(cacheLastArrE.sizeE) * cachedPositionsE) {
    resetCaches();
  }
  if (nodeA >= cacheLastArrE.sizeE) return nodeDisp(graphL, imageL, nodeA, posA, vecA);
  const int64 baseL = static_cast<int64>(nodeA) * cachedPositionsE;
  // A reference into the mark array, so it must be taken after any reset above; the store below
  // advances the mark through it.
  int32& lastL = cacheLastArrE.dataE[nodeA];
  for (int32 e = 0; e <= lastL; ++e) {
    if (cachePosArrE.dataE[baseL + e] == posA) {
      vecA = cacheDispArrE.dataE[baseL + e];
      return cacheSimArrE.dataE[baseL + e];
    }
  }
  // Computed before the mark moves, so an exception here leaves the node's cache as it was.
  const float simL = nodeDisp(graphL, imageL, nodeA, posA, vecA);
  // Slots fill in order, then the last one is overwritten. With 3 cached positions the mark goes
  // -1, 0, 1, 2, 2: a fourth position replaces slot 2, while slots 0 and 1 keep the first two
  // positions until a reset.
  lastL = lastL + 1 < cachedPositionsE ? lastL + 1 : cachedPositionsE - 1;
  cachePosArrE.dataE[baseL + lastL] = posA;
  cacheDispArrE.dataE[baseL + lastL] = vecA;
  cacheSimArrE.dataE[baseL + lastL] = simL;
  return simL;
}

float egc_DispGraphImageRelator::disp(int32 nodeA, const ets_Float2DVec& posA,
                                      ets_Float2DVec& vecA) const {
  return cachedNodeDisp(nodeA, posA, vecA,
                        "float egc_DispGraphImageRelator::disp( int32 nodeA, const "
                        "ets_Float2DVec& posA, ets_Float2DVec& vecA ) const");
}

float egc_DispGraphImageRelator::sim(int32 nodeA, const ets_Float2DVec& posA) const {
  // The displacement is dropped here but cached with the similarity, so with caching on, a disp()
  // call right afterwards for the same node and position needs no new computation.
  ets_Float2DVec vecL;
  return cachedNodeDisp(
      nodeA, posA, vecL,
      "float egc_DispGraphImageRelator::sim( int32 nodeA, const ets_Float2DVec& posA ) const");
}

// Point i of the cluster belongs to node i. The cluster may have fewer points than the graph has
// nodes, and the rest are then left out of the mean; more points than nodes are refused before the
// output arrays are resized.
float egc_DispGraphImageRelator::dispOf(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                        const evc_CueImage& imageA, ets_Float2DVecArr& dispArrA,
                                        ebs_FloatArr& simArrA, const char* signatureA) const {
  const int32 nL = clusterA.size();
  const egc_APhBunchCueArr& graphL = bunches(graphA, nL, signatureA);
  dispArrA.size(nL);
  simArrA.size(nL);
  // Compares addresses, not contents: an equal copy of the assigned graph or image is computed
  // afresh and leaves the caches alone.
  const bool assignedL = &graphA == graphE.cueGraph() && &imageA == imageE.cueImage();
  float sumL = 0.0f;
  for (int32 i = 0; i < nL; ++i) {
    const ets_Float2DVec& posL = clusterA.dataE[i];
    simArrA.dataE[i] = assignedL ? cachedNodeDisp(i, posL, dispArrA.dataE[i], signatureA)
                                 : nodeDisp(graphL, imageA, i, posL, dispArrA.dataE[i]);
    sumL += simArrA.dataE[i];
  }
  // Similarities of 0.8, 0.6 and 0.4 give 1.8 / 3 = 0.6; the test avoids dividing by zero for an
  // empty cluster.
  return nL > 0 ? sumL / static_cast<float>(nL) : 0.0f;
}

float egc_DispGraphImageRelator::disp(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                      const evc_CueImage& imageA, ets_Float2DVecArr& dispArrA,
                                      ebs_FloatArr& simArrA) {
  return dispOf(graphA, clusterA, imageA, dispArrA, simArrA,
                "float egc_DispGraphImageRelator::disp( const evc_CueGraph& graphA, const "
                "ege_Cluster2D& clusterA, const evc_CueImage& imageA, ets_Float2DVecArr& "
                "dispArrA, ebs_FloatArr& simArrA )");
}

float egc_DispGraphImageRelator::sim(const evc_CueGraph& graphA, const ege_Cluster2D& clusterA,
                                     const evc_CueImage& imageA) const {
  // The per-node results go into mutable work arrays kept between calls, so calls of this const
  // method on one relator share that storage.
  return dispOf(graphA, clusterA, imageA, workDispArrE, workSimArrE,
                "float egc_DispGraphImageRelator::sim( const evc_CueGraph& graphA, const "
                "ege_Cluster2D& clusterA, const evc_CueImage& imageA ) const");
}

esm_OutStream& egc_DispGraphImageRelator::write(esm_OutStream& outA) const {
  // The base class's form comes first, then this class's version and fields; read() must follow
  // the same order.
  evc_GraphImageRelator::write(outA);
  ebs_version(outA, staticClassId(), dispGraphRelatorVersion, false);
  evc_writeField(outA, "fast disp fraction = ", fastDispFractionE);
  evc_writeField(outA, "ignore high levels = ", ignoreHighLevelsE);
  evc_writeField(outA, "ignore low levels = ", ignoreLowLevelsE);
  evc_writeField(outA, "cached positions = ", cachedPositionsE);
  return outA;
}

esm_InStream& egc_DispGraphImageRelator::read(esm_InStream& inA) {
  evc_GraphImageRelator::read(inA);
  ebs_version(inA, staticClassId(), dispGraphRelatorVersion, false);
  // The four settings are gathered in a temporary and checked before any is taken over, so a
  // negative count leaves the current ones unchanged. The base class part has already been read
  // into this object by then.
  egc_DispGraphImageRelator readL;
  evc_readField(inA, "fast disp fraction = ", readL.fastDispFractionE);
  evc_readField(inA, "ignore high levels = ", readL.ignoreHighLevelsE);
  evc_readField(inA, "ignore low levels = ", readL.ignoreLowLevelsE);
  evc_readField(inA, "cached positions = ", readL.cachedPositionsE);
  if (readL.ignoreHighLevelsE < 0 || readL.ignoreLowLevelsE < 0 || readL.cachedPositionsE < 0) {
    throw ert_Error("esm_InStream& egc_DispGraphImageRelator::read( esm_InStream& inA ): negative "
                    "count (ignore high levels %i, ignore low levels %i, cached positions %i)",
                    readL.ignoreHighLevelsE, readL.ignoreLowLevelsE, readL.cachedPositionsE);
  }
  // The typed assignment copies the settings and resets the caches, so no entry computed under the
  // earlier settings remains.
  operator=(readL);
  return inA;
}
