// The receive side of the H.264 SVC path for one remote video source: the
// RTP packets a decoder plug-in passes on are classified (single NAL unit,
// STAP-A with an optional PACSI first, FU-A), kept in a receive cache of
// 1024 slots by sequence number and walked in order: each packet is decoded
// now, waits, or is dropped by the sequence, TL0 picture index, temporal
// and spatial layer, age and intra rules; fragmented NAL units are
// reassembled; the kit's H.264 decoder runs on a thread pool; the spatial
// layers that are active and targeted follow the scalability SEI and the
// decoded intra and temporal-base pictures; an intra picture is asked for
// when the stream cannot go on; decoded pictures are displayed or not.
//
// The receive thread only builds and queues tasks; the cache and the state
// are worked on by pool threads under the decoder lock, the kit decoder
// runs without it.
#ifndef DEZ_SVC_DEZSVCDECODER_H_
#define DEZ_SVC_DEZSVCDECODER_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dez/session/dezclockratetracker.h"
#include "dez/session/dezmediapayload.h"
#include "dez/session/dezplugin.h"
#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezcodec.h"
#include "platform/dez/dezh264dec.h"
#include "platform/dez/dezh264rtp.h"
#include "platform/dez/dezrtp.h"
#include "platform/dez/dezsemaphore.h"
#include "platform/dez/dezthreadpool.h"

