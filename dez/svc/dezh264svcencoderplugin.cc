/*
 * Turns raw video frames into H.264 AVC or SVC pictures and exposes that as a table of plug-in
 * entry points. DezSvcSendFrame copies or converts a frame on the caller's thread and queues it;
 * DezSvcRunEncoder pops it on the encode thread, drops it if frames have been waiting too long,
 * and otherwise passes it to DezSvcEncodeSample, which feeds the encoder with the packetiser as
 * its output. The two sides share the plug-in record: p->lock guards the request flags and
 * per-picture state, and is released while the encoder runs. Settings go to the running encoder
 * once `live` is set, and before that only into the mirror in `encoder`. DezH264SvcInitialize
 * registers the log categories, which read -1 until then.
 */
#include "dez/svc/dezh264svcencoderplugin.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezmediasource.h"
#include "dez/svc/dezh264svcpacketiser.h"
#include "platform/dez/dez.h"
#include "platform/dez/dezh264rtp.h"
#include "platform/dez/deztimer.h"
#include "pixan/convert_to_i420.h"
#include "pixan/fourcc.h"
#include "pixan/planes.h"

namespace dez {

namespace {

using platform::DezLog;

// Nanoseconds in a second. It splits clock values for the logs and is also the window given to the
// three rate trackers.
constexpr int64_t kDezSvcSecond = 1000000000;
constexpr uint32_t kDezSvcMinBitRate = 50000;
constexpr uint32_t kDezSvcMaxBitRate = 100000000;

// Filled in by DezSvcRegisterCategories. An entry of -1 means not registered, the same value
// DezH264SvcLogCategory returns for an id out of range.
int g_dez_svc_categories[DEZ_SVC_LOG_CATEGORIES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
std::mutex g_dez_svc_module_lock;
int g_dez_svc_module_refs = 0;
bool g_dez_svc_categories_registered = false;

struct DezSvcCategoryName {
  const char* name;
  const char* description;
};
// The position in this table is the log category id, so the rows must stay in the order of the
// DEZ_SVC_LOG_ constants. A row moved on its own would send messages to the wrong category.
constexpr DezSvcCategoryName kDezSvcCategoryNames[DEZ_SVC_LOG_CATEGORIES] = {
    {"DezH264SvcPace", "PACE for H264 SVC encoder"},
    {"DezH264SvcEncoderPlugIn", "Plug-in for encoding H.264 SVC Video"},
    {"DezH264SvcMatcherStats", "Overall statistics for H.264 Matcher"},
    {"DezH264SvcMatcherDrop", "Statistics on packets dropped by H.264 Matcher"},
    {"DezH264SvcBitRate", "Average encoded bit rate"},
    {"DezH264SvcDecoderPlugIn", "Plug-in for decoding H.264 SVC Video"},
    {"DezH264SvcDecoderPlugInNack", "NACK messages send by the plug-in for decoding H.264 SVC Video"},
    {"DezH264SvcEncoderPlugInFrameDrop", "Monitoring frame dropped in the H.264 SVC Video"},
    {"DezH264SvcPacketTracker",
     "State of received and non-received packets in an H.264 SVC RTP stream"},
};

// Takes no lock itself and relies on DezH264SvcInitialize holding g_dez_svc_module_lock. The flag
// stays set when the reference count falls back to zero, so a second initialisation keeps the
// categories already registered.
void DezSvcRegisterCategories() {
  if (g_dez_svc_categories_registered) return;
  g_dez_svc_categories_registered = true;
  for (int i = 0; i < DEZ_SVC_LOG_CATEGORIES; ++i) {
    platform::DezLogRegisterCategory(&g_dez_svc_categories[i], kDezSvcCategoryNames[i].name,
                                     kDezSvcCategoryNames[i].description);
  }
}

int DezSvcEncoderCategory() { return DezH264SvcLogCategory(DEZ_SVC_LOG_ENCODER); }

// The cast makes no pointer adjustment, so the argument has to be the very address DezSvcConstruct
// returned, seen as a DezEncoderPlugIn.
DezH264SvcEncoderPlugIn* DezSvcOf(DezEncoderPlugIn* plugin) {
  return reinterpret_cast<DezH264SvcEncoderPlugIn*>(plugin);
}

// Ignores case, so "h264" selects AVC as well. The answer decides the coding mode, the number of
// layers and whether the draft 02 constructor accepts the codec.
bool DezSvcNameIsAvc(const DezMediaCodec* codec) {
  return platform::DezStringEqualsIgnoreCase(&codec->name, "H264");
}

// The settings mirror of the channel, from the running encoder.
void DezSvcMirrorSettings(DezH264SvcEncoderPlugIn* p) {
  platform::DezH264Encoder& mirror = p->encoder;
  platform::DezH264EncoderGetEncCfg(&p->coder, &mirror.cfg);
  // The mirror keeps the values only. The allocator and extra pointers belong to the configuration
  // they came from and must not be reachable through this copy.
  mirror.cfg.allocator = nullptr;
  mirror.cfg.extra = nullptr;
  const int count = platform::DezH264EncoderGetNumSLyrs(&p->coder);
  // The getter writes through these pointers straight into mirror.layers. Slots past the layer
  // count stay null.
  platform::DezH264EncSLyrCfg* slots[platform::kDezH264MaxSpatialLayers] = {};
  for (int i = 0; i < count; ++i) slots[i] = &mirror.layers[i];
  platform::DezH264EncoderGetEncSLyrCfgs(&p->coder, slots);
  mirror.num_layers = count;
  p->num_spatial_layers = count;
  p->num_threads = mirror.cfg.num_threads;
}

// ----- graceful degradation -----

void DezSvcOnDegradation(void* user, const platform::DezH264Degradation* record) {
  DezH264SvcEncoderPlugIn* p = static_cast<DezH264SvcEncoderPlugIn*>(user);
  // The PACE component would take the record first; it has no update
  // callback here.
  if (p->degradation != nullptr && record != nullptr) {
    p->degradation(p->degradation_user, p->source_id, record);
  }
}

// Reports the bits sent since the last query and sets both counters back to zero, so each byte is
// reported once. The product is formed in 64 bits and then capped: 1500 bytes give 12000, while
// 600000000 bytes would give 4800000000 and return UINT32_MAX. It takes p->lock, which is not
// recursive, so the calling thread must not hold it already.
uint32_t DezSvcSentBits(void* user) {
  DezH264SvcEncoderPlugIn* p = static_cast<DezH264SvcEncoderPlugIn*>(user);
  std::lock_guard<std::mutex> hold(p->lock);
  const uint64_t bytes = p->bytes_sent - p->bytes_at_query;
  p->bytes_sent = 0;
  p->bytes_at_query = 0;
  return static_cast<uint32_t>(std::min<uint64_t>(bytes * 8, UINT32_MAX));
}

// ----- the encode thread -----

void DezSvcFreeQueuedFrame(DezH264SvcEncoderPlugIn* p, DezH264SvcQueuedFrame* frame) {
  // Accepts a frame without an image, because DezSvcSendFrame comes here when the copy or
  // conversion gave nothing.
  if (frame == nullptr) return;
  if (frame->image != nullptr) platform::DezImage420Free(frame->image);
  platform::DezRelease(p->allocator, frame, sizeof(*frame));
}

// Body of the encode thread. A popped frame belongs to this loop until it is freed at the bottom,
// whether it was encoded, skipped for age or failed. The loop ends only when the queue reports
// that it was stopped, so whoever ends the thread must stop the queue first.
void DezSvcRunEncoder(void* user) {
  DezH264SvcEncoderPlugIn* p = static_cast<DezH264SvcEncoderPlugIn*>(user);
  for (;;) {
    void* item = nullptr;
    if (platform::DezQueuePop(&p->queue, &item) == platform::DEZ_QUEUE_STOPPED) break;
    DezH264SvcQueuedFrame* frame = static_cast<DezH264SvcQueuedFrame*>(item);
    // Read from the same monotonic clock as push_time, since the difference of the two is the
    // frame's age. It also times the encode for the log, where nanoseconds are divided by 1000:
    // 4200000 is logged as 4200.
    const int64_t start = platform::DezTimeGetCurrentMonotonicTime();
    DezH264SvcEncoderPlugInEncodeSampleFromQueue(p, frame, start);
    DezLog(DezSvcEncoderCategory(), platform::DEZ_LOG_INFO, "Encoded in %lld",
           static_cast<long long>((platform::DezTimeGetCurrentMonotonicTime() - start) / 1000));
    DezSvcFreeQueuedFrame(p, frame);
  }
}

// Frees waiting frames without blocking and stops as soon as a pop gives no frame. It serves both
// a change of picture size and the teardown.
void DezSvcDrainQueue(DezH264SvcEncoderPlugIn* p) {
  void* item = nullptr;
  while (platform::DezQueueTryPop(&p->queue, &item) == platform::DEZ_QUEUE_OK) {
    DezSvcFreeQueuedFrame(p, static_cast<DezH264SvcQueuedFrame*>(item));
  }
}

// Reconfigures for a new size or aspect ratio, under the plug-in lock.
bool DezSvcSetFrameDimensions(DezH264SvcEncoderPlugIn* p, int width, int height,
                              uint16_t aspect_width, uint16_t aspect_height) {
  using platform::kDezH264MaxSpatialLayers;
  // Works on copies read back from the running encoder, so settings other than resolution and
  // aspect ratio go back in unchanged. The default construction comes first because the getters
  // fill records that already exist.
  platform::DezH264EncCfg cfg;
  platform::DezH264EncSLyrCfg layers[kDezH264MaxSpatialLayers];
  platform::DezH264EncSLyrCfg* slots[kDezH264MaxSpatialLayers] = {};
  bool ok = platform::DezH264EncCfgConstructDefault(&cfg, p->allocator);
  const bool cfg_built = ok;
  const int count = platform::DezH264EncoderGetNumSLyrs(&p->coder);
  int built = 0;
  for (; ok && built < count; ++built) {
    ok = platform::DezH264EncSLyrCfgConstructDefault(&layers[built], p->allocator);
    if (ok) slots[built] = &layers[built];
  }
  // The loop increments `built` even after the construction that failed, so the count is taken
  // back by one. If layers[1] fails, `built` reaches 2 and is set to 1, and only layers[0] is
  // destructed below.
  if (!ok && built > 0) --built;
  if (ok) {
    ok = platform::DezH264EncoderGetEncCfg(&p->coder, &cfg) &&
         platform::DezH264EncoderGetEncSLyrCfgs(&p->coder, slots);
  }
  if (ok) {
    const int error = platform::DezH264EncCfgSetResolution(&cfg, width, height);
    if (error != platform::DEZ_H264_OK) {
      DezLog(DezSvcEncoderCategory(), platform::DEZ_LOG_ERROR,
             "Error setting encoder resolution: %s (Err #%d)",
             platform::DezH264CodecErrorToString(error), error);
      ok = false;
    }
  }
  if (ok) {
    platform::DezH264EncCfgSetSampleAspectRatio(&cfg, aspect_width, aspect_height);
    // Frames still waiting are discarded before the switch. The frame that caused the change was
    // popped earlier and is not affected, so it becomes the first one at the new size.
    DezSvcDrainQueue(p);
    ok = DezH264SvcEncoderPlugInSetParams(p, &cfg, slots);
    if (ok) {
      p->aggregation = 1;
      p->pending_length = 0;
    }
  }
  // Runs on failure as well as success: pending packetiser output does not outlive an attempted
  // change of dimensions.
  DezH264SvcPacketiserDropPending(p);
  for (int i = 0; i < built; ++i) platform::DezH264EncSLyrCfgDestruct(&layers[i]);
  if (cfg_built) platform::DezH264EncCfgDestruct(&cfg);
  return ok;
}

// Gives the encoder a new frame rate and starts a new measuring period at `now`. measured_rate has
// its own lock, taken here while DezSvcEncodeSample holds p->lock, so code that needs both must
// take them in that order.
void DezSvcSetMeasuredRate(DezH264SvcEncoderPlugIn* p, uint32_t rate, int64_t now) {
  platform::DezH264EncoderSetFrameRate(&p->coder, rate);
  {
    std::lock_guard<std::mutex> hold(p->rate_lock);
    p->measured_rate = rate;
  }
  // Zero in rate_start means that no measurement is running, so a clock reading of 0 is stored as
  // 1.
  p->rate_start = now == 0 ? 1 : now;
  DezLog(DezSvcEncoderCategory(), platform::DEZ_LOG_INFO, "Frame rate: %u fps", rate);
}

// Works in three stages: prepare the picture under p->lock, encode without the lock, then take it
// again briefly to read or repair the results. The frame stays the caller's on each return path.
void DezSvcEncodeSample(DezH264SvcEncoderPlugIn* p, const DezH264SvcQueuedFrame* frame,
                        int64_t age, int64_t now) {
  const int category = DezSvcEncoderCategory();
  int frame_types[platform::kDezH264EncMaxLayers];
  uint32_t input_rate;
  {
    // A unique_lock because the lock is released and retaken partway through this block.
    std::unique_lock<std::mutex> hold(p->lock);
    platform::DezH264EncCfg cfg{};
    platform::DezH264EncoderGetEncCfg(&p->coder, &cfg);
    const platform::DezImage420* image = frame->image;
    // The stream follows the frames: a size or pixel aspect ratio that differs from the running
    // configuration triggers a reconfiguration. The encoder is built at 32 x 32, so a first frame
    // of 1280 x 720 passes through here.
    const bool size_differs = image->width != cfg.width || image->height != cfg.height;
    const bool ratio_differs =
        frame->aspect_width != cfg.sar_width || frame->aspect_height != cfg.sar_height;
    if (size_differs || ratio_differs) {
      if (!DezSvcSetFrameDimensions(p, image->width, image->height, frame->aspect_width,
                                    frame->aspect_height)) {
        if (size_differs) {
          DezLog(category, platform::DEZ_LOG_ERROR,
                 "Failed to automagically change resolution to %u x %u",
                 static_cast<unsigned>(image->width), static_cast<unsigned>(image->height));
        }
        if (ratio_differs) {
          DezLog(category, platform::DEZ_LOG_ERROR,
                 "Failed to automagically change pixel aspect ratio to %u:%u",
                 static_cast<unsigned>(frame->aspect_width),
                 static_cast<unsigned>(frame->aspect_height));
        }
        // The frame is given up before previous_sample changes, so the time-stamp step of the next
        // good frame also covers the gap this one leaves.
        return;
      }
      if (size_differs) {
        // A new size restarts rate measurement: with the tracker emptied and rate_start at 0, the
        // code below begins again from the fixed start rate. A change of aspect ratio alone leaves
        // the measurement running.
        p->resolution_changed = true;
        DezRateTrackerReset(&p->input_frames);
        p->rate_start = 0;
        DezLog(category, platform::DEZ_LOG_INFO,
               "Automagically changed resolution from %u x %u to %u x %u",
               static_cast<unsigned>(cfg.width), static_cast<unsigned>(cfg.height),
               static_cast<unsigned>(image->width), static_cast<unsigned>(image->height));
      }
      if (ratio_differs) {
        DezLog(category, platform::DEZ_LOG_INFO,
               "Automagically changed pixel aspect ratio from %u:%u to %u:%u",
               static_cast<unsigned>(cfg.sar_width), static_cast<unsigned>(cfg.sar_height),
               static_cast<unsigned>(frame->aspect_width),
               static_cast<unsigned>(frame->aspect_height));
      }
      // Read again because the thread and slice counts used further down must come from the
      // configuration now in force.
      platform::DezH264EncoderGetEncCfg(&p->coder, &cfg);
    }
    p->time_value = frame->time_value;

    // Time-stamp increment.
    uint32_t increment = 1;
    const int64_t current = frame->capture_time;
    if (p->has_previous) {
      if (current > p->previous_sample) {
        // Converts elapsed nanoseconds to clock ticks, where adding half a second's worth of
        // nanoseconds rounds to the nearest tick. At a clock rate of 90000, a gap of 33333333 ns
        // gives 2999999970000, plus 500000000, divided by 1000000000, which is 3000.
        const uint64_t ticks =
            (static_cast<uint64_t>(current - p->previous_sample) * p->clock_rate + 500000000u) /
            1000000000u;
        // At least one tick, so two samples a few nanoseconds apart still get different time
        // stamps, and at most what 32 bits can hold.
        increment = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(ticks, UINT32_MAX)));
      } else {
        // A sample that is not later than the previous one is still encoded. It keeps the default
        // increment of 1, so the time stamp moves forward even when the capture clock does not.
        DezLog(category, platform::DEZ_LOG_WARNING,
               "Current sample time %lld.%09ld sec relative <= previous sample time %lld.%09ld sec "
               "relative",
               static_cast<long long>(current / kDezSvcSecond),
               static_cast<long>(current % kDezSvcSecond),
               static_cast<long long>(p->previous_sample / kDezSvcSecond),
               static_cast<long>(p->previous_sample % kDezSvcSecond));
      }
    }
    // Added rather than assigned, so ticks not yet used for an earlier sample are kept. Two
    // samples of 3000 ticks with no reset between them leave 6000.
    p->pending_increment += increment;
    DezLog(category, platform::DEZ_LOG_DEBUG,
           "Encoding sample: previous sample time %lld.%09ld sec relative, current sample time "
           "%lld.%09ld sec relative, rtp timestamp delta %lu (%lu)",
           static_cast<long long>(p->has_previous ? p->previous_sample / kDezSvcSecond : 0),
           static_cast<long>(p->has_previous ? p->previous_sample % kDezSvcSecond : 0),
           static_cast<long long>(current / kDezSvcSecond),
           static_cast<long>(current % kDezSvcSecond), static_cast<unsigned long>(increment),
           static_cast<unsigned long>(p->pending_increment));
    // Stored even when time went backwards, so the next step is measured from this sample and not
    // from an older, higher value.
    p->previous_sample = current;
    p->has_previous = true;

    DezRateTrackerUpdate(&p->input_frames, 1, now);
    // No measurement is running after construction, a restart, a stop of measurement or a change
    // of size. The encoder then gets the fixed start rate until a full window of samples has been
    // seen.
    if (p->rate_start == 0) {
      DezSvcSetMeasuredRate(p, kDezH264SvcStartFrameRate, now);
    } else {
      // The measured rate is adopted only after a whole tracker window, one second as constructed
      // here, because a shorter span would give too low a figure. Setting it moves rate_start, so
      // updates come at most once per window.
      const int64_t elapsed = std::max<int64_t>(0, now - p->rate_start);
      if (elapsed >= DezRateTrackerGetWindow(&p->input_frames)) {
        const uint32_t rate = DezRateTrackerGetRateAt(&p->input_frames, now);
        // A zero rate is not passed on. The old rate and rate_start stay, and the next sample
        // tries again.
        if (rate != 0) DezSvcSetMeasuredRate(p, rate, now);
      }
    }

    // The request applies to all layers alike. It is cleared before the encode starts, so a
    // request that arrives while the lock is free stays in place for the following picture.
    for (int& type : frame_types) type = p->key_frame_request;
    p->key_frame_request = 0;

    DezH264SvcPacketiserStartPicture(p);
    // One layer without its exempt mark is enough to require slices in order.
    const bool any_ordered = !p->exempt[0] || !p->exempt[1] || !p->exempt[2];
    // The encoder delivers slices on at most one thread per slice region:
    // in-order delivery waits only for threads that will deliver. The count
    // is the smaller of threads and slices, where it could be the thread
    // count: the kit encoder runs no more threads than slices, and waiting
    // for threads that never deliver would hold every slice back.
    const int threads = std::min(cfg.num_threads, cfg.slices_per_layer);
    // Per-thread slice storage is needed only when order matters and more than one thread
    // delivers. Four threads with two slices give 2; four threads with one slice give 1, which
    // asks for a size of 0.
    if (!DezH264SvcPacketiserSizeThreads(p, any_ordered && threads > 1 ? threads : 0)) {
      DezLog(category, platform::DEZ_LOG_ERROR, "Failed to resize vector of non-ASO thread data");
      return;
    }
    // The input rate is fetched without holding p->lock. Settings that can change in the meantime,
    // such as packetization_mode, are therefore read only after the lock is retaken.
    hold.unlock();
    input_rate = DezEncoderPlugInGetInputFrameRate(&p->common);
    hold.lock();
    // Takes the picture's own copy of these settings while the lock is held, so the values chosen
    // for this picture do not depend on changes made during the unlocked encode.
    p->picture_aggregation = p->aggregation;
    std::copy(p->exempt, p->exempt + kDezH264SvcLayers, p->picture_exempt);
    p->picture_stream_kind = p->coding_mode;
    if (p->packetization_mode == 0 && p->coding_mode != DEZ_H264_CODING_AVC) {
      DezLog(category, platform::DEZ_LOG_ERROR,
             "Packetization mode 0 not supported for non-AVC streams");
      return;
    }
    // A mode of -1, set at construction, lets the coding mode decide: false for AVC, true
    // otherwise. An explicit 0 gives false and another value gives true.
    p->stap_mode = p->packetization_mode == -1 ? p->coding_mode != DEZ_H264_CODING_AVC
                                               : p->packetization_mode != 0;
    p->picture_threads = threads;
    p->picture_slices = cfg.slices_per_layer;
    p->picture_layers = platform::DezH264EncoderGetNumSLyrs(&p->coder);
    // Cleared so that the test for kind 3 after the encode can only see a value set during this
    // picture.
    p->frame_kind = 0;
    // Starts the count behind DezSvcSentBits afresh, so bytes of the previous picture are not
    // charged to this one.
    p->bytes_sent = p->bytes_at_query = 0;
  }

