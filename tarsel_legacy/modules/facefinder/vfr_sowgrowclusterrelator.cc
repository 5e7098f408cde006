/*
 * Clusters cues greedily on a similarity matrix that is filled before any decision is made.
 * createClusters takes the cues with a negative id, picks seeds, attaches further cues along the
 * strongest link, drops seeds left alone, cuts large clusters and only then writes to the caller's
 * id array. assignClusters works on all cues and writes as it goes, so a cue just assigned can
 * draw in the next one. The relator passed in supplies the similarities, this object only the
 * thresholds, and no state is kept between calls.
 */
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterrelator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_clustercompare.h"
#include "tarsel_legacy/modules/facefinder/vfr_retiredrelator.h"

namespace {

constexpr const char* sowGrowRelatorCreateSignature =
    "int32 vfr_SowGrowClusterRelator::createClusters( const ebs_ObjectCollection& cueArrA, const "
    "evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA ) const";
constexpr const char* sowGrowRelatorAssignSignature =
    "int32 vfr_SowGrowClusterRelator::assignClusters( const ebs_ObjectCollection& cueArrA, const "
    "evc_Relator& relatorA, ebs_IntArr& idArrA, float thrA ) const";

// A member of the sown clusters: its position among the unclustered cues
// and its cluster id.
struct SowGrowRelatorMember {
  // Indexes openL and the matrix, not the cue collection; openL translates it back when the ids
  // are written.
  int32 posE;
  // Starts as the seed number, may be renumbered by the split and is made dense before the
  // caller's base is added.
  int32 idE;
};

// The similarity matrix of the cues |posA| (diagonal 1).
std::vector<float> sowGrowRelatorMatrix(const ebs_ObjectCollection& cueArrA,
                                        const evc_Relator& relatorA,
                                        const std::vector<int32>& posA, const char* signatureA) {
  const size_t nL = posA.size();
  // Each pair is asked for once, with the earlier cue first, and mirrored, so the relator's
  // similarity is taken to be symmetric. Four cues cost 6 sim calls and 16 floats; both grow with
  // the square of the cue count.
  std::vector<float> mL(nL * nL, 1.0f);
  for (size_t a = 0; a < nL; ++a) {
    const evc_Cue& cueL = vfr_cueAt(cueArrA, posA[a], signatureA);
    for (size_t b = a + 1; b < nL; ++b) {
      const float sL = relatorA.sim(cueL, vfr_cueAt(cueArrA, posA[b], signatureA));
      mL[a * nL + b] = sL;
      mL[b * nL + a] = sL;
    }
  }
  return mL;
}

// The id array is otherwise indexed by cue unchecked; one of another length
// would be read or written past its end.
void sowGrowRelatorCheckIds(const ebs_ObjectCollection& cueArrA, const ebs_IntArr& idArrA,
                            const char* signatureA) {
  if (idArrA.size() != cueArrA.size()) {
    throw ert_Error("%s: %i cluster ids for %i cues", signatureA, idArrA.size(), cueArrA.size());
  }
}

}  // namespace

// The index has to select the record of id 0x401031, the id for which vfr_create makes this class.
const ebs_ClassId& vfr_SowGrowClusterRelator::staticClassId() { return vfr_classIdArr[0x31]; }

ebs_Object& vfr_SowGrowClusterRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_SowGrowClusterRelator>(
      objectA, "ebs_Object& vfr_SowGrowClusterRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfr_SowGrowClusterRelator::operator=(const evc_Relator& relatorA) {
  // The cast leads to the class-checked overload; passing relatorA as it is would call this same
  // method again without end.
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfr_SowGrowClusterRelator& vfr_SowGrowClusterRelator::operator=(
    const vfr_SowGrowClusterRelator& objectA) {
  minSowSimThrE = objectA.minSowSimThrE;
  maxSowSimThrE = objectA.maxSowSimThrE;
  growSimThrE = objectA.growSimThrE;
  return *this;
}

esm_OutStream& vfr_SowGrowClusterRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "min sow sim thr = ", minSowSimThrE);
  evc_writeField(outA, "max sow sim thr = ", maxSowSimThrE);
  evc_writeField(outA, "grow sim thr =    ", growSimThrE);
  return outA;
}

esm_InStream& vfr_SowGrowClusterRelator::read(esm_InStream&) {
  // No return follows, so this call must not come back. The stream parameter is unnamed because
  // nothing is read from it.
  vfr_throwRetired("esm_InStream& vfr_SowGrowClusterRelator::read( esm_InStream& inA )",
                   "vfr_SowGrowClusterRelator", "RELstd_100", "RELstd_102");
}

