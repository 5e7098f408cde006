// The media session of the kit video path. It owns, per media type, at
// most one media connection; one sender per registered local source and
// one receiver per registered remote source (sources with a secondary SSRC
// are entered under both ids); the registry of codec plug-ins; the ABA
// bandwidth estimation; the transmit rate shaper; the energy rankers; a
// tracker of received bits and a 100 ms timer.
//
// Received RTP and RTCP reach it through the callbacks it gives every media
// connection's RTP session (DezClientMediaSessionOnRtpReceived,
// DezClientMediaSessionOnRtcpReceived); every outgoing packet of a sender
// takes the send path: DezClientMediaSessionSend hands it to the shaper,
// whose callbacks send it through the media connection or drop it.
//
// Lock order: the sender lock, then a sender's lock, then a plug-in's
// reference lock; the receiver lock alone; the ABA state's lock alone.
// Map lookups take a reference on the sender or receiver under the map's
// lock and call into it after leaving the lock.
//
// Records follow the kit's style: built in place by a construct operation
// that returns the record or null, destroyed explicitly.
#ifndef DEZ_SESSION_DEZCLIENTMEDIASESSION_H_
#define DEZ_SESSION_DEZCLIENTMEDIASESSION_H_

#include <cstddef>
#include <cstdint>

#include "dez/session/dezaba.h"
#include "dez/session/dezclientreceiver.h"
#include "dez/session/dezclientsender.h"
#include "dez/session/dezconnection.h"
#include "dez/session/dezenergyranker.h"
#include "dez/session/dezmediacodec.h"
#include "dez/session/dezmediaconnection.h"
#include "dez/session/dezmediapayload.h"
#include "dez/session/dezmediasource.h"
#include "dez/session/dezrateshaper.h"
#include "platform/dez/dezcodec.h"
#include "platform/dez/dezimage.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtpsession.h"
#include "platform/dez/deztransport.h"

