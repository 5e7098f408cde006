/*
 * Runs one RTP session over a pair of kit connections, one for RTP and one for RTCP, and keeps the
 * reception state of the remote sources. Datagrams come in through two receive functions, which
 * update the shared state under its lock and then call the owner's callbacks with the lock
 * released. Requests for key frames and lost packets leave marks on a member; two self-restarting
 * timers turn the marks into RTCP compounds, one for regular reports and one for early feedback.
 * Compounds are built under the lock and sent after it is released. A session is constructed,
 * given destinations, started, stopped and destructed in that order.
 */
#include "platform/dez/dezrtpsession.h"

#include <time.h>

#include <cstring>
#include <mutex>
#include <new>
#include <random>

namespace platform {

// Sizes the scratch buffer for an outgoing packet's header; the payload is sent from the caller's
// memory and does not pass through it.
constexpr size_t kDezRtpMaxDatagram = 1500;
constexpr size_t kDezRtcpMaxCompound = 1500;
// In bits per second, used when the constructor is given a bandwidth of 0.
constexpr uint32_t kDezRtcpDefaultBandwidth = 25000;
// Seconds from 1900, where NTP time starts, to 1970, where Unix time starts: 25567 days x 86400.
constexpr uint64_t kDezNtpUnixOffset = 2208988800u;

// What the session knows of one remote source. An entry appears with the source's first RTP
// packet, or earlier when the owner asks for a FIR or a NACK window for it. A report from an
// unknown source does not add one.
struct DezRtcpMember {
  uint32_t ssrc;
  DezRtpReceptionStats stats;
  // Made by nack_ops->construct and null until a window is set. The member owns it, so an entry
  // has to be removed through DezRtcpDropMember, which destroys it.
  void* tracker;
  bool heard;  // RTP or RTCP came from it
  // Set by RTP packets but not by RTCP, and cleared by each regular report; it tells whether media
  // still flows.
  bool heard_since_report;
  int64_t last_heard;
  // The owner's request still stands. It stays set after the FIR is written, and each regular
  // report queues the FIR again until DezRtcpSessionClearFir.
  bool fir_pending;
  bool fir_queued;   // to go out with the next feedback
  bool nack_queued;  // a new request since the last feedback
  // Steps once per new request, not per repeat, so that the remote side can tell a repeated FIR
  // from a new one.
  uint8_t fir_sequence;
};

// Send counters of one SSRC this session sends with; they supply the fields of its sender reports.
struct DezRtpLocalSource {
  uint32_t ssrc;
  uint32_t packets;
  // Payload bytes without headers, counted modulo 2^32.
  uint32_t octets;
  // Belongs with last_time: the two tie an RTP timestamp to a monotonic time, from which a sender
  // report extrapolates.
  uint32_t last_timestamp;
  int64_t last_time;
  // Decides whether the next regular report carries a sender report for this source.
  bool sent_since_report;
};

// The latest report block received about a source, with the SSRC of whoever reported it.
struct DezRtpRemoteBlock {
  uint32_t reporter;
  DezRtcpReportBlock block;
};

// All of a session's state, in one block from its allocator. The lock guards what changes after
// construction; settings, connections and senders are set up by the constructor and then read
// without it. std::mutex is not recursive, so the helpers below that take the state expect the
// caller to hold the lock and do not take it themselves.
struct DezRtpSessionState {
  std::mutex lock;
  DezRtpSessionSettings settings{};
  const DezAllocator* allocator = nullptr;
  DezRtpSession* session = nullptr;
  DezConnection* rtp = nullptr;
  DezConnection* rtcp = nullptr;
  DezSender* rtp_sender = nullptr;
  DezSender* rtcp_sender = nullptr;
  DezReceiver rtp_receiver{};
  DezReceiver rtcp_receiver{};
  DezRtcpSession rtcp_session;
  bool destinations = false;
  DezTransportAddress remote_rtp{};
  DezTransportAddress remote_rtcp{};
  bool running = false;
  uint32_t local_ssrc = 0;
  // The SDES items of the local members, one chunk per SSRC.
  DezVector<DezRtcpSdesChunk> local_sdes{};
  uint32_t rtcp_bandwidth = kDezRtcpDefaultBandwidth;
  DezVector<DezRtcpMember> members{};
  DezVector<DezRtpLocalSource> sources{};
  DezVector<DezRtpRemoteBlock> remote_blocks{};
  // In bytes, with 28 for the IP and UDP headers counted in; a running average over compounds sent
  // and received, which sets the report interval.
  double average_rtcp_size = 128;
  // Set once both timers exist; DezRtpSessionFree destructs them only then.
  bool timers_built = false;
  DezTimer report_timer{};
  DezTimer feedback_timer{};
  DezRtcpCompound compound{};
  std::mt19937 random{1};
  DezRtpSessionCounters counters{};
};

namespace {

// Wall time, needed for the NTP fields of sender reports. Everything else here runs on monotonic
// time, and the two must not be mixed.
int64_t DezRtpWallNanos() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The pointer leads into the vector, so it must not be kept across an insertion or a removal.
DezRtcpMember* DezRtcpFindMember(DezRtpSessionState* s, uint32_t ssrc) {
  for (size_t i = 0; i < DezVectorSize(&s->members); ++i) {
    DezRtcpMember* m = DezVectorAt(&s->members, i);
    if (m->ssrc == ssrc) return m;
  }
  return nullptr;
}

// The member of |ssrc|, added when new; null without memory.
DezRtcpMember* DezRtcpGetMember(DezRtpSessionState* s, uint32_t ssrc, int64_t now) {
  DezRtcpMember* m = DezRtcpFindMember(s, ssrc);
  if (m != nullptr) return m;
  DezRtcpMember fresh{};
  fresh.ssrc = ssrc;
  DezRtpReceptionStatsInit(&fresh.stats);
  // |heard| stays false, so a member the owner merely asked about does not time out before
  // something has come from it.
  fresh.last_heard = now;
  if (!DezVectorPushBack(&s->members, &fresh)) return nullptr;
  return DezVectorAt(&s->members, DezVectorSize(&s->members) - 1);
}

// The tracker goes first, as the entry holds it by a bare pointer. The entries behind |index| move
// down, so a loop that drops has to run from the end or stop afterwards.
void DezRtcpDropMember(DezRtpSessionState* s, size_t index) {
  DezRtcpMember* m = DezVectorAt(&s->members, index);
  if (m->tracker != nullptr) s->settings.nack_ops->destroy(m->tracker);
  DezVectorErase(&s->members, index);
}

// Finds the counters of a local SSRC, or adds them at zero on its first packet; null without
// memory.
DezRtpLocalSource* DezRtpGetSource(DezRtpSessionState* s, uint32_t ssrc) {
  for (size_t i = 0; i < DezVectorSize(&s->sources); ++i) {
    DezRtpLocalSource* source = DezVectorAt(&s->sources, i);
    if (source->ssrc == ssrc) return source;
  }
  DezRtpLocalSource fresh{};
  fresh.ssrc = ssrc;
  if (!DezVectorPushBack(&s->sources, &fresh)) return nullptr;
  return DezVectorAt(&s->sources, DezVectorSize(&s->sources) - 1);
}

// The deterministic report interval (ns).
int64_t DezRtcpInterval(const DezRtpSessionState* s) {
  const double bandwidth = s->rtcp_bandwidth;
  const double members = 1.0 + static_cast<double>(DezVectorSize(&s->members));
  // Bytes x 8 x members / bits per second: an average of 128 bytes and one remote member at 25000
  // give 128 x 8 x 2 / 25000 = 0.08 s.
  double seconds = s->average_rtcp_size * 8.0 * members / bandwidth;
  // The reduced minimum for a session bandwidth of 20 times the RTCP one.
  const double minimum = 360.0 / (bandwidth * 20.0 / 1000.0);
  // At 25000 the minimum is 360 / 500 = 0.72 s, so it overrides the 0.08 s of the example above.
  if (seconds < minimum) seconds = minimum;
  const int64_t ns = static_cast<int64_t>(seconds * 1e9);
  // The configured period is the upper bound, even where it is below the minimum just applied.
  return ns < s->settings.period ? ns : s->settings.period;
}

// Spreads reports so that the members of a session do not fall into step. The divisor is e - 1.5,
// as in RFC 3550. An interval of 0.72 s becomes a value between about 0.30 s and 0.89 s.
int64_t DezRtcpRandomisedInterval(DezRtpSessionState* s) {
  std::uniform_real_distribution<double> spread(0.5, 1.5);
  const double t = static_cast<double>(DezRtcpInterval(s)) * spread(s->random) / 1.21828;
  const int64_t ns = static_cast<int64_t>(t);
  // Capped again, because the spread can lift an interval that already equals the period to about
  // 1.23 times it.
  return ns < s->settings.period ? ns : s->settings.period;
}

void DezRtcpCountSent(DezRtpSessionState* s, size_t size) {
  // Moves the average a sixteenth of the way to the new size. From 128, a compound of 260 bytes
  // counts as 288 and gives 128 + 160 / 16 = 138.
  s->average_rtcp_size += (static_cast<double>(size + 28) - s->average_rtcp_size) / 16.0;
  ++s->counters.rtcp_sent;
}

DezRtcpSdesChunk* DezRtcpFindLocalSdes(DezRtpSessionState* s, uint32_t ssrc) {
  for (size_t i = 0; i < DezVectorSize(&s->local_sdes); ++i) {
    DezRtcpSdesChunk* chunk = DezVectorAt(&s->local_sdes, i);
    if (chunk->ssrc == ssrc) return chunk;
  }
  return nullptr;
}

// One SDES packet: the local SSRC's chunk first, then those of the other
// local members that have items, as many as the packet takes (31); the
// local SSRC's alone when they do not all fit.
bool DezRtcpWriteLocalSdes(DezRtpSessionState* s, uint8_t** pos, const uint8_t* end) {
  DezRtcpSdesChunk chunks[31];
  size_t count = 1;
  const DezRtcpSdesChunk* own = DezRtcpFindLocalSdes(s, s->local_ssrc);
  if (own != nullptr) {
    chunks[0] = *own;
  } else {
    chunks[0] = DezRtcpSdesChunk{};
    // With no items stored, the local SSRC still gets a chunk, so the SDES packet is never without
    // it.
    chunks[0].ssrc = s->local_ssrc;
  }
  for (size_t i = 0; i < DezVectorSize(&s->local_sdes) && count < 31; ++i) {
    const DezRtcpSdesChunk* chunk = DezVectorAt(&s->local_sdes, i);
    if (chunk->ssrc != s->local_ssrc) chunks[count++] = *chunk;
  }
  // The second attempt relies on the failed first one having left |pos| where it was.
  return DezRtcpWriteSdesChunks(chunks, count, pos, end) ||
         (count > 1 && DezRtcpWriteSdesChunks(chunks, 1, pos, end));
}

// A sender or receiver report (with the blocks when |blocks|), then SDES.
bool DezRtcpWriteHead(DezRtpSessionState* s, bool blocks, int64_t now, uint8_t** pos,
                      const uint8_t* end) {
  DezRtcpReport report{};
  report.ssrc = s->local_ssrc;
  if (blocks) {
    // Members beyond the block limit are left out of the report.
    for (size_t i = 0; i < DezVectorSize(&s->members) && report.block_count < kDezRtcpMaxReportBlocks;
         ++i) {
      DezRtcpMember* m = DezVectorAt(&s->members, i);
      if (!m->stats.started) continue;
      DezRtpReceptionStatsFillBlock(&m->stats, m->ssrc, now, &report.blocks[report.block_count++]);
    }
  }
  bool first = true;
  const int64_t wall = DezRtpWallNanos();
  // Without |blocks| the loop is skipped, so early feedback opens with an empty receiver report
  // and leaves sent_since_report for the next regular one.
  for (size_t i = 0; blocks && i < DezVectorSize(&s->sources); ++i) {
    DezRtpLocalSource* source = DezVectorAt(&s->sources, i);
    if (!source->sent_since_report) continue;
    source->sent_since_report = false;
    // The first sender report takes over the reception blocks; those of further local sources go
    // without, so no block is sent twice.
    DezRtcpReport sr = first ? report : DezRtcpReport{};
    sr.sender = true;
    sr.ssrc = source->ssrc;
    sr.ntp_seconds = static_cast<uint32_t>(wall / 1000000000 + kDezNtpUnixOffset);
    // Turns nanoseconds into units of 2^-32 s: 500000000 ns gives 2147483648, half of the range.
    // The remainder is below 2^30, so the shift by 32 fits in 64 bits.
    sr.ntp_fraction =
        static_cast<uint32_t>((static_cast<uint64_t>(wall % 1000000000) << 32) / 1000000000);
    const uint32_t clock = s->settings.clock_rate == 0 ? 90000 : s->settings.clock_rate;
    // A packet may have been stamped with a send time that is still ahead; its timestamp is then
    // used unchanged.
    const int64_t since = now > source->last_time ? now - source->last_time : 0;
    // Carries the last packet's timestamp forward to now. At 90000 Hz, 20 ms after the packet,
    // this adds 20000 us x 90000 / 1000000 = 1800 ticks. Dividing to microseconds first keeps the
    // product small.
    sr.rtp_timestamp = source->last_timestamp +
                       static_cast<uint32_t>(since / 1000 * clock / 1000000);
    sr.packet_count = source->packets;
    sr.octet_count = source->octets;
    if (!DezRtcpWriteReport(&sr, pos, end)) return false;
    first = false;
  }
  // Nothing was sent since the last report, or this is early feedback: the receiver report stands
  // alone, since a compound has to begin with a report.
  if (first && !DezRtcpWriteReport(&report, pos, end)) return false;
  return DezRtcpWriteLocalSdes(s, pos, end);
}

// FIRs and NACKs that wait; true when something was written. Early
// feedback (|all| clear) repeats NACKs only after a new request; regular
// reports carry every wanted one.
bool DezRtcpWriteWaitingFeedback(DezRtpSessionState* s, bool all, uint8_t** pos,
                                 const uint8_t* end) {
  bool any = false;
  // One vector serves all members and is destructed at the end, so the loop must not return early.
  DezRtcpPacketVector nacks;
  DezRtcpPacketVectorConstruct(&nacks, s->allocator);
  for (size_t i = 0; i < DezVectorSize(&s->members); ++i) {
    DezRtcpMember* m = DezVectorAt(&s->members, i);
    // A FIR that does not fit keeps its mark and is tried again next time.
    if (m->fir_queued && DezRtcpWriteFir(s->local_ssrc, m->ssrc, m->fir_sequence, pos, end)) {
      m->fir_queued = false;
      ++s->counters.firs_sent;
      any = true;
    }
    // Regular reports go by the tracker's own state, so a lost packet is asked for again for as
    // long as the tracker wants it.
    if (m->tracker == nullptr || !s->settings.nack_ops->wants(m->tracker)) continue;
    if (!all && !m->nack_queued) continue;
    m->nack_queued = false;
    DezVectorClear(&nacks);
    if (!s->settings.nack_ops->append(m->tracker, s->local_ssrc, m->ssrc, &nacks)) {
      // Entries appended before the failure still go out below.
      DezLog(-1, DEZ_LOG_ERROR, "Unable to build NACK packets for source %u", m->ssrc);
    }
    // One packet per run of 200 entries at most, so that it fits.
    for (size_t at = 0; at < DezVectorSize(&nacks); at += 200) {
      // 450 entries go out as runs of 200, 200 and 50. A full run takes 12 + 200 x 4 = 812 bytes
      // on the wire.
      size_t n = DezVectorSize(&nacks) - at;
      if (n > 200) n = 200;
      if (DezRtcpWriteNacks(DezVectorAt(&nacks, at), n, pos, end)) {
        ++s->counters.nack_packets_sent;
        any = true;
      }
    }
  }
  DezRtcpPacketVectorDestruct(&nacks);
  return any;
}

// Call without the lock. A length of 0 means that nothing was built; callers signal that by
// setting their write position back to the start of the buffer.
bool DezRtcpSendCompound(DezRtpSessionState* s, const uint8_t* data, size_t length) {
  if (s->rtcp_sender == nullptr || length == 0) return false;
  // The sender object begins with the pointer to its operations table.
  const DezSenderOps* ops = *reinterpret_cast<const DezSenderOps* const*>(s->rtcp_sender);
  return ops->send(s->rtcp_sender, data, length);
}

// The regular report: ages the members, writes head, feedback and pending RTCP records into one
// compound and restarts itself. Sending and the owner's callbacks follow once the lock is
// released.
void DezRtcpReportTimer(DezTimer* timer, void* user) {
  DezRtpSessionState* s = static_cast<DezRtpSessionState*>(user);
  uint8_t buffer[kDezRtcpMaxCompound];
  uint8_t* pos = buffer;
  // Collected under the lock and reported after it, so that the callback can call back into the
  // session without deadlocking.
  uint32_t abandoned[kDezRtcpMaxReportBlocks];
  int abandoned_count = 0;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    // A stopped session returns before the restart below, which ends the chain of timer runs.
    if (!s->running) return;
    const int64_t now = DezTimeGetCurrentMonotonicTime();
    // The interval without the random spread, so that the timeout does not vary from run to run.
    const int64_t interval = DezRtcpInterval(s);
    // From the end, because a drop shifts the entries behind it.
    for (size_t i = DezVectorSize(&s->members); i-- > 0;) {
      DezRtcpMember* m = DezVectorAt(&s->members, i);
      if (m->heard && now - m->last_heard > kDezRtcpMemberTimeoutIntervals * interval) {
        DezLog(-1, DEZ_LOG_INFO, "Source %u timed out", m->ssrc);
        ++s->counters.members_timed_out;
        if (m->tracker == nullptr && !m->fir_pending) {
          DezRtcpDropMember(s, i);
          continue;
        }
        // The owner still tracks it: it leaves the reports until it is
        // heard again.
        m->heard = false;
        DezRtpReceptionStatsInit(&m->stats);
      }
      // No RTP since the last report while packets are still wanted: the source has gone quiet, so
      // its requests are dropped and the owner is told, instead of NACKs being repeated.
      if (!m->heard_since_report && m->tracker != nullptr &&
          s->settings.nack_ops->wants(m->tracker)) {
        s->settings.nack_ops->reset(m->tracker);
        if (abandoned_count < kDezRtcpMaxReportBlocks) abandoned[abandoned_count++] = m->ssrc;
      }
      m->heard_since_report = false;
      if (m->fir_pending) m->fir_queued = true;  // repeated until cleared
    }
    if (DezRtcpWriteHead(s, true, now, &pos, buffer + sizeof buffer)) {
      DezRtcpWriteWaitingFeedback(s, true, &pos, buffer + sizeof buffer);
      // Takes what room is left after head and feedback, and returns the bytes it wrote.
      pos += DezRtcpSessionWritePending(&s->rtcp_session, pos,
                                        static_cast<size_t>(buffer + sizeof buffer - pos));
      DezRtcpCountSent(s, static_cast<size_t>(pos - buffer));
    } else {
      // Makes the length 0, so that no partial compound is sent.
      pos = buffer;
    }
    // Restarted while the lock is held. DezRtpSessionStop clears |running| under the same lock and
    // stops the timers afterwards, so it also catches a restart made here just before.
    DezTimerStart(timer, DezRtcpRandomisedInterval(s));
  }
  DezRtcpSendCompound(s, buffer, static_cast<size_t>(pos - buffer));
  if (s->settings.on_feedback_abandoned != nullptr) {
    for (int i = 0; i < abandoned_count; ++i) s->settings.on_feedback_abandoned(s->session, abandoned[i]);
  }
}

// Sends waiting FIRs, new NACK requests and pending RTCP records without waiting for the next
// regular report. It needs the feedback profile and sends nothing when nothing waits.
void DezRtcpFeedbackTimer(DezTimer* timer, void* user) {
  DezRtpSessionState* s = static_cast<DezRtpSessionState*>(user);
  uint8_t buffer[kDezRtcpMaxCompound];
  uint8_t* pos = buffer;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    if (!s->running) return;
    // Restarted before the checks, so that each of the returns below leaves the timer running.
    DezTimerStart(timer, kDezRtcpFeedbackDelay);
    if (s->session->profile != kDezRtpProfileFeedback) return;
    // The body is built first, as the head is needed only if there is something to send; the two
    // are joined afterwards.
    uint8_t body[kDezRtcpMaxCompound];
    uint8_t* at = body;
    // Leaves 1500 - 300 = 1200 bytes for the body.
    const uint8_t* end = body + sizeof body - 300;  // room for the head
    bool any = DezRtcpWriteWaitingFeedback(s, false, &at, end);
    const size_t pending =
        DezRtcpSessionWritePending(&s->rtcp_session, at, static_cast<size_t>(end - at));
    at += pending;
    if (!any && pending == 0) return;
    if (!DezRtcpWriteHead(s, false, DezTimeGetCurrentMonotonicTime(), &pos,
                          buffer + sizeof buffer)) {
      return;
    }
    const size_t n = static_cast<size_t>(at - body);
    // The head can outgrow the 300 bytes kept for it, for example with many SDES chunks, so the
    // copy is checked against the real remainder.
    if (n > static_cast<size_t>(buffer + sizeof buffer - pos)) return;
    std::memcpy(pos, body, n);
    pos += n;
    DezRtcpCountSent(s, static_cast<size_t>(pos - buffer));
  }
  DezRtcpSendCompound(s, buffer, static_cast<size_t>(pos - buffer));
}

