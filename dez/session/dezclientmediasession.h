// The kit video path's media session as far as the kit video channel needs
// it before the session carries RTP: kit video frames and a session that
// keeps what it is told (the descriptions are dezmediacodec.h,
// dezconnection.h and dezmediasource.h).
// Sources are registered, codecs and connections stored, frames counted;
// no codec plug-in is constructed, statistics are zero with the round-trip
// time unknown, remote statistics fail, and the available bit rate is
// unknown (-1).
//
// Records follow the kit's style: built in place by a construct operation
// that returns the record or null, destroyed explicitly.
#ifndef DEZ_SESSION_DEZCLIENTMEDIASESSION_H_
#define DEZ_SESSION_DEZCLIENTMEDIASESSION_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "dez/session/dezaba.h"
#include "dez/session/dezconnection.h"
#include "dez/session/dezmediacodec.h"
#include "dez/session/dezmediasource.h"
#include "platform/dezcodec.h"
#include "platform/dezimage.h"
#include "platform/dezkit.h"
#include "platform/deztransport.h"

namespace dez {

constexpr size_t kDezNameLength = 64;

// The pixel format of 4:2:0 kit video frames, "*420".
constexpr uint32_t kDezFormat420 = static_cast<uint32_t>('*') | (static_cast<uint32_t>('4') << 8) |
                                   (static_cast<uint32_t>('2') << 16) |
                                   (static_cast<uint32_t>('0') << 24);

// A kit video frame around a 4:2:0 image it does not own.
struct DezVideoFrame {
  uint32_t header;
  int kind;  // 0 video
  uint32_t format;
  int width;
  int height;
  uint32_t pixel_width;
  uint32_t pixel_height;
  int64_t elapsed_time;
  int64_t presentation_time;
  platform::DezImage420* image;
  const platform::DezAllocator* allocator;
};
// Null for an invalid image.
DezVideoFrame* DezVideoFrameConstructYuv420(DezVideoFrame* frame, platform::DezImage420* image,
                                            uint32_t pixel_width, uint32_t pixel_height,
                                            int64_t elapsed_time, int64_t time_stamp,
                                            const platform::DezAllocator* allocator);
platform::DezImage420* DezVideoFrameGetBuffer(const DezVideoFrame* frame);
void DezVideoFrameDestruct(DezVideoFrame* frame);

// A sender's statistics.
struct DezClientSendStats {
  uint32_t words[8];  // rate trackers: input rate, sent frame rate, ..., the second rate
  uint64_t payload_bytes;
  uint32_t packets;
  uint32_t cacheable_packets;
  uint32_t cumulative_loss;
  uint32_t fraction_lost;  // upper 16 bits: the fraction of 65536
  uint32_t firs;
  uint32_t nacks;
  int64_t round_trip_time;  // ns; INT64_MAX while unknown
  int last_width;
  int last_height;
};
struct DezClientReceiveStats {
  uint64_t rtp_bytes;
  uint32_t packets;
  int last_width;
  int last_height;
  uint32_t lost;
  uint32_t concealed;
  uint32_t feedback_average;
  uint32_t intra_requests;
  uint32_t nack_requests;
  uint32_t received_frame_rate;
  uint32_t decoded_frame_rate;
  uint32_t delivered_frame_rate;
};

constexpr int64_t kDezUnknownTime = INT64_MAX;

struct DezClientSender {
  uint32_t header;
  uint32_t source_id;
  std::mutex lock;
  DezClientSendStats stats;
};
struct DezClientReceiver {
  uint32_t header;
  uint32_t source_id;
};

// The session's record of the medium it carries (its media connection
// comes with the session's transport, platform/dezrtpsession.h).
struct DezSessionMediaConnection {
  uint32_t header;
  int media_type;
  int profile;
  uint32_t firs_sent;
};
// 2 for a connection of the feedback profile, else 1.
int DezMediaConnectionGetFeedbackMode(const DezSessionMediaConnection* connection);
bool DezMediaConnectionSendFir(DezSessionMediaConnection* connection, uint32_t ssrc);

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
  DezEncoderCreatedCallback on_encoder_created;
  DezDecodedFrameCallback on_decoded_frame;
  DezUnknownSourceCallback on_unknown_source;
  DezIntraRequestCallback on_intra_request;
};

