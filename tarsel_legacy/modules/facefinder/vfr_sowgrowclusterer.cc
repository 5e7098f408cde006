/*
 * Groups cues by pairwise similarity and picks representatives from a set. createClusters and
 * assignClusters both collect the cues with a negative id, cut them into chunks to bound the
 * number of comparisons, and hand each chunk to runPass. That pass builds neighbour lists, grows
 * clusters from seeds or from the ids it is given, and, when creating, also fuses, dissolves and
 * splits them. It works on indices local to the chunk, which its callers translate to and from
 * positions in the cue array. selectRepresentatives is independent of the ids and uses the
 * object's two work arrays.
 */
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterer.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_clustercompare.h"

namespace {

// A cue whose remaining score is not above this no longer becomes a seed.
constexpr float sowGrowMinScore = 9.99999975e-05f;
// Marks an open cue without a link; it lies below any threshold the growing loop compares with.
constexpr float sowGrowLowest = -3.4028235e38f;

// The chunks [begin, end) that cut |countA| positions into pieces of
// |lengthA| or fewer: ceil(count / length) chunks of count / chunks
// positions, the last taking the rest.
std::vector<std::pair<int32, int32>> sowGrowChunks(int32 countA, int32 lengthA) {
  std::vector<std::pair<int32, int32>> chunksL;
  if (countA <= 0) return chunksL;
  // Keeps the division below defined for a zero or negative length.
  lengthA = std::max(lengthA, 1);
  const int32 numberL = (countA + lengthA - 1) / lengthA;
  // 10 positions at length 4 make 3 chunks of 3, cut as [0, 3), [3, 6) and [6, 10).
  const int32 eachL = countA / numberL;
  for (int32 q = 0; q < numberL; ++q) {
    chunksL.emplace_back(q * eachL, q + 1 == numberL ? countA : (q + 1) * eachL);
  }
  return chunksL;
}

// Gives -1 when there are no ids or all are open, so adding 1 yields the number of ids in use when
// they run from 0 without gaps.
int32 sowGrowLargest(const std::vector<int32>& idsA) {
  int32 largestL = -1;
  for (int32 idL : idsA) largestL = std::max(largestL, idL);
  return largestL;
}

}  // namespace

// The work structures of one pass over a subset of m cues.
struct vfr_SowGrowClusterer::Pass {
  float tE = 0.0f;
  float maxSimThrE = 0.0f;
  bool stampsE = false;
  // nbrE[i][k] and nbrSimE[i][k] describe the same pair and must grow together. Entries are
  // indices into the pass, and each pair is stored on both sides.
  std::vector<std::vector<int32>> nbrE;
  std::vector<std::vector<float>> nbrSimE;
  // Filled only when stampsE is set. In building neighbours and in growing, a stamp of 0 puts no
  // restriction on its cue.
  std::vector<uint32> stampE;
  // Forbidden (cue, cluster) pairs of the stamp variant.
  std::set<std::pair<int32, int32>> forbiddenE;

  // The excess over the threshold, damped for near-duplicates so that copies of one cue do not
  // make it look central. With tE = 0.5 and maxSimThrE = 0.9, a similarity of 0.8 counts 0.3, but
  // 0.95 counts only 0.05 · 0.45 = 0.0225.
  float contribution(float sA) const {
    const float wL = sA > maxSimThrE ? std::max(1.0f - sA, 0.01f) : 1.0f;
    return wL * std::max(sA - tE, 0.0f);
  }
  bool allowed(int32 cueA, int32 clusterA) const {
    return !stampsE || forbiddenE.count({cueA, clusterA}) == 0;
  }
  // Whether |otherA| is a neighbour of |cueA| with a similarity above the
  // near-duplicate threshold.
  bool nearDuplicate(int32 cueA, int32 otherA) const {
    const std::vector<int32>& nL = nbrE[static_cast<size_t>(cueA)];
    for (size_t k = 0; k < nL.size(); ++k) {
      if (nL[k] == otherA && nbrSimE[static_cast<size_t>(cueA)][k] > maxSimThrE) return true;
    }
    return false;
  }
};

