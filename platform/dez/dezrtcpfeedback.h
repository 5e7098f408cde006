// The kit's vendor RTCP bandwidth feedback messages and their records:
// ABAFB (payload-specific feedback, FMT 15, vendor tag 0x56 0x79, sub-type
// 1, 44 bytes), ALBR (the same, sub-type 2, 20 bytes) and the old ABAFB
// (transport-layer feedback, FMT 30, 32 bytes). All wire fields are
// big-endian. A stamped record holds the monotonic time of its creation in
// place of a delay; its delay is measured when it is written.
#ifndef PLATFORM_DEZ_DEZRTCPFEEDBACK_H_
#define PLATFORM_DEZ_DEZRTCPFEEDBACK_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezrtp.h"

namespace platform {

constexpr uint8_t kDezRtcpTypePayloadFeedback = 206;
constexpr uint8_t kDezRtcpFormatApplicationFeedback = 15;
constexpr uint8_t kDezRtcpFormatOldAbaFeedback = 30;
constexpr uint16_t kDezRtcpSubTypeAbaFeedback = 1;
constexpr uint16_t kDezRtcpSubTypeAlbr = 2;
constexpr uint8_t kDezRtcpVendorTag0 = 0x56;
constexpr uint8_t kDezRtcpVendorTag1 = 0x79;
// A record built for reading starts with this average arrival difference.
constexpr uint32_t kDezRtcpDefaultArrivalDiff = 1000000;

// ABAFB.
DezRtcpPacket* DezRtcpAbaFeedbackConstruct(DezRtcpPacket* fb, uint32_t sender_ssrc, uint32_t ts,
                                           uint32_t delay, uint32_t rate, uint32_t loss,
                                           uint32_t aba_rate, int32_t avg_delay_diff,
                                           uint32_t avg_arrival_diff);
DezRtcpPacket* DezRtcpAbaFeedbackConstructStamped(DezRtcpPacket* fb, uint32_t sender_ssrc,
                                                  uint32_t ts, uint32_t rate, uint32_t loss,
                                                  uint32_t aba_rate, int32_t avg_delay_diff,
                                                  uint32_t avg_arrival_diff);
// An empty record to read into.
DezRtcpPacket* DezRtcpAbaFeedbackConstructForReading(DezRtcpPacket* fb);
// |to| takes every field of |from| and becomes an ABAFB record.
void DezRtcpAbaFeedbackPacketConstruct(DezRtcpPacket* to, const DezRtcpPacket* from);
uint32_t DezRtcpAbaFeedbackGetDelay(const DezRtcpPacket* fb);
size_t DezRtcpAbaFeedbackGetPacketLength(const DezRtcpPacket* fb);
// Writes the packet at |*pos| (advanced) before |end|; false when it does
// not fit.
bool DezRtcpAbaFeedbackWritePacket(const DezRtcpPacket* fb, uint8_t** pos, const uint8_t* end);
// Reads the fields after the common header; false for a short packet or a
// wrong vendor tag.
bool DezRtcpAbaFeedbackAssignFromBuffer(DezRtcpPacket* fb, const uint8_t** pos,
                                        const uint8_t* end);

// ALBR.
DezRtcpPacket* DezRtcpAlbrConstruct(DezRtcpPacket* albr, uint32_t sender_ssrc, uint32_t bit_rate);
size_t DezRtcpAlbrGetPacketLength(const DezRtcpPacket* albr);
bool DezRtcpAlbrWritePacket(const DezRtcpPacket* albr, uint8_t** pos, const uint8_t* end);
bool DezRtcpAlbrAssignFromBuffer(DezRtcpPacket* albr, const uint8_t** pos, const uint8_t* end);

// Old ABAFB.
DezRtcpPacket* DezRtcpOldAbaFeedbackConstruct(DezRtcpPacket* fb, uint32_t sender_ssrc, uint32_t ts,
                                              uint32_t delay, uint32_t rate, uint32_t loss,
                                              uint32_t bandwidth);
DezRtcpPacket* DezRtcpOldAbaFeedbackConstructStamped(DezRtcpPacket* fb, uint32_t sender_ssrc,
                                                     uint32_t ts, uint32_t rate, uint32_t loss,
                                                     uint32_t bandwidth);
uint32_t DezRtcpOldAbaFeedbackGetDelay(const DezRtcpPacket* fb);
size_t DezRtcpOldAbaFeedbackGetPacketLength(const DezRtcpPacket* fb);
bool DezRtcpOldAbaFeedbackWritePacket(const DezRtcpPacket* fb, uint8_t** pos, const uint8_t* end);
// Also false unless the packet ends exactly after the last field.
bool DezRtcpOldAbaFeedbackAssignFromBuffer(DezRtcpPacket* fb, const uint8_t** pos,
                                           const uint8_t* end);

// What the packet-type tables make of one received RTCP packet.
enum DezRtcpFeedbackKind {
  DEZ_RTCP_FEEDBACK_MALFORMED = 0,  // not decoded
  DEZ_RTCP_FEEDBACK_ABA = 1,
  DEZ_RTCP_FEEDBACK_ALBR = 2,
  DEZ_RTCP_FEEDBACK_OLD_ABA = 3,
  DEZ_RTCP_FEEDBACK_GENERIC = 4,  // left to the kit's generic entries
};
// One RTCP packet (common header included, |length| bytes) into |out|.
DezRtcpFeedbackKind DezRtcpFeedbackParse(const uint8_t* data, size_t length, DezRtcpPacket* out);
// Writes any of the three records; 0 for another record or no room, else
// the bytes written.
size_t DezRtcpFeedbackWrite(const DezRtcpPacket* record, uint8_t* out, size_t room);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZRTCPFEEDBACK_H_