// Handles one RTP datagram. Parsing and copying happen before the lock is taken, which keeps the
// locked part to counters and member state.
void DezRtpReceive(void* context, const void* data, size_t length) {
  DezRtpSessionState* s = static_cast<DezRtpSessionState*>(context);
  const int64_t now = DezTimeGetCurrentMonotonicTime();
  DezRtpPacket packet;
  DezRtpPacketConstruct(&packet, s->allocator);
  size_t offset = 0, payload_length = 0;
  if (!DezRtpPacketParse(&packet, static_cast<const uint8_t*>(data), length, &offset,
                         &payload_length)) {
    DezRtpPacketDestruct(&packet);
    std::lock_guard<std::mutex> lock(s->lock);
    ++s->counters.rtp_malformed;
    DezLog(-1, DEZ_LOG_WARNING, "Dropping malformed RTP packet of %zu bytes", length);
    return;
  }
  packet.time = now;
  DezDataBuffer payload;
  if (DezDataBufferConstruct(&payload, payload_length, s->allocator) == nullptr) {
    DezRtpPacketDestruct(&packet);
    DezLog(-1, DEZ_LOG_ERROR, "No memory for a received RTP payload of %zu bytes", payload_length);
    return;
  }
  // An empty payload is valid and still reaches the owner; it just has nothing to copy.
  if (payload_length > 0) {
    std::memcpy(payload.data, static_cast<const uint8_t*>(data) + offset, payload_length);
  }
  {
    std::lock_guard<std::mutex> lock(s->lock);
    ++s->counters.rtp_received;
    // Without memory for the member the packet goes uncounted in the statistics but is still
    // delivered.
    DezRtcpMember* m = DezRtcpGetMember(s, packet.ssrc, now);
    if (m != nullptr) {
      DezRtpReceptionStatsUpdate(&m->stats, packet.sequence, packet.timestamp, now,
                                 s->settings.clock_rate);
      m->last_heard = now;
      m->heard = true;
      m->heard_since_report = true;
      if (m->tracker != nullptr) s->settings.nack_ops->packet_received(m->tracker, packet.sequence);
    } else {
      DezLog(-1, DEZ_LOG_ERROR, "No memory for the member of source %u", packet.ssrc);
    }
  }
  const DezRtpReceiveInfo info = {now, kDezTimeInfinite};
  if (s->settings.on_rtp != nullptr) s->settings.on_rtp(s->session, &packet, &payload, &info);
  // The session's hold on payload and packet ends here, so an owner that wants them after on_rtp
  // has to take its own share or copy during the call.
  DezDataBufferRelease(&payload);
  DezRtpPacketDestruct(&packet);
}