const ebs_ClassId& vfr_SowGrowClusterer::staticClassId() { return vfr_classIdArr[0x34]; }

ebs_Object& vfr_SowGrowClusterer::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_SowGrowClusterer>(
      objectA, "ebs_Object& vfr_SowGrowClusterer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Clusterer& vfr_SowGrowClusterer::operator=(const evc_Clusterer& objectA) {
  // The cast selects the ebs_Object overload, which goes on to the typed assignment; without it
  // this operator would call itself.
  operator=(static_cast<const ebs_Object&>(objectA));
  return *this;
}

vfr_SowGrowClusterer& vfr_SowGrowClusterer::operator=(const vfr_SowGrowClusterer& objectA) {
  if (&objectA == this) return *this;
  // Only the five settings are copied. The work arrays are refilled by selectRepresentatives
  // whenever it needs them.
  simThrE = objectA.simThrE;
  maxSimThrE = objectA.maxSimThrE;
  fuseThrE = objectA.fuseThrE;
  createClustersPairsCapE = objectA.createClustersPairsCapE;
  assignClustersPairsCapE = objectA.assignClustersPairsCapE;
  return *this;
}

esm_OutStream& vfr_SowGrowClusterer::write(esm_OutStream& outA) const {
  // The order of fields and the labels must stay in step with read, which names the same labels
  // without the padding.
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "sim thr =                   ", simThrE);
  evc_writeField(outA, "max sim thr =               ", maxSimThrE);
  evc_writeField(outA, "fuse thr =                  ", fuseThrE);
  evc_writeField(outA, "create clusters pairs cap = ", createClustersPairsCapE);
  evc_writeField(outA, "assign clusters pairs cap = ", assignClustersPairsCapE);
  return outA;
}

esm_InStream& vfr_SowGrowClusterer::read(esm_InStream& inA) {
  // Values are gathered in a local object first, so a field that fails to read leaves this
  // object's settings as they were.
  vfr_SowGrowClusterer readL;
  // The header names this object's own class (the stamp variant's too).
  evc_readHeader(inA, *this, 100);
  evc_readField(inA, "sim thr =", readL.simThrE);
  evc_readField(inA, "max sim thr =", readL.maxSimThrE);
  evc_readField(inA, "fuse thr =", readL.fuseThrE);
  evc_readField(inA, "create clusters pairs cap =", readL.createClustersPairsCapE);
  evc_readField(inA, "assign clusters pairs cap =", readL.assignClustersPairsCapE);
  vfr_SowGrowClusterer::operator=(readL);
  return inA;
}

