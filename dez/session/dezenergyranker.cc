/*
 * Keeps a decaying energy average per candidate and a short linked list of the ranked ones,
 * ordered from the quietest place to rank 1. DezEnergyRankerCandidateUpdate folds a level into the
 * average, then DezEnergyRankerUpdateCandidate walks the list from the candidate's place towards
 * rank 1, shifting down each peer it passes. A candidate has a node only while it is listed, so
 * the node pointer, not the rank, tells the code whether it must be unlinked. List changes are
 * made under the ranker's lock.
 */
#include "dez/session/dezenergyranker.h"

#include <climits>
#include <cmath>
#include <new>

#include "platform/dez/deztimer.h"

namespace dez {

namespace {

// Compared with the average, not the level: from an average of 0, one update at -73 dBFS gives 200
// / 10 = 20 and can be ranked, while -74 gives 158 / 10 = 15 and is silent.
constexpr uint64_t kDezEnergySilence = 20;
constexpr int64_t kDezEnergyDegradeAfter = 2000000000;
// Maps to table entry 1, which adds 1 / 10 = 0, so applying this level is pure decay.
constexpr int8_t kDezEnergyFloorLevel = -96;

int DezEnergyRankerCategory() {
  static const int handle = [] {
    int h = -1;
    platform::DezLogRegisterCategory(&h, "DezEnergyRanker", "Energy Ranker logging");
    return h;
  }();
  return handle;
}

struct DezEnergyTable {
  uint64_t entries[kDezEnergyTableSize];
  DezEnergyTable() {
    for (int i = 0; i < kDezEnergyTableSize; ++i) {
      entries[i] = static_cast<uint64_t>(std::llround(std::pow(10.0, i / 10.0)));
    }
  }
};

const DezEnergyTable& DezEnergyTableGet() {
  static const DezEnergyTable table;
  return table;
}

// For %d in log lines: the largest table entry, 3162277660, does not fit an int.
int DezEnergyAsInt(uint64_t energy) {
  return energy > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(energy);
}

// Also renews last_update, so a stale peer degraded during a walk loses one tenth and then counts
// as fresh for another 2 s, instead of shrinking on each walk.
void DezEnergyApply(DezEnergyRankerCandidate* c, int8_t level) {
  c->last_level = level;
  const uint64_t old = c->average.load();
  // Dividing first drops remainders, which lets low averages fall right to 0: 19 becomes 9 at the
  // floor level, and 9 becomes 0.
  c->average = (old / 10) * 9 + DezEnergyTableGet().entries[DezEnergyRankerLevelIndex(level)] / 10;
  c->last_update = platform::DezTimeGetCurrentMonotonicTime();
}

// The caller holds the ranker's lock and sets the ranks itself; this only joins the neighbours, or
// the list ends, and frees the node. The node must not be read afterwards.
void DezEnergyUnlink(DezEnergyRanker* ranker, DezEnergyRankerNode* node) {
  (node->previous != nullptr ? node->previous->next : ranker->first) = node->next;
  (node->next != nullptr ? node->next->previous : ranker->last) = node->previous;
  node->candidate->node = nullptr;
  platform::DezRelease(ranker->node_allocator, node, sizeof(DezEnergyRankerNode));
}

// A node for |c| before |at| (at the end for null); false without memory.
bool DezEnergyInsertBefore(DezEnergyRanker* ranker, DezEnergyRankerNode* at,
                           DezEnergyRankerCandidate* c) {
  void* memory = platform::DezAllocate(ranker->node_allocator, sizeof(DezEnergyRankerNode));
  if (memory == nullptr) {
    platform::DezLog(DezEnergyRankerCategory(), platform::DEZ_LOG_ERROR,
                     "Unable to rank candidate %s in ranker %p", platform::DezStringGet(&c->name),
                     static_cast<void*>(ranker));
    return false;
  }
  DezEnergyRankerNode* node = new (memory) DezEnergyRankerNode{nullptr, at, c};
  node->previous = at != nullptr ? at->previous : ranker->last;
  (node->previous != nullptr ? node->previous->next : ranker->first) = node;
  (at != nullptr ? at->previous : ranker->last) = node;
  c->node = node;
  return true;
}

}  // namespace

uint64_t DezEnergyRankerTableEntry(int index) {
  if (index < 0 || index >= kDezEnergyTableSize) return 0;
  return DezEnergyTableGet().entries[index];
}

int DezEnergyRankerLevelIndex(int level) {
  // The cast folds levels below -96 to the top of the byte range, so one comparison separates the
  // cases: -20 gives 76, 0 gives 96 and is capped to 95, -97 wraps to 255 and gives 0.
  const uint8_t index = static_cast<uint8_t>(level + 96);
  if (index < kDezEnergyTableSize) return index;
  return index < 128 ? kDezEnergyTableSize - 1 : 0;
}

DezEnergyRanker* DezEnergyRankerConstruct(DezEnergyRanker* ranker,
                                          const platform::DezAllocator* allocator) {
  ranker->allocator = allocator;
  ranker->first = nullptr;
  ranker->last = nullptr;
  ranker->node_allocator = allocator;
  ranker->max_rank = kDezEnergyRankerMaxRank;
  return ranker;
}

void DezEnergyRankerDestruct(DezEnergyRanker* ranker) {
  std::lock_guard<std::mutex> hold(ranker->lock);
  while (ranker->first != nullptr) {
    // Read out first because the node is freed while the candidate's lock is still held. Unlinking
    // moves the list head on, which ends the loop.
    DezEnergyRankerCandidate* c = ranker->first->candidate;
    {
      std::lock_guard<std::mutex> candidate_hold(c->lock);
      c->ranker = nullptr;
      c->rank = kDezEnergyRankerUnranked;
      DezEnergyUnlink(ranker, ranker->first);
    }
  }
}

DezEnergyRankerCandidate* DezEnergyRankerCandidateConstruct(
    DezEnergyRankerCandidate* candidate, DezEnergyRanker* ranker,
    const platform::DezAllocator* allocator) {
  if (platform::DezStringConstruct(&candidate->name, allocator) == nullptr) return nullptr;
  candidate->allocator = allocator;
  candidate->ranker = ranker;
  candidate->rank = kDezEnergyRankerUnranked;
  candidate->average = 0;
  candidate->last_level = kDezEnergyFloorLevel;
  candidate->last_update = platform::DezTimeGetCurrentMonotonicTime();
  // A new candidate is not in the list; it enters when an update finds it loud enough for a place.
  candidate->node = nullptr;
  return candidate;
}

void DezEnergyRankerCandidateDestruct(DezEnergyRankerCandidate* candidate) {
  DezEnergyRanker* ranker = candidate->ranker;
  // A node left in the list would point at a destroyed candidate. The name goes last because
  // removal logs it.
  if (ranker != nullptr && candidate->node != nullptr) {
    DezEnergyRankerRemoveCandidate(candidate, ranker);
  }
  platform::DezStringDestruct(&candidate->name);
}

bool DezEnergyRankerCandidateUpdate(DezEnergyRankerCandidate* candidate, int8_t level, uint8_t,
                                    bool* silent) {
  std::lock_guard<std::mutex> hold(candidate->lock);
  bool quiet = false;
  // Must come before the ranking, which reads the new average and takes last_update as its current
  // time. Without a ranker the average still moves and the silent result is false.
  DezEnergyApply(candidate, level);
  if (candidate->ranker != nullptr) DezEnergyRankerUpdateCandidate(&quiet, candidate->ranker, candidate);
  if (silent != nullptr) *silent = quiet;
  platform::DezLog(DezEnergyRankerCategory(), platform::DEZ_LOG_DEBUG,
                   "Updating energy for candidate %s in ranker %p rank %d with energy "
                   "%llu(liear average) %d(dBFS) ",
                   platform::DezStringGet(&candidate->name), static_cast<void*>(candidate->ranker),
                   candidate->rank, static_cast<unsigned long long>(candidate->average.load()),
                   static_cast<int>(level));
  return true;
}

void DezEnergyRankerUpdateCandidate(bool* silent, DezEnergyRanker* ranker,
                                    DezEnergyRankerCandidate* q) {
  const uint64_t energy = q->average.load();
  // A silent candidate that is already ranked keeps its place until others pass it.
  if (energy < kDezEnergySilence) {
    *silent = true;
    return;
  }
  // Nobody is left to pass at rank 1, so there is no walk and no peer is degraded.
  if (q->rank == 1) return;
  int old_rank;
  {
    std::lock_guard<std::mutex> hold(ranker->lock);
    old_rank = q->rank;
    // The list runs towards rank 1, so a ranked candidate starts at the next better peer and an
    // unranked one at the worst ranked.
    DezEnergyRankerNode* r = q->node != nullptr ? q->node->next : ranker->first;
    const int64_t now = q->last_update.load();
    bool stopped = false;
    while (r != nullptr) {
      DezEnergyRankerCandidate* s = r->candidate;
      if (now - s->last_update.load() > kDezEnergyDegradeAfter) {
        platform::DezLog(DezEnergyRankerCategory(), platform::DEZ_LOG_INFO,
                         "Degrading Energy due to timeout for candidate %s in ranker %p with "
                         "energy %d and rank %d",
                         platform::DezStringGet(&s->name), static_cast<void*>(ranker),
                         DezEnergyAsInt(s->average.load()), s->rank);
        DezEnergyApply(s, kDezEnergyFloorLevel);
      }
      // Stops at the first peer above two thirds of this energy. With peers 1000, 2000 and 4000 at
      // ranks 3, 2 and 1, an energy of 5000 gives a limit of 3332: the first drops out, the second
      // moves to 3, and the candidate stops behind 4000 at rank 2.
      if (s->average.load() > (energy / 3) * 2) {
        // A candidate that still has its node passed nobody and stays put. An unranked one stopped
        // by the peer at the lowest allowed rank gets no node.
        if (q->node == nullptr && s->rank + 1 <= ranker->max_rank &&
            DezEnergyInsertBefore(ranker, r, q)) {
          q->rank = s->rank + 1;
        }
        stopped = true;
        break;
      }
      // The old place is given up only once a peer is really passed.
      if (q->node != nullptr) {
        DezEnergyUnlink(ranker, q->node);
        q->rank = kDezEnergyRankerUnranked;
        continue;  // the same peer again, now with q unranked
      }
      // Saved because the node may be freed just below.
      DezEnergyRankerNode* next = r->next;
      if (s->rank + 1 > ranker->max_rank) {
        s->rank = kDezEnergyRankerUnranked;
        DezEnergyUnlink(ranker, r);
      } else {
        ++s->rank;
      }
      r = next;
    }
    // Running off the end means every peer met was passed. The node check covers a candidate that
    // became rank 1 before the lock was taken and so is still listed.
    if (!stopped && q->node == nullptr && DezEnergyInsertBefore(ranker, nullptr, q)) q->rank = 1;
  }
  if (q->rank != old_rank) {
    platform::DezLog(DezEnergyRankerCategory(), platform::DEZ_LOG_INFO,
                     "Updating candidate %s in ranker %p from rank %d to %d with energy "
                     "%llu(liear average) %d(dBFS) ",
                     platform::DezStringGet(&q->name), static_cast<void*>(ranker), old_rank,
                     q->rank, static_cast<unsigned long long>(energy),
                     static_cast<int>(q->last_level.load()));
  }
}

bool DezEnergyRankerRemoveCandidate(DezEnergyRankerCandidate* candidate, DezEnergyRanker* ranker) {
  platform::DezLog(DezEnergyRankerCategory(), platform::DEZ_LOG_DEBUG,
                   "Removing candidate %s in ranker %p with energy %d and rank %d",
                   platform::DezStringGet(&candidate->name), static_cast<void*>(ranker),
                   DezEnergyAsInt(candidate->average.load()), candidate->rank);
  std::lock_guard<std::mutex> hold(ranker->lock);
  // Checked under the lock because another candidate's walk may have dropped this one already.
  if (candidate->node == nullptr) return true;
  // Everyone ranked below it moves up one.
  for (DezEnergyRankerNode* n = ranker->first; n != nullptr && n != candidate->node; n = n->next) {
    // Nodes ahead of it in the list have higher rank numbers: removing rank 2 turns 3 into 2 and
    // leaves 1 alone.
    --n->candidate->rank;
  }
  DezEnergyUnlink(ranker, candidate->node);
  return true;
}

}  // namespace dez