  // Must run without p->lock. The encoder is given p for its packetiser callbacks, DezSvcSentBits
  // takes the lock itself, and calls such as DezSvcProcessFir can then record a request without
  // waiting for the encode to end.
  const int error = platform::DezH264EncoderEncodeFromYuv420Image(
      &p->coder, frame_types, frame->image, DezH264SvcPacketiserGetBuffer,
      DezH264SvcPacketiserProcessEncodedBuffer, p, input_rate, age);
  if (error != platform::DEZ_H264_OK) {
    DezLog(category, platform::DEZ_LOG_ERROR, "Error encoding: %s (Err #%d)",
           platform::DezH264CodecErrorToString(error), error);
    // The request was cleared before the encode, so it is raised again here: after a failed
    // picture the next one is asked to be intra. Output already collected for the failed picture
    // is discarded.
    std::lock_guard<std::mutex> hold(p->lock);
    DezH264SvcPacketiserDropPending(p);
    p->key_frame_request = kDezH264SvcIntraRequested;
    return;
  }
  bool intra;
  {
    std::lock_guard<std::mutex> hold(p->lock);
    intra = p->frame_kind == 3;
  }
  if (intra) {
    // This tracker is what DezSvcProcessFir consults to limit how often a receiver can force an
    // intra picture.
    DezRateTrackerUpdate(&p->intra_frames, 1, now);
    ++p->intra_count;
  }
  // The encoder can succeed and still drop the picture. Such a picture goes to the frame-drop log
  // and is left out of encoded_frames.
  if (platform::DezH264EncoderIsPictureDropped(&p->coder)) {
    DezLog(DezH264SvcLogCategory(DEZ_SVC_LOG_FRAME_DROP), platform::DEZ_LOG_INFO,
           "source %u. frame dropped in the encoder due to GD (Graceful Degradation)",
           static_cast<unsigned>(p->media_kind));
  } else {
    DezRateTrackerUpdate(&p->encoded_frames, 1, now);
  }
}

// ----- the operations table -----

void DezSvcDestruct(DezH264SvcEncoderPlugIn* p, bool thread_built, bool common_built) {
  const platform::DezAllocator* allocator = p->allocator;
  // The thread goes first, since its loop uses the queue, the packetiser and the encoder destroyed
  // below. Stopping the queue is what lets the loop end.
  if (thread_built) {
    platform::DezQueueStop(&p->queue);
    platform::DezThreadDestruct(&p->thread);
  }
  // Destroying the queue comes after draining it, because the frames inside are separate
  // allocations that would otherwise be lost.
  if (p->queue.state != nullptr) {
    DezSvcDrainQueue(p);
    platform::DezQueueDestruct(&p->queue);
  }
  DezH264SvcPacketiserDestruct(p);
  if (p->coder.state != nullptr) platform::DezH264EncoderDestruct(&p->coder);
  DezRateTrackerDestruct(&p->intra_frames);
  DezRateTrackerDestruct(&p->encoded_frames);
  DezRateTrackerDestruct(&p->input_frames);
  if (p->sei != nullptr) platform::DezRelease(allocator, p->sei, kDezH264SvcSeiRoom);
  if (common_built) DezEncoderPlugInDestruct(&p->common);
  // The object was made with placement new in allocator memory, so its destructor is called by
  // hand before the block is released.
  p->~DezH264SvcEncoderPlugIn();
  platform::DezRelease(allocator, p, sizeof(DezH264SvcEncoderPlugIn));
}

// Builds the plug-in as one chain: `ok` turns false at the first failure, later steps are skipped,
// and a single exit at the end cleans up and returns null. Both public constructors come here and
// differ in the operations table they pass.
void* DezSvcConstruct(const void* source_record, const void* codec_record, void* owner,
                      void* context, const platform::DezAllocator* allocator,
                      const platform::DezEncoderPlugInOps* ops) {
  using platform::kDezH264MaxSpatialLayers;
  const DezMediaCodec* codec = static_cast<const DezMediaCodec*>(codec_record);
  const DezMediaSource* source = static_cast<const DezMediaSource*>(source_record);
  if (codec == nullptr || allocator == nullptr) return nullptr;
  void* memory = platform::DezAllocate(allocator, sizeof(DezH264SvcEncoderPlugIn));
  if (memory == nullptr) return nullptr;
  DezH264SvcEncoderPlugIn* p = new (memory) DezH264SvcEncoderPlugIn();
  p->allocator = allocator;
  platform::DezVectorConstruct(&p->pending, allocator);
  platform::DezVectorConstruct(&p->thread_slices, allocator);
  // The source is optional and a null one gives kind 0 and id 0. The codec and the allocator are
  // required.
  p->media_kind = source != nullptr ? static_cast<int>(source->word) : 0;
  p->source_id = source != nullptr ? source->source_id : 0;
  bool ok = platform::DezQueueConstruct(&p->queue, 2, allocator) != nullptr;
  // The middle of the platform's priority range: limits of 1 and 99 would give 50.
  const int priority = (platform::DezThreadGetMinPriority() + platform::DezThreadGetMaxPriority()) / 2;
  ok = ok && platform::DezThreadConstruct(&p->thread, "H264 Encoder", priority, DezSvcRunEncoder,
                                          p) != nullptr;
  // The configuration and the layer records the encoder starts with.
  const bool avc = DezSvcNameIsAvc(codec);
  platform::DezH264EncCfg cfg;
  platform::DezH264EncSLyrCfg* layers[kDezH264MaxSpatialLayers] = {};
  const bool cfg_built = ok && platform::DezH264EncCfgConstructDefault(&cfg, allocator);
  ok = cfg_built;
  if (ok) {
    platform::DezH264EncCfgSetOption(&cfg, p->media_kind == 2 ? 1 : 0);
    // A placeholder size, as no frame has been seen yet. DezSvcSetFrameDimensions replaces it when
    // a frame of another size arrives.
    ok = platform::DezH264EncCfgSetResolution(&cfg, 32, 32) == platform::DEZ_H264_OK;
  }
  p->coding_mode = avc ? DEZ_H264_CODING_AVC : DEZ_H264_CODING_SVC;
  p->packetization_mode = -1;
  // AVC uses a single spatial layer; other codec names start with two.
  const int count = avc ? 1 : 2;
  for (int i = 0; ok && i < count; ++i) {
    void* block = platform::DezAllocate(allocator, sizeof(platform::DezH264EncSLyrCfg));
    if (block == nullptr) {
      ok = false;
      break;
    }
    layers[i] = new (block) platform::DezH264EncSLyrCfg();
    // A block whose construction failed is released at once and its slot set to null, so the
    // cleanup loop at the end destructs only records that were really built.
    if (!platform::DezH264EncSLyrCfgConstructDefault(layers[i], allocator)) {
      platform::DezRelease(allocator, block, sizeof(platform::DezH264EncSLyrCfg));
      layers[i] = nullptr;
      ok = false;
      break;
    }
    platform::DezH264EncSLyrCfgSetNumQLyrs(layers[i], 1);
    if (avc) platform::DezH264EncSLyrCfgSetNumTLyrs(layers[i], 1);
  }
  ok = ok && platform::DezH264EncoderConstruct(&p->coder, &cfg, layers, allocator) ==
                 platform::DEZ_H264_OK;
  // The operating mode is chosen only for a scalable stream; an AVC encoder keeps the one it was
  // constructed with.
  if (ok && !avc) {
    platform::DezH264OperatingMode mode;
    platform::DezH264OperatingModeConstruct(&mode, 1, 1, 1);
    platform::DezH264EncoderSetOperatingMode(&p->coder, &mode);
  }
  ok = ok && DezRateTrackerConstruct(&p->input_frames, kDezSvcSecond, allocator) != nullptr &&
       DezRateTrackerConstruct(&p->encoded_frames, kDezSvcSecond, allocator) != nullptr &&
       DezRateTrackerConstruct(&p->intra_frames, kDezSvcSecond, allocator) != nullptr;
  // Kept apart from `ok` because a later step can still fail, and DezSvcDestruct must then know
  // that the common part exists.
  const bool common_built =
      ok && DezEncoderPlugInConstruct(&p->common, codec, ops, static_cast<DezPlugInOwner*>(owner)) !=
                nullptr;
  ok = common_built;
  if (ok) {
    platform::DezH264EncoderSetCallback(&p->coder, DezSvcSentBits, p);
    p->sei = static_cast<uint8_t*>(platform::DezAllocate(allocator, kDezH264SvcSeiRoom));
    ok = p->sei != nullptr;
  }
  if (ok) {
    // The first picture is requested as intra, since a receiver has nothing earlier to predict
    // from.
    p->key_frame_request = kDezH264SvcIntraRequested;
    p->pace = DezH264SvcPace{};
    platform::DezH264EncoderRegisterGdCallback(&p->coder, DezSvcOnDegradation, p);
    p->pacsi_form = platform::DEZ_H264_PACSI_CURRENT;
    p->max_payload = kDezH264SvcMaxPayload;
    p->fec_marks[0] = 1;
    // Marks layers 1 and 2 only. DezSvcEncodeSample treats an unmarked layer as one whose slices
    // must be delivered in order.
    p->exempt[1] = p->exempt[2] = 1;
    p->aggregation = 1;
    // A codec record without a clock rate gets the default. With a rate of 0, the tick calculation
    // would give 0 for normal frame gaps and the lower limit would turn each step into 1.
    p->clock_rate = codec->clock_rate != 0 ? codec->clock_rate : kDezH264SvcDefaultClockRate;
    p->age_limit_ms = kDezH264SvcAgeLimitMs;
    p->context = context;
    // From here on the setters act on the running encoder and not just on the mirror.
    p->live = true;
    const char* name = platform::DezStringGet(&codec->name);
    std::strncpy(p->codec_name, name, sizeof(p->codec_name) - 1);
    p->operating_mode = 1;
    DezSvcMirrorSettings(p);
    // Equal to the spatial count because each layer above was given exactly one quality layer: 1
    // for AVC, 2 otherwise.
    p->num_spatial_quality_layers = p->num_spatial_layers;
    // Started last, because the loop may use any of the state set up above as soon as it runs.
    ok = platform::DezThreadStart(&p->thread);
  }
  // These records only served to construct the encoder and are released on success and failure
  // alike.
  for (platform::DezH264EncSLyrCfg* layer : layers) {
    if (layer == nullptr) continue;
    platform::DezH264EncSLyrCfgDestruct(layer);
    platform::DezRelease(allocator, layer, sizeof(platform::DezH264EncSLyrCfg));
  }
  if (cfg_built) platform::DezH264EncCfgDestruct(&cfg);
  if (!ok) {
    DezSvcDestruct(p, false, common_built);
    return nullptr;
  }
  return p;
}

void* DezSvcConstructEntry(const void* source, const void* codec, void* owner, void* context,
                           const platform::DezAllocator* allocator) {
  return DezSvcConstruct(source, codec, owner, context, allocator, DezH264SvcEncoderPlugInGetOps());
}

void* DezSvcDraft02ConstructEntry(const void* source, const void* codec_record, void* owner,
                                  void* context, const platform::DezAllocator* allocator) {
  const DezMediaCodec* codec = static_cast<const DezMediaCodec*>(codec_record);
  // The draft 02 form exists only for the scalable stream, so a plain H.264 codec is refused
  // before anything is allocated.
  if (codec == nullptr || DezSvcNameIsAvc(codec)) return nullptr;
  void* made = DezSvcConstruct(source, codec, owner, context, allocator,
                               DezH264SvcDraft02EncoderPlugInGetOps());
  if (made == nullptr) return nullptr;
  DezH264SvcEncoderPlugIn* p = static_cast<DezH264SvcEncoderPlugIn*>(made);
  // The encode thread is already running when DezSvcConstruct returns, so the switch to the draft
  // 02 form is made under the lock.
  std::lock_guard<std::mutex> hold(p->lock);
  p->draft02 = true;
  p->pacsi_form = platform::DEZ_H264_PACSI_DRAFT02;
  platform::DezH264EncoderSetFlag(&p->coder, 0);
  platform::DezH264EncoderResetRateControl(&p->coder);
  p->draft_word = 0;
  return p;
}

// A plug-in handed to a caller was completely constructed, hence both flags are true.
void DezSvcDestroy(DezEncoderPlugIn* plugin) {
  DezSvcDestruct(DezSvcOf(plugin), true, true);
}

// Returns once the frame is queued; the encoding happens later on the other thread. After a
// successful push the queue owns the copy, and on each failure path the copy is freed here. False
// means that nothing was queued.
bool DezSvcSendFrame(DezEncoderPlugIn* plugin, const DezVideoFrame* frame) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  if (frame == nullptr || frame->kind != 0) return false;
  void* memory = platform::DezAllocate(p->allocator, sizeof(DezH264SvcQueuedFrame));
  if (memory == nullptr) return false;
  DezH264SvcQueuedFrame* queued = new (memory) DezH264SvcQueuedFrame();
  // A 4:2:0 image is copied and not borrowed, because it is read after this call has returned.
  // Other formats are converted from the raw buffer, which makes a new image anyway.
  if (frame->format == kDezFormat420) {
    queued->image = platform::DezImage420Valid(frame->image) ? platform::DezImage420Copy(frame->image)
                                                             : nullptr;
  } else {
    queued->image = DezYuv420ImageConvertFrom(frame->format, frame->buffer, frame->buffer_size,
                                              frame->width, frame->height);
  }
  // Failure comes in two forms: null for unusable input, or an image object marked as failed. Both
  // have to be checked before the image is queued.
  if (queued->image == nullptr || platform::DezIsConstructionFailed(queued->image)) {
    DezSvcFreeQueuedFrame(p, queued);
    return false;
  }
  queued->time_value = frame->presentation_time;
  queued->capture_time = frame->elapsed_time;
  // Limits each side of the ratio to 1 to 65535 so that it fits 16 bits and is never zero: 0
  // becomes 1 and 70000 becomes 65535.
  queued->aspect_width = static_cast<uint16_t>(std::clamp<uint32_t>(frame->pixel_width, 1, 65535));
  queued->aspect_height = static_cast<uint16_t>(std::clamp<uint32_t>(frame->pixel_height, 1, 65535));
  // Taken after the copy or conversion, so the age tested on the encode thread covers the wait in
  // the queue and not the time spent here.
  queued->push_time = platform::DezTimeGetCurrentMonotonicTime();
  if (!platform::DezQueuePush(&p->queue, queued)) {
    DezSvcFreeQueuedFrame(p, queued);
    return false;
  }
  return true;
}