// posA holds positions in cueArrA, and idsA the local cluster id for each, updated in place. With
// createA the ids come in as -1 and new clusters numbered from 0 are made; without it the given
// ids are kept and only open cues may join them.
void vfr_SowGrowClusterer::runPass(const ebs_ObjectCollection& cueArrA,
                                   const evc_Relator& relatorA, const std::vector<int32>& posA,
                                   std::vector<int32>& idsA, float thrA, int32 maxClusterSizeA,
                                   bool createA) const {
  const char* nameL = classId().nameE;
  const int32 mL = static_cast<int32>(posA.size());
  Pass passL;
  passL.tE = thrA;
  passL.maxSimThrE = maxSimThrE;
  passL.stampsE = usesStamps();
  passL.nbrE.resize(posA.size());
  passL.nbrSimE.resize(posA.size());
  std::vector<const evc_Cue*> cuesL(posA.size());
  for (int32 i = 0; i < mL; ++i) cuesL[static_cast<size_t>(i)] = &vfr_cueAt(cueArrA, posA[static_cast<size_t>(i)], nameL);
  if (passL.stampsE) {
    passL.stampE.resize(posA.size());
    for (int32 i = 0; i < mL; ++i) passL.stampE[static_cast<size_t>(i)] = relatorA.imageStamp(*cuesL[static_cast<size_t>(i)]);
  }
  auto idL = [&idsA](int32 iA) -> int32& { return idsA[static_cast<size_t>(iA)]; };
  auto nbrL = [&passL](int32 iA) -> std::vector<int32>& { return passL.nbrE[static_cast<size_t>(iA)]; };
  auto nbrSimL = [&passL](int32 iA) -> std::vector<float>& { return passL.nbrSimE[static_cast<size_t>(iA)]; };
  auto stampL = [&passL](int32 iA) { return passL.stampE[static_cast<size_t>(iA)]; };

  // Neighbours.
  for (int32 i = 0; i < mL; ++i) {
    for (int32 j = i + 1; j < mL; ++j) {
      // Two cues that already have clusters are not compared, since growing never moves them; this
      // saves the similarity call.
      if (idL(i) != -1 && idL(j) != -1) continue;
      const float sL = relatorA.sim(*cuesL[static_cast<size_t>(i)], *cuesL[static_cast<size_t>(j)]);
      // Written as a negation so that a NaN similarity is dropped too.
      if (!(sL > thrA)) continue;
      // Cues sharing a nonzero stamp count as different unless they are near-duplicates, so such a
      // pair does not become neighbours.
      if (passL.stampsE && stampL(i) != 0 && stampL(i) == stampL(j) && !(sL > maxSimThrE)) continue;
      nbrL(i).push_back(j);
      nbrSimL(i).push_back(sL);
      nbrL(j).push_back(i);
      nbrSimL(j).push_back(sL);
    }
  }

  // Sowing.
  if (createA) {
    // A score of -1 takes a cue out of sowing: it has no neighbours, is a seed or is covered by
    // one. Scores are only ever lowered after the first sum, so such a cue cannot return.
    std::vector<float> scoreL(posA.size(), -1.0f);
    for (int32 i = 0; i < mL; ++i) {
      if (nbrL(i).empty()) continue;
      float sumL = 0.0f;
      for (float sL : nbrSimL(i)) sumL += passL.contribution(sL);
      scoreL[static_cast<size_t>(i)] = sumL;
    }
    int32 seedsL = 0;
    // Greedy choice of the highest remaining score, the lowest index on a tie. In a chain a-b-c-d
    // with contributions 0.3, 0.2 and 0.1 the scores are 0.3, 0.5, 0.3 and 0.1. Taking b covers a
    // and c, d drops to 0, and sowing ends with one seed; d can still join through c while
    // growing.
    while (mL > 0) {
      const int32 seedL = static_cast<int32>(std::max_element(scoreL.begin(), scoreL.end()) - scoreL.begin());
      if (!(scoreL[static_cast<size_t>(seedL)] > sowGrowMinScore)) break;
      idL(seedL) = seedsL++;
      for (int32 nL : nbrL(seedL)) {
        // A neighbour already out of sowing had its share withdrawn earlier, and doing it twice
        // would push others too low.
        if (scoreL[static_cast<size_t>(nL)] < 0.0f) continue;
        for (size_t k = 0; k < nbrL(nL).size(); ++k) {
          scoreL[static_cast<size_t>(nbrL(nL)[k])] -= passL.contribution(nbrSimL(nL)[k]);
        }
      }
      scoreL[static_cast<size_t>(seedL)] = -1.0f;
      // Done after the withdrawals above, which test these scores. It also guarantees that no two
      // seeds are neighbours.
      for (int32 nL : nbrL(seedL)) scoreL[static_cast<size_t>(nL)] = -1.0f;
    }
    // With nothing sown there is nothing to grow from, and all ids remain -1.
    if (seedsL == 0) return;
  }

  // Growing.
  if (passL.stampsE) {
    // Before growing, each stamped open cue is barred from clusters that already hold a cue of the
    // same stamp, unless the two are near-duplicates.
    for (int32 u = 0; u < mL; ++u) {
      if (idL(u) >= 0 || stampL(u) == 0) continue;
      for (int32 c = 0; c < mL; ++c) {
        if (c == u || idL(c) < 0 || stampL(c) != stampL(u)) continue;
        if (!passL.nearDuplicate(u, c)) passL.forbiddenE.insert({u, idL(c)});
      }
    }
  }
  std::vector<int32> orderL;
  for (int32 i = 0; i < mL; ++i) {
    if (idL(i) >= 0) orderL.push_back(i);
  }
  const size_t firstOpenL = orderL.size();
  for (int32 i = 0; i < mL; ++i) {
    if (idL(i) < 0) orderL.push_back(i);
  }
  std::vector<int32> linkL(posA.size(), -1);
  std::vector<float> linkSimL(posA.size(), sowGrowLowest);
  // Searches afresh for the most similar neighbour that sits in a cluster open to this cue. The
  // strict comparison keeps the first one on a tie.
  auto relinkL = [&](int32 uA) {
    linkL[static_cast<size_t>(uA)] = -1;
    linkSimL[static_cast<size_t>(uA)] = sowGrowLowest;
    for (size_t k = 0; k < nbrL(uA).size(); ++k) {
      const int32 xL = nbrL(uA)[k];
      if (idL(xL) < 0 || !passL.allowed(uA, idL(xL))) continue;
      if (nbrSimL(uA)[k] > linkSimL[static_cast<size_t>(uA)]) {
        linkL[static_cast<size_t>(uA)] = xL;
        linkSimL[static_cast<size_t>(uA)] = nbrSimL(uA)[k];
      }
    }
  };
  for (size_t k = firstOpenL; k < orderL.size(); ++k) relinkL(orderL[k]);
  std::vector<int32> openL(orderL.begin() + static_cast<std::ptrdiff_t>(firstOpenL), orderL.end());
  // Each round admits the open cue with the strongest link to any cluster, so a cue joins through
  // its single best neighbour and not through an average. bestL starts at the threshold, which
  // skips unlinked cues. The open list shrinks by one each round, so the loop ends.
  while (true) {
    int32 pickL = -1;
    float bestL = thrA;
    size_t pickAtL = 0;
    for (size_t k = 0; k < openL.size(); ++k) {
      const int32 uL = openL[k];
      if (linkSimL[static_cast<size_t>(uL)] > bestL) {
        bestL = linkSimL[static_cast<size_t>(uL)];
        pickL = uL;
        pickAtL = k;
      }
    }
    if (pickL < 0) break;
    openL.erase(openL.begin() + static_cast<std::ptrdiff_t>(pickAtL));
    const int32 clusterL = idL(linkL[static_cast<size_t>(pickL)]);
    idL(pickL) = clusterL;
    // The newcomer's stamp now bars the remaining cues of that stamp from this cluster. A cue
    // whose best link led into it must look for another, or it would still be admitted through the
    // stale link.
    if (passL.stampsE && stampL(pickL) != 0) {
      for (int32 xL : openL) {
        if (stampL(xL) != stampL(pickL) || passL.nearDuplicate(xL, pickL)) continue;
        passL.forbiddenE.insert({xL, clusterL});
        const int32 oldLinkL = linkL[static_cast<size_t>(xL)];
        if (oldLinkL >= 0 && idL(oldLinkL) == clusterL) relinkL(xL);
      }
    }
    // Offers the newcomer as a link to its open neighbours. This must follow the barring above, so
    // that allowed already knows the new restrictions.
    for (size_t k = 0; k < nbrL(pickL).size(); ++k) {
      const int32 xL = nbrL(pickL)[k];
      if (idL(xL) >= 0 || !passL.allowed(xL, clusterL)) continue;
      if (nbrSimL(pickL)[k] > linkSimL[static_cast<size_t>(xL)]) {
        linkL[static_cast<size_t>(xL)] = pickL;
        linkSimL[static_cast<size_t>(xL)] = nbrSimL(pickL)[k];
      }
    }
  }
  // Assigning ends here, so existing clusters are never merged, renumbered or split by it.
  if (!createA) return;

  // Fusing.
  if (fuseThrE < 1.0f) {
    const int32 kL = sowGrowLargest(idsA) + 1;
    // A k by k table: entry a·k + b counts the neighbour pairs leading from members of a to
    // members of b.
    std::vector<int32> linksL(static_cast<size_t>(kL) * static_cast<size_t>(kL), 0);
    ebs_IntArr sizeL;
    sizeL.size(kL);
    sizeL.fill(0);
    for (int32 i = 0; i < mL; ++i) {
      if (idL(i) < 0) continue;
      ++sizeL[idL(i)];
      for (int32 xL : nbrL(i)) {
        if (idL(xL) >= 0) ++linksL[static_cast<size_t>(idL(i)) * static_cast<size_t>(kL) + static_cast<size_t>(idL(xL))];
      }
    }
    ebs_IntArr sortedL;
    const ebs_IntArr byL = sortedL.sortIndex(sizeL, 1);
    for (int32 p = 0; p < kL; ++p) {
      const int32 aL = byL[p];
      for (int32 q = p + 1; q < kL; ++q) {
        const int32 bL = byL[q];
        // Links are measured against the size of bL: at a threshold of 0.5 and 4 members, at least
        // 3 links are needed. Sizes and links were counted before any fusing and are not updated
        // as ids are replaced.
        if (static_cast<float>(linksL[static_cast<size_t>(aL) * static_cast<size_t>(kL) + static_cast<size_t>(bL)]) >
            fuseThrE * static_cast<float>(sizeL[bL])) {
          std::replace(idsA.begin(), idsA.end(), bL, aL);
        }
      }
    }
  }

  // Dissolving singletons.
  for (int32 r = sowGrowLargest(idsA); r >= 0; --r) {
    if (std::count(idsA.begin(), idsA.end(), r) > 1) continue;
    for (int32 i = 0; i < mL; ++i) {
      if (idL(i) > r) {
        --idL(i);
        continue;
      }
      if (idL(i) != r) continue;
      // Worked out anew from the current ids, because forbiddenE still speaks of cluster numbers
      // from before fusing and renumbering.
      std::set<int32> forbiddenL;
      if (passL.stampsE) {
        for (int32 c = 0; c < mL; ++c) {
          if (c != i && idL(c) >= 0 && stampL(c) == stampL(i) && !passL.nearDuplicate(i, c)) {
            forbiddenL.insert(idL(c));
          }
        }
      }
      int32 newIdL = -1;
      float bestL = thrA;
      for (size_t k = 0; k < nbrL(i).size(); ++k) {
        const int32 xL = nbrL(i)[k];
        // Neighbours that are open or sit in a barred cluster are passed over; if none is left,
        // the cue becomes open again with -1.
        if (idL(xL) == -1 || forbiddenL.count(idL(xL)) > 0) continue;
        if (nbrSimL(i)[k] > bestL) {
          bestL = nbrSimL(i)[k];
          newIdL = idL(xL);
        }
      }
      idL(i) = newIdL;
    }
  }

  // Splitting.
  if (maxClusterSizeA > 0) {
    for (int32 i = sowGrowLargest(idsA) + 1; i >= 0; --i) {
      const int32 membersL = static_cast<int32>(std::count(idsA.begin(), idsA.end(), i));
      if (membersL <= maxClusterSizeA) continue;
      // Rounded up: 7 members at a limit of 3 give 3 parts, dealt out in turn as 3, 2 and 2.
      const int32 pL = (membersL + maxClusterSizeA - 1) / maxClusterSizeA;
      int32 nextL = 0;
      for (int32& id : idsA) {
        if (id > i) {
          // Makes room for the extra parts. Since i runs downward, the ids moved here have already
          // been handled.
          id += pL - 1;
        } else if (id == i) {
          id = i + nextL;
          nextL = (nextL + 1) % pL;
        }
      }
    }
  }
}