namespace dez {

constexpr size_t kDezSvcCacheSlots = 1024;
constexpr uint32_t kDezSvcClockRate = 90000;
constexpr int kDezSvcMaxTemporal = 8;
constexpr size_t kDezSvcMaxSpatialPerTemporal = 128;
// Temporal targets besides a level: an intra picture is needed, or any
// level may be decoded.
constexpr int kDezSvcTargetIntra = 8;
constexpr int kDezSvcTargetAll = 9;

struct DezSvcCacheEntry {
  platform::DezDataBuffer data;  // empty once decoded, purged or dropped
  int64_t receive_time;
  int kind;
  uint32_t timestamp;
  uint16_t sequence;
  bool valid;
  bool dispatched;
  bool intra;
  uint16_t idr_pic_id;
  uint8_t tl0_pic_idx;
  bool has_tl0;
  uint8_t temporal_id;
  uint8_t dependency_id;
  uint8_t quality_id;
  bool has_layer;
  bool has_pacsi;
  bool start;  // PACSI S
  bool end;    // PACSI E
  bool fu_start;
  bool fu_end;
};

// The layers of the scalability SEI: per temporal id the (dependency,
// quality) pairs of its spatial layers, with their sizes and rates.
struct DezSvcLayer {
  uint8_t dependency_id;
  uint8_t quality_id;
  uint32_t width;  // 0 when the SEI gives none
  uint32_t height;
  uint16_t frame_rate;
};
struct DezSvcLayerMap {
  bool valid;
  int temporal_layers;
  std::vector<DezSvcLayer> layers[kDezSvcMaxTemporal];
};

// Reads a PACSI unit of the plug-in's form: present, S, E, TL0 picture
// index and IDR picture id.
struct DezSvcPacsiInfo {
  bool present;
  bool start;
  bool end;
  uint8_t tl0_pic_idx;
  uint16_t idr_pic_id;
};
typedef bool (*DezSvcPacsiReader)(const uint8_t* unit, size_t length, DezSvcPacsiInfo* info);
bool DezSvcReadCurrentPacsi(const uint8_t* unit, size_t length, DezSvcPacsiInfo* info);
bool DezSvcReadDraft02Pacsi(const uint8_t* unit, size_t length, DezSvcPacsiInfo* info);

struct DezSvcDecoder {
  DezDecoderPlugIn common;  // first: the decoder is a plug-in
  const platform::DezAllocator* allocator;
  std::mutex lock;
  bool avc;
  int media_kind;
  uint32_t source;
  uint32_t clock_rate;
  DezSvcPacsiReader read_pacsi;
  int pacsi_form;
  // Sequence and time stamp.
  bool seen_any;
  uint16_t latest_sequence;
  uint32_t latest_timestamp;
  bool first_decoded;
  bool has_decoded_sequence;
  uint16_t decoded_sequence;
  bool has_resume;
  uint16_t resume;
  bool has_intra_start;
  uint16_t intra_start;
  int temporal_target;
  // Tasks.
  int tasks;
  int intra_tasks;
  int decodes;
  bool closing;
  bool intra_in_flight;
  // The frame being decoded.
  bool has_frame;
  uint32_t frame_timestamp;
  uint8_t frame_dependency_id;
  uint8_t frame_quality_id;
  int frame_temporal_id;
  bool frame_intra;
  int frame_completed;
  bool frame_displayed;
  // The running decode (time stamp, d, q).
  uint32_t running_timestamp;
  uint8_t running_dependency_id;
  uint8_t running_quality_id;
  // The current TL0 frame and the TL0 memory per dependency layer.
  bool has_tl0_frame;
  uint32_t tl0_timestamp;
  int tl0_completed;
  bool has_tl0_index[8];
  uint8_t latest_tl0[8];
  uint16_t latest_idr[8];
  DezSvcLayerMap map;
  int active;
  int target;
  int decoder_layers;
  platform::DezH264DecoderEngine h264;
  DezClockRateTracker clock;
  int high_rate_frames;
  platform::DezThreadPool local_pool;
  platform::DezSemaphore semaphore;
  platform::DezThreadPool* shared_pool;  // the session's, or a test's; null here
  DezSvcCacheEntry cache[kDezSvcCacheSlots];
  // What a task leads to outside the lock: FIRs, frames to deliver (and
  // decoded frames not displayed, to count).
  int fir_requests;
  int hidden_frames;
  bool wakeup_pending;
  bool run_inline;
  std::vector<void*> deliveries;
};

// Builds the decoder in |decoder| (zeroed, not constructed); null with its
// line when the codec's clock rate is not 90000, or on any failure (nothing
// is left to destroy).
DezSvcDecoder* DezSvcDecoderConstruct(DezSvcDecoder* decoder, const void* source,
                                      const DezMediaCodec* codec, DezPlugInOwner* owner,
                                      const platform::DezDecoderPlugInFactory* factory,
                                      void* context, const platform::DezAllocator* allocator);
// Waits for the last task, then destroys what construction built.
void DezSvcDecoderDestruct(DezSvcDecoder* decoder);
// One received packet (copied: the caller keeps its records). False with
// its line when there is no payload or no task could be queued.
bool DezSvcDecoderProcessPacket(DezSvcDecoder* decoder, const platform::DezRtpPacket* packet,
                                const DezMediaPayload* payload);
// Queues a pass over the cache.
void DezSvcDecoderWakeupDispatcher(DezSvcDecoder* decoder);
// Waits until every task queued so far has run (for tests and tools).
void DezSvcDecoderWaitIdle(DezSvcDecoder* decoder);
// The TL0 picture index check of a cached packet against the decoder's
// state (under the caller's lock; for tests of its rules).
bool DezSvcDecoderCheckTl0Index(DezSvcDecoder* decoder, const DezSvcCacheEntry& entry);
// Decodes on |pool| (its threads) instead of the decoder's own thread, as
// with a session's shared decoder pool.
void DezSvcDecoderSetSharedPoolForTesting(DezSvcDecoder* decoder, platform::DezThreadPool* pool);
// While |on|, each packet's task runs on the caller's thread within
// DezSvcDecoderProcessPacket (for measuring the receive path).
void DezSvcDecoderSetInlineForTesting(DezSvcDecoder* decoder, bool on);

}  // namespace dez

#endif  // DEZ_SVC_DEZSVCDECODER_H_