// Handles one RTCP datagram in two passes: first the session's own state under the lock, then one
// on_rtcp call per record without it.
void DezRtcpReceive(void* context, const void* data, size_t length) {
  DezRtpSessionState* s = static_cast<DezRtpSessionState*>(context);
  const int64_t now = DezTimeGetCurrentMonotonicTime();
  // Only this thread reads into the compound record.
  DezRtcpCompound* c = &s->compound;
  DezRtcpCompoundClear(c);
  const bool whole = DezRtcpCompoundParse(c, static_cast<const uint8_t*>(data), length);
  {
    std::lock_guard<std::mutex> lock(s->lock);
    ++s->counters.rtcp_received;
    // A malformed compound is counted and logged but not discarded; the records that the parser
    // did collect are processed like others.
    if (!whole) {
      ++s->counters.rtcp_malformed;
      DezLog(-1, DEZ_LOG_WARNING, "Malformed RTCP packet of %zu bytes: %s", length, c->error);
    }
    s->average_rtcp_size += (static_cast<double>(length + 28) - s->average_rtcp_size) / 16.0;
    for (size_t i = 0; i < DezVectorSize(&c->reports); ++i) {
      const DezRtcpReport* r = DezVectorAt(&c->reports, i);
      // Looks up without adding: a report keeps a known member alive but does not create one.
      if (DezRtcpMember* m = DezRtcpFindMember(s, r->ssrc)) {
        m->last_heard = now;
        m->heard = true;
        if (r->sender) DezRtpReceptionStatsSenderReport(&m->stats, r->ntp_seconds, r->ntp_fraction, now);
      }
      for (int b = 0; b < r->block_count; ++b) {
        DezRtpRemoteBlock entry = {r->ssrc, r->blocks[b]};
        bool stored = false;
        for (size_t k = 0; k < DezVectorSize(&s->remote_blocks) && !stored; ++k) {
          DezRtpRemoteBlock* e = DezVectorAt(&s->remote_blocks, k);
          // Keyed by the source the block describes, not by the reporter, so with several
          // reporters the latest block replaces the earlier one.
          if (e->block.ssrc == entry.block.ssrc) {
            *e = entry;
            stored = true;
          }
        }
        if (!stored) DezVectorPushBack(&s->remote_blocks, &entry);
      }
    }
    for (size_t i = 0; i < DezVectorSize(&c->byes); ++i) {
      const DezRtcpBye* bye = DezVectorAt(&c->byes, i);
      for (int k = 0; k < bye->ssrc_count; ++k) {
        for (size_t m = 0; m < DezVectorSize(&s->members); ++m) {
          if (DezVectorAt(&s->members, m)->ssrc == bye->ssrcs[k]) {
            DezRtcpDropMember(s, m);
            // The index is stale after the erase, and an SSRC occurs once in the list, so the
            // search ends here.
            break;
          }
        }
      }
    }
  }
  // By now the state is up to date: a source that said BYE has already left the member list when
  // the owner hears of it.
  if (s->settings.on_rtcp == nullptr) return;
  DezRtcpReceived part{};
  for (size_t i = 0; i < DezVectorSize(&c->reports); ++i) {
    // Cleared for each record, so that only the pointer that matches its type is set. The pointers
    // lead into the compound and hold until the next datagram clears it.
    part = DezRtcpReceived{};
    part.report = DezVectorAt(&c->reports, i);
    part.type = part.report->sender ? kDezRtcpTypeSenderReport : kDezRtcpTypeReceiverReport;
    s->settings.on_rtcp(s->session, &part);
  }
  for (size_t i = 0; i < DezVectorSize(&c->sdes); ++i) {
    part = DezRtcpReceived{};
    part.type = kDezRtcpTypeSdes;
    part.sdes = DezVectorAt(&c->sdes, i);
    s->settings.on_rtcp(s->session, &part);
  }
  for (size_t i = 0; i < DezVectorSize(&c->feedback); ++i) {
    part = DezRtcpReceived{};
    part.feedback = DezVectorAt(&c->feedback, i);
    part.type = part.feedback->type;
    part.format = part.feedback->format;
    s->settings.on_rtcp(s->session, &part);
  }
  for (size_t i = 0; i < DezVectorSize(&c->byes); ++i) {
    part = DezRtcpReceived{};
    part.type = kDezRtcpTypeBye;
    part.bye = DezVectorAt(&c->byes, i);
    s->settings.on_rtcp(s->session, &part);
  }
}