bool DezSvcPreferredFormats(DezEncoderPlugIn*, platform::DezVector<uint32_t>* formats) {
  const uint32_t format = kDezFormat420;
  return formats != nullptr && platform::DezVectorPushBack(formats, &format);
}

// The preferred format is added ahead of the general list, so a reader that takes the first entry
// gets the one needing no conversion.
bool DezSvcSupportedFormats(DezEncoderPlugIn* plugin, platform::DezVector<uint32_t>* formats) {
  DezSvcPreferredFormats(plugin, formats);
  DezVideoFormatAppendYuv420Formats(formats);
  return true;
}

void DezSvcSetInitialParamPair(DezEncoderPlugIn* plugin, int width, int height) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  p->initial_width = width;
  p->initial_height = height;
}

void DezSvcSetInitialParam(DezEncoderPlugIn* plugin, uint32_t value) {
  DezSvcOf(plugin)->initial_param = value;
}

// The encoder takes units of 1000 bits per second. The division drops the remainder: 1500999
// becomes 1500, and a value below 1000 becomes 0.
void DezSvcSetBitRate(DezEncoderPlugIn* plugin, uint32_t bits_per_second) {
  platform::DezH264EncoderSetRateParam(&DezSvcOf(plugin)->coder, bits_per_second / 1000);
}

