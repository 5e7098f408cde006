/*
 * Reduces overlapping detection windows to the strongest ones, and stores and grows the array of
 * records. One greedy loop works through callbacks, so the record array and the parallel arrays
 * follow the same order and tie rule, and vde_windowsOverlap decides overlap for them and for
 * grouping. Suppression and the hit filter compact the kept entries to the front and then cut the
 * size, so a position or reference held from before may name another record afterwards. Grouping
 * leaves the records alone and permutes an index array.
 */
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"

#include <algorithm>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"

namespace {

constexpr int32 detInfoArrVersion = 100;

// The first position of the greatest activity in [fromA, countA).
template <class ActOf>
int32 detInfoArrBest(int32 fromA, int32 countA, ActOf actOfA) {
  int32 bestL = fromA;
  for (int32 i = fromA + 1; i < countA; ++i) {
    // Strictly greater, so of equal activities the lower position wins.
    if (actOfA(i) > actOfA(bestL)) bestL = i;
  }
  return bestL;
}

// The suppression loop shared by the record array and the parallel arrays:
// |exchangeA(i, j)| swaps two entries, |overlapsA(k, j)| tells whether
// entry k is removed in favour of entry j (after |mergeA(j, k)|), and
// |moveA(k, last)| copies the last entry into position k.
template <class ActOf, class Exchange, class Removes, class Merge, class Move>
int32 detInfoArrSuppress(int32 sizeA, ActOf actOfA, Exchange exchangeA, Removes removesA,
                         Merge mergeA, Move moveA) {
  int32 nL = sizeA;
  // Positions below j hold kept entries in decreasing activity; j to nL - 1 are undecided. A
  // single undecided entry has nothing left to suppress, which also covers sizes 0 and 1.
  for (int32 j = 0; nL - j > 1; ++j) {
    const int32 bestL = detInfoArrBest(j, nL, actOfA);
    if (bestL != j) exchangeA(bestL, j);
    // Runs from the back, so the entry moved into k has already been tested against j; a forward
    // scan would skip it.
    for (int32 k = nL - 1; k > j; --k) {
      if (!removesA(k, j)) continue;
      mergeA(j, k);
      // The merge must come before this, as the move overwrites k. Moving disturbs the order, but
      // the next search repairs it: from 0.9, 0.5, 0.2, 0.1 with 0.5 removed comes 0.9, 0.1, 0.2,
      // and the next round swaps 0.2 forward.
      if (k != nL - 1) moveA(k, nL - 1);
      --nL;
    }
  }
  return nL;
}

template <class Arr>
void detInfoArrShrink(Arr& arrA, int32 sizeA) {
  // The flag stays cleared, so a later append to a full array takes the doubling branch.
  arrA.exactSizeE = false;
  arrA.size(sizeA, true);
}

int32 detInfoArrNonMax(float overlapA, int32 pwA, int32 phA, ets_Float3DVecArr& ulsArrA,
                       ebs_FloatArr& actArrA, ebs_FloatArr* carriedA) {
  // Entries beyond the shortest array have no counterpart and take no part in the suppression.
  int32 sizeL = std::min(ulsArrA.sizeE, actArrA.sizeE);
  if (carriedA != nullptr) sizeL = std::min(sizeL, carriedA->sizeE);
  if (overlapA >= 1.0f) return sizeL;
  const int32 nL = detInfoArrSuppress(
      sizeL, [&](int32 iA) { return actArrA.dataE[iA]; },
      [&](int32 iA, int32 jA) {
        std::swap(ulsArrA.dataE[iA], ulsArrA.dataE[jA]);
        std::swap(actArrA.dataE[iA], actArrA.dataE[jA]);
        if (carriedA != nullptr) std::swap(carriedA->dataE[iA], carriedA->dataE[jA]);
      },
      [&](int32 kA, int32 jA) {
        return vde_windowsOverlap(ulsArrA.dataE[jA], ulsArrA.dataE[kA], overlapA, pwA, phA);
      },
      [](int32, int32) {},
      [&](int32 kA, int32 lastA) {
        ulsArrA.dataE[kA] = ulsArrA.dataE[lastA];
        actArrA.dataE[kA] = actArrA.dataE[lastA];
        if (carriedA != nullptr) carriedA->dataE[kA] = carriedA->dataE[lastA];
      });
  detInfoArrShrink(ulsArrA, nL);
  detInfoArrShrink(actArrA, nL);
  if (carriedA != nullptr) detInfoArrShrink(*carriedA, nL);
  return nL;
}

}  // namespace