const DezConnectionOps* DezRtpOps(DezConnection* c) {
  return *reinterpret_cast<const DezConnectionOps* const*>(c);
}

// Closes before deleting, and deletes the sender first because that goes through the connection's
// operations. A null connection is skipped, which lets a half-opened session be freed.
void DezRtpDeleteConnection(DezConnection*& c, DezSender*& sender) {
  if (c == nullptr) return;
  const DezConnectionOps* ops = DezRtpOps(c);
  ops->close(c);
  if (sender != nullptr) ops->delete_object(sender);
  ops->delete_object(c);
  c = nullptr;
  sender = nullptr;
}

// Used for a finished session and for a constructor that failed midway. Connections and timers
// hold |s| as their context, so they go before the state they would use.
void DezRtpSessionFree(DezRtpSessionState* s) {
  DezRtpDeleteConnection(s->rtp, s->rtp_sender);
  DezRtpDeleteConnection(s->rtcp, s->rtcp_sender);
  if (s->timers_built) {
    DezTimerDestruct(&s->report_timer);
    DezTimerDestruct(&s->feedback_timer);
  }
  for (size_t i = DezVectorSize(&s->members); i-- > 0;) DezRtcpDropMember(s, i);
  DezVectorDestruct(&s->members);
  DezVectorDestruct(&s->sources);
  DezVectorDestruct(&s->local_sdes);
  DezVectorDestruct(&s->remote_blocks);
  DezRtcpCompoundDestruct(&s->compound);
  DezRtcpSessionDestruct(&s->rtcp_session);
  // Saved first, since the state cannot be read once its destructor has run.
  const DezAllocator* allocator = s->allocator;
  s->~DezRtpSessionState();
  DezRelease(allocator, s, sizeof(DezRtpSessionState));
}

