/*
 * Works out which of several requested limits, each a rate with a per-packet overhead, bind a
 * sender at some packet rate. The caller fills the candidate set, FindTMMBRBoundingSet reduces a
 * copy of it to the bounding set, and IsOwner then looks SSRCs up there. An entry's net rate falls
 * by 8 * overhead bits for each packet per second, and the bounding set is the lower edge of these
 * lines. One recursive lock guards the sets.
 */
#include "morva/rtp_rtcp/tmmbrsets.h"

#include <algorithm>

namespace morva {

TmmbrSets::TmmbrSets()
    : critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

TmmbrSets::~TmmbrSets() = default;

// Empties the set and returns the member itself for the caller to fill; this object keeps
// ownership, and the next call clears it again.
TmmbrSet* TmmbrSets::VerifyAndAllocateCandidateSet(uint32_t minimumSize) {
  CriticalSectionScoped lock(critsect_.get());
  candidateSet_.VerifyAndAllocateSet(minimumSize);
  return &candidateSet_;
}

TmmbrSet* TmmbrSets::VerifyAndAllocateBoundingSet(uint32_t minimumSize) {
  CriticalSectionScoped lock(critsect_.get());
  // The two arrays run parallel to the bounding set by index, so they grow along with it. Old
  // values need no clearing, as the search writes an index before reading it.
  if (minimumSize > boundingSet_.sizeOfSet()) {
    ptrIntersectionBoundingSet_.assign(minimumSize, 0.0f);
    ptrMaxPRBoundingSet_.assign(minimumSize, 0.0f);
  }
  boundingSet_.VerifyAndAllocateSet(minimumSize);
  return &boundingSet_;
}

int32_t TmmbrSets::FindTMMBRBoundingSet(TmmbrSet*& boundingSet) {
  CriticalSectionScoped lock(critsect_.get());
  // The search sorts and clears its input, so it gets a copy and the candidates stay available to
  // CalcMinBitRate.
  TmmbrSet working;
  working.VerifyAndAllocateSet(candidateSet_.sizeOfSet());
  int32_t numCandidates = 0;
  for (uint32_t i = 0; i < candidateSet_.sizeOfSet(); ++i) {
    if (candidateSet_.Tmmbr(i) > 0) {
      working.AddEntry(candidateSet_.Tmmbr(i), candidateSet_.PacketOH(i),
                       candidateSet_.Ssrc(i));
      ++numCandidates;
    }
  }
  // No candidates is no error: the result is 0 and the caller's pointer stays as it was.
  if (numCandidates == 0) return 0;
  const int32_t numBounding = FindTMMBRBoundingSet(numCandidates, working);
  if (numBounding < 1 ||
      static_cast<uint32_t>(numBounding) > candidateSet_.sizeOfSet()) {
    return -1;
  }
  boundingSet = &boundingSet_;
  return numBounding;
}

int32_t TmmbrSets::FindTMMBRBoundingSet(int32_t numCandidates,
                                        TmmbrSet& candidateSet) {
  const uint32_t size = candidateSet.sizeOfSet();
  // The caller holds the lock; the allocation below takes it again (the
  // lock is recursive).
  VerifyAndAllocateBoundingSet(size);
  int32_t numBoundingSet = 0;
  if (numCandidates == 1) {
    for (uint32_t i = 0; i < size; ++i) {
      if (candidateSet.Tmmbr(i) > 0) {
        boundingSet_.AddEntry(candidateSet.Tmmbr(i), candidateSet.PacketOH(i),
                              candidateSet.Ssrc(i));
        ++numBoundingSet;
      }
    }
    return numBoundingSet == 1 ? 1 : -1;
  }
  // Sort by overhead, ascending.
  for (uint32_t i = 0; i + 1 < size; ++i) {
    for (uint32_t j = 0; j + 1 < size - i; ++j) {
      if (candidateSet.PacketOH(j) > candidateSet.PacketOH(j + 1)) {
        candidateSet.SwapEntries(j, j + 1);
      }
    }
  }
  // Of equal overheads keep the lowest rate only.
  for (uint32_t i = 0; i < size; ++i) {
    if (candidateSet.Tmmbr(i) == 0) continue;
    for (uint32_t j = i + 1; j < size; ++j) {
      if (candidateSet.Tmmbr(j) == 0 ||
          candidateSet.PacketOH(j) != candidateSet.PacketOH(i)) {
        continue;
      }
      // Rates 300, 200, 250 at one overhead: 200 clears 300 and ends this pass, then on its own
      // turn clears 250.
      if (candidateSet.Tmmbr(j) < candidateSet.Tmmbr(i)) {
        candidateSet.ClearEntry(i);
        // Kept equal to the number of non-empty entries, because the main loop runs until it
        // reaches 0.
        --numCandidates;
        break;
      }
      candidateSet.ClearEntry(j);
      --numCandidates;
    }
  }
  // The lowest rate (of equals the last, with the highest overhead).
  uint32_t minIndex = size;
  uint32_t minRate = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < size; ++i) {
    if (candidateSet.Tmmbr(i) > 0 && candidateSet.Tmmbr(i) <= minRate) {
      minRate = candidateSet.Tmmbr(i);
      minIndex = i;
    }
  }
  if (minIndex == size) return -1;
  boundingSet_.SetEntry(0, candidateSet.Tmmbr(minIndex),
                        candidateSet.PacketOH(minIndex),
                        candidateSet.Ssrc(minIndex));
  numBoundingSet = 1;
  // The first entry limits from packet rate 0 on. The second array holds the packet rate at which
  // overhead alone uses up the whole rate: 100 kbit/s with 40 bytes gives 100000 / 320 = 312.5.
  ptrIntersectionBoundingSet_[0] = 0;
  ptrMaxPRBoundingSet_[0] = static_cast<float>(boundingSet_.Tmmbr(0) * 1000) /
                            static_cast<float>(8 * boundingSet_.PacketOH(0));
  candidateSet.ClearEntry(minIndex);
  --numCandidates;
  // Lower overheads than the first bounding entry cannot limit.
  for (uint32_t i = 0; i < size; ++i) {
    // Such an entry has at least the lowest rate and pays less per packet, so its net rate stays
    // above the first entry's once packets flow.
    if (candidateSet.Tmmbr(i) > 0 &&
        candidateSet.PacketOH(i) < boundingSet_.PacketOH(0)) {
      candidateSet.ClearEntry(i);
      --numCandidates;
    }
  }
  if (numCandidates == 0) return numBoundingSet;
  bool getNewCandidate = true;
  TmmbrSet::Entry current;
  while (numCandidates > 0) {
    if (getNewCandidate) {
      for (uint32_t i = 0; i < size; ++i) {
        if (candidateSet.Tmmbr(i) > 0) {
          // Copied before the slot is cleared, since the candidate may be tried against several
          // bounding entries.
          current = candidateSet.entry(i);
          candidateSet.ClearEntry(i);
          break;
        }
      }
    }
    const uint32_t last = static_cast<uint32_t>(numBoundingSet - 1);
    // Start of the packet rate at which the candidate's net rate meets the last bounding entry's:
    // 120 kbit/s with 60 bytes against 100 with 40 gives 20000 / (8 * 20) = 125. The divisor is
    // above 0, as equal overheads were merged and candidates come in ascending order.
    const float packetRate =
        static_cast<float>(current.bitrateKbit) * 1000.0f -
        static_cast<float>(boundingSet_.Tmmbr(last)) * 1000.0f;
    const int32_t overheadDiff =
        8 * (static_cast<int32_t>(current.packetOverhead) -
             static_cast<int32_t>(boundingSet_.PacketOH(last)));
    const float intersection = packetRate / static_cast<float>(overheadDiff);
    // The candidate undercuts the last entry before that one begins to limit, so the last entry
    // goes and the same candidate is tried against the one before it. After the 125 above, 121
    // kbit/s with 100 bytes meets the 120 entry at 1000 / 320 = 3.125 and replaces it.
    if (intersection <= ptrIntersectionBoundingSet_[last]) {
      boundingSet_.ClearEntry(last);
      ptrIntersectionBoundingSet_[last] = 0;
      ptrMaxPRBoundingSet_[last] = 0;
      --numBoundingSet;
      getNewCandidate = false;
      // With the last entry gone there is none left to meet the candidate:
      // going on would read the entry before the first. The search fails.
      if (numBoundingSet == 0) return -1;
    } else {
      // From its maximum packet rate on, the last entry leaves no net rate, so a candidate meeting
      // it there cannot limit. 200 kbit/s with 80 bytes meets 120 with 60 at 80000 / 160 = 500,
      // past its 250, and is dropped.
      if (intersection < ptrMaxPRBoundingSet_[last]) {
        const uint32_t next = static_cast<uint32_t>(numBoundingSet);
        boundingSet_.SetEntry(next, current.bitrateKbit, current.packetOverhead,
                              current.ssrc);
        ptrIntersectionBoundingSet_[next] = intersection;
        ptrMaxPRBoundingSet_[next] =
            static_cast<float>(current.bitrateKbit * 1000) /
            static_cast<float>(8 * current.packetOverhead);
        ++numBoundingSet;
      }
      --numCandidates;
      getNewCandidate = true;
    }
  }
  return numBoundingSet;
}