const ebs_ClassId& vde_DetInfoArr::staticClassId() { return vde_classIdArr[0x03]; }

ebs_Object& vde_DetInfoArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vde_DetInfoArr>(
      objectA, "ebs_Object& vde_DetInfoArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

esm_OutStream& vde_DetInfoArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, detInfoArrVersion);
  evc_writeField(outA, "size = ", sizeE);
  for (int32 i = 0; i < sizeE; ++i) {
    dataE[i].write(outA);
    if (outA.ascii()) outA.write("\n");
  }
  return outA;
}

esm_InStream& vde_DetInfoArr::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, detInfoArrVersion);
  int32 countL = 0;
  evc_readField(inA, "size =", countL);
  // The count comes from the stream, so it is checked before it sizes an array.
  ebs_checkStoredCount(inA, countL, "esm_InStream& vde_DetInfoArr::read( esm_InStream& inA )");
  // Records are read into a local array and copied only when all have arrived, so a failure midway
  // leaves the records here unassigned.
  vde_DetInfoArr readL;
  readL.size(countL);
  for (int32 i = 0; i < countL; ++i) readL.dataE[i].read(inA);
  size(countL);
  for (int32 i = 0; i < countL; ++i) dataE[i] = readL.dataE[i];
  return inA;
}

void vde_DetInfoArr::append(const vde_DetInfo& infoA) {
  if (sizeE >= allocatedSizeE && !exactSizeE) {
    const vde_DetInfo copyL(infoA);  // |infoA| may be an element of this array
    // Grows in two steps: the first size call raises the capacity, the second sets the real size.
    // A full array of 4 gets capacity 8 and size 5; an empty one gets 1 and 1.
    const int32 capacityL = std::max(2 * sizeE, 1);
    const int32 oldL = sizeE;
    size(capacityL, true);
    size(oldL + 1, true);
    dataE[oldL] = copyL;
    return;
  }
  const vde_DetInfo copyL(infoA);
  size(sizeE + 1, true);
  dataE[sizeE - 1] = copyL;
}

void vde_DetInfoArr::swap(vde_DetInfo& aA, vde_DetInfo& bA) {
  vde_DetInfo tempL(aA);
  aA = bA;
  bA = tempL;
}

int32 vde_DetInfoArr::suppressWindows(float overlapA, int32 pwA, int32 phA, bool samePoseA) {
  // An intersection is at most as large as the smaller window, so no share above 1 can occur.
  // Returning here also keeps the original order, since no entries are swapped.
  if (overlapA >= 1.0f) return sizeE;
  const int32 nL = detInfoArrSuppress(
      sizeE, [&](int32 iA) { return dataE[iA].actE; },
      [&](int32 iA, int32 jA) { swap(dataE[iA], dataE[jA]); },
      [&](int32 kA, int32 jA) {
        const vde_DetInfo& keptL = dataE[jA];
        const vde_DetInfo& otherL = dataE[kA];
        // The poses are compared exactly, so a pan of 30 and one of 30.5 count as different. Roll
        // is not looked at here.
        if (samePoseA && (otherL.panE != keptL.panE || otherL.tiltE != keptL.tiltE)) return false;
        return vde_windowsOverlap(keptL.ulsE, otherL.ulsE, overlapA, pwA, phA);
      },
      [&](int32 jA, int32 kA) {
        // The kept entry comes first here, unlike in the overlap callback. If channel or roll
        // differ, the weaker record is still removed and its hits go with it.
        if (dataE[kA].gdxE == dataE[jA].gdxE && dataE[kA].rollE == dataE[jA].rollE) {
          dataE[jA].hitE += dataE[kA].hitE;
        }
      },
      [&](int32 kA, int32 lastA) { dataE[kA] = dataE[lastA]; });
  detInfoArrShrink(*this, nL);
  return nL;
}

int32 vde_DetInfoArr::suppress(float overlapA, int32 pwA, int32 phA) {
  return suppressWindows(overlapA, pwA, phA, false);
}

int32 vde_DetInfoArr::suppressSamePose(float overlapA, int32 pwA, int32 phA) {
  return suppressWindows(overlapA, pwA, phA, true);
}

