// The H.264 SVC encoder plug-in of the kit video path ("H264-SVC", "H264"
// and "H264-SVC-draft-02"): its operation tables, its record and the
// operations the kit video channel calls while it configures a new encoder.
//
// A plug-in owns an encode thread fed by a two-frame queue. The thread
// skips frames that waited too long, reconfigures the encoder when the
// input size or pixel aspect ratio changes, works out the RTP time-stamp
// increments, measures the input frame rate, grants at most one requested
// intra picture a second and hands the encoder's NAL units to the
// packetiser (dezh264svcpacketiser.h), which turns them into the sender's
// RTP payloads.
#ifndef DEZ_SVC_DEZH264SVCENCODERPLUGIN_H_
#define DEZ_SVC_DEZH264SVCENCODERPLUGIN_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "dez/session/dezplugin.h"
#include "dez/session/dezratetracker.h"
#include "platform/dez/dezbuffer.h"
#include "platform/dez/dezcodec.h"
#include "platform/dez/dezcontainers.h"
#include "platform/dez/dezh264enc.h"
#include "platform/dez/dezimage.h"
#include "platform/dez/dezqueue.h"
#include "platform/dez/dezthread.h"

namespace dez {

// Resolution requests of the encoder: kind 1 lower, 2 raise.
enum DezResolutionRequestKind { DEZ_RESOLUTION_LOWER = 1, DEZ_RESOLUTION_RAISE = 2 };
// (user data, source id, the encoder's record: the kind, the frame size to
// use and its two per-spatial-layer value lists)
typedef void (*DezGracefulDegradationCallback)(void* user, uint32_t source_id,
                                               const platform::DezH264Degradation* request);

// Stream kinds.
enum DezH264CodingMode { DEZ_H264_CODING_SVC = 0, DEZ_H264_CODING_AVC = 2 };

constexpr int kDezH264SvcMaxParamLayers = platform::kDezH264MaxSpatialLayers;
constexpr int kDezH264SvcMaxThreads = 32;
constexpr int kDezH264SvcMaxOperatingMode = 4;
constexpr int kDezH264SvcLayers = 3;  // spatial layers the packetiser keeps state for
constexpr size_t kDezH264SvcMaxPayload = 1200;
constexpr size_t kDezH264SvcSeiRoom = 1024;
constexpr uint32_t kDezH264SvcCacheSize = 1024;
constexpr int64_t kDezH264SvcAgeLimitMs = 40;
constexpr uint32_t kDezH264SvcDefaultClockRate = 90000;
constexpr uint32_t kDezH264SvcStartFrameRate = 30;
constexpr int kDezH264SvcIntraRequested = 3;

// A NAL unit kept for in-order delivery.
struct DezH264SvcSlice {
  platform::DezDataBuffer view;
  int layer;
  bool complete;
};
// What one encoder thread delivered early.
struct DezH264SvcThreadSlices {
  platform::DezVector<DezH264SvcSlice> slices;
  bool share_complete;
};

// A frame waiting for the encode thread.
struct DezH264SvcQueuedFrame {
  platform::DezImage420* image;
  int64_t time_value;    // goes into the packet records
  int64_t capture_time;  // ns
  int64_t push_time;     // monotonic ns
  uint16_t aspect_width;
  uint16_t aspect_height;
};

// The server-driven operating-point selector; it stays disabled here.
struct DezH264SvcPace {
  bool enabled;
  bool has_params;
  uint32_t res_min[2];
  uint32_t res_max[2];
  uint32_t fr_min, fr_max, pr_min, pr_max, bw_min, bw_max;
};

struct DezH264SvcEncoderPlugIn {
  DezEncoderPlugIn common;

  // Settings of the kit video channel (see also DezH264SvcEncoderPlugInInit).
  char codec_name[32];
  int coding_mode;  // the stream kind
  DezGracefulDegradationCallback degradation;
  void* degradation_user;
  uint32_t source_id;
  platform::DezH264Encoder encoder;  // the configuration last applied
  int num_spatial_layers;
  int num_spatial_quality_layers;
  int num_threads;
  int operating_mode;

  // The running plug-in (constructed through its table only).
  bool live;
  const platform::DezAllocator* allocator;
  platform::DezH264EncoderEngine coder;
  int packetization_mode;  // -1 by stream kind, 0 single NAL units, else STAP-A
  int media_kind;
  platform::DezQueue queue;
  platform::DezThread thread;
  std::mutex lock;       // encode set-up, key-frame request, packetiser
  std::mutex rate_lock;  // measured_rate
  uint32_t clock_rate;
  bool has_previous;
  int64_t previous_sample;  // ns
  uint32_t pending_increment;
  int64_t time_value;
  int key_frame_request;
  DezRateTracker input_frames;
  DezRateTracker encoded_frames;
  DezRateTracker intra_frames;
  uint32_t intra_count;
  int64_t rate_start;  // 0: no measurement running
  uint32_t measured_rate;
  int64_t smoothed_age_ms;
  int64_t age_limit_ms;
  bool resolution_changed;
  int paused;
  DezH264SvcPace pace;
  void* context;
  int initial_width;
  int initial_height;
  uint32_t initial_param;
  uint32_t option_word;