namespace dez {

constexpr size_t kDezNameLength = 64;

// The pixel format of 4:2:0 kit video frames, "*420".
constexpr uint32_t kDezFormat420 = static_cast<uint32_t>('*') | (static_cast<uint32_t>('4') << 8) |
                                   (static_cast<uint32_t>('2') << 16) |
                                   (static_cast<uint32_t>('0') << 24);

// A kit video frame around a 4:2:0 image, or for other formats around the
// bytes of a sample, that it does not own.
struct DezVideoFrame {
  uint32_t header;
  int kind;  // 0 video
  uint32_t format;
  int width;
  int height;
  uint32_t pixel_width;
  uint32_t pixel_height;
  int64_t elapsed_time;
  int64_t presentation_time;  // kDezTimeInfinite when unknown
  uint8_t interpolated;
  const char* decoder_name;  // null: none
  platform::DezImage420* image;  // "*420" frames
  const platform::DezAllocator* allocator;
  // Frames of other formats: the sample (|width| by |height|, a negative
  // side meaning a flipped image) and its size in bytes.
  const uint8_t* buffer;
  size_t buffer_size;
  // The quality tier of a decoded frame (1 best to 4), 0 when unknown.
  int quality_tier;
};
// Null for an invalid image.
DezVideoFrame* DezVideoFrameConstructYuv420(DezVideoFrame* frame, platform::DezImage420* image,
                                            uint32_t pixel_width, uint32_t pixel_height,
                                            int64_t elapsed_time, int64_t time_stamp,
                                            const platform::DezAllocator* allocator);
// A frame of |format| (not "*420") around a sample; null for a null or empty
// sample or a side of 0.
DezVideoFrame* DezVideoFrameConstructSample(DezVideoFrame* frame, uint32_t format,
                                            const uint8_t* buffer, size_t buffer_size, int width,
                                            int height, uint32_t pixel_width,
                                            uint32_t pixel_height, int64_t elapsed_time,
                                            int64_t time_stamp,
                                            const platform::DezAllocator* allocator);
platform::DezImage420* DezVideoFrameGetBuffer(const DezVideoFrame* frame);
void DezVideoFrameDestruct(DezVideoFrame* frame);

constexpr int64_t kDezUnknownTime = INT64_MAX;

// The session's log categories.
enum DezClientCategory {
  DEZ_CLIENT_GENERAL = 0,
  DEZ_CLIENT_SENDER,
  DEZ_CLIENT_RECEIVER,
  DEZ_CLIENT_BW,
  DEZ_CLIENT_BIT_RATE,
  DEZ_CLIENT_BIT_RATE_DEBUG,
  DEZ_CLIENT_CATEGORIES,
};
// Registers the session's log categories; true once done.
bool DezClientInitialize();
// The handle of a category (registered on first use).
int DezClientLogCategory(int category);

struct DezClientMediaSession;
typedef void (*DezEncoderCreatedCallback)(DezClientMediaSession* session, uint32_t source_id,
                                          void* plugin, void* session_user, void* sender_user);
typedef void (*DezDecodedFrameCallback)(DezClientMediaSession* session, uint32_t source_id,
                                        void* session_user, void* receiver_user, int payload_type,
                                        const DezVideoFrame* frame);
typedef bool (*DezUnknownSourceCallback)(DezClientMediaSession* session, uint32_t source_id,
                                         int media_type, int payload_type, void* session_user);
typedef bool (*DezIntraRequestCallback)(DezClientMediaSession* session, uint32_t source_id);

struct DezClientMediaSessionState;
struct DezClientMediaSession {
  uint32_t header;
  const platform::DezAllocator* allocator;
  DezClientMediaSessionState* state;
  void* user_data;
  // Set by the embedder after construction; none at first.
  DezEncoderCreatedCallback on_encoder_created;
  DezDecodedFrameCallback on_decoded_frame;
  DezUnknownSourceCallback on_unknown_source;
  DezIntraRequestCallback on_intra_request;
};

// Construction and life cycle.
DezClientMediaSession* DezClientMediaSessionConstruct(DezClientMediaSession* session,
                                                      const char* cname, const char* name, bool ice,
                                                      const char* stun_server,
                                                      platform::DezTimerManager* timers,
                                                      const platform::DezAllocator* allocator,
                                                      void* user_data);
bool DezClientMediaSessionStop(DezClientMediaSession* session);
void DezClientMediaSessionDestruct(DezClientMediaSession* session);

// Plug-ins and media connections.
bool DezClientMediaSessionRegisterEncoderPlugIn(DezClientMediaSession* session, const char* name,
                                                const platform::DezEncoderPlugInOps* ops,
                                                void* user);
bool DezClientMediaSessionRegisterDecoderPlugIn(DezClientMediaSession* session, const char* name,
                                                const platform::DezDecoderPlugInFactory* factory,
                                                void* user);
const platform::DezEncoderPlugInOps* DezClientMediaSessionGetEncoderPlugInByMimeType(
    DezClientMediaSession* session, const char* name, void** user);
// The factory for a payload type of the media type's local description;
// |*codec| (constructed there when the result is not null) is a copy of
// its codec.
const platform::DezDecoderPlugInFactory* DezClientMediaSessionGetDecoderPlugIn(
    DezClientMediaSession* session, int media_type, int32_t payload_type, DezMediaCodec* codec,
    void** user);
// Registered names with an encoder (or, with |decoder|, a decoder).
int DezClientMediaSessionPlugInCount(DezClientMediaSession* session, bool decoder);

DezMediaConnection* DezClientMediaSessionCreateMediaConnection(DezClientMediaSession* session,
                                                               const DezConnection* local);
DezMediaConnection* DezClientMediaSessionGetMediaConnection(DezClientMediaSession* session,
                                                            int media_type);
void DezClientMediaSessionSetConnections(DezClientMediaSession* session,
                                         const DezConnectionVector* remote, bool renegotiate);
// The last vector handed over (null before), and how often one was.
const DezConnectionVector* DezClientMediaSessionGetConnections(DezClientMediaSession* session,
                                                               int* times);

// Sources. Status: 0 done, 1 no media connection for the source's media
// type, 2 already registered, 3 sender construction failed. A source whose
// secondary id is taken stays registered under its own id with status 0,
// but the result is null (as for a remote source).
DezClientSender* DezClientMediaSessionRegisterLocalSource(DezClientMediaSession* session,
                                                          const DezMediaSource* source, void* user,
                                                          int* status);
void DezClientMediaSessionUnregisterLocalSource(DezClientMediaSession* session, uint32_t source_id);
DezClientReceiver* DezClientMediaSessionRegisterRemoteSource(DezClientMediaSession* session,
                                                             const DezMediaSource* source,
                                                             void* user);
void DezClientMediaSessionUnregisterRemoteSource(DezClientMediaSession* session,
                                                 uint32_t source_id);
bool DezClientMediaSessionSelectCodec(DezClientMediaSession* session, uint32_t source_id,
                                      const DezMediaCodec* codec);
// |frame_rate| 0: none given.
void DezClientMediaSessionEnableLocalSource(DezClientMediaSession* session, uint32_t source_id,
                                            int width, int height, int frame_rate);
void DezClientMediaSessionDisableLocalSource(DezClientMediaSession* session, uint32_t source_id);
// 0 done; 1 unknown source; 2 media connection not ready; 7 no media
// connection; else the sender's code (3 disabled, 4 paused, 5 no encoder,
// 6 frame refused).
int DezClientMediaSessionSendFrame(DezClientMediaSession* session, uint32_t source_id,
                                   const DezVideoFrame* frame);
// The sender (any of its ids) with a reference, or null; dropped with
// DezClientSenderRelease. Likewise for receivers.
DezClientSender* DezClientMediaSessionFindSender(DezClientMediaSession* session, uint32_t id);
DezClientReceiver* DezClientMediaSessionFindReceiver(DezClientMediaSession* session, uint32_t id);

// What the session knows of a local source; false for an unknown one.
struct DezLocalSourceInfo {
  bool enabled;
  int width;
  int height;
  int frame_rate;
  int payload_type;  // -1 before a codec was selected
  char codec_name[kDezNameLength];
  uint32_t frames;
};
bool DezClientMediaSessionGetLocalSourceInfo(DezClientMediaSession* session, uint32_t source_id,
                                             DezLocalSourceInfo* info);
// The last frames handed to DezClientMediaSessionSendFrame (oldest first),
// at most |max|; the count.
struct DezSentFrame {
  uint32_t source_id;
  uint32_t format;
  int width;
  int height;
  int64_t time_stamp;
};
int DezClientMediaSessionGetSentFrames(DezClientMediaSession* session, DezSentFrame* out, int max);

// Bandwidth and statistics.
void DezClientMediaSessionSetMaxSendBandwidth(DezClientMediaSession* session, int32_t bps);
int32_t DezClientMediaSessionGetMaxSendBandwidth(DezClientMediaSession* session);
int32_t DezClientMediaSessionGetAvailableSendBitRate(DezClientMediaSession* session);
DezAba* DezClientMediaSessionGetAba(DezClientMediaSession* session);
DezRateShaper* DezClientMediaSessionGetShaper(DezClientMediaSession* session);
DezEnergyRanker* DezClientMediaSessionGetLocalRanker(DezClientMediaSession* session);
DezEnergyRanker* DezClientMediaSessionGetRemoteRanker(DezClientMediaSession* session);
// Six values: available bandwidth, target encode bit rate, offered rate,
// retransmitted rate, sent rate, the NORM queue's delay statistic; zeros
// for media type 5.
void DezClientMediaSessionGetSendStats(DezClientMediaSession* session, int media_type,
                                       int delay_kind, int statistic, int32_t out[6]);
bool DezClientMediaSessionGetRemoteSourceStats(DezClientMediaSession* session, uint32_t source_id,
                                               DezClientReceiveStats* stats);

// Queries over a media type.
uint32_t DezClientMediaSessionGetEnabledSourceCount(DezClientMediaSession* session, int media_type);
uint32_t DezClientMediaSessionGetMaxEncodeBitRate(DezClientMediaSession* session, int media_type);
void DezClientMediaSessionGetBitRateLimits(DezClientMediaSession* session, int media_type,
                                           uint32_t* lower, uint32_t* upper);
uint32_t DezClientMediaSessionGetMaxEncoderTier(DezClientMediaSession* session, int media_type);
uint32_t DezClientMediaSessionGetVideoFrameRate(DezClientMediaSession* session);
uint32_t DezClientMediaSessionGetReceiveBitRate(DezClientMediaSession* session, int media_type);
int32_t DezClientMediaSessionGetBandwidthEstimate(DezClientMediaSession* session);
int32_t DezClientMediaSessionGetSendBandwidthLimit(DezClientMediaSession* session);
// The sum of the minimum bit rates of the active senders of every media
// type, each sender once.
uint32_t DezClientMediaSessionGetActiveMinBitRate(DezClientMediaSession* session);
// Shares |bps| among the enabled senders of the media type and sets their
// encoders' bit rates; 0 pauses them. The value is the type's last target.
void DezClientMediaSessionSetTargetEncodeBitRate(DezClientMediaSession* session, int media_type,
                                                 uint32_t bps);
// The bandwidth reallocation's word kept in the session (its previous data
// delay).
uint32_t DezClientMediaSessionGetReallocationState(DezClientMediaSession* session);
void DezClientMediaSessionSetReallocationState(DezClientMediaSession* session, uint32_t value);
// How often the bandwidth reallocation was asked to run.
uint32_t DezClientMediaSessionGetReallocationCount(DezClientMediaSession* session);

// The RTP session's callbacks.
void DezClientMediaSessionOnRtpReceived(platform::DezRtpSession* rtp,
                                        const platform::DezRtpPacket* packet,
                                        const platform::DezDataBuffer* payload,
                                        const platform::DezRtpReceiveInfo* info);
void DezClientMediaSessionOnRtcpReceived(platform::DezRtpSession* rtp,
                                         const platform::DezRtcpReceived* part);
void DezClientMediaSessionOnTransportEvent(platform::DezRtpSession* rtp, int event);
void DezClientMediaSessionOnTransportReady(platform::DezRtpSession* rtp);
// The ABA state's feedback callback (|user| is the session).
void DezClientMediaSessionSendBandwidthFeedback(void* user, uint32_t ts, uint32_t delay,
                                                uint32_t receive_rate, uint32_t loss,
                                                uint32_t remote_rate, int32_t avg_delay_diff,
                                                uint32_t avg_arrival_diff, uint32_t mode);
// A received packet's media payload: "#PKT" from |payload| and the vendor
// elements of its extension; false (logged, |m| not built) when the payload
// cannot be built.
bool DezMediaPayloadConstructFromPayload(DezMediaPayload* m, const platform::DezRtpPacket* packet,
                                         const platform::DezDataBuffer* payload,
                                         DezMediaConnection* mc,
                                         const platform::DezAllocator* allocator);
bool ParseExtensionHeader(const platform::DezRtpPacket* packet, DezMediaConnection* mc,
                          DezMediaPayload* m);

// The send path. |send_time| kDezTimeInfinite marks a retransmission.
// Bytes handed over (header + payload + 28), also when the shaper refused
// (and destroyed) the packet; 0 when it was not taken: no media connection
// for the type, no sender for the SSRC or no memory.
uint32_t DezClientMediaSessionSend(DezClientMediaSession* session, int media_type,
                                   const platform::DezRtpPacket* header,
                                   const platform::DezDataBuffer* extension,
                                   const platform::DezDataBuffer* payload, int64_t send_time,
                                   bool intra, uint32_t packet_class, uint8_t shaper_value,
                                   uint16_t cache_sequence);

// A packet waiting in the shaper.
struct DezQueuedSend {
  DezMediaConnection* connection;
  int media_type;
  platform::DezRtpPacket header;
  platform::DezDataBuffer extension;
  bool has_extension;
  platform::DezDataBuffer payload;
  uint32_t ssrc;
  int64_t send_time;
  int precedence;
  bool intra;
  uint16_t cache_sequence;
  bool fec;
  const platform::DezAllocator* allocator;
};
// Null (nothing to destroy) without memory.
DezQueuedSend* DezQueuedSendConstruct(DezMediaConnection* connection, int media_type,
                                      const platform::DezRtpPacket* header,
                                      const platform::DezDataBuffer* extension,
                                      const platform::DezDataBuffer* payload, uint32_t ssrc,
                                      int64_t send_time, int precedence, bool intra,
                                      uint16_t cache_sequence,
                                      const platform::DezAllocator* allocator);
void DezQueuedSendDestruct(DezQueuedSend* queued);
bool DezClientMediaSessionSendShaped(void* session, void* queued, int queue, uint32_t rtp_ts);
void DezClientMediaSessionDropShaped(void* session, void* queued);
bool SendRtpPacket_(DezQueuedSend* queued, DezClientSender* sender, DezClientMediaSession* session,
                    DezMediaConnection* connection, int shaper_class, int64_t now,
                    uint16_t cache_sequence, bool fec);

}  // namespace dez

#endif  // DEZ_SESSION_DEZCLIENTMEDIASESSION_H_