// Registers the session's log categories; true once done.
bool DezClientInitialize();

DezClientMediaSession* DezClientMediaSessionConstruct(DezClientMediaSession* session,
                                                      const char* cname, const char* name, bool ice,
                                                      const char* stun_server,
                                                      platform::DezTimerManager* timers,
                                                      const platform::DezAllocator* allocator,
                                                      void* user_data);
bool DezClientMediaSessionStop(DezClientMediaSession* session);
void DezClientMediaSessionDestruct(DezClientMediaSession* session);

bool DezClientMediaSessionRegisterEncoderPlugIn(DezClientMediaSession* session, const char* name,
                                                const platform::DezEncoderPlugInOps* ops,
                                                void* user);
bool DezClientMediaSessionRegisterDecoderPlugIn(DezClientMediaSession* session, const char* name,
                                                const platform::DezDecoderPlugInFactory* factory,
                                                void* user);
const platform::DezEncoderPlugInOps* DezClientMediaSessionGetEncoderPlugInByMimeType(
    DezClientMediaSession* session, const char* name, void** user);
// Names registered, in order (|decoder| picks the decoder entries).
int DezClientMediaSessionPlugInCount(DezClientMediaSession* session, bool decoder);

DezSessionMediaConnection* DezClientMediaSessionCreateMediaConnection(DezClientMediaSession* session,
                                                               const DezConnection* local);
DezSessionMediaConnection* DezClientMediaSessionGetMediaConnection(DezClientMediaSession* session,
                                                            int media_type);
void DezClientMediaSessionSetConnections(DezClientMediaSession* session,
                                         const DezConnectionVector* remote, bool renegotiate);
// The last vector handed over (null before), and how often one was.
const DezConnectionVector* DezClientMediaSessionGetConnections(DezClientMediaSession* session,
                                                               int* times);

// Status: 0 done, 1 no media connection for the source's media type,
// 2 already registered, 3 no memory.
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
void DezClientMediaSessionEnableLocalSource(DezClientMediaSession* session, uint32_t source_id,
                                            int width, int height, int frame_rate);
void DezClientMediaSessionDisableLocalSource(DezClientMediaSession* session, uint32_t source_id);
// 0 done, 1 unknown source.
int DezClientMediaSessionSendFrame(DezClientMediaSession* session, uint32_t source_id,
                                   const DezVideoFrame* frame);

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
// The last frames sent (oldest first), at most |max|; the count.
struct DezSentFrame {
  uint32_t source_id;
  uint32_t format;
  int width;
  int height;
  int64_t time_stamp;
};
int DezClientMediaSessionGetSentFrames(DezClientMediaSession* session, DezSentFrame* out, int max);

void DezClientMediaSessionSetMaxSendBandwidth(DezClientMediaSession* session, int32_t bps);
int32_t DezClientMediaSessionGetMaxSendBandwidth(DezClientMediaSession* session);
int32_t DezClientMediaSessionGetAvailableSendBitRate(DezClientMediaSession* session);
DezAba* DezClientMediaSessionGetAba(DezClientMediaSession* session);
// Six values: available bandwidth, target encode bit rate, offered rate,
// retransmitted rate, sent rate, average head-packet age in ms.
void DezClientMediaSessionGetSendStats(DezClientMediaSession* session, int media_type,
                                       int delay_kind, int statistic, int32_t out[6]);
bool DezClientMediaSessionGetRemoteSourceStats(DezClientMediaSession* session, uint32_t source_id,
                                               DezClientReceiveStats* stats);

// The sender's current encoder plug-in (null while none); released with
// DezClientSenderReleaseEncoderPlugIn.
void* DezClientSenderGetEncoderPlugIn(DezClientSender* sender);
void DezClientSenderReleaseEncoderPlugIn(DezClientSender* sender, void* plugin);

}  // namespace dez

#endif  // DEZ_SESSION_DEZCLIENTMEDIASESSION_H_
