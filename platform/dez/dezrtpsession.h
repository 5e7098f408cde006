// The kit's RTP session with its RTCP session, over the connections of a kit
// transport (platform/dez/deztransport.h): one connection for RTP and one for
// RTCP, opened on the local addresses and sent to the destinations.
//
// Receiving: every RTP datagram becomes a packet record, a view of its
// payload and its receive information, handed to the settings' RTP callback;
// it feeds the reception statistics of its source and the source's NACK
// tracker. Every RTCP compound is read (platform/dez/dezrtcp.h) and each of its
// parts handed to the RTCP callback; sender reports keep their time for the
// report blocks, goodbyes end their member. Malformed datagrams are logged
// and dropped.
//
// Timing: regular compound reports (a sender or receiver report with a
// block per received source, then the local SDES) leave at the RTP
// interval for the RTCP bandwidth (a reduced minimum of 360 s divided by
// the session bandwidth in kbit/s, taken as 20 times the RTCP bandwidth;
// randomised to 0.5 to 1.5 times, divided by e - 3/2) and never later than
// the settings' period. Queued feedback (FIRs, NACKs, the bandwidth feedback
// of platform/dez/dezrtcpsession.h) leaves in a compound of its own within 20 ms
// of being queued. A source silent for five report intervals leaves the
// session. At a regular report, a source that sent nothing since the
// previous one has its pending NACKs abandoned and the owner told.
//
// Locks: one per session, never held while a callback runs or a packet is
// sent.
#ifndef PLATFORM_DEZ_DEZRTPSESSION_H_
#define PLATFORM_DEZ_DEZRTPSESSION_H_

#include <cstddef>
#include <cstdint>

#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtcp.h"
#include "platform/dez/dezrtcpsession.h"
#include "platform/dez/dezrtp.h"
#include "platform/dez/deztimer.h"
#include "platform/dez/deztransport.h"