  // Packetiser.
  uint8_t fec_marks[kDezH264SvcLayers];
  uint8_t aggregation;
  uint8_t sei_sent;
  uint8_t exempt[kDezH264SvcLayers];
  uint8_t first_sent[kDezH264SvcLayers];
  int slice_count[kDezH264SvcLayers];
  uint32_t tl0_value[kDezH264SvcLayers];
  size_t max_payload;
  int pacsi_form;
  int frame_kind;  // 3 intra, 1 temporal base, 0 other
  int picture_stream_kind;
  bool stap_mode;
  uint8_t picture_aggregation;
  uint8_t picture_exempt[kDezH264SvcLayers];
  int picture_threads;
  int picture_slices;
  int picture_layers;
  uint64_t bytes_sent;
  uint64_t bytes_at_query;
  platform::DezVector<platform::DezDataBuffer> pending;
  size_t pending_length;
  platform::DezVector<DezH264SvcThreadSlices> thread_slices;
  int active_thread;
  uint8_t* sei;
  size_t sei_length;

  // Draft-02 plug-ins.
  bool draft02;
  uint32_t draft_word;
};

// Sets up the channel's settings of a record that is not constructed
// through a table (nothing runs): the codec name (cut to 31 characters),
// the encoder's default configuration, SVC, no callback, one layer.
void DezH264SvcEncoderPlugInInit(DezH264SvcEncoderPlugIn* plugin, const char* codec_name,
                                 uint32_t source_id);

// The log categories of the SVC path, registered by DezH264SvcInitialize.
enum DezH264SvcLogCategoryId {
  DEZ_SVC_LOG_PACE,
  DEZ_SVC_LOG_ENCODER,
  DEZ_SVC_LOG_MATCHER_STATS,
  DEZ_SVC_LOG_MATCHER_DROP,
  DEZ_SVC_LOG_BIT_RATE,
  DEZ_SVC_LOG_DECODER,
  DEZ_SVC_LOG_DECODER_NACK,
  DEZ_SVC_LOG_FRAME_DROP,
  DEZ_SVC_LOG_PACKET_TRACKER,
  DEZ_SVC_LOG_CATEGORIES,
};
int DezH264SvcLogCategory(int id);

// Takes a reference on the modules of the SVC path (the kit's utilities,
// its operating-system layer, its H.264 encoder, decoder and RTP payload
// modules) and registers its log categories (once); false, holding no
// reference, when a module fails. The last reference is dropped at exit.
bool DezH264SvcInitialize();
void DezH264SvcUninitialize();

// The references DezH264SvcInitialize holds.
int DezH264SvcModuleReferencesForTesting();

// A new 4:2:0 image from a |width| by |height| sample of |format| (any
// format the colour library converts; a negative height: stored bottom up,
// a negative width: stored mirrored); null or a failed record when the
// format is unknown, the sample too short or there is no memory.
platform::DezImage420* DezYuv420ImageConvertFrom(uint32_t format, const uint8_t* buffer,
                                                 size_t size, int width, int height);
// Appends the kit's 4:2:0 sample formats: I420, YV12, NV12, NV21, M420.
bool DezVideoFormatAppendYuv420Formats(platform::DezVector<uint32_t>* formats);

const platform::DezEncoderPlugInOps* DezH264SvcEncoderPlugInGetOps();
const platform::DezEncoderPlugInOps* DezH264SvcDraft02EncoderPlugInGetOps();

// Applies a configuration and the layer records in |layers| up to the
// first empty slot (at most eight), then the packet overhead and the
// degradation handler; false for a missing configuration, no layer, or a
// configuration the encoder refuses.
bool DezH264SvcEncoderPlugInSetParams(
    DezH264SvcEncoderPlugIn* plugin, const platform::DezH264EncCfg* cfg,
    platform::DezH264EncSLyrCfg* const layers[platform::kDezH264MaxSpatialLayers]);
// 1 to 32 threads.
bool DezH264SvcEncoderPlugInSetNumThreads(DezH264SvcEncoderPlugIn* plugin, int threads);
// Mode 4 leaves the encoder as it is; any other mode (above 4 counts as 1)
// goes to the encoder with the stream kind, then the packet overhead is
// worked out again; false when either fails.
bool DezH264SvcEncoderPlugInSetOperatingMode(DezH264SvcEncoderPlugIn* plugin, int mode);
// Packetisation mode: -1 by stream kind, 0 single NAL units (refused for
// SVC when encoding), 1 STAP-A.
void DezH264SvcEncoderPlugInSetPacketizationMode(DezH264SvcEncoderPlugIn* plugin, int mode);

// The encode step of one queued frame at |now| (monotonic ns); the encode
// thread runs it for every frame it pops.
void DezH264SvcEncoderPlugInEncodeSampleFromQueue(DezH264SvcEncoderPlugIn* plugin,
                                                  const DezH264SvcQueuedFrame* frame,
                                                  int64_t now);
// The nominal packet overhead of every layer; false on the first failure.
bool DezH264SvcEncoderPlugInUpdatePacketOverhead(DezH264SvcEncoderPlugIn* plugin);

}  // namespace dez

#endif  // DEZ_SVC_DEZH264SVCENCODERPLUGIN_H_
