// The packet tracker of a received H.264 SVC RTP stream: for a window of
// recent sequence numbers, which packets were received, which are missing
// or possibly missing and which are not needed any more, worked out from
// the PACSI fields of the packets (TL0 picture index, start and end of a
// layer, temporal, dependency and quality ids, intra, and in the current
// form the IDR picture id), the scalability-information SEI and the
// layers-not-present SEIs they carry.
//
// Missing packets that the layers of the stream need are asked for through
// the needed callback (the owner sends a NACK); a requested packet that
// stopped mattering is reported through the not-needed callback with its
// reason. AddPacket answers false when what arrived cannot belong to a
// decodable stream (the owner then asks for an intra picture). The tracker
// has no lock: its owner calls it under its own, and the callbacks run
// inside those calls.
#ifndef DEZ_SVC_DEZH264SVCPACKETTRACKER_H_
#define DEZ_SVC_DEZH264SVCPACKETTRACKER_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezh264syntax.h"
#include "platform/dez/dezkit.h"

namespace dez {

constexpr uint32_t kDezH264SvcTrackerMaxEntries = 32767;

// The current form (with the IDR picture id) and the draft-02 form.
enum DezH264SvcTrackerForm { DEZ_H264_TRACKER_CURRENT = 0, DEZ_H264_TRACKER_DRAFT02 = 1 };

enum DezH264SvcTrackerState {
  DEZ_H264_TRACK_UNMENTIONED = 0,
  DEZ_H264_TRACK_MISSING = 1,
  DEZ_H264_TRACK_TENTATIVE = 2,
  DEZ_H264_TRACK_RECEIVED = 3,
  DEZ_H264_TRACK_NOT_NEEDED = 4,
};

// Reasons of the not-needed callback.
enum DezH264SvcTrackerReason {
  DEZ_H264_REASON_UNMENTIONED = 0,
  DEZ_H264_REASON_MISSING = 1,
  DEZ_H264_REASON_TENTATIVE = 2,
  DEZ_H264_REASON_RECEIVED = 3,
  DEZ_H264_REASON_NOT_NEEDED = 4,
  DEZ_H264_REASON_PURGED = 5,
  DEZ_H264_REASON_TENTATIVE_PURGED = 6,
  DEZ_H264_REASON_DESTRUCTED = 7,
};
const char* DezH264SvcTrackerReasonName(int reason);

// What the tracker keeps of a packet's PACSI and first unit's header.
struct DezH264SvcTrackerPacsi {
  uint8_t tl0_pic_idx;
  bool start;  // S: first packet of its layer
  bool end;    // E: last packet of its layer
  uint8_t temporal_id;
  uint8_t dependency_id;
  uint8_t quality_id;
  bool intra;           // the header's IDR flag
  uint16_t idr_pic_id;  // current form only
};

struct DezH264SvcTrackerEntry {
  int state;
  uint16_t sequence;
  bool nack_to_send;
  bool nack_outstanding;
  bool has_lnp;
  platform::DezVector<uint16_t> lnp;
  uint8_t start_dq;
  uint8_t end_dq;
  bool bounds_known;
  DezH264SvcTrackerPacsi pacsi;
};

struct DezH264SvcPacketTracker;
typedef void (*DezH264SvcNeededFn)(DezH264SvcPacketTracker* tracker, uint16_t sequence);
typedef void (*DezH264SvcNotNeededFn)(DezH264SvcPacketTracker* tracker, uint16_t sequence,
                                      int reason);

struct DezH264SvcPacketTracker {
  int form;
  const platform::DezAllocator* allocator;
  DezH264SvcTrackerEntry* ring;
  uint32_t size;
  uint32_t head;
  bool has_completed;
  uint32_t completed;
  bool has_ssei;
  platform::DezVector<platform::DezH264ScalabilityLayer> ssei;
  bool has_ssei_sequence;
  uint16_t ssei_sequence;
  DezH264SvcNeededFn needed;
  DezH264SvcNotNeededFn not_needed;
  void* owner;
};

// Null for more than kDezH264SvcTrackerMaxEntries entries, none, or no
// memory.
DezH264SvcPacketTracker* DezH264SvcPacketTrackerConstruct(
    DezH264SvcPacketTracker* tracker, int form, uint32_t entries, DezH264SvcNeededFn needed,
    DezH264SvcNotNeededFn not_needed, void* owner, const platform::DezAllocator* allocator);
// Reports every outstanding NACK as "tracker destructed", then frees.
void DezH264SvcPacketTrackerDestruct(DezH264SvcPacketTracker* tracker);

// One tracked packet. |ssei| (may be null) is the packet's scalability
// information, |lnp| (with |lnp_count|; null when the packet has none) its
// layers-not-present ids. |*retransmission| is set for a duplicate or for
// a packet older than the window. False reports an inconsistency.
bool DezH264SvcPacketTrackerAddPacket(DezH264SvcPacketTracker* tracker, uint16_t sequence,
                                      const DezH264SvcTrackerPacsi* pacsi,
                                      const platform::DezH264ScalabilityInfo* ssei,
                                      const uint16_t* lnp, size_t lnp_count, bool* retransmission);

// The entry of a sequence number within the window, or null.
const DezH264SvcTrackerEntry* DezH264SvcPacketTrackerFind(const DezH264SvcPacketTracker* tracker,
                                                          uint16_t sequence);

}  // namespace dez

#endif  // DEZ_SVC_DEZH264SVCPACKETTRACKER_H_
