// The packets of one frame, in sequence-number order, with their payloads
// back to back in the frame's buffer.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMSESSIONINFO_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMSESSIONINFO_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/video_modules/video_coding/jitterbuffercommon.h"
#include "morva/video_modules/video_coding/vcmpacket.h"

namespace morva {

class VCMSessionInfo {
 public:
  VCMSessionInfo();

  void Reset();

  // Takes |packet|: an empty packet (frame type 0) only widens the empty
  // range; a media packet goes to its place, its payload (after a start code
  // when asked for) into |frameBuffer| at the place's offset, the payloads of
  // later packets moving up. |frameBuffer| must have room for the whole
  // session with this packet. The bytes inserted, -1 when the session is full,
  // -2 for a duplicate.
  int InsertPacket(const VCMPacket& packet, uint8_t* frameBuffer);

  // Cuts out the packets a decoder cannot use: the broken NAL unit at the
  // front and every run that starts after a gap inside a NAL unit. Cut
  // packets keep their place with no data; the payloads behind move down in
  // |frameBuffer|. The bytes removed.
  int MakeDecodable(uint8_t* frameBuffer);

  // Marks in |seqNumList| (consecutive sequence numbers to ask for, some
  // already marked by other frames) the places of the packets this frame
  // holds with -1; places outside the list are left. The soft form also
  // marks the numbers of a higher temporal layer's gaps as not needed, and
  // the empty packets with -2. -1 for no list.
  int BuildHardNackList(int* seqNumList, int seqNumListLength) const;
  int BuildSoftNackList(int* seqNumList, int seqNumListLength) const;

  // The payloads moved from |oldBase| to |newBase|.
  void UpdateDataPointers(const uint8_t* oldBase, const uint8_t* newBase);

  bool IsSessionComplete() const { return complete_; }
  // The first packet begins the frame (packets of raw pictures carry no
  // start of their own: it is learnt from the packet before). True when
  // the session is complete now.
  bool MarkFirstPacket();
  // The packets' numbers, -1 without any packet (the empty range counts).
  int LowSequenceNumber() const {
    return packets_.empty() ? emptySeqNumLow_ : packets_.front().seqNum;
  }
  int HighSequenceNumber() const {
    if (packets_.empty()) return emptySeqNumHigh_;
    return LatestSequenceNumber(packets_.back().seqNum, emptySeqNumHigh_);
  }
  // Of the first packet when it is VP8; else -1 (false).
  int PictureId() const;
  int TemporalId() const;
  bool LayerSync() const;
  int Tl0PicId() const;
  morva::FrameType FrameType() const { return frameType_; }
  bool PreviousFrameLoss() const { return previousFrameLoss_; }
  void SetPreviousFrameLoss() { previousFrameLoss_ = true; }
  // The payload bytes of all packets.
  uint32_t SessionLength() const { return sessionLength_; }
  size_t NumPackets() const { return packets_.size(); }
  const std::vector<VCMPacket>& Packets() const { return packets_; }

 private:
  // Packet |index| does not follow |index|-1.
  bool IsGap(size_t index) const {
    return packets_[index].seqNum !=
           static_cast<uint16_t>(packets_[index - 1].seqNum + 1);
  }
  void UpdateCompleteSession() {
    complete_ = !packets_.empty() && packets_.front().isFirstPacket &&
                packets_.back().markerBit && gaps_ == 0;
  }
  void InformOfEmptyPacket(uint16_t seqNum);
  size_t FindNaluEnd(size_t index) const;

  bool complete_;
  morva::FrameType frameType_;
  bool previousFrameLoss_;
  std::vector<VCMPacket> packets_;
  int emptySeqNumLow_;
  int emptySeqNumHigh_;
  uint32_t sessionLength_;
  size_t gaps_;  // neighbours whose numbers are not consecutive
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMSESSIONINFO_H_