int32 vfr_SowGrowClusterRelator::createClusters(const ebs_ObjectCollection& cueArrA,
                                                const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                                float thrA, int32 maxClusterSizeA) const {
  sowGrowRelatorCheckIds(cueArrA, idArrA, sowGrowRelatorCreateSignature);
  std::vector<int32> openL;
  for (int32 i = 0; i < idArrA.size(); ++i) {
    if (idArrA[i] < 0) openL.push_back(i);
  }
  const int32 nL = static_cast<int32>(openL.size());
  // A threshold given by the caller replaces both the sow and the grow threshold, while
  // maxSowSimThrE applies in either case.
  const float sowL = thrA >= 0.0f ? thrA : minSowSimThrE;
  const float growL = thrA >= 0.0f ? thrA : growSimThrE;
  const float maxL = maxSowSimThrE;
  const std::vector<float> mL =
      sowGrowRelatorMatrix(cueArrA, relatorA, openL, sowGrowRelatorCreateSignature);
  auto simL = [&](int32 aA, int32 bA) {
    return mL[static_cast<size_t>(aA) * static_cast<size_t>(nL) + static_cast<size_t>(bA)];
  };
  auto termL = [&](float sA) {
    // Near duplicates add little to a seed's score, so a cue is not chosen just for having copies.
    // With the defaults, 0.9 adds 0.9 - 0.7 = 0.2, but 0.99 only about 0.29 * 0.01 = 0.0029.
    const float wL = sA > maxL ? std::max(1.0f - sA, 0.01f) : 1.0f;
    return std::max(sA - sowL, 0.0f) * wL;
  };

  // Sow.
  std::vector<int32> candidatesL(static_cast<size_t>(nL));
  for (int32 i = 0; i < nL; ++i) candidatesL[static_cast<size_t>(i)] = i;
  // Two lists are needed: a seed's neighbours stop being candidates for seeds but must remain
  // available for growing.
  std::vector<int32> remainingL(candidatesL);
  std::vector<SowGrowRelatorMember> membersL;
  int32 seedsL = 0;
  while (!candidatesL.empty()) {
    float bestL = -1.0f;
    int32 seedL = -1;
    for (int32 aL : candidatesL) {
      float scoreL = 0.0f;
      for (int32 bL : candidatesL) {
        if (bL != aL) scoreL += termL(simL(aL, bL));
      }
      // The strict comparison gives a tie to the candidate that comes first.
      if (scoreL > bestL) {
        bestL = scoreL;
        seedL = aL;
      }
    }
    // No candidate has a link above sowL to another one, so the rest can only join by growing.
    if (!(bestL > 0.0f)) break;
    membersL.push_back({seedL, seedsL++});
    remainingL.erase(std::find(remainingL.begin(), remainingL.end(), seedL));
    // Removing the neighbours keeps two seeds from being more similar than sowL. Removing the seed
    // itself shortens the list in each round, which ends the loop.
    std::erase_if(candidatesL, [&](int32 bA) { return bA == seedL || simL(seedL, bA) > sowL; });
  }

  // Grow.
  while (!remainingL.empty() && !membersL.empty()) {
    float bestL = -1.0f;
    size_t memberL = 0;
    size_t restL = 0;
    for (size_t m = 0; m < membersL.size(); ++m) {
      for (size_t r = 0; r < remainingL.size(); ++r) {
        // Cues that have joined are compared too, so clusters can chain: if B is the seed, C joins
        // B at 0.9 and D matches C at 0.8, D joins as well, even if it matches B at only 0.2.
        const float sL = simL(membersL[m].posE, remainingL[r]);
        if (sL > bestL) {
          bestL = sL;
          memberL = m;
          restL = r;
        }
      }
    }
    if (!(bestL > growL)) break;
    membersL.push_back({remainingL[restL], membersL[memberL].idE});
    // Filling the gap from the back is cheap but reorders remainingL, which can decide later ties.
    remainingL[restL] = remainingL.back();
    remainingL.pop_back();
  }

  // Drop singletons.
  for (size_t m = membersL.size(); m-- > 0;) {
    const int32 idL = membersL[m].idE;
    const auto countL = std::count_if(membersL.begin(), membersL.end(),
                                      [idL](const SowGrowRelatorMember& xA) { return xA.idE == idL; });
    if (countL > 1) continue;
    membersL[m] = membersL.back();
    membersL.pop_back();
  }
  if (membersL.empty()) return 0;

  // Split clusters above the size limit.
  if (maxClusterSizeA >= 1) {
    // New ids start at k0L, above all old ones, so a renumbered cluster cannot be mistaken for one
    // still to be visited. Sizes 5 and 2 with a limit of 2: k0L is 2, the first cluster becomes 2,
    // 3 and 4, the second 5, and subtracting k0L gives 0 to 3.
    int32 k0L = 0;
    for (const SowGrowRelatorMember& mL2 : membersL) k0L = std::max(k0L, mL2.idE + 1);
    int32 nextL = k0L;
    for (int32 k = 0; k < k0L; ++k) {
      const int32 countL = static_cast<int32>(std::count_if(
          membersL.begin(), membersL.end(), [k](const SowGrowRelatorMember& xA) { return xA.idE == k; }));
      if (countL == 0) continue;
      if (countL <= maxClusterSizeA) {
        for (SowGrowRelatorMember& xL : membersL) {
          if (xL.idE == k) xL.idE = nextL;
        }
        ++nextL;
        continue;
      }
      // Rounded up: 5 members with a limit of 2 give (5 + 1) / 2 = 3 parts. Dealing members out in
      // turn makes them 2, 2 and 1; such a part of one stays, as singletons were dropped earlier.
      const int32 pL = (countL + maxClusterSizeA - 1) / maxClusterSizeA;
      int32 qL = 0;
      for (SowGrowRelatorMember& xL : membersL) {
        if (xL.idE == k) xL.idE = nextL + (qL++ % pL);
      }
      nextL += pL;
    }
    for (SowGrowRelatorMember& xL : membersL) xL.idE -= k0L;
  }

  // Dense ids in ascending order.
  std::vector<int32> idsL;
  for (const SowGrowRelatorMember& xL : membersL) idsL.push_back(xL.idE);
  std::sort(idsL.begin(), idsL.end());
  idsL.erase(std::unique(idsL.begin(), idsL.end()), idsL.end());
  for (SowGrowRelatorMember& xL : membersL) {
    // Dropped singletons leave gaps; the rank among the ids in use closes them, so 0, 2, 5 become
    // 0, 1, 2.
    xL.idE = static_cast<int32>(std::lower_bound(idsL.begin(), idsL.end(), xL.idE) - idsL.begin());
  }

  int32 baseL = 0;
  // One above the largest id present, or 0 if no cue has one, so existing clusters are never
  // extended here.
  for (int32 i = 0; i < idArrA.size(); ++i) baseL = std::max(baseL, idArrA[i] + 1);
  for (const SowGrowRelatorMember& xL : membersL) {
    int32& targetL = idArrA[openL[static_cast<size_t>(xL.posE)]];
    if (targetL >= 0) throw ert_Error("%s: internal error", sowGrowRelatorCreateSignature);
    targetL = baseL + xL.idE;
  }
  return static_cast<int32>(idsL.size());
}

