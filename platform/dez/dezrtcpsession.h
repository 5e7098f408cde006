// The kit RTCP session's queue of pending feedback packets and its three
// bandwidth feedback entries. Feedback is sent only under the feedback
// profile. At most one ABAFB and one ALBR wait at any time: a new one
// overwrites the pending one under the session's lock, so the writer sends
// either the old values or the new ones. Every old ABAFB is queued. The
// owner of the session drains the queue when its feedback timer fires.
#ifndef PLATFORM_DEZ_DEZRTCPSESSION_H_
#define PLATFORM_DEZ_DEZRTCPSESSION_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtp.h"

namespace platform {

// More pending feedback packets than this are logged.
constexpr size_t kDezRtcpMaxPendingFeedback = 100;

struct DezRtcpSession {
  std::mutex lock;
  uint32_t local_ssrc = 0;
  bool feedback_profile = false;
  DezRtcpPacketVector pending{};
  const DezAllocator* allocator = nullptr;
};

DezRtcpSession* DezRtcpSessionConstruct(DezRtcpSession* session, uint32_t local_ssrc,
                                        bool feedback_profile, const DezAllocator* allocator);
void DezRtcpSessionDestruct(DezRtcpSession* session);

// True when the message was queued or merged; false outside the feedback
// profile (nothing logged) or without memory. A delay of 0 is measured from
// this call to the writing of the packet.
bool DezRtcpSessionSendAbaFeedback(DezRtcpSession* session, uint32_t ts, uint32_t delay,
                                   uint32_t rate, uint32_t loss, uint32_t aba_rate,
                                   int32_t avg_delay_diff, uint32_t avg_arrival_diff);
bool DezRtcpSessionSendOldAbaFeedback(DezRtcpSession* session, uint32_t ts, uint32_t delay,
                                      uint32_t rate, uint32_t loss, uint32_t bandwidth);
bool DezRtcpSessionSendAvailableLinkBitrate(DezRtcpSession* session, uint32_t bit_rate);

// Under the session's lock: the pending ABAFB / ALBR record, or null.
DezRtcpPacket* DezRtcpSessionFindAbaFeedback(DezRtcpSession* session);
DezRtcpPacket* DezRtcpSessionFindAlbr(DezRtcpSession* session);
// Under the session's lock: queues a copy (a warning beyond 100 pending).
bool DoSendFeedbackPacket(DezRtcpSession* session, const DezRtcpPacket* packet);

size_t DezRtcpSessionPendingCount(DezRtcpSession* session);
// Writes the pending bandwidth feedback packets one after another into
// |out| and empties the queue; the bytes written (what does not fit stays
// queued).
size_t DezRtcpSessionWritePending(DezRtcpSession* session, uint8_t* out, size_t room);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZRTCPSESSION_H_