namespace platform {

constexpr int kDezRtpProfilePlain = 1;
constexpr int kDezRtpProfileFeedback = 2;
// Feedback leaves at most this long after it was queued.
constexpr int64_t kDezRtcpFeedbackDelay = 20000000;
// Report intervals of silence after which a source leaves.
constexpr int kDezRtcpMemberTimeoutIntervals = 5;

struct DezRtpSession;

struct DezRtpReceiveInfo {
  int64_t arrival;     // monotonic ns, kDezTimeInfinite when unknown
  int64_t first_time;  // kDezTimeInfinite: none
};

// One part of a received compound; exactly one pointer is set.
struct DezRtcpReceived {
  uint8_t type;
  uint8_t format;
  const DezRtcpReport* report;     // 200, 201
  const DezRtcpSdesChunk* sdes;    // 202
  const DezRtcpBye* bye;           // 203
  const DezRtcpPacket* feedback;   // 205, 206: one NACK entry, FIR entry or bandwidth record
};

// The NACK tracker of a source, supplied by the owner of the session. All
// calls run under the session's lock.
struct DezRtcpNackOps {
  void* (*construct)(size_t window, const DezAllocator* allocator);  // null on failure
  void (*destroy)(void* tracker);
  bool (*set_size)(void* tracker, size_t window);
  size_t (*size)(const void* tracker);
  void (*reset)(void* tracker);
  bool (*packet_received)(void* tracker, uint16_t seq);
  bool (*send_nack)(void* tracker, uint16_t seq);
  bool (*clear_nack)(void* tracker, uint16_t seq);
  bool (*is_pending)(const void* tracker, uint16_t seq);
  bool (*append)(void* tracker, uint32_t sender_ssrc, uint32_t media_ssrc,
                 DezRtcpPacketVector* packets);
  uint32_t (*loss_fraction)(const void* tracker);
  uint32_t (*nacks_sent)(const void* tracker);
  // A valid window with numbers still wanted.
  bool (*wants)(const void* tracker);
};

struct DezRtpSessionSettings {
  void (*on_rtp)(DezRtpSession* session, const DezRtpPacket* packet, const DezDataBuffer* payload,
                 const DezRtpReceiveInfo* info);
  void (*on_rtcp)(DezRtpSession* session, const DezRtcpReceived* part);
  void (*on_transport_event)(DezRtpSession* session, int event);
  void (*on_transport_ready)(DezRtpSession* session);
  // The pending NACKs of |ssrc| were abandoned.
  void (*on_feedback_abandoned)(DezRtpSession* session, uint32_t ssrc);
  DezTimerManager* timer_manager;
  int64_t period;       // ns: the longest time between regular reports
  uint32_t clock_rate;  // of the received streams, for the jitter
  const DezAllocator* allocator;
  const DezRtcpNackOps* nack_ops;  // null: no NACK tracking
  DezTransport* transport;         // null: the one registered as "UDP"
};

struct DezRtpSessionState;
struct DezRtpSession {
  uint32_t header;
  int profile;
  void* owner;
  DezRtpSessionState* state;
};

// Opens the RTP and RTCP connections on the first local address of each
// list (|ice| must be null: fixed addresses only). False (nothing to
// destroy) for a bad profile, missing settings, no transport, no
// connection or no memory.
bool DezRtpSessionConstruct(DezRtpSession* session, int profile,
                            const DezRtpSessionSettings* settings, uint32_t rtcp_bandwidth,
                            const DezTransportAddress* rtp_local, size_t rtp_count,
                            const DezTransportAddress* rtcp_local, size_t rtcp_count,
                            const void* ice, void* owner);
// Stops it (a goodbye "Session closed" when it ran) and frees everything.
void DezRtpSessionDestruct(DezRtpSession* session);

// The remote RTP and RTCP addresses (the first of each list); the
// transport-ready callback runs when they are usable. False for empty lists
// or when a connection refuses them.
bool DezRtpSessionSetDestinations(DezRtpSession* session, const DezTransportAddress* rtp,
                                  size_t rtp_count, const DezTransportAddress* rtcp,
                                  size_t rtcp_count);
bool DezRtpSessionTransportsReady(DezRtpSession* session);
// Starts the reports (again, after a stop): false without destinations or
// when a timer cannot be made.
bool DezRtpSessionStart(DezRtpSession* session);
// Sends a goodbye with |reason| for the local source and stops the reports.
void DezRtpSessionStop(DezRtpSession* session, const char* reason);
// Whether packets of |precedence| may be sent now: the session runs.
bool DezRtpSessionCanSend(DezRtpSession* session, int precedence);
// The packet's header and |length| payload bytes as one datagram; false
// when the session does not run or the transport refuses it.
bool DezRtpSessionSendRtp(DezRtpSession* session, const DezRtpPacket* packet,
                          const uint8_t* payload, size_t length, int64_t send_time);
bool DezRtpSessionGetRemoteRtpAddress(DezRtpSession* session, DezTransportAddress* out);
// Component 0 RTP, 1 RTCP.
bool DezRtpSessionGetLocalAddress(DezRtpSession* session, int component, DezTransportAddress* out);
bool DezRtpSessionGetReceiveBufferSize(DezRtpSession* session, int* size);
bool DezRtpSessionSetReceiveBufferSize(DezRtpSession* session, int size);

// The RTCP side.
DezRtcpSession* DezRtpSessionGetRtcpSession(DezRtpSession* session);
void DezRtcpSessionSetLocalSsrc(DezRtpSession* session, uint32_t ssrc);
// Item 1 CNAME, 2 NAME of the local member |ssrc| (the local SSRC or a
// source sent through the session); every local member with items has its
// chunk in the reports. False for another item, a text over 255 bytes or no
// memory.
bool DezRtcpSessionSetLocalMemberSdesItem(DezRtpSession* session, uint32_t ssrc, int item,
                                          const char* text);
// The item as set; false when |ssrc| has no items or |item| is neither.
bool DezRtcpSessionGetLocalMemberSdesItem(DezRtpSession* session, uint32_t ssrc, int item,
                                          char text[kDezRtcpMaxText + 1]);
// The RTCP bandwidth in bit/s (0 keeps the old one).
void DezRtcpSessionSetSessionBandwidth(DezRtpSession* session, uint32_t bandwidth);
// |ssrc| leaves with |reason|: a goodbye for a local source (whose SDES
// items go), the member forgotten for a remote one. False for an unknown
// member.
bool DezRtcpSessionSetMemberText(DezRtpSession* session, uint32_t ssrc, const char* reason);
int DezRtcpSessionGetMemberCount(DezRtpSession* session);
bool DezRtcpSessionHasMember(DezRtpSession* session, uint32_t ssrc);
// The local source counted as a member (the sender of the local SSRC's
// packets).
uint32_t DezRtcpSessionGetLocalSsrc(DezRtpSession* session);

bool DezRtcpSessionSendFir(DezRtpSession* session, uint32_t source);
bool DezRtcpSessionClearFir(DezRtpSession* session, uint32_t source);
bool DezRtcpSessionIsFirPending(DezRtpSession* session, uint32_t source);
// NACK state of a remote source: a window of |window| packets (0 ends it).
bool DezRtcpSessionUpdateNackState(DezRtpSession* session, uint32_t source, size_t window);
bool DezRtcpSessionSendNack(DezRtpSession* session, uint32_t source, uint16_t seq);
bool DezRtcpSessionClearNack(DezRtpSession* session, uint32_t source, uint16_t seq);
bool DezRtcpSessionIsNackPending(DezRtpSession* session, uint32_t source, uint16_t seq);
// NACKs sent for the source (0 without a tracker) and its loss fraction
// (units of 2^-32).
uint32_t DezRtcpSessionGetSourceFeedbackCounter(DezRtpSession* session, uint32_t source);
uint32_t DezRtcpSessionGetSourceFeedbackAverage(DezRtpSession* session, uint32_t source);

// The last report block a peer sent about |ssrc| (a local source); false
// before one arrived.
bool DezRtpSessionGetRemoteReportBlock(DezRtpSession* session, uint32_t ssrc,
                                       DezRtcpReportBlock* out);
// Counters of what the session sent and received.
struct DezRtpSessionCounters {
  uint32_t rtp_sent, rtp_received, rtp_malformed;
  uint32_t rtcp_sent, rtcp_received, rtcp_malformed;
  uint32_t nack_packets_sent, firs_sent, members_timed_out;
};
void DezRtpSessionGetCounters(DezRtpSession* session, DezRtpSessionCounters* out);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZRTPSESSION_H_