bool TmmbrSets::IsOwner(uint32_t ssrc, uint32_t length) const {
  CriticalSectionScoped lock(critsect_.get());
  // A caller's length beyond the set is cut to the entries it has.
  const uint32_t n = std::min(length, boundingSet_.lengthOfSet());
  for (uint32_t i = 0; i < n; ++i) {
    if (boundingSet_.Ssrc(i) == ssrc) return true;
  }
  return false;
}

bool TmmbrSets::CalcMinBitRate(uint32_t* minBitrateKbit) const {
  CriticalSectionScoped lock(critsect_.get());
  if (candidateSet_.sizeOfSet() == 0) return false;
  uint32_t minimum = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < candidateSet_.sizeOfSet(); ++i) {
    // Each rate is raised to at least 30 first, so 500 and 20 give 30.
    minimum = std::min(minimum, std::max<uint32_t>(candidateSet_.Tmmbr(i), 30));
  }
  *minBitrateKbit = minimum;
  return true;
}

void TmmbrSets::SetTMMBRBoundingSetToSend(const TmmbrSet* boundingSet,
                                          uint32_t maxBitrateKbit) {
  CriticalSectionScoped lock(critsect_.get());
  // A null set empties what is to be sent.
  if (boundingSet == nullptr) {
    boundingSetToSend_.VerifyAndAllocateSet(0);
    return;
  }
  boundingSetToSend_.VerifyAndAllocateSet(boundingSet->lengthOfSet());
  for (uint32_t i = 0; i < boundingSet->lengthOfSet(); ++i) {
    uint32_t rate = boundingSet->Tmmbr(i);
    // Only the copy is capped, and a maximum of 0 means no cap; the caller's set is unchanged.
    if (maxBitrateKbit > 0 && rate > maxBitrateKbit) rate = maxBitrateKbit;
    boundingSetToSend_.SetEntry(i, rate, boundingSet->PacketOH(i),
                                boundingSet->Ssrc(i));
  }
}

}  // namespace morva
