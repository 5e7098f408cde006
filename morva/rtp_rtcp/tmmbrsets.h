// Merges TMMBR requests into the bounding set that really limits the sender
// (the corner points of the lower envelope of the requests' rate lines).
#ifndef MORVA_RTP_RTCP_TMMBRSETS_H_
#define MORVA_RTP_RTCP_TMMBRSETS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "morva/rtp_rtcp/tmmbrset.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class TmmbrSets {
 public:
  TmmbrSets();
  ~TmmbrSets();

  // Cleared, for the owner to fill.
  TmmbrSet* VerifyAndAllocateCandidateSet(uint32_t minimumSize);
  TmmbrSet* VerifyAndAllocateBoundingSet(uint32_t minimumSize);
  // The number of bounding entries (|boundingSet| set), 0 without
  // candidates, -1 on failure.
  int32_t FindTMMBRBoundingSet(TmmbrSet*& boundingSet);
  bool IsOwner(uint32_t ssrc, uint32_t length) const;
  // False without candidates; rates below 30 kbit/s count as 30.
  bool CalcMinBitRate(uint32_t* minBitrateKbit) const;
  // Null for an empty set; rates capped at |maxBitrateKbit| when above 0.
  void SetTMMBRBoundingSetToSend(const TmmbrSet* boundingSet,
                                 uint32_t maxBitrateKbit);
  const TmmbrSet& BoundingSetToSend() const { return boundingSetToSend_; }

 private:
  int32_t FindTMMBRBoundingSet(int32_t numCandidates, TmmbrSet& candidateSet);

  std::unique_ptr<CriticalSectionWrapper> critsect_;
  TmmbrSet candidateSet_;
  TmmbrSet boundingSet_;
  TmmbrSet boundingSetToSend_;
  std::vector<float> ptrIntersectionBoundingSet_;
  std::vector<float> ptrMaxPRBoundingSet_;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_TMMBRSETS_H_