bool DezRtpOpen(DezRtpSessionState* s, DezConnection* c, DezReceiver* receiver,
                void (*receive)(void*, const void*, size_t), DezSender** sender) {
  // The receiver is filled in before the open, after which datagrams may arrive.
  receiver->receive = receive;
  receiver->context = s;
  const DezConnectionOps* ops = DezRtpOps(c);
  int status = 0;
  *sender = ops->create_sender(c, 0, &status);
  // When the open fails the sender remains set, and DezRtpSessionFree deletes it.
  return *sender != nullptr && ops->open(c, receiver);
}

}  // namespace

// Builds the state, opens both connections and creates the timers without starting them. The
// argument checks leave |session| untouched on failure; a later failure frees everything and sets
// its state to null.
bool DezRtpSessionConstruct(DezRtpSession* session, int profile,
                            const DezRtpSessionSettings* settings, uint32_t rtcp_bandwidth,
                            const DezTransportAddress* rtp_local, size_t rtp_count,
                            const DezTransportAddress* rtcp_local, size_t rtcp_count,
                            const void* ice, void* owner) {
  // There is no ICE support here, so a non-null |ice| is refused rather than ignored.
  if (session == nullptr || settings == nullptr || ice != nullptr ||
      (profile != kDezRtpProfilePlain && profile != kDezRtpProfileFeedback) ||
      settings->timer_manager == nullptr || settings->period <= 0) {
    return false;
  }
  if (settings->nack_ops != nullptr &&
      (settings->nack_ops->construct == nullptr || settings->nack_ops->destroy == nullptr)) {
    return false;
  }
  // Settings without a transport use the kit's UDP one.
  DezTransport* transport =
      settings->transport != nullptr ? settings->transport : DezTransportManagerFindTransport("UDP");
  if (transport == nullptr) {
    DezLog(-1, DEZ_LOG_ERROR, "No kit transport for the RTP session");
    return false;
  }
  const DezAllocator* allocator =
      settings->allocator != nullptr ? settings->allocator : DezGetDefaultAllocator();
  void* memory = DezAllocate(allocator, sizeof(DezRtpSessionState));
  if (memory == nullptr) return false;
  DezRtpSessionState* s = new (memory) DezRtpSessionState;
  s->settings = *settings;
  s->settings.transport = transport;
  s->allocator = allocator;
  s->session = session;
  if (rtcp_bandwidth > 0) s->rtcp_bandwidth = rtcp_bandwidth;
  // Gives each session its own sequence of report intervals instead of the fixed default seed.
  s->random.seed(static_cast<uint32_t>(DezTimeGetCurrentMonotonicTime()));
  DezVectorConstruct(&s->members, allocator);
  DezVectorConstruct(&s->sources, allocator);
  DezVectorConstruct(&s->local_sdes, allocator);
  DezVectorConstruct(&s->remote_blocks, allocator);
  DezRtcpCompoundConstruct(&s->compound, allocator);
  DezRtcpSessionConstruct(&s->rtcp_session, 0, profile == kDezRtpProfileFeedback, allocator);
  // Filled in before the connections open, because a datagram that arrives at once passes
  // |session| on to the callbacks.
  session->header = 0;
  session->profile = profile;
  session->owner = owner;
  session->state = s;
  // An all-zero address stands for "no local address given".
  const DezTransportAddress none{};
  // Each step runs only if the one before succeeded; what was not reached stays null, and the
  // cleanup skips it.
  const bool opened =
      transport->ops->create_connection_pair(
          transport, rtp_count > 0 ? rtp_local : &none, rtcp_count > 0 ? rtcp_local : &none,
          &s->rtp, &s->rtcp) &&
      s->rtcp != nullptr &&
      DezRtpOpen(s, s->rtp, &s->rtp_receiver, DezRtpReceive, &s->rtp_sender) &&
      DezRtpOpen(s, s->rtcp, &s->rtcp_receiver, DezRtcpReceive, &s->rtcp_sender);
  bool timers = false;
  if (opened &&
      DezTimerConstruct(&s->report_timer, settings->timer_manager, DezRtcpReportTimer, s,
                        allocator)) {
    if (DezTimerConstruct(&s->feedback_timer, settings->timer_manager, DezRtcpFeedbackTimer, s,
                          allocator)) {
      timers = true;
      s->timers_built = true;
    } else {
      // timers_built is still false, so DezRtpSessionFree would not destruct this timer.
      DezTimerDestruct(&s->report_timer);
    }
  }
  if (!timers) {
    DezLog(-1, DEZ_LOG_ERROR, "Unable to open the RTP session's connections");
    DezRtpSessionFree(s);
    session->state = nullptr;
    return false;
  }
  return true;
}