// Returns the number of clusters made. Cues that already have an id keep it, and cues that find no
// cluster stay open.
int32 vfr_SowGrowClusterer::createClusters(const ebs_ObjectCollection& cueArrA,
                                           const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                           float thrA, int32 maxClusterSizeA) const {
  const std::string signatureL =
      std::string("int32 ") + classId().nameE +
      "::createClusters( const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA, "
      "ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA ) const";
  const int32 nL = cueArrA.size();
  if (nL == 0) return 0;
  if (idArrA.size() != nL) {
    throw ert_Error("%s: %i cluster ids for %i cues", signatureL.c_str(), idArrA.size(), nL);
  }
  std::vector<int32> openL;
  int32 firstIdL = 0;
  for (int32 i = 0; i < nL; ++i) {
    if (idArrA[i] < 0) openL.push_back(i);
    // Ends one above the largest existing id, or at 0 when there is none, so new clusters cannot
    // collide with old ones.
    firstIdL = std::max(firstIdL, idArrA[i] + 1);
  }
  if (openL.empty()) return 0;
  // A negative threshold asks for the configured one.
  const float tL = thrA >= 0.0f ? thrA : simThrE;
  const int32 countL = static_cast<int32>(openL.size());
  int32 lengthL = countL;
  if (createClustersPairsCapE != -1) {
    // f = floor(sqrt(cap)) blocks the cues; a cap of 0 (or below, but -1)
    // would give f = 0 and a division by zero in the block count, so the
    // block length is at least 1.
    lengthL = createClustersPairsCapE > 0
                  ? std::max(static_cast<int32>(std::sqrt(static_cast<double>(createClustersPairsCapE))), 1)
                  : 1;
  }
  const std::vector<std::pair<int32, int32>> chunksL = sowGrowChunks(countL, lengthL);
  int32 createdL = 0;
  // Each chunk is clustered by itself, so a cluster cannot span two chunks.
  for (size_t q = chunksL.size(); q-- > 0;) {
    const std::vector<int32> posL(openL.begin() + chunksL[q].first, openL.begin() + chunksL[q].second);
    std::vector<int32> idsL(posL.size(), -1);
    runPass(cueArrA, relatorA, posL, idsL, tL, maxClusterSizeA, true);
    for (size_t k = 0; k < posL.size(); ++k) {
      if (idsL[k] < 0) continue;
      if (idArrA[posL[k]] >= 0) throw ert_Error("%s: internal error", signatureL.c_str());
      idArrA[posL[k]] = firstIdL + idsL[k];
    }
    const int32 madeL = sowGrowLargest(idsL) + 1;
    createdL += madeL;
    // Reserves the ids just used before the next chunk adds its own offset.
    firstIdL += madeL;
  }
  return createdL;
}

