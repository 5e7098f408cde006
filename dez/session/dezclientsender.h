// The sending side of one local source of a client media session: it owns
// the source's encoder plug-in, stamps the RTP headers of the payloads the
// plug-in hands back, passes every packet to the session's send path, keeps
// the recent packets in a packet cache to answer NACKs with retransmissions
// (on the source's secondary SSRC when a retransmission codec was
// negotiated), turns FIRs into intra requests and keeps the send
// statistics.
//
// Locks: the session's sender lock, then the sender's lock, then a
// plug-in's reference lock. Plug-in entries are called with a reference
// held and without the sender's lock. The packet cache is guarded by the
// sender's lock.
#ifndef DEZ_SESSION_DEZCLIENTSENDER_H_
#define DEZ_SESSION_DEZCLIENTSENDER_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "dez/session/dezenergyranker.h"
#include "dez/session/dezframeratetracker.h"
#include "dez/session/dezmediacodec.h"
#include "dez/session/dezmediasource.h"
#include "dez/session/dezplugin.h"
#include "dez/session/dezratetracker.h"
#include "dez/session/dezrtppacketcache.h"
#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtcp.h"
#include "platform/dez/dezrtp.h"

namespace dez {

struct DezClientMediaSession;
struct DezVideoFrame;

// The secondary (retransmission) SSRC of a source description and whether
// it has one.
inline bool DezMediaSourceHasSecondary(const DezMediaSource* source) {
  return source->words[1] != 0;
}
inline uint32_t DezMediaSourceGetSecondary(const DezMediaSource* source) {
  return source->words[0];
}
inline void DezMediaSourceSetSecondary(DezMediaSource* source, uint32_t ssrc) {
  source->words[0] = ssrc;
  source->words[1] = 1;
}

// A sender's statistics, 32-bit words in their order.
struct DezClientSendStats {
  uint32_t input_frame_rate;  // filled by the reader
  uint32_t sent_frame_rate;   // filled by the reader
  uint32_t packets;
  uint32_t cumulative_loss;  // sign-extended from 24 bits
  uint32_t cacheable_packets;
  uint32_t payload_bytes;
  uint32_t rtp_bytes_sent;  // header and payload of packets that left
  uint32_t reserved8;
  uint32_t firs;
  uint32_t nacks;
  uint32_t nacked_packets;
  uint32_t retransmitted_packets;
  uint32_t stream_starts;
  uint32_t reserved14;
  int64_t round_trip_time;  // ns; INT64_MAX while unknown
  int32_t last_width;
  int32_t last_height;
  uint32_t fraction_lost;  // as the report block gives it
  uint32_t reserved20;
};
static_assert(sizeof(DezClientSendStats) == 20 * 4, "twenty words");
DezClientSendStats* DezClientSendStatsConstruct(DezClientSendStats* stats);

// The template header of an outgoing RTP stream.
struct DezRtpSenderState {
  uint32_t ssrc;
  uint16_t sequence;
  uint32_t timestamp;
  uint8_t payload_type;
  bool marker;
};
// A random 15-bit sequence number and a random time stamp.
DezRtpSenderState* DezRtpSenderStateConstruct(DezRtpSenderState* state);

// Marks of a cache entry's |nack_flags|.
constexpr int kDezCacheNacked = 0;
constexpr int kDezCacheInQueue = 1;

struct DezClientSender {
  DezPlugInOwner owner;  // first: the plug-in services reach the sender through it
  std::mutex lock;
  DezMediaSource source;
  DezRtpSenderState primary;
  DezRtpSenderState secondary;
  DezClientSendStats stats;
  DezRateTracker input_frames;
  DezFrameRateTracker sent_frames;
  DezRateTracker sent_bits;
  DezRtpPacketCache cache;
  DezEnergyRankerCandidate candidate;
  DezEncoderPlugIn* current;
  DezEncoderPlugIn* pending;
  uint8_t swapping;
  uint8_t payload_type;  // 0xFF before an encoder
  DezMediaCodec rtx_codec;
  uint8_t has_rtx_codec;
  int32_t width;
  int32_t height;
  uint32_t frame_rate;
  uint32_t target_bit_rate;
  // Set under |lock|; the session's walks of its senders read it under
  // their own lock.
  std::atomic<uint8_t> enabled;
  uint8_t paused;
  // Whether the bandwidth estimation's floor counts this source: set by the
  // encoder's thread as it sends, cleared by the session's thread as the
  // source is enabled or disabled.
  std::atomic<uint8_t> active;
  uint8_t fir_seen;
  uint8_t last_fir_sequence;
  int64_t last_intra_time;
  uint32_t queued_intra;
  std::atomic<int32_t> references;
  DezClientMediaSession* session;
  void* user_data;
  const platform::DezAllocator* allocator;
};

// |sender| is raw memory of the allocator; null (nothing to destroy) on
// failure.
DezClientSender* DezClientSenderConstruct(DezClientSender* sender, const DezMediaSource* source,
                                          DezClientMediaSession* session, void* user_data,
                                          const platform::DezAllocator* allocator);
void DezClientSenderDestruct(DezClientSender* sender);
int32_t DezClientSenderAcquire(DezClientSender* sender);
// At 0 the sender is destroyed and its record freed.
int32_t DezClientSenderRelease(DezClientSender* sender);

// The current encoder plug-in with a reference, or null; released with
// DezClientSenderReleaseEncoderPlugIn.
DezEncoderPlugIn* DezClientSenderGetEncoderPlugIn(DezClientSender* sender);
void DezClientSenderReleaseEncoderPlugIn(DezClientSender* sender, void* plugin);

bool DezClientSenderSelectCodec(DezClientSender* sender, const DezMediaCodec* codec);
// 0 done, 3 disabled, 4 paused, 5 no encoder, 6 refused by the plug-in.
int DezClientSenderSendFrame(DezClientSender* sender, const DezVideoFrame* frame);
uint32_t DezClientSenderSendEncodedFrame(DezClientSender* sender,
                                         const platform::DezDataBuffer* payload,
                                         const DezEncodedFrameInfo* info, bool restart);
// |send_time| kDezTimeInfinite marks a retransmission. Bytes handed over.
uint32_t DezClientSenderSend(DezClientSender* sender, const platform::DezRtpPacket* header,
                             const platform::DezDataBuffer* extension,
                             const platform::DezDataBuffer* payload, int64_t send_time,
                             bool cacheable, bool intra, bool stream_start, uint32_t packet_class,
                             uint8_t shaper_value, uint16_t cache_sequence, bool restart);
void DezClientSenderProcessNack(DezClientSender* sender, uint16_t sequence);
void DezClientSenderProcessFir(DezClientSender* sender, uint8_t sequence);
void DezClientSenderProcessReportBlock(DezClientSender* sender, uint32_t reporter,
                                       const platform::DezRtcpReportBlock* block);
void DezClientSenderSetTargetBitRate(DezClientSender* sender, uint32_t bps);
void DezClientSenderSetFrameDimensions(DezClientSender* sender, int width, int height);
void DezClientSenderSetFrameRate(DezClientSender* sender, uint32_t fps);
void DezClientSenderPause(DezClientSender* sender);
void DezClientSenderResume(DezClientSender* sender);
void DezClientSenderStopEncoder(DezClientSender* sender);
// Entry 16 of the current plug-in (the source was enabled or disabled).
void DezClientSenderEnableChanged(DezClientSender* sender);
uint32_t DezClientSenderGetMinBitRate(DezClientSender* sender);
uint32_t DezClientSenderGetMaxBitRate(DezClientSender* sender);
void DezClientSenderGetBitRateLimits(DezClientSender* sender, uint32_t* lower, uint32_t* upper);
uint32_t DezClientSenderGetTier(DezClientSender* sender);
uint32_t DezClientSenderGetSentBitRate(DezClientSender* sender);
uint32_t DezClientSenderGetSentFrameRate(DezClientSender* sender);
uint32_t DezClientSenderGetInputFrameRate(DezClientSender* sender);

// Queue bookkeeping of the send path (each under the sender's lock).
void DezClientSenderAddQueuedIntra(DezClientSender* sender, int delta);
void DezClientSenderMarkInQueue(DezClientSender* sender, uint16_t sequence, bool in_queue);
void DezClientSenderRecordRetransmission(DezClientSender* sender, uint16_t sequence, int64_t now);
void DezClientSenderSetLastIntraTime(DezClientSender* sender, int64_t now);
void DezClientSenderAddRtpBytesSent(DezClientSender* sender, uint32_t bytes);

}  // namespace dez

#endif  // DEZ_SESSION_DEZCLIENTSENDER_H_