// Returns 0 while the tracker holds no input frames. After that it gives the rate configured in
// the encoder, not the tracker's momentary figure.
uint32_t DezSvcGetFrameRate(DezEncoderPlugIn* plugin) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  if (DezRateTrackerGetCount(&p->input_frames) == 0) return 0;
  platform::DezH264EncCfg cfg{};
  platform::DezH264EncoderGetEncCfg(&p->coder, &cfg);
  return static_cast<uint32_t>(cfg.frame_rate);
}

// Scales the encoder's units of 1000 bits per second back to bits per second, the reverse of
// DezSvcSetBitRate.
uint32_t DezSvcGetMinBitRate(DezEncoderPlugIn* plugin) {
  return platform::DezH264EncoderGetMinBitRate(&DezSvcOf(plugin)->coder) * 1000;
}
uint32_t DezSvcGetMaxBitRate(DezEncoderPlugIn* plugin) {
  return platform::DezH264EncoderGetMaxBitRate(&DezSvcOf(plugin)->coder) * 1000;
}

// Fixed limits, independent of what the encoder reports through the two getters above. Either
// output pointer may be null.
void DezSvcGetBitRateRange(DezEncoderPlugIn*, uint32_t* lower, uint32_t* upper) {
  if (lower != nullptr) *lower = kDezSvcMinBitRate;
  if (upper != nullptr) *upper = kDezSvcMaxBitRate;
}