int32 vde_DetInfoArr::group(float overlapA, int32 pwA, int32 phA, ebs_IntArr& orderA,
                            ebs_IntArr& groupSizesA) const {
  // Sized for the largest case, one group per record, and cut at the end. The fill with 1 is
  // already the answer for a single record.
  orderA.size(sizeE);
  orderA.indexSequence(0);
  groupSizesA.size(sizeE);
  groupSizesA.fill(1);
  if (sizeE <= 1) return sizeE;
  int32* orderL = orderA.dataE;
  int32 gL = 0;
  // Positions before i already belong to a group, and i advances inside the body as members are
  // taken. Members are compared with the group's best only, so a window that overlaps just another
  // member is left for a later group.
  for (int32 i = 0; i < sizeE;) {
    const int32 bestL = detInfoArrBest(i, sizeE, [&](int32 pA) { return dataE[orderL[pA]].actE; });
    std::swap(orderL[bestL], orderL[i]);
    const ets_Float3DVec& ulsL = dataE[orderL[i]].ulsE;
    int32 groupL = 1;
    ++i;
    for (int32 j = i; j < sizeE; ++j) {
      if (vde_windowsOverlap(ulsL, dataE[orderL[j]].ulsE, overlapA, pwA, phA)) {
        // Appends the member to the group. The entry sent back to j was already tested against
        // this best, so none is skipped.
        std::swap(orderL[j], orderL[i]);
        ++groupL;
        ++i;
      }
    }
    groupSizesA.dataE[gL++] = groupL;
  }
  groupSizesA.exactSizeE = false;
  groupSizesA.size(gL, true);
  return gL;
}

int32 vde_DetInfoArr::removeBelowHits(int32 minHitsA) {
  int32 nL = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    if (dataE[i].hitE < minHitsA) continue;
    // nL never exceeds i, so the copy overwrites only records already examined and the order is
    // kept.
    if (nL != i) dataE[nL] = dataE[i];
    ++nL;
  }
  detInfoArrShrink(*this, nL);
  return nL;
}

ebs_IntArr vde_DetInfoArr::sortIndices(int32 orderA) const {
  ebs_FloatArr actL;
  actL.size(sizeE);
  for (int32 i = 0; i < sizeE; ++i) actL.dataE[i] = dataE[i].actE;
  return ebs_sortIndex(actL, orderA);
}

bool vde_windowsOverlap(const ets_Float3DVec& ulsA, const ets_Float3DVec& ulsB, float overlapA,
                        int32 pwA, int32 phA) {
  const float axMaxL = ulsA.xE + static_cast<float>(pwA) * ulsA.zE;
  const float ayMaxL = ulsA.yE + static_cast<float>(phA) * ulsA.zE;
  const float bxMaxL = ulsB.xE + static_cast<float>(pwA) * ulsB.zE;
  const float byMaxL = ulsB.yE + static_cast<float>(phA) * ulsB.zE;
  const float ixMinL = std::max(ulsA.xE, ulsB.xE);
  const float iyMinL = std::max(ulsA.yE, ulsB.yE);
  // Clamped to the minimum so that separate windows get a side of 0; two negative sides would
  // otherwise multiply to a positive area.
  const float ixMaxL = std::max(std::min(axMaxL, bxMaxL), ixMinL);
  const float iyMaxL = std::max(std::min(ayMaxL, byMaxL), iyMinL);
  const float areaAL = (axMaxL - ulsA.xE) * (ayMaxL - ulsA.yE);
  const float areaBL = (bxMaxL - ulsB.xE) * (byMaxL - ulsB.yE);
  const float areaIL = (ixMaxL - ixMinL) * (iyMaxL - iyMinL);
  // Strict, so windows that only touch do not overlap even at overlapA 0. Two 10 by 10 windows
  // shifted by 5 share 50, which is not more than 0.5 · 100.
  return areaIL > overlapA * std::min(areaAL, areaBL);
}

int32 vde_nonMaxSuppression(float overlapA, int32 pwA, int32 phA, ets_Float3DVecArr& ulsArrA,
                            ebs_FloatArr& actArrA) {
  return detInfoArrNonMax(overlapA, pwA, phA, ulsArrA, actArrA, nullptr);
}

int32 vde_nonMaxSuppression(float overlapA, int32 pwA, int32 phA, ets_Float3DVecArr& ulsArrA,
                            ebs_FloatArr& actArrA, ebs_FloatArr& carriedArrA) {
  return detInfoArrNonMax(overlapA, pwA, phA, ulsArrA, actArrA, &carriedArrA);
}