// Stops first, so that a running session still says BYE while its connections are open. After a
// failed construction or a second call the state is null and nothing happens.
void DezRtpSessionDestruct(DezRtpSession* session) {
  if (session == nullptr || session->state == nullptr) return;
  DezRtpSessionStop(session, "Session closed");
  DezRtpSessionFree(session->state);
  session->state = nullptr;
}

// Takes the first address of each list. Success is what allows DezRtpSessionStart.
bool DezRtpSessionSetDestinations(DezRtpSession* session, const DezTransportAddress* rtp,
                                  size_t rtp_count, const DezTransportAddress* rtcp,
                                  size_t rtcp_count) {
  DezRtpSessionState* s = session->state;
  if (rtp == nullptr || rtcp == nullptr || rtp_count == 0 || rtcp_count == 0) return false;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    const DezConnectionOps* rtp_ops = DezRtpOps(s->rtp);
    const DezConnectionOps* rtcp_ops = DezRtpOps(s->rtcp);
    // Transports whose connections know their peer take no address.
    if (rtp_ops->set_remote_address != nullptr && !rtp_ops->set_remote_address(s->rtp, rtp)) {
      return false;
    }
    if (rtcp_ops->set_remote_address != nullptr && !rtcp_ops->set_remote_address(s->rtcp, rtcp)) {
      return false;
    }
    s->remote_rtp = *rtp;
    s->remote_rtcp = *rtcp;
    s->destinations = true;
  }
  // Called with the lock released, so the owner may start the session from within the callback.
  if (s->settings.on_transport_ready != nullptr) s->settings.on_transport_ready(session);
  return true;
}

bool DezRtpSessionTransportsReady(DezRtpSession* session) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  return session->state->destinations;
}

bool DezRtpSessionStart(DezRtpSession* session) {
  DezRtpSessionState* s = session->state;
  std::lock_guard<std::mutex> lock(s->lock);
  if (!s->destinations) return false;
  // A second start succeeds without disturbing the running timers.
  if (s->running) return true;
  s->running = true;
  // The first report comes after half an interval: a drawn value of 0.30 s to 0.89 s becomes 0.15
  // s to 0.44 s.
  DezTimerStart(&s->report_timer, DezRtcpRandomisedInterval(s) / 2);
  DezTimerStart(&s->feedback_timer, kDezRtcpFeedbackDelay);
  return true;
}

// Ends sending and says goodbye with a last report, SDES and BYE. A session that is not running is
// left alone, so a repeated stop sends no second BYE.
void DezRtpSessionStop(DezRtpSession* session, const char* reason) {
  DezRtpSessionState* s = session->state;
  uint8_t buffer[kDezRtcpMaxCompound];
  uint8_t* pos = buffer;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    if (!s->running) return;
    s->running = false;
    const uint8_t* end = buffer + sizeof buffer;
    if (DezRtcpWriteHead(s, true, DezTimeGetCurrentMonotonicTime(), &pos, end) &&
        DezRtcpWriteBye(s->local_ssrc, reason, &pos, end)) {
      DezRtcpCountSent(s, static_cast<size_t>(pos - buffer));
    } else {
      pos = buffer;
    }
  }
  // Done without the lock, because the timer callbacks take it; one that gets in now sees
  // |running| clear and returns.
  DezTimerStop(&s->report_timer);
  DezTimerStop(&s->feedback_timer);
  DezRtcpSendCompound(s, buffer, static_cast<size_t>(pos - buffer));
}

bool DezRtpSessionCanSend(DezRtpSession* session, int) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  return session->state->running;
}