// A size of 0 for AVC means that no sent packets are kept for it.
uint32_t DezSvcGetPacketCacheSize(DezEncoderPlugIn* plugin) {
  return DezSvcOf(plugin)->coding_mode == DEZ_H264_CODING_AVC ? 0 : kDezH264SvcCacheSize;
}

// Declines a resend while an intra picture is pending, since that picture will make the lost
// packet unnecessary. The packet's sequence number plays no part.
bool DezSvcShouldResendPacket(DezEncoderPlugIn* plugin, uint16_t) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  std::lock_guard<std::mutex> hold(p->lock);
  return p->key_frame_request != kDezH264SvcIntraRequested;
}

// Turns a receiver's request for a full picture into an intra request for the next encode.
// Repeated requests merge into the one already pending, and a request is dropped while the tracked
// intra rate is 1 per second or more, so receivers cannot force a run of large pictures.
void DezSvcProcessFir(DezEncoderPlugIn* plugin) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  std::lock_guard<std::mutex> hold(p->lock);
  if (p->key_frame_request == kDezH264SvcIntraRequested) return;
  const uint32_t rate = DezRateTrackerGetRateAt(&p->intra_frames,
                                                platform::DezTimeGetCurrentMonotonicTime());
  if (rate >= 1) {
    DezLog(DezSvcEncoderCategory(), platform::DEZ_LOG_WARNING,
           "Ignoring FIR: current I frame rate %lu is >= max rate %d",
           static_cast<unsigned long>(rate), 1);
    return;
  }
  p->key_frame_request = kDezH264SvcIntraRequested;
}

