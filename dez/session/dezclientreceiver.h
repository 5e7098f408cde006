// The receiving side of one remote source of a client media session: it
// recovers retransmitted packets from the source's secondary stream,
// creates the decoder plug-in for the packets' payload type on demand,
// feeds it, relays its NACK and FIR requests to the media connection,
// turns RTP time stamps into elapsed and presentation times and hands the
// decoded frames to the session's decoded-frame callback.
//
// Locks: the receiver's lock guards the decoder slot and its payload types,
// the statistics and the trackers; decoders are created, called and
// released without it. The sender-report reference and the elapsed-time
// state, written and read on different threads, sit under a small lock of
// their own so a time and its RTP time stamp are always read together.
#ifndef DEZ_SESSION_DEZCLIENTRECEIVER_H_
#define DEZ_SESSION_DEZCLIENTRECEIVER_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "dez/session/dezenergyranker.h"
#include "dez/session/dezframeratetracker.h"
#include "dez/session/dezmediapayload.h"
#include "dez/session/dezmediasource.h"
#include "dez/session/dezplugin.h"
#include "dez/session/dezratetracker.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/dezrtp.h"

namespace dez {

struct DezClientMediaSession;
struct DezVideoFrame;

// A receiver's statistics, 32-bit words in their order.
struct DezClientReceiveStats {
  uint32_t rtp_bytes;  // header and payload
  uint32_t payload_bytes;
  uint32_t packets;
  uint32_t counters[3];  // the decoder's
  uint32_t intra_requests;
  uint32_t nack_requests;  // repeats included
  uint32_t new_nack_requests;
  uint32_t feedback_counter;     // filled on reading
  uint32_t received_frame_rate;  // filled on reading, as the six rates below
  uint32_t decoded_frame_rate;
  uint32_t decoded_not_interpolated_rate;
  uint32_t delivered_frame_rate;
  uint32_t delivered_not_interpolated_rate;
  uint32_t packet_rate;
  uint32_t bit_rate;
  int32_t last_width;
  int32_t last_height;
  uint32_t lost;
  uint32_t concealed;
  float value;
  uint32_t feedback_average;  // filled on reading
};
static_assert(sizeof(DezClientReceiveStats) == 23 * 4, "twenty-three words");
DezClientReceiveStats* DezClientReceiveStatsConstruct(DezClientReceiveStats* stats);

// No payload type: the receiver's retransmission type without an "rtx" codec.
constexpr uint32_t kDezNoPayloadType = 257;

enum DezReceiverTracker {
  DEZ_RX_DECODED = 0,
  DEZ_RX_DECODED_REAL,
  DEZ_RX_DELIVERED,
  DEZ_RX_DELIVERED_REAL,
  DEZ_RX_PACKETS,
  DEZ_RX_BITS,
  DEZ_RX_TRACKERS,
};

struct DezClientReceiver {
  DezPlugInOwner owner;  // first: the plug-in services reach the receiver through it
  std::mutex lock;
  DezMediaSource source;
  DezClientReceiveStats stats;
  DezFrameRateTracker received_frames;
  DezRateTracker trackers[DEZ_RX_TRACKERS];
  DezEnergyRankerCandidate candidate;
  DezDecoderPlugIn* decoder;
  uint8_t creating;
  uint32_t decoder_payload_type;
  uint32_t rtx_payload_type;
  std::mutex time_lock;
  int64_t report_time;  // ns since 1970-01-01, kDezTimeInfinite while unknown
  uint32_t report_rtp;
  int64_t elapsed;  // kDezTimeInfinite before the first call
  uint32_t elapsed_rtp;
  std::atomic<int32_t> references;
  DezClientMediaSession* session;
  void* user_data;
  const platform::DezAllocator* allocator;
};

// |receiver| is raw memory of the allocator; null (nothing to destroy) on
// failure.
DezClientReceiver* DezClientReceiverConstruct(DezClientReceiver* receiver,
                                              const DezMediaSource* source,
                                              DezClientMediaSession* session, void* user_data,
                                              const platform::DezAllocator* allocator);
void DezClientReceiverDestruct(DezClientReceiver* receiver);
int32_t DezClientReceiverAcquire(DezClientReceiver* receiver);
int32_t DezClientReceiverRelease(DezClientReceiver* receiver);

// The packet and payload stay the caller's.
void DezClientReceiverReceivePacket(DezClientReceiver* receiver,
                                    const platform::DezRtpPacket* packet,
                                    const DezMediaPayload* payload);
DezDecoderPlugIn* DezClientReceiverGetDecoder(DezClientReceiver* receiver, uint32_t payload_type,
                                              bool secondary);
void DezClientReceiverProcessSenderReport(DezClientReceiver* receiver, uint32_t ntp_seconds,
                                          uint32_t ntp_fraction, uint32_t rtp_timestamp);
int64_t DezClientReceiverGetElapsedTime(DezClientReceiver* receiver, uint32_t rtp_timestamp,
                                        uint32_t clock_rate);
int64_t DezClientReceiverGetPresentationTime(DezClientReceiver* receiver, uint32_t rtp_timestamp);
void DezClientReceiverProcessMedia(DezClientReceiver* receiver, const DezVideoFrame* frame);
void DezClientReceiverCountFrame(DezClientReceiver* receiver, bool interpolated);
void DezClientReceiverAddCounter(DezClientReceiver* receiver, int index, uint32_t amount);
void* DezClientReceiverGetThreadPool(DezClientReceiver* receiver);
void DezClientReceiverSendFir(DezClientReceiver* receiver);
void DezClientReceiverClearFir(DezClientReceiver* receiver);
bool DezClientReceiverSendNack(DezClientReceiver* receiver, uint16_t sequence);
bool DezClientReceiverClearNack(DezClientReceiver* receiver, uint16_t sequence);
bool DezClientReceiverSetNackWindow(DezClientReceiver* receiver, uint32_t window);
void DezClientReceiverGetStats(DezClientReceiver* receiver, DezClientReceiveStats* stats);

}  // namespace dez

#endif  // DEZ_SESSION_DEZCLIENTRECEIVER_H_
