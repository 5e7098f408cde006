/*
 * Keeps the packets of one frame in sequence order and their payloads back to back in a buffer the
 * caller owns. InsertPacket holds three things in step: the order of packets_, the bytes and the
 * pointers into them, and the count of gaps. MakeDecodable later cuts the pieces of NAL units that
 * follow a loss and closes up the bytes. The two list builders mark, in the caller's run of
 * consecutive sequence numbers, those that need no retransmission. The caller must pass the same
 * buffer throughout, or call UpdateDataPointers when it moves.
 */
#include "morva/video_modules/video_coding/vcmsessioninfo.h"

#include <cstring>

#include "morva/video_modules/video_coding/jitterbuffercommon.h"

namespace morva {

namespace {

constexpr uint8_t kSessionStartCode[4] = {0, 0, 0, 1};
constexpr uint32_t kSessionStartCodeBytes = sizeof(kSessionStartCode);
constexpr double kSessionSoftNackThreshold = 0.25;

// True when |later| comes after |earlier| in wrap-aware order.
bool SessionSeqIsLater(uint16_t later, uint16_t earlier) {
  // Equal numbers are not later. Across the wrap, 2 is later than 65534.
  return later != earlier &&
         LatestSequenceNumber(later, earlier) == static_cast<int32_t>(later);
}

// Marks |count| places of |list| from |index| on, as far as the list goes.
void SessionMark(int* list, int length, int64_t index, int64_t count,
                 int mark) {
  // The 64-bit index lets a range start before the list or run past its end: index -2 with count 4
  // marks places 0 and 1.
  for (int64_t i = index; i < index + count && i < length; ++i) {
    if (i >= 0) list[i] = mark;
  }
}

// Writes the start code (|startCode| bytes of it) and the payload of
// |packet| at |place|.
void SessionCopyPayload(uint8_t* place, const VCMPacket& packet,
                        uint32_t startCode) {
  if (startCode > 0) std::memcpy(place, kSessionStartCode, startCode);
  if (packet.sizeBytes > 0) {
    std::memcpy(place + startCode, packet.dataPtr, packet.sizeBytes);
  }
}

}  // namespace

VCMSessionInfo::VCMSessionInfo() { Reset(); }

// -1 stands for "no empty packet seen", as 0 is a valid sequence number. The payload bytes are not
// touched, since they belong to the caller.
void VCMSessionInfo::Reset() {
  complete_ = false;
  frameType_ = kVideoFrameDelta;
  previousFrameLoss_ = false;
  packets_.clear();
  emptySeqNumLow_ = -1;
  emptySeqNumHigh_ = -1;
  sessionLength_ = 0;
  gaps_ = 0;
}

// Declares that nothing is to come before the first packet held, which then also decides the frame
// type. The return value tells whether the frame is complete now; an empty session gives false.
bool VCMSessionInfo::MarkFirstPacket() {
  if (packets_.empty()) return false;
  if (!packets_.front().isFirstPacket) {
    packets_.front().isFirstPacket = true;
    frameType_ = packets_.front().frameType;
    UpdateCompleteSession();
  }
  return complete_;
}

void VCMSessionInfo::InformOfEmptyPacket(uint16_t seqNum) {
  // The two ends only ever widen: after 10, 12 and 9 the range is 9 to 12.
  emptySeqNumHigh_ = LatestSequenceNumber(seqNum, emptySeqNumHigh_);
  if (emptySeqNumLow_ == -1 ||
      LatestSequenceNumber(seqNum, emptySeqNumLow_) == emptySeqNumLow_) {
    emptySeqNumLow_ = seqNum;
  }
}

// Returns the bytes added, start code included, 0 for an empty packet, -1 when the session is full
// and -2 for a duplicate. The buffer must have room for the payload and its start code after the
// sessionLength_ bytes in use.
int VCMSessionInfo::InsertPacket(const VCMPacket& packet,
                                 uint8_t* frameBuffer) {
  // The first packet decides the frame type whenever it arrives. Until then, kFrameEmpty gives way
  // to the type of a packet that has one.
  if (packet.isFirstPacket) {
    frameType_ = packet.frameType;
  } else if (frameType_ == kFrameEmpty && packet.frameType != kFrameEmpty) {
    frameType_ = packet.frameType;
  }
  if (packet.frameType == kFrameEmpty) {
    InformOfEmptyPacket(packet.seqNum);
    return 0;
  }
  if (packets_.size() >= static_cast<size_t>(kMaxPacketsInSession)) return -1;

  const uint32_t startCode =
      packet.insertStartCode ? kSessionStartCodeBytes : 0;
  const uint32_t dataSize = packet.sizeBytes + startCode;
  if (packets_.empty() ||
      SessionSeqIsLater(packet.seqNum, packets_.back().seqNum)) {
    // The common case: after every packet held, nothing to move.
    uint8_t* const place = frameBuffer + sessionLength_;
    SessionCopyPayload(place, packet, startCode);
    // The cast makes 0 follow 65535 without a gap.
    if (!packets_.empty() &&
        packet.seqNum != static_cast<uint16_t>(packets_.back().seqNum + 1)) {
      ++gaps_;
    }
    packets_.push_back(packet);
    VCMPacket& stored = packets_.back();
    // The copy still points at the incoming packet's data, so it is turned to the bytes in the
    // frame buffer, and its size now includes the start code.
    stored.dataPtr = place;
    stored.sizeBytes = dataSize;
    sessionLength_ += dataSize;
    UpdateCompleteSession();
    return static_cast<int>(dataSize);
  }

  // The place after the last packet that is not later, searched from the
  // end: packets mostly arrive in order.
  size_t pos = packets_.size();
  uint32_t bytesAfter = 0;
  bool replaced = false;
  // With 5, 6 and 8 held at 100 bytes each, packet 7 passes 8 and stops at 6: pos is 2, bytesAfter
  // 100 and the offset 300 - 100 = 200.
  while (pos > 0) {
    const VCMPacket& before = packets_[pos - 1];
    if (before.seqNum == packet.seqNum) {
      // A duplicate is refused before anything has moved. Packets cut by MakeDecodable have size
      // 0, so a later copy can still replace them.
      if (before.sizeBytes > 0) return -2;
      // A number seen before without data: the packet takes its place.
      packets_.erase(packets_.begin() + static_cast<std::ptrdiff_t>(pos - 1));
      --pos;
      replaced = true;
      break;
    }
    if (!SessionSeqIsLater(before.seqNum, packet.seqNum)) break;
    bytesAfter += before.sizeBytes;
    --pos;
  }

  const uint32_t offset = sessionLength_ - bytesAfter;
  if (bytesAfter > 0 && dataSize > 0) {
    // Source and target overlap, hence memmove, and it must run before the new payload is written
    // over the old place. The pointers of the packets behind follow by the same distance; null
    // ones of cut packets stay null.
    std::memmove(frameBuffer + offset + dataSize, frameBuffer + offset,
                 bytesAfter);
    for (size_t i = pos; i < packets_.size(); ++i) {
      if (packets_[i].dataPtr != nullptr) packets_[i].dataPtr += dataSize;
    }
  }
  SessionCopyPayload(frameBuffer + offset, packet, startCode);

  // The neighbours' gap is replaced by the two gaps around the packet.
  const size_t before = packets_.size();
  // This has to be asked before the insertion, while pos still names the pair of old neighbours.
  // In the example of 5, 6 and 8, the gap before 8 goes, and 7 adds none on either side.
  if (!replaced && pos > 0 && pos < before && IsGap(pos)) --gaps_;
  VCMPacket& stored = *packets_.insert(
      packets_.begin() + static_cast<std::ptrdiff_t>(pos), packet);
  stored.dataPtr = frameBuffer + offset;
  stored.sizeBytes = dataSize;
  if (replaced) {
    gaps_ = 0;
    for (size_t i = 1; i < packets_.size(); ++i) gaps_ += IsGap(i) ? 1 : 0;
  } else {
    if (pos > 0 && IsGap(pos)) ++gaps_;
    if (pos + 1 < packets_.size() && IsGap(pos + 1)) ++gaps_;
  }
  sessionLength_ += dataSize;
  UpdateCompleteSession();
  return static_cast<int>(dataSize);
}

// Gives the index of the last packet in the NAL unit that |index| belongs to. The next packet with
// data that starts a unit marks the end just before it; without one, the unit runs to the last
// packet.
size_t VCMSessionInfo::FindNaluEnd(size_t index) const {
  const VCMNaluCompleteness c = packets_[index].completeNALU;
  if (c == kNaluEnd || c == kNaluComplete) return index;
  for (size_t i = index + 1; i < packets_.size(); ++i) {
    const VCMPacket& p = packets_[i];
    if ((p.completeNALU == kNaluStart || p.completeNALU == kNaluComplete) &&
        p.sizeBytes > 0) {
      return i - 1;
    }
  }
  return packets_.size() - 1;
}

int VCMSessionInfo::MakeDecodable(uint8_t* frameBuffer) {
  if (packets_.empty()) return 0;
  std::vector<bool> cut(packets_.size(), false);
  size_t i = 0;
  // The frame opens in the middle of a NAL unit whose start is lost, so the rest of that unit
  // goes.
  if (packets_[0].completeNALU == kNaluIncomplete ||
      packets_[0].completeNALU == kNaluEnd) {
    const size_t end = FindNaluEnd(0);
    for (size_t k = 0; k <= end; ++k) cut[k] = true;
    i = end + 1;
  }
  for (; i < packets_.size(); ++i) {
    const VCMPacket& p = packets_[i];
    if (p.completeNALU == kNaluStart || p.completeNALU == kNaluComplete)
      continue;
    // A continuation stays as long as it follows its predecessor directly. With 1 start, 2 middle,
    // 4 middle, 5 end and 6 start, the gap before 4 cuts 4 and 5, while 1, 2 and 6 are kept.
    if (i > 0 && !IsGap(i)) continue;
    const size_t end = FindNaluEnd(i);
    for (size_t k = i; k <= end; ++k) cut[k] = true;
    i = end;
  }
  uint32_t removed = 0;
  uint32_t write = 0;
  for (size_t k = 0; k < packets_.size(); ++k) {
    VCMPacket& p = packets_[k];
    if (cut[k]) {
      removed += p.sizeBytes;
      // Cut packets stay in the list without data, so their sequence numbers still count as
      // received and gaps_ stays valid.
      p.sizeBytes = 0;
      p.dataPtr = nullptr;
      continue;
    }
    if (p.sizeBytes > 0 && p.dataPtr != frameBuffer + write) {
      // Kept payloads slide towards the front in order, so the write position never passes bytes
      // that are still to be read.
      std::memmove(frameBuffer + write, p.dataPtr, p.sizeBytes);
    }
    if (p.sizeBytes > 0 || p.dataPtr != nullptr)
      p.dataPtr = frameBuffer + write;
    write += p.sizeBytes;
  }
  sessionLength_ -= removed;
  return static_cast<int>(removed);
}

namespace {

// The list holds consecutive numbers, some of them already marked: any
// number left tells where it starts. False when every place is marked.
bool SessionListBase(const int* list, int length, uint16_t& base) {
  for (int i = 0; i < length; ++i) {
    if (list[i] >= 0) {
      // In {-1, 11, 12} the 11 at place 1 gives base 10; in {-1, 0, 1} the cast turns -1 into
      // 65535.
      base = static_cast<uint16_t>(list[i] - i);
      return true;
    }
  }
  return false;
}

// The place of |seqNum| in the list from |base|; negative before it.
int64_t SessionPlace(uint16_t base, int seqNum) {
  // The signed 16-bit difference handles the wrap: from base 65534, number 1 is at place 3 and
  // 65530 at -4.
  return static_cast<int16_t>(static_cast<uint16_t>(seqNum - base));
}

}  // namespace

// Marks received numbers with -1 and leaves all others to be asked for, those of empty packets
// included. A null or zero-length list returns -1; having nothing to mark is not an error.
int VCMSessionInfo::BuildHardNackList(int* seqNumList,
                                      int seqNumListLength) const {
  if (seqNumList == nullptr || seqNumListLength < 1) return -1;
  uint16_t base = 0;
  if (packets_.empty() || !SessionListBase(seqNumList, seqNumListLength, base))
    return 0;
  for (const VCMPacket& p : packets_) {
    SessionMark(seqNumList, seqNumListLength, SessionPlace(base, p.seqNum), 1,
                -1);
  }
  return 0;
}

// Does what BuildHardNackList does and also marks empty packets with -2, so that they are not
// asked for, as well as gaps judged not worth a resend.
int VCMSessionInfo::BuildSoftNackList(int* seqNumList,
                                      int seqNumListLength) const {
  if (seqNumList == nullptr || seqNumListLength < 1) return -1;
  if (packets_.empty() && emptySeqNumLow_ == -1) return 0;
  uint16_t base = 0;
  if (!SessionListBase(seqNumList, seqNumListLength, base)) return 0;

  const int firstSeq = packets_.empty() ? emptySeqNumLow_ : packets_[0].seqNum;
  int lastSeq;
  // The last number of the frame is the one with the marker bit, or else the one before the first
  // empty packet. With neither, one more packet than those held is assumed.
  if (!packets_.empty() && packets_.back().markerBit) {
    lastSeq = packets_.back().seqNum;
  } else if (emptySeqNumLow_ != -1) {
    lastSeq = static_cast<uint16_t>(emptySeqNumLow_ - 1);
  } else {
    lastSeq = static_cast<uint16_t>(packets_.back().seqNum + 1);
  }
  // Gaps of a higher temporal layer are not worth a retransmission.
  const double score = (!packets_.empty() &&
                        packets_[0].codec == kVideoCodecVP8 && TemporalId() > 0)
                           ? 0.0
                           : 1.0;
  const bool markGaps = score <= kSessionSoftNackThreshold;

  const int64_t first = SessionPlace(base, firstSeq);
  const int64_t last = first + static_cast<uint16_t>(lastSeq - firstSeq);
  SessionMark(seqNumList, seqNumListLength, first, 1, -1);
  int64_t previous = first;
  for (size_t i = 1; i < packets_.size(); ++i) {
    // Counting from the first packet keeps the places rising across a wrap of the sequence
    // numbers.
    const int64_t place =
        first + static_cast<uint16_t>(packets_[i].seqNum - firstSeq);
    if (place > last) break;
    if (markGaps) {
      // With 10 and 13 held, this marks 11 and 12 as if they had arrived.
      SessionMark(seqNumList, seqNumListLength, previous + 1,
                  place - previous - 1, -1);
    }
    SessionMark(seqNumList, seqNumListLength, place, 1, -1);
    previous = place;
  }
  if (markGaps && last > previous) {
    SessionMark(seqNumList, seqNumListLength, previous + 1, last - previous,
                -1);
  }
  if (emptySeqNumLow_ != -1) {
    // Runs last because its -2 must replace the -1 that the first place got when the session holds
    // empty packets alone. Every number from the lowest to the highest is marked, reported or not.
    SessionMark(
        seqNumList, seqNumListLength, SessionPlace(base, emptySeqNumLow_),
        static_cast<uint16_t>(emptySeqNumHigh_ - emptySeqNumLow_) + 1, -2);
  }
  return 0;
}

// Keeps each packet's offset: a pointer 40 bytes into the old buffer becomes one 40 bytes into the
// new. The bytes themselves are not copied here.
void VCMSessionInfo::UpdateDataPointers(const uint8_t* oldBase,
                                        const uint8_t* newBase) {
  if (oldBase == newBase) return;
  for (VCMPacket& p : packets_) {
    if (p.dataPtr != nullptr) {
      p.dataPtr = newBase + (p.dataPtr - oldBase);
    }
  }
}

// This and the getters below read the VP8 header of the first packet held, so the answer can
// change when an earlier packet arrives.
int VCMSessionInfo::PictureId() const {
  if (packets_.empty() || packets_.front().codec != kVideoCodecVP8) return -1;
  return packets_.front().codecSpecificHeader.vp8.pictureId;
}

int VCMSessionInfo::TemporalId() const {
  if (packets_.empty() || packets_.front().codec != kVideoCodecVP8) return -1;
  const uint8_t tid = packets_.front().codecSpecificHeader.vp8.temporalIdx;
  // 255 means that the packet carries no temporal index; as -1 it does not count as a higher layer
  // in BuildSoftNackList.
  return tid == 255 ? -1 : tid;
}

bool VCMSessionInfo::LayerSync() const {
  if (packets_.empty() || packets_.front().codec != kVideoCodecVP8)
    return false;
  return packets_.front().codecSpecificHeader.vp8.layerSync;
}

int VCMSessionInfo::Tl0PicId() const {
  if (packets_.empty() || packets_.front().codec != kVideoCodecVP8) return -1;
  return packets_.front().codecSpecificHeader.vp8.tl0PicIdx;
}

}  // namespace morva