// Fills its slot in the table with a no-op: receiver reports do not influence this encoder.
void DezSvcProcessReceiverReport(DezEncoderPlugIn*, uint32_t, const void*) {}

// Resumes with an intra picture, and sets rate_start to 0 so that the next sample begins from the
// start rate and not from a measurement that spans the pause.
void DezSvcRestart(DezEncoderPlugIn* plugin) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  std::lock_guard<std::mutex> hold(p->lock);
  p->key_frame_request = kDezH264SvcIntraRequested;
  p->paused = 0;
  p->rate_start = 0;
}

void DezSvcStopThread(DezEncoderPlugIn* plugin) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  // The queue must be stopped before the join, because the thread may be blocked in a pop and
  // would never finish. Frames left inside are freed later by DezSvcDestruct.
  platform::DezQueueStop(&p->queue);
  platform::DezThreadJoin(&p->thread);
}

void DezSvcSetPaused(DezEncoderPlugIn* plugin, uint32_t flag) {
  DezSvcOf(plugin)->paused = static_cast<int>(flag);
}

bool DezSvcIsAvailable(DezEncoderPlugIn*) { return true; }

// Returns 0 when the option was handed to the encoder and 2 when there is no encoder to take it.
uint32_t DezSvcSetEncoderOption(DezEncoderPlugIn* plugin, uint32_t value) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  if (p->coder.state == nullptr) return 2;
  platform::DezH264EncoderSetOptionWord(&p->coder, value);
  return 0;
}

// Ends the current measuring period; the next sample starts a new one at the fixed start rate.
// Slots 21 and 22 of the table both lead here.
void DezSvcStopMeasurement(DezEncoderPlugIn* plugin) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  std::lock_guard<std::mutex> hold(p->lock);
  p->rate_start = 0;
}

bool DezSvcIsScalableCodec(const DezMediaCodec* codec) {
  return codec != nullptr && !platform::DezStringEquals(&codec->name, "H264");
}

void DezSvcSetPaceServerParams(DezEncoderPlugIn* plugin, const uint32_t* res_min,
                               const uint32_t* res_max, uint32_t fr_min, uint32_t fr_max,
                               uint32_t pr_min, uint32_t pr_max, uint32_t bw_min,
                               uint32_t bw_max) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  if (res_min == nullptr || res_max == nullptr) return;
  std::lock_guard<std::mutex> hold(p->lock);
  // Starts from the stored record so that fields not passed in stay equal. The comparison below
  // then detects only a real change, and repeated identical parameters neither rewrite the record
  // nor fill the log.
  DezH264SvcPace next = p->pace;
  next.has_params = true;
  next.res_min[0] = res_min[0];
  next.res_min[1] = res_min[1];
  next.res_max[0] = res_max[0];
  next.res_max[1] = res_max[1];
  next.fr_min = fr_min;
  next.fr_max = fr_max;
  next.pr_min = pr_min;
  next.pr_max = pr_max;
  next.bw_min = bw_min;
  next.bw_max = bw_max;
  if (std::memcmp(&next, &p->pace, sizeof(next)) == 0) return;
  p->pace = next;
  DezLog(DezH264SvcLogCategory(DEZ_SVC_LOG_PACE), platform::DEZ_LOG_INFO,
         "\nPACE PARAM:\nRESmin = %ux%u  RESmax = %ux%u\nFRmin = %u  FRmax = %u\nPRmin = %u  "
         "PRmax = %u\nBWmin = %u  BWmax = %u\n",
         res_min[0], res_min[1], res_max[0], res_max[1], fr_min, fr_max, pr_min, pr_max, bw_min,
         bw_max);
}

uint32_t DezSvcGetQualityTier(DezEncoderPlugIn* plugin) {
  DezH264SvcEncoderPlugIn* p = DezSvcOf(plugin);
  std::lock_guard<std::mutex> hold(p->lock);
  return static_cast<uint32_t>(platform::DezH264ValueToTier(p->tl0_value[0]));
}

// The draft 02 table uses this and the next two functions for slots 23 to 25: it reports no
// scalability, ignores PACE parameters and gives tier 0.
bool DezSvcDraftIsScalable(const DezMediaCodec*) { return false; }
void DezSvcDraftPace(DezEncoderPlugIn*, const uint32_t*, const uint32_t*, uint32_t, uint32_t,
                     uint32_t, uint32_t, uint32_t, uint32_t) {}
uint32_t DezSvcDraftTier(DezEncoderPlugIn*) { return 0; }

// Erases the function's type so that different signatures fit one array. A caller must cast back
// to the exact signature of the slot, and the compiler will not notice if a function changes and
// its caller does not.
template <typename F>
platform::DezPlugInEntry DezSvcEntry(F f) {
  return reinterpret_cast<platform::DezPlugInEntry>(f);
}

// Both tables come from this one function and differ only in the constructor and in slots 23 to
// 25. The slot numbers are the contract with the callers, so an entry must not be moved.
platform::DezEncoderPlugInOps DezSvcMakeOps(bool draft) {
  platform::DezEncoderPlugInOps ops{};
  ops.construct = draft ? DezSvcDraft02ConstructEntry : DezSvcConstructEntry;
  // Slot k (1 to 25) is entries[k - 1].
  auto e = [&ops](int slot) -> platform::DezPlugInEntry& { return ops.entries[slot - 1]; };
  e(1) = DezSvcEntry(DezSvcDestroy);
  e(2) = DezSvcEntry(DezSvcSendFrame);
  e(3) = DezSvcEntry(DezSvcPreferredFormats);
  e(4) = DezSvcEntry(DezSvcSupportedFormats);
  e(5) = DezSvcEntry(DezSvcSetInitialParamPair);
  e(6) = DezSvcEntry(DezSvcSetInitialParam);
  e(7) = DezSvcEntry(DezSvcSetBitRate);
  e(8) = DezSvcEntry(DezSvcGetFrameRate);
  e(9) = DezSvcEntry(DezSvcGetMinBitRate);
  e(10) = DezSvcEntry(DezSvcGetMaxBitRate);
  e(11) = DezSvcEntry(DezSvcGetBitRateRange);
  e(12) = DezSvcEntry(DezSvcGetPacketCacheSize);
  e(13) = DezSvcEntry(DezSvcShouldResendPacket);
  e(14) = DezSvcEntry(DezSvcProcessFir);
  e(15) = DezSvcEntry(DezSvcProcessReceiverReport);
  e(16) = DezSvcEntry(DezSvcRestart);
  e(17) = DezSvcEntry(DezSvcStopThread);
  e(18) = DezSvcEntry(DezSvcSetPaused);
  e(19) = DezSvcEntry(DezSvcIsAvailable);
  e(20) = DezSvcEntry(DezSvcSetEncoderOption);
  e(21) = DezSvcEntry(DezSvcStopMeasurement);
  e(22) = DezSvcEntry(DezSvcStopMeasurement);
  e(23) = draft ? DezSvcEntry(DezSvcDraftIsScalable) : DezSvcEntry(DezSvcIsScalableCodec);
  e(24) = draft ? DezSvcEntry(DezSvcDraftPace) : DezSvcEntry(DezSvcSetPaceServerParams);
  e(25) = draft ? DezSvcEntry(DezSvcDraftTier) : DezSvcEntry(DezSvcGetQualityTier);
  return ops;
}

