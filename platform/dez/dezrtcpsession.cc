/*
 * Queues outgoing bandwidth feedback records and turns them into wire bytes on demand. A send
 * entry takes the session's lock, checks the profile, builds a record on the stack, and then
 * overwrites a waiting one or appends a copy. Writing takes records off the front of the queue
 * under the same lock. The finders and the append helper leave locking to their caller: the mutex
 * is not recursive, so taking it again there would deadlock the send entries. Construct the
 * session before the first send and destruct it after the last use.
 */
#include "platform/dez/dezrtcpsession.h"

#include "platform/dez/dezrtcpfeedback.h"

namespace platform {

namespace {

// The static's initializer runs once, even when several threads log for the first time together,
// so the category is registered a single time.
int DezRtcpSessionCategory() {
  static const int handle = [] {
    int h = -1;
    DezLogRegisterCategory(&h, "DezRtcpSession", "RTCP session");
    return h;
  }();
  return handle;
}

// Type and format must match as well as the sub-type, so an old ABAFB, which has format 30, is not
// found. The pointer leads into the queue itself: use it before the queue next grows or shrinks.
DezRtcpPacket* DezRtcpSessionFind(DezRtcpSession* session, uint16_t sub_type) {
  for (size_t i = 0; i < DezVectorSize(&session->pending); ++i) {
    DezRtcpPacket* p = DezVectorAt(&session->pending, i);
    if (p->type == kDezRtcpTypePayloadFeedback &&
        p->format == kDezRtcpFormatApplicationFeedback && p->sub_type == sub_type) {
      return p;
    }
  }
  return nullptr;
}

}  // namespace

DezRtcpSession* DezRtcpSessionConstruct(DezRtcpSession* session, uint32_t local_ssrc,
                                        bool feedback_profile, const DezAllocator* allocator) {
  session->local_ssrc = local_ssrc;
  session->feedback_profile = feedback_profile;
  // Only the pointer is kept, so the allocator must outlive the session.
  session->allocator = allocator;
  DezRtcpPacketVectorConstruct(&session->pending, allocator);
  return session;
}

void DezRtcpSessionDestruct(DezRtcpSession* session) {
  // Waits for a call still in progress. Records still pending are dropped unsent.
  std::lock_guard<std::mutex> hold(session->lock);
  DezRtcpPacketVectorDestruct(&session->pending);
}

DezRtcpPacket* DezRtcpSessionFindAbaFeedback(DezRtcpSession* session) {
  return DezRtcpSessionFind(session, kDezRtcpSubTypeAbaFeedback);
}

DezRtcpPacket* DezRtcpSessionFindAlbr(DezRtcpSession* session) {
  return DezRtcpSessionFind(session, kDezRtcpSubTypeAlbr);
}

bool DoSendFeedbackPacket(DezRtcpSession* session, const DezRtcpPacket* packet) {
  if (!DezRtcpPacketVectorPushBack(&session->pending, packet)) return false;
  // The limit only triggers a warning: the 101st packet is queued all the same and the call
  // returns true.
  if (DezVectorSize(&session->pending) > kDezRtcpMaxPendingFeedback) {
    DezLog(DezRtcpSessionCategory(), DEZ_LOG_WARNING, "Session %p: %zu feedback packets pending",
           static_cast<void*>(session), DezVectorSize(&session->pending));
  }
  return true;
}

bool DezRtcpSessionSendAbaFeedback(DezRtcpSession* session, uint32_t ts, uint32_t delay,
                                   uint32_t rate, uint32_t loss, uint32_t aba_rate,
                                   int32_t avg_delay_diff, uint32_t avg_arrival_diff) {
  std::lock_guard<std::mutex> hold(session->lock);
  if (!session->feedback_profile) return false;
  DezLog(DezRtcpSessionCategory(), DEZ_LOG_DEBUG,
         "Session %p: sending ABAFB ts:%lu delay:%lu rate:%lu loss:%lu aba rate:%lu avg dd:%ld",
         static_cast<void*>(session), static_cast<unsigned long>(ts),
         static_cast<unsigned long>(delay), static_cast<unsigned long>(rate),
         static_cast<unsigned long>(loss), static_cast<unsigned long>(aba_rate),
         static_cast<long>(avg_delay_diff));
  DezRtcpPacket record;
  if (delay != 0) {
    DezRtcpAbaFeedbackConstruct(&record, session->local_ssrc, ts, delay, rate, loss, aba_rate,
                                avg_delay_diff, avg_arrival_diff);
  } else {
    DezRtcpAbaFeedbackConstructStamped(&record, session->local_ssrc, ts, rate, loss, aba_rate,
                                       avg_delay_diff, avg_arrival_diff);
  }
  if (DezRtcpPacket* pending = DezRtcpSessionFindAbaFeedback(session)) {
    // The whole record is replaced, stamp included, so a measured delay restarts at this call
    // while the place in the queue stays. The queue does not grow, so merging needs no room in it.
    DezRtcpAbaFeedbackPacketConstruct(pending, &record);
    return true;
  }
  return DoSendFeedbackPacket(session, &record);
}

bool DezRtcpSessionSendOldAbaFeedback(DezRtcpSession* session, uint32_t ts, uint32_t delay,
                                      uint32_t rate, uint32_t loss, uint32_t bandwidth) {
  std::lock_guard<std::mutex> hold(session->lock);
  if (!session->feedback_profile) return false;
  DezLog(DezRtcpSessionCategory(), DEZ_LOG_DEBUG,
         "Session %p: sending Old ABAFB ts:%lu delay:%lu rate:%lu loss:%lu",
         static_cast<void*>(session), static_cast<unsigned long>(ts),
         static_cast<unsigned long>(delay), static_cast<unsigned long>(rate),
         static_cast<unsigned long>(loss));
  DezRtcpPacket record;
  if (delay != 0) {
    DezRtcpOldAbaFeedbackConstruct(&record, session->local_ssrc, ts, delay, rate, loss, bandwidth);
  } else {
    DezRtcpOldAbaFeedbackConstructStamped(&record, session->local_ssrc, ts, rate, loss,
                                          bandwidth);
  }
  // There is no search for a waiting record here: two calls with ts 3 and 4 give two packets.
  return DoSendFeedbackPacket(session, &record);
}

bool DezRtcpSessionSendAvailableLinkBitrate(DezRtcpSession* session, uint32_t bit_rate) {
  std::lock_guard<std::mutex> hold(session->lock);
  if (!session->feedback_profile) return false;
  DezLog(DezRtcpSessionCategory(), DEZ_LOG_DEBUG, "Session %p: sending ALBR br:%lu",
         static_cast<void*>(session), static_cast<unsigned long>(bit_rate));
  DezRtcpPacket record;
  DezRtcpAlbrConstruct(&record, session->local_ssrc, bit_rate);
  if (DezRtcpPacket* pending = DezRtcpSessionFindAlbr(session)) {
    // The search has already matched type, format and sub-type, so only the SSRCs and the rate are
    // refreshed.
    pending->sender_ssrc = record.sender_ssrc;
    pending->media_ssrc = record.media_ssrc;
    pending->bandwidth = record.bandwidth;
    return true;
  }
  return DoSendFeedbackPacket(session, &record);
}

size_t DezRtcpSessionPendingCount(DezRtcpSession* session) {
  std::lock_guard<std::mutex> hold(session->lock);
  return DezVectorSize(&session->pending);
}

size_t DezRtcpSessionWritePending(DezRtcpSession* session, uint8_t* out, size_t room) {
  std::lock_guard<std::mutex> hold(session->lock);
  size_t written = 0;
  while (DezVectorSize(&session->pending) > 0) {
    size_t n = DezRtcpFeedbackWrite(DezVectorAt(&session->pending, 0), out + written,
                                    room - written);
    // Stops at the first record that does not fit instead of trying smaller ones behind it, which
    // keeps the order. With 60 bytes of room an ABAFB takes 44, an ALBR behind it needs 20 but
    // finds 16, and the call returns 44 with the ALBR still at the front.
    if (n == 0) break;
    written += n;
    DezVectorErase(&session->pending, 0);
  }
  return written;
}

}  // namespace platform