// Sends one packet and updates the counters of its SSRC. It fails when the session is not running,
// the header does not fit, the datagram would be too large or the payload is missing.
bool DezRtpSessionSendRtp(DezRtpSession* session, const DezRtpPacket* packet,
                          const uint8_t* payload, size_t length, int64_t send_time) {
  DezRtpSessionState* s = session->state;
  uint8_t header[kDezRtpMaxDatagram];
  const size_t header_length = DezRtpPacketWriteHeader(packet, header, sizeof header);
  // 65507 is the largest UDP payload over IPv4, 65535 - 20 - 8; a 12-byte header leaves 65495 for
  // the media. The header is at most 1500 bytes, so the subtraction cannot wrap.
  if (header_length == 0 || length > 65507 - header_length || (payload == nullptr && length > 0)) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(s->lock);
    if (!s->running) return false;
    DezRtpLocalSource* source = DezRtpGetSource(s, packet->ssrc);
    // Without memory for the source the packet is still sent; only its share in the sender reports
    // is lost.
    if (source != nullptr) {
      ++source->packets;
      source->octets += static_cast<uint32_t>(length);
      source->last_timestamp = packet->timestamp;
      // An infinite send time means that none was given, so the present is used.
      source->last_time = send_time == kDezTimeInfinite ? DezTimeGetCurrentMonotonicTime()
                                                        : send_time;
      source->sent_since_report = true;
    }
    ++s->counters.rtp_sent;
  }
  // Header and payload go out as two pieces of one datagram, which avoids copying the payload.
  const DezBufferPiece pieces[2] = {{header, header_length}, {payload, length}};
  const DezSenderOps* ops = *reinterpret_cast<const DezSenderOps* const*>(s->rtp_sender);
  return ops->send_gathered(s->rtp_sender, pieces, 2);
}

bool DezRtpSessionGetRemoteRtpAddress(DezRtpSession* session, DezTransportAddress* out) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  if (!session->state->destinations || out == nullptr) return false;
  *out = session->state->remote_rtp;
  return true;
}

// Component 0 is RTP and 1 is RTCP; others fail. No lock is needed, as the connections stay the
// same from construction to destruction.
bool DezRtpSessionGetLocalAddress(DezRtpSession* session, int component,
                                  DezTransportAddress* out) {
  DezConnection* c = component == 0 ? session->state->rtp
                     : component == 1 ? session->state->rtcp
                                      : nullptr;
  return c != nullptr && DezRtpOps(c)->get_local_address(c, out);
}

bool DezRtpSessionGetReceiveBufferSize(DezRtpSession* session, int* size) {
  DezConnection* c = session->state->rtp;
  return DezRtpOps(c)->get_receive_buffer_size(c, size);
}

bool DezRtpSessionSetReceiveBufferSize(DezRtpSession* session, int size) {
  DezConnection* c = session->state->rtp;
  return DezRtpOps(c)->set_receive_buffer_size(c, size);
}

// The record lives inside the session's state, so the pointer ends with DezRtpSessionDestruct.
DezRtcpSession* DezRtpSessionGetRtcpSession(DezRtpSession* session) {
  return &session->state->rtcp_session;
}

void DezRtcpSessionSetLocalSsrc(DezRtpSession* session, uint32_t ssrc) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  session->state->local_ssrc = ssrc;
  // The session's lock comes first and the RTCP record's second; code that needs both must keep
  // this order to avoid a deadlock.
  std::lock_guard<std::mutex> rtcp_lock(session->state->rtcp_session.lock);
  session->state->rtcp_session.local_ssrc = ssrc;
}

uint32_t DezRtcpSessionGetLocalSsrc(DezRtpSession* session) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  return session->state->local_ssrc;
}

bool DezRtcpSessionSetLocalMemberSdesItem(DezRtpSession* session, uint32_t ssrc, int item,
                                          const char* text) {
  // The length check comes first because the strcpy below has no bound of its own.
  if (text == nullptr || std::strlen(text) > kDezRtcpMaxText) return false;
  if (item != kDezRtcpSdesCname && item != kDezRtcpSdesName) return false;
  DezRtpSessionState* s = session->state;
  std::lock_guard<std::mutex> lock(s->lock);
  DezRtcpSdesChunk* chunk = DezRtcpFindLocalSdes(s, ssrc);
  if (chunk == nullptr) {
    // The item that is not being set starts out empty.
    DezRtcpSdesChunk fresh{};
    fresh.ssrc = ssrc;
    if (!DezVectorPushBack(&s->local_sdes, &fresh)) return false;
    chunk = DezVectorAt(&s->local_sdes, DezVectorSize(&s->local_sdes) - 1);
  }
  std::strcpy(item == kDezRtcpSdesCname ? chunk->cname : chunk->name, text);
  return true;
}

// |text| is written only on success. A known SSRC whose item was not set yields an empty string
// and true.
bool DezRtcpSessionGetLocalMemberSdesItem(DezRtpSession* session, uint32_t ssrc, int item,
                                          char text[kDezRtcpMaxText + 1]) {
  if (item != kDezRtcpSdesCname && item != kDezRtcpSdesName) return false;
  DezRtpSessionState* s = session->state;
  std::lock_guard<std::mutex> lock(s->lock);
  const DezRtcpSdesChunk* chunk = DezRtcpFindLocalSdes(s, ssrc);
  if (chunk == nullptr) return false;
  std::strcpy(text, item == kDezRtcpSdesCname ? chunk->cname : chunk->name);
  return true;
}

void DezRtcpSessionSetSessionBandwidth(DezRtpSession* session, uint32_t bandwidth) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  // Zero is ignored, as the interval divides by this value. A change counts from the next interval
  // computed; the running timer is not restarted.
  if (bandwidth > 0) session->state->rtcp_bandwidth = bandwidth;
}

// Removes |ssrc| from the session. A remote member is dropped silently; a local source is
// withdrawn, with a BYE carrying |reason| if the session runs. False when the SSRC is neither.
bool DezRtcpSessionSetMemberText(DezRtpSession* session, uint32_t ssrc, const char* reason) {
  DezRtpSessionState* s = session->state;
  uint8_t buffer[kDezRtcpMaxCompound];
  uint8_t* pos = buffer;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    for (size_t i = 0; i < DezVectorSize(&s->members); ++i) {
      if (DezVectorAt(&s->members, i)->ssrc == ssrc) {
        DezRtcpDropMember(s, i);
        return true;
      }
    }
    size_t index = 0;
    for (; index < DezVectorSize(&s->sources); ++index) {
      if (DezVectorAt(&s->sources, index)->ssrc == ssrc) break;
    }
    // A local source that leaves takes its items along.
    bool had_items = false;
    // The local SSRC keeps its items, because later compounds still open with its chunk.
    for (size_t i = 0; ssrc != s->local_ssrc && i < DezVectorSize(&s->local_sdes); ++i) {
      if (DezVectorAt(&s->local_sdes, i)->ssrc == ssrc) {
        DezVectorErase(&s->local_sdes, i);
        had_items = true;
        break;
      }
    }
    // At the vector's size, |index| means that no source was found. The local SSRC is accepted
    // even if it has sent nothing.
    if (index == DezVectorSize(&s->sources) && ssrc != s->local_ssrc && !had_items) return false;
    if (index < DezVectorSize(&s->sources)) DezVectorErase(&s->sources, index);
    if (s->running) {
      const uint8_t* end = buffer + sizeof buffer;
      if (DezRtcpWriteHead(s, false, DezTimeGetCurrentMonotonicTime(), &pos, end) &&
          DezRtcpWriteBye(ssrc, reason, &pos, end)) {
        DezRtcpCountSent(s, static_cast<size_t>(pos - buffer));
      } else {
        pos = buffer;
      }
    }
  }
  // Does nothing when the session is not running, since the length is then 0; the removal still
  // succeeds.
  DezRtcpSendCompound(s, buffer, static_cast<size_t>(pos - buffer));
  return true;
}