// Filled during static initialisation and never changed. The two GetOps functions hand out their
// addresses, which stay valid while the program runs.
const platform::DezEncoderPlugInOps kDezSvcEncoderOps = DezSvcMakeOps(false);
const platform::DezEncoderPlugInOps kDezSvcDraft02EncoderOps = DezSvcMakeOps(true);


}  // namespace

// Converts a raw buffer into a new image that the caller owns. A negative width asks for a
// left-right mirror and a negative height for a vertical flip, so -640 x 480 gives a mirrored
// image of 640 x 480. Bad input or a failed conversion gives null, but a failed image construction
// gives back the failed object, so callers must test for both.
platform::DezImage420* DezYuv420ImageConvertFrom(uint32_t format, const uint8_t* buffer,
                                                 size_t size, int width, int height) {
  if (buffer == nullptr || size == 0 || width == 0 || height == 0) return nullptr;
  const int w = width < 0 ? -width : width;
  const int h = height < 0 ? -height : height;
  platform::DezImage420* image = platform::DezImage420Construct(w, h);
  if (!platform::DezImage420Valid(image)) return image;
  // The colour library flips a negative height itself.
  const int error = pixan::ConvertToI420(buffer, static_cast<int64_t>(size), image->y,
                                         image->pitch_y, image->u, image->pitch_u, image->v,
                                         image->pitch_v, 0, 0, w, height, w, h, 0, format);
  if (error != 0) {
    platform::DezImage420Destruct(image);
    return nullptr;
  }
  // Mirroring needs a second image because the conversion handles only the vertical flip. The
  // first image is destructed whether or not the second could be built; a failed second one is
  // returned as it is, as with the first construction.
  if (width < 0) {
    platform::DezImage420* mirrored = platform::DezImage420Construct(w, h);
    if (platform::DezImage420Valid(mirrored)) {
      pixan::I420Mirror(image->y, image->pitch_y, image->u, image->pitch_u, image->v,
                        image->pitch_v, mirrored->y, mirrored->pitch_y, mirrored->u,
                        mirrored->pitch_u, mirrored->v, mirrored->pitch_v, w, h);
    }
    platform::DezImage420Destruct(image);
    return mirrored;
  }
  return image;
}

// Returns false for a null list or at the first append that fails. Formats added before that point
// stay in the list.
bool DezVideoFormatAppendYuv420Formats(platform::DezVector<uint32_t>* formats) {
  static constexpr uint32_t kFormats[] = {pixan::FOURCC_I420, pixan::FOURCC_YV12,
                                          pixan::FOURCC_NV12, pixan::FOURCC_NV21,
                                          pixan::FOURCC_M420};
  if (formats == nullptr) return false;
  for (const uint32_t& format : kFormats) {
    if (!platform::DezVectorPushBack(formats, &format)) return false;
  }
  return true;
}

int DezH264SvcLogCategory(int id) {
  return id >= 0 && id < DEZ_SVC_LOG_CATEGORIES ? g_dez_svc_categories[id] : -1;
}

// Prepares a record that has no running encoder. With `live` false, later settings are only stored
// in the mirror. The name buffer is zeroed first and filled to one byte short of its size, so it
// stays terminated even when a long name is cut.
void DezH264SvcEncoderPlugInInit(DezH264SvcEncoderPlugIn* plugin, const char* codec_name,
                                 uint32_t source_id) {
  std::memset(plugin->codec_name, 0, sizeof(plugin->codec_name));
  if (codec_name != nullptr) {
    std::strncpy(plugin->codec_name, codec_name, sizeof(plugin->codec_name) - 1);
  }
  plugin->coding_mode = DEZ_H264_CODING_SVC;
  plugin->degradation = nullptr;
  plugin->degradation_user = nullptr;
  plugin->source_id = source_id;
  platform::DezH264EncoderInitDefault(&plugin->encoder);
  plugin->num_spatial_layers = 1;
  plugin->num_spatial_quality_layers = 1;
  plugin->num_threads = 1;
  plugin->operating_mode = 0;
  plugin->live = false;
}

bool DezH264SvcInitialize() {
  // The modules of the SVC path, in the order they stand on each other.
  static bool (*const modules[])() = {platform::DezUtilsInitialize, platform::DezOsInitialize,
                                      platform::DezH264EncoderModuleInitialize,
                                      platform::DezH264DecoderModuleInitialize,
                                      platform::DezH264RtpModuleInitialize};
  static bool exit_registered = false;
  std::lock_guard<std::mutex> hold(g_dez_svc_module_lock);
  // Only the first reference initialises the modules. If one fails, the count stays at 0 and the
  // next call starts again from the first module, so the initialisers have to accept being called
  // more than once.
  if (g_dez_svc_module_refs == 0) {
    for (bool (*module)() : modules) {
      if (!module()) return false;
    }
    DezSvcRegisterCategories();
    // The exit handler is registered once per process, even if the count returns to zero and rises
    // again.
    if (!exit_registered) {
      exit_registered = true;
      std::atexit(DezH264SvcUninitialize);
    }
  }
  ++g_dez_svc_module_refs;
  return true;
}

// Only lowers the count; the modules stay initialised and surplus calls stop at zero. An
// initialisation that follows a count of zero runs the module list again.
void DezH264SvcUninitialize() {
  std::lock_guard<std::mutex> hold(g_dez_svc_module_lock);
  if (g_dez_svc_module_refs > 0) --g_dez_svc_module_refs;
}

int DezH264SvcModuleReferencesForTesting() {
  std::lock_guard<std::mutex> hold(g_dez_svc_module_lock);
  return g_dez_svc_module_refs;
}

const platform::DezEncoderPlugInOps* DezH264SvcEncoderPlugInGetOps() { return &kDezSvcEncoderOps; }
const platform::DezEncoderPlugInOps* DezH264SvcDraft02EncoderPlugInGetOps() {
  return &kDezSvcDraft02EncoderOps;
}

// Tells the encoder how many bits of packet header to allow for in each layer, so that its rate
// control can account for them. Without a running encoder there is nothing to tell and the result
// is true. The first refused layer ends the loop with false.
bool DezH264SvcEncoderPlugInUpdatePacketOverhead(DezH264SvcEncoderPlugIn* p) {
  if (!p->live) return true;
  const int layers = platform::DezH264EncoderGetNumSLyrs(&p->coder);
  for (int sq = 0; sq < layers; ++sq) {
    // The overhead in bits: 48 bytes or 384 bits for AVC, 65 bytes or 520 bits for the lowest
    // scalable layer, 59 bytes or 472 bits for those above it.
    const uint32_t bits = p->coding_mode == DEZ_H264_CODING_AVC ? 8 * 48 : sq == 0 ? 8 * 65 : 8 * 59;
    for (int t = 0; t < 4; ++t) {
      const int error = platform::DezH264EncoderSetLayerPacketOverhead(&p->coder, sq, t, bits);
      if (error != platform::DEZ_H264_OK) {
        DezLog(DezSvcEncoderCategory(), platform::DEZ_LOG_ERROR,
               "Error setting nominal packet overhead for sqlyr %u, tlyr %u to %u: %s (Err #%d)",
               static_cast<unsigned>(sq), static_cast<unsigned>(t), bits,
               platform::DezH264CodecErrorToString(error), error);
        return false;
      }
    }
  }
  return true;
}

