// A set of TMMBR entries: maximum bit rate, measured overhead and the SSRC
// of the requester.
#ifndef MORVA_RTP_RTCP_TMMBRSET_H_
#define MORVA_RTP_RTCP_TMMBRSET_H_

#include <cstdint>
#include <vector>

namespace morva {

class TmmbrSet {
 public:
  struct Entry {
    uint32_t bitrateKbit = 0;  // 0: an empty entry
    uint32_t packetOverhead = 0;
    uint32_t ssrc = 0;
  };

  // Grows to |n| when smaller, then clears every entry.
  void VerifyAndAllocateSet(uint32_t n);
  // Grows to |n| when smaller, keeping the entries.
  void VerifyAndAllocateSetKeepingData(uint32_t n);
  void SetEntry(uint32_t i, uint32_t bitrateKbit, uint32_t packetOverhead,
                uint32_t ssrc);
  void AddEntry(uint32_t bitrateKbit, uint32_t packetOverhead, uint32_t ssrc);
  void ClearEntry(uint32_t i) { SetEntry(i, 0, 0, 0); }
  void RemoveEntry(uint32_t i);
  void SwapEntries(uint32_t i, uint32_t j);

  uint32_t sizeOfSet() const { return static_cast<uint32_t>(data_.size()); }
  uint32_t lengthOfSet() const { return length_; }
  const Entry& entry(uint32_t i) const { return data_[i]; }
  uint32_t Tmmbr(uint32_t i) const { return data_[i].bitrateKbit; }
  uint32_t PacketOH(uint32_t i) const { return data_[i].packetOverhead; }
  uint32_t Ssrc(uint32_t i) const { return data_[i].ssrc; }

 private:
  std::vector<Entry> data_;
  uint32_t length_ = 0;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_TMMBRSET_H_