int32 vfr_SowGrowClusterRelator::assignClusters(const ebs_ObjectCollection& cueArrA,
                                                const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                                float thrA) const {
  sowGrowRelatorCheckIds(cueArrA, idArrA, sowGrowRelatorAssignSignature);
  const float tL = thrA >= 0.0f ? thrA : growSimThrE;
  const int32 nL = cueArrA.size();
  std::vector<int32> allL(static_cast<size_t>(nL));
  for (int32 i = 0; i < nL; ++i) allL[static_cast<size_t>(i)] = i;
  // Covers assigned cues as well as open ones, so rows and columns are plain cue indices.
  const std::vector<float> mL =
      sowGrowRelatorMatrix(cueArrA, relatorA, allL, sowGrowRelatorAssignSignature);
  std::vector<int32> openL;
  std::vector<int32> assignedL;
  for (int32 i = 0; i < nL; ++i) (idArrA[i] < 0 ? openL : assignedL).push_back(i);
  int32 doneL = 0;
  while (!openL.empty() && !assignedL.empty()) {
    float bestL = -1.0f;
    size_t uL = 0;
    int32 aL = -1;
    for (size_t u = 0; u < openL.size(); ++u) {
      for (int32 a : assignedL) {
        const float sL = mL[static_cast<size_t>(openL[u]) * static_cast<size_t>(nL) + static_cast<size_t>(a)];
        if (sL > bestL) {
          bestL = sL;
          uL = u;
          aL = a;
        }
      }
    }
    // A similarity equal to the threshold is enough here, whereas growing in createClusters needs
    // a larger one.
    if (aL < 0 || bestL < tL) break;
    if (idArrA[aL] < 0 || idArrA[openL[uL]] >= 0) {
      throw ert_Error("%s: internal error", sowGrowRelatorAssignSignature);
    }
    idArrA[openL[uL]] = idArrA[aL];
    // From the next round on, this cue can pull in others for the same cluster.
    assignedL.push_back(openL[uL]);
    // Erasing in place keeps openL ascending, so among open cues a tie goes to the lowest index.
    openL.erase(openL.begin() + static_cast<std::ptrdiff_t>(uL));
    ++doneL;
  }
  return doneL;
}
