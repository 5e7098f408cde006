// Ranks the audio sources of a client media session by how loud they have
// recently been: the loudest three (the active speakers) carry ranks 1 to
// 3, the others -1. Each candidate keeps a running average of its levels on
// a linear scale (nine tenths of the old average and a tenth of the new
// level's energy); a candidate passes a ranked one when it is at least 1.5
// times as loud. Peers not updated for 2 s lose a tenth of their energy when
// a fresher candidate walks past them.
//
// Locks: a candidate's own lock covers its update, the ranker's lock the
// list and every candidate's rank and node. Energies are atomics, so that a
// walk can degrade a peer without the peer's lock.
#ifndef DEZ_SESSION_DEZENERGYRANKER_H_
#define DEZ_SESSION_DEZENERGYRANKER_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezkit.h"

namespace dez {

constexpr int kDezEnergyRankerMaxRank = 3;
constexpr int kDezEnergyRankerUnranked = -1;
constexpr int kDezEnergyTableSize = 96;

struct DezEnergyRankerCandidate;

struct DezEnergyRankerNode {
  DezEnergyRankerNode* previous;
  DezEnergyRankerNode* next;
  DezEnergyRankerCandidate* candidate;
};

struct DezEnergyRanker {
  std::mutex lock;
  const platform::DezAllocator* allocator;
  // From the highest rank number (first) to rank 1 (last).
  DezEnergyRankerNode* first;
  DezEnergyRankerNode* last;
  const platform::DezAllocator* node_allocator;
  int max_rank;
};

struct DezEnergyRankerCandidate {
  const platform::DezAllocator* allocator;
  DezEnergyRanker* ranker;  // null once the ranker is gone
  int rank;
  std::atomic<uint64_t> average;
  std::atomic<int8_t> last_level;  // dBFS
  std::atomic<int64_t> last_update;
  DezEnergyRankerNode* node;
  platform::DezString name;
  std::mutex lock;
};

// 10^(i/10) rounded, for i in 0..95.
uint64_t DezEnergyRankerTableEntry(int index);
// The table entry a level in dBFS uses.
int DezEnergyRankerLevelIndex(int level);

DezEnergyRanker* DezEnergyRankerConstruct(DezEnergyRanker* ranker,
                                          const platform::DezAllocator* allocator);
// Detaches every candidate and frees the nodes.
void DezEnergyRankerDestruct(DezEnergyRanker* ranker);

// Null without memory.
DezEnergyRankerCandidate* DezEnergyRankerCandidateConstruct(
    DezEnergyRankerCandidate* candidate, DezEnergyRanker* ranker,
    const platform::DezAllocator* allocator);
void DezEnergyRankerCandidateDestruct(DezEnergyRankerCandidate* candidate);
// A new level (dBFS, -127 to 0); |flag| is not used. Sets |*silent| when
// the candidate's average is too low to be ranked.
bool DezEnergyRankerCandidateUpdate(DezEnergyRankerCandidate* candidate, int8_t level,
                                    uint8_t flag, bool* silent);
// Re-ranks |candidate| (under its own lock).
void DezEnergyRankerUpdateCandidate(bool* silent, DezEnergyRanker* ranker,
                                    DezEnergyRankerCandidate* candidate);
bool DezEnergyRankerRemoveCandidate(DezEnergyRankerCandidate* candidate, DezEnergyRanker* ranker);

}  // namespace dez

#endif  // DEZ_SESSION_DEZENERGYRANKER_H_