// Lets open cues join existing clusters without making new ones, and returns how many did.
int32 vfr_SowGrowClusterer::assignClusters(const ebs_ObjectCollection& cueArrA,
                                           const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                           float thrA) const {
  const int32 nL = cueArrA.size();
  if (idArrA.size() != nL) {
    throw ert_Error(
        "int32 %s::assignClusters( const ebs_ObjectCollection& cueArrA, const evc_Relator& "
        "relatorA, ebs_IntArr& idArrA, float thrA ) const: %i cluster ids for %i cues",
        classId().nameE, idArrA.size(), nL);
  }
  std::vector<int32> openL;
  std::vector<int32> assignedL;
  for (int32 i = 0; i < nL; ++i) (idArrA[i] < 0 ? openL : assignedL).push_back(i);
  const int32 aL = static_cast<int32>(openL.size());
  const double bigAL = static_cast<double>(assignedL.size());
  int32 lengthL = aL;
  if (assignClustersPairsCapE != -1) {
    // A cap below -1 would take the root of a negative number (NaN) and a
    // large one leave int32 in the conversion; the root starts at 0 and the
    // length is held to int32.
    const double rootL =
        std::sqrt(std::max(0.0, static_cast<double>(assignClustersPairsCapE) + bigAL * bigAL / 4.0)) -
        bigAL / 2.0;
    lengthL = static_cast<int32>(std::min(rootL, 2147483647.0));
  }
  // Without a cluster to join, or with no room for even one open cue per chunk, nothing can be
  // assigned.
  if (assignedL.empty() || lengthL <= 0) return 0;
  const float tL = thrA >= 0.0f ? thrA : simThrE;
  std::vector<std::pair<int32, int32>> chunksL;
  if (lengthL >= aL) {
    chunksL.emplace_back(0, aL);
  } else {
    chunksL = sowGrowChunks(aL, lengthL);
  }
  for (size_t q = chunksL.size(); q-- > 0;) {
    // Every chunk sees the cues assigned on entry, but not those that joined in another chunk.
    std::vector<int32> posL(assignedL);
    posL.insert(posL.end(), openL.begin() + chunksL[q].first, openL.begin() + chunksL[q].second);
    // Restores array order, so that ties in the pass are settled by position in the cue array.
    std::sort(posL.begin(), posL.end());
    std::vector<int32> idsL(posL.size());
    for (size_t k = 0; k < posL.size(); ++k) idsL[k] = idArrA[posL[k]];
    // Size limit 0 and createA false confine the pass to neighbours and growing.
    runPass(cueArrA, relatorA, posL, idsL, tL, 0, false);
    for (size_t k = 0; k < posL.size(); ++k) idArrA[posL[k]] = idsL[k];
  }
  int32 stillOpenL = 0;
  for (int32 i = 0; i < nL; ++i) stillOpenL += idArrA[i] < 0 ? 1 : 0;
  return aL - stillOpenL;
}