bool DezH264SvcEncoderPlugInSetParams(
    DezH264SvcEncoderPlugIn* plugin, const platform::DezH264EncCfg* cfg,
    platform::DezH264EncSLyrCfg* const layers[platform::kDezH264MaxSpatialLayers]) {
  // Takes no lock. DezSvcSetFrameDimensions calls it with p->lock already held, so locking here
  // would block the encode thread on itself.
  if (plugin == nullptr || cfg == nullptr || layers == nullptr) return false;
  int count = 0;
  while (count < kDezH264SvcMaxParamLayers && layers[count] != nullptr) ++count;
  // The layer array ends at its first null entry, and at least one layer is required. Entries
  // after a gap are not looked at.
  if (count < 1) return false;
  if (plugin->live) {
    const int error = platform::DezH264EncoderSetEncCfgs(&plugin->coder, cfg, layers);
    if (error != platform::DEZ_H264_OK) {
      DezLog(DezSvcEncoderCategory(), platform::DEZ_LOG_ERROR,
             "Error setting encoder configuration: %s (Err #%d)",
             platform::DezH264CodecErrorToString(error), error);
      return false;
    }
    // Overhead, degradation callback and mirror are brought up to date after each accepted
    // configuration. The number of layers may have changed, and values set for the old layers
    // would not cover new ones.
    if (!DezH264SvcEncoderPlugInUpdatePacketOverhead(plugin)) return false;
    platform::DezH264EncoderRegisterGdCallback(&plugin->coder, DezSvcOnDegradation, plugin);
    DezSvcMirrorSettings(plugin);
  } else {
    platform::DezH264Encoder& encoder = plugin->encoder;
    // The stored header survives the copy, and the pointers are cleared because the caller still
    // owns what its configuration and layers point to.
    const platform::DezH264EncCfg keep = encoder.cfg;
    encoder.cfg = *cfg;
    encoder.cfg.header = keep.header;
    encoder.cfg.allocator = nullptr;
    encoder.cfg.extra = nullptr;
    for (int i = 0; i < count; ++i) {
      encoder.layers[i] = *layers[i];
      encoder.layers[i].allocator = nullptr;
      encoder.layers[i].extra = nullptr;
    }
    encoder.num_layers = count;
    plugin->num_spatial_layers = count;
  }
  int quality = 0;
  // Adds up the quality layers over the spatial layers: two layers with 1 and 2 quality layers
  // make 3.
  for (int i = 0; i < count; ++i) quality += layers[i]->num_quality_layers;
  plugin->num_spatial_quality_layers = quality;
  return true;
}

bool DezH264SvcEncoderPlugInSetNumThreads(DezH264SvcEncoderPlugIn* plugin, int threads) {
  // A count outside 1 to 32 is refused with false, where the call could
  // answer true whatever it applied: the encoder takes no such count, so the
  // caller would be told of a change that never happened, and a plug-in not
  // yet started would keep a count its encoder then refuses.
  if (plugin == nullptr || threads < 1 || threads > kDezH264SvcMaxThreads) return false;
  plugin->num_threads = threads;
  plugin->encoder.cfg.num_threads = threads;
  // Before the encoder runs, the two stored numbers are all there is to change. The rest reads the
  // running configuration back, alters the thread count and applies the whole set again.
  if (!plugin->live) return true;
  using platform::kDezH264MaxSpatialLayers;
  platform::DezH264EncCfg cfg;
  if (!platform::DezH264EncCfgConstructDefault(&cfg, plugin->allocator)) return true;
  platform::DezH264EncSLyrCfg layers[kDezH264MaxSpatialLayers];
  platform::DezH264EncSLyrCfg* slots[kDezH264MaxSpatialLayers] = {};
  const int count = platform::DezH264EncoderGetNumSLyrs(&plugin->coder);
  int built = 0;
  // Here `built` rises only after a successful construction, so it is exact without a correction
  // when a layer fails.
  while (built < count &&
         platform::DezH264EncSLyrCfgConstructDefault(&layers[built], plugin->allocator)) {
    slots[built] = &layers[built];
    ++built;
  }
  // The new configuration is applied only if all layers were built and read back. Otherwise
  // half-filled records could overwrite the running settings.
  if (built == count && platform::DezH264EncoderGetEncCfg(&plugin->coder, &cfg) &&
      platform::DezH264EncoderGetEncSLyrCfgs(&plugin->coder, slots) &&
      platform::DezH264EncCfgSetNumThreads(&cfg, threads)) {
    DezH264SvcEncoderPlugInSetParams(plugin, &cfg, slots);
  }
  for (int i = 0; i < built; ++i) platform::DezH264EncSLyrCfgDestruct(&layers[i]);
  platform::DezH264EncCfgDestruct(&cfg);
  return true;
}

bool DezH264SvcEncoderPlugInSetOperatingMode(DezH264SvcEncoderPlugIn* plugin, int mode) {
  if (plugin == nullptr) return false;
  // The highest value is accepted without changing anything, and a value above it is replaced by
  // 1. A negative mode is left to the encoder when one is running and refused when there is none.
  if (mode == kDezH264SvcMaxOperatingMode) return true;
  if (mode > kDezH264SvcMaxOperatingMode) mode = 1;
  if (plugin->live) {
    const int error = platform::DezH264EncoderChangeOperatingMode(&plugin->coder, mode,
                                                                  plugin->coding_mode,
                                                                  plugin->allocator);
    if (error != platform::DEZ_H264_OK) return false;
  } else if (mode < 0) {
    return false;
  }
  plugin->operating_mode = mode;
  return DezH264SvcEncoderPlugInUpdatePacketOverhead(plugin);
}

void DezH264SvcEncoderPlugInSetPacketizationMode(DezH264SvcEncoderPlugIn* plugin, int mode) {
  std::lock_guard<std::mutex> hold(plugin->lock);
  // Takes effect with the next picture, because DezSvcEncodeSample works out stap_mode once per
  // picture under the same lock.
  plugin->packetization_mode = mode;
}

void DezH264SvcEncoderPlugInEncodeSampleFromQueue(DezH264SvcEncoderPlugIn* p,
                                                  const DezH264SvcQueuedFrame* frame,
                                                  int64_t now) {
  const int64_t age = now - frame->push_time;
  // A running average in milliseconds in which the new age counts for one tenth: an average of 100
  // and an age of 200 give (900 + 200) / 10 = 110. The division is whole, so an average of 0 stays
  // 0 for an age of 9.
  p->smoothed_age_ms = (p->smoothed_age_ms * 9 + age / 1000000) / 10;
  DezLog(DezSvcEncoderCategory(), platform::DEZ_LOG_DEBUG,
         "Aged Based Encoding: curTime: %lldns; pushTime: %lldns; frameAge: %lldns.",
         static_cast<long long>(now), static_cast<long long>(frame->push_time),
         static_cast<long long>(age));
  // The average decides, not the single frame, so one late frame does not cause a drop. Skipped
  // frames still update the average, which lets it sink below the limit once the queue moves
  // faster. A skipped frame leaves previous_sample alone, so the next time-stamp step covers it
  // too.
  if (p->smoothed_age_ms > p->age_limit_ms) {
    DezLog(DezH264SvcLogCategory(DEZ_SVC_LOG_FRAME_DROP), platform::DEZ_LOG_INFO,
           "source %u. Sample not encoded due to Age-based Encoding.",
           static_cast<unsigned>(p->media_kind));
    DezLog(DezSvcEncoderCategory(), platform::DEZ_LOG_DEBUG,
           "source %u. Sample not encoded due to Age-based Encoding.",
           static_cast<unsigned>(p->media_kind));
    return;
  }
  DezSvcEncodeSample(p, frame, age, now);
}

}  // namespace dez