int DezRtcpSessionGetMemberCount(DezRtpSession* session) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  // The local member counts too.
  return 1 + static_cast<int>(DezVectorSize(&session->state->members));
}

bool DezRtcpSessionHasMember(DezRtpSession* session, uint32_t ssrc) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  return ssrc == session->state->local_ssrc || DezRtcpFindMember(session->state, ssrc) != nullptr;
}

// Marks a FIR for |source|, which the next timer run writes. Calls made while one is pending
// succeed without a new request. The first request goes out as number 1, its repeats too, and the
// first after a clear as number 2.
bool DezRtcpSessionSendFir(DezRtpSession* session, uint32_t source) {
  DezRtpSessionState* s = session->state;
  std::lock_guard<std::mutex> lock(s->lock);
  if (session->profile != kDezRtpProfileFeedback) return false;
  // Adds the member if needed, so a key frame can be requested before the first packet arrives.
  DezRtcpMember* m = DezRtcpGetMember(s, source, DezTimeGetCurrentMonotonicTime());
  if (m == nullptr) return false;
  if (!m->fir_pending) {
    m->fir_pending = true;
    m->fir_queued = true;
    ++m->fir_sequence;
  }
  return true;
}

// Stops the repeats, including one queued but not yet written; false when no request was pending.
// The sequence number is kept for the next one.
bool DezRtcpSessionClearFir(DezRtpSession* session, uint32_t source) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  DezRtcpMember* m = DezRtcpFindMember(session->state, source);
  if (m == nullptr || !m->fir_pending) return false;
  m->fir_pending = false;
  m->fir_queued = false;
  return true;
}

bool DezRtcpSessionIsFirPending(DezRtpSession* session, uint32_t source) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  DezRtcpMember* m = DezRtcpFindMember(session->state, source);
  return m != nullptr && m->fir_pending;
}

// Sets how many packets the NACK tracker of |source| covers; 0 removes the tracker. Removing what
// does not exist succeeds, and so does a window of 0 without nack_ops.
bool DezRtcpSessionUpdateNackState(DezRtpSession* session, uint32_t source, size_t window) {
  DezRtpSessionState* s = session->state;
  const DezRtcpNackOps* ops = s->settings.nack_ops;
  if (ops == nullptr) return window == 0;
  std::lock_guard<std::mutex> lock(s->lock);
  DezRtcpMember* m = window == 0 ? DezRtcpFindMember(s, source)
                                 : DezRtcpGetMember(s, source, DezTimeGetCurrentMonotonicTime());
  if (m == nullptr) return window == 0;
  if (window == 0) {
    if (m->tracker != nullptr) ops->destroy(m->tracker);
    m->tracker = nullptr;
    return true;
  }
  if (m->tracker == nullptr) {
    m->tracker = ops->construct(window, s->allocator);
    return m->tracker != nullptr;
  }
  // A tracker of the right size is left as it is.
  return ops->size(m->tracker) == window || ops->set_size(m->tracker, window);
}

// Records |seq| as wanted and marks the member, so that the feedback timer sends it on its next
// run. It needs a tracker, set up by DezRtcpSessionUpdateNackState.
bool DezRtcpSessionSendNack(DezRtpSession* session, uint32_t source, uint16_t seq) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  DezRtcpMember* m = DezRtcpFindMember(session->state, source);
  if (session->profile != kDezRtpProfileFeedback || m == nullptr || m->tracker == nullptr) {
    return false;
  }
  // nack_ops needs no check here: a tracker can exist only if the table does.
  if (!session->state->settings.nack_ops->send_nack(m->tracker, seq)) return false;
  m->nack_queued = true;
  return true;
}

bool DezRtcpSessionClearNack(DezRtpSession* session, uint32_t source, uint16_t seq) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  DezRtcpMember* m = DezRtcpFindMember(session->state, source);
  if (m == nullptr || m->tracker == nullptr) return false;
  return session->state->settings.nack_ops->clear_nack(m->tracker, seq);
}

bool DezRtcpSessionIsNackPending(DezRtpSession* session, uint32_t source, uint16_t seq) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  DezRtcpMember* m = DezRtcpFindMember(session->state, source);
  if (m == nullptr || m->tracker == nullptr) return false;
  return session->state->settings.nack_ops->is_pending(m->tracker, seq);
}

// Returns 0 for an unknown source or one without a tracker, which looks the same as a source with
// no NACKs sent.
uint32_t DezRtcpSessionGetSourceFeedbackCounter(DezRtpSession* session, uint32_t source) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  DezRtcpMember* m = DezRtcpFindMember(session->state, source);
  if (m == nullptr || m->tracker == nullptr) return 0;
  return session->state->settings.nack_ops->nacks_sent(m->tracker);
}

uint32_t DezRtcpSessionGetSourceFeedbackAverage(DezRtpSession* session, uint32_t source) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  DezRtcpMember* m = DezRtcpFindMember(session->state, source);
  if (m == nullptr || m->tracker == nullptr) return 0;
  return session->state->settings.nack_ops->loss_fraction(m->tracker);
}

// What the remote side last reported about |ssrc|, whoever sent it; |out| is untouched when
// nothing was reported.
bool DezRtpSessionGetRemoteReportBlock(DezRtpSession* session, uint32_t ssrc,
                                       DezRtcpReportBlock* out) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  for (size_t i = 0; i < DezVectorSize(&session->state->remote_blocks); ++i) {
    const DezRtpRemoteBlock* e = DezVectorAt(&session->state->remote_blocks, i);
    if (e->block.ssrc == ssrc) {
      *out = e->block;
      return true;
    }
  }
  return false;
}

// Copied under the lock, so the counters are consistent with each other.
void DezRtpSessionGetCounters(DezRtpSession* session, DezRtpSessionCounters* out) {
  std::lock_guard<std::mutex> lock(session->state->lock);
  *out = session->state->counters;
}

}  // namespace platform