int32 vfr_SowGrowClusterer::selectRepresentatives(const ebs_ObjectCollection& cueArrA,
                                                  const evc_Relator& relatorA, int32 countA,
                                                  ebs_IntArr& indexArrA) const {
  const char* nameL = classId().nameE;
  const int32 nL = cueArrA.size();
  // When everything is wanted, the indices come back in their own order without computing a
  // similarity.
  if (nL == 0 || countA >= nL) {
    indexArrA.size(nL);
    indexArrA.indexSequence(0);
    return nL;
  }
  if (countA < 1) {
    indexArrA.size(0);
    return 0;
  }
  auto simL = [&](int32 iA, int32 jA) {
    return relatorA.sim(vfr_cueAt(cueArrA, iA, nameL), vfr_cueAt(cueArrA, jA, nameL));
  };
  // This reference and orderL below name members of the object, so two calls on one object must
  // not overlap.
  ebs_FloatArr& wL = workSimArrE;
  wL.size(nL);
  for (int32 i = 0; i < nL; ++i) {
    float sumL = 0.0f;
    for (int32 j = 0; j < nL; ++j) {
      if (j == i) continue;
      const float sL = simL(i, j);
      sumL += sL * sL;
    }
    wL[i] = sumL;
  }
  // The first representative is the cue with the largest sum of squared similarities to the
  // others.
  const int32 firstL = wL.maxIndex();
  if (countA == 1) {
    indexArrA.size(0);
    indexArrA.append(firstL);
    return 1;
  }
  ebs_IntArr& orderL = workIndexArrE;
  orderL.size(nL);
  orderL.indexSequence(0);
  // From here orderL[0..i) holds the chosen cues and the rest the candidates, and wL[k] belongs to
  // cue orderL[k] instead of cue k. The two arrays must be swapped together.
  std::swap(orderL[0], orderL[firstL]);
  // Chosen entries are set to 0 so that the sum over the whole array below counts candidates only.
  wL[0] = 0.0f;
  for (int32 k = 1; k < nL; ++k) wL[k] = simL(firstL, orderL[k]);
  for (int32 i = 1; i < countA; ++i) {
    double sumL = 0.0;
    for (int32 k = 0; k < nL; ++k) sumL += wL[k];
    // Just the nL - i candidates contribute, hence the divisor, which stays positive because
    // countA is below nL.
    const float meanL = static_cast<float>(sumL / static_cast<double>(nL - i));
    int32 pickL = i;
    float bestL = 3.4028235e38f;
    for (int32 j = i; j < nL; ++j) {
      // Picks the candidate whose closest similarity to the chosen cues is nearest the mean,
      // neither the most distant nor the most alike. Values 0.2, 0.5 and 0.9 have mean 0.53, so
      // 0.5 wins.
      const float dL = (wL[j] - meanL) * (wL[j] - meanL);
      if (dL < bestL) {
        bestL = dL;
        pickL = j;
      }
    }
    std::swap(orderL[i], orderL[pickL]);
    std::swap(wL[i], wL[pickL]);
    wL[i] = 0.0f;
    // Keeps each candidate's highest similarity to any chosen cue; comparing with the newest one
    // is enough, as the earlier ones are already in the value.
    for (int32 k = i + 1; k < nL; ++k) wL[k] = std::max(wL[k], simL(orderL[i], orderL[k]));
  }
  indexArrA.size(countA);
  for (int32 i = 0; i < countA; ++i) indexArrA[i] = orderL[i];
  return countA;
}
