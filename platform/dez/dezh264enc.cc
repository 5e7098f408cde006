/*
 * Encodes 4:2:0 pictures into H.264 with spatial and temporal layers through the OpenH264 library
 * and hands the NAL units to the caller's callbacks on several threads. An encode call applies the
 * pending settings, runs the library, sorts its output into layers and regions, delivers the
 * regions in rounds, and then corrects the library's bit rate by what was really sent. The setters
 * for rate, frame rate and operating mode just record a value and raise a flag, which the next
 * picture acts on. encode_lock covers a whole picture, callbacks included, and is taken before
 * lock, which guards the records and is free while callbacks run. The units point into the
 * library's own output, so a picture must be delivered in full before the library runs again.
 */
#include "platform/dez/dezh264enc.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/dez/dez.h"
#include "platform/dez/dezh264rtp.h"
#include "platform/dez/dezthread.h"

namespace platform {

namespace {

constexpr int kDezEncMinSide = 16;
constexpr int kDezEncMaxSide = 4096;
constexpr uint32_t kDezEncMinKbps = 50;
constexpr uint32_t kDezEncMaxKbps = 100000;
// Also the size of the second index of the overhead table, so the two change together.
constexpr int kDezEncMaxTemporal = 4;
// Picture parameter sets beyond this count for one layer are dropped by DezEncKeepParameterSets.
constexpr int kDezEncMaxPps = 4;
constexpr int kDezEncMaxFps = 60;
constexpr int kDezEncLibraryThreads = 4;  // the most slice partitions the library codes at once
// Pictures over which what was sent is weighed against what was coded.
constexpr int kDezEncRateWindow = 30;

// A side must be even because the chroma planes of a 4:2:0 picture have half the luma's width and
// height.
bool DezEncSideOk(int side) {
  return side >= kDezEncMinSide && side <= kDezEncMaxSide && side % 2 == 0;
}

// Rounds up, as a partly covered macroblock is coded whole: 180 lines take (180 + 15) / 16 = 12
// rows.
int DezEncMbs(int side) { return (side + 15) / 16; }

}  // namespace

// A slice NAL unit of the picture being handed over, in the library's
// output (valid until its next picture).
struct DezEncUnit {
  const uint8_t* data;
  size_t length;
  int first_mb;
  // Stays 0 until DezEncAssignRegions has seen the units of the whole layer.
  int region;
};

// One spatial layer: its size, its parameter sets and its current picture.
struct DezEncLayer {
  int width = 0;
  int height = 0;
  int temporal_id = 0;
  int dependency_id = 0;
  int quality_id = 0;
  // True for an IDR picture; another intra type reported by the library does not count.
  bool intra = false;
  uint8_t tl0_pic_idx = 0;
  // Takes the encoder's idr_counter, so it moves with IDR pictures and stands still over the
  // pictures between them.
  uint16_t picture_counter = 0;
  // Holds a quantiser rather than a count: the luma QP of the base layer's first slice in the
  // latest temporal-base picture. Pictures of higher temporal layers leave it as it was.
  uint32_t tl0_counter = 0;
  std::vector<uint8_t> prefix;  // the library's prefix NAL unit of this picture
  std::vector<DezEncUnit> units;
  int regions = 0;  // regions of this picture (0: the layer was not coded)
  // Region r holds units region_begin[r] up to, not including, region_begin[r + 1]; the extra
  // entry closes the last region.
  size_t region_begin[kDezH264EncMaxRegions + 1] = {};
  DezDataBuffer sps;
  DezDataBuffer pps[kDezEncMaxPps];
  int pps_count = 0;
};

// A delivery thread besides the caller's. Its index is the thread number the callbacks get, from 1
// up, and running is set once the thread has started, so that DezEncStopWorkers destructs just
// those that did.
struct DezEncWorker {
  DezH264EncoderState* state;
  int index;
  uint64_t seen;  // the last picture it handed over
  DezThread thread;
  bool running;
};

// Everything one encoder owns. Where several locks are held, encode_lock comes first, then lock,
// then job_lock; order_lock and job_lock are not held together. What the delivery threads read of
// a picture is written before they are woken and stays as it is until they have finished.
struct DezH264EncoderState {
  const DezAllocator* allocator = nullptr;
  ISVCEncoder* library = nullptr;
  // Serialises the library's pictures and options.
  std::mutex encode_lock;
  // Guards the configuration records and the figures below.
  mutable std::mutex lock;
  DezH264EncCfg cfg{};
  DezH264EncSLyrCfg layer_cfgs[kDezH264EncMaxLayers]{};
  int num_layers = 1;
  int temporal_layers = 1;
  int library_threads = 1;
  uint32_t kbps = 512;
  uint32_t fps = 30;
  uint32_t library_bps = 0;  // what the library aims at
  // These three flags tell the next encode call which options to pass to the library. A setter
  // cannot do so itself, since it does not hold encode_lock and a picture may be in the library at
  // that moment.
  bool rate_changed = false;
  bool fps_changed = false;
  bool mode_changed = false;
  DezH264OperatingMode mode{1, 1, 1};
  DezH264SentBitsCallback sent_bits = nullptr;
  void* sent_bits_user = nullptr;
  DezH264DegradationCallback degradation = nullptr;
  void* degradation_user = nullptr;
  uint32_t overhead[kDezH264EncMaxLayers * kDezH264MaxQualityLayers][kDezEncMaxTemporal]{};
  int flag = 1;
  uint32_t option_word = 0;
  // What the packetiser sent and what the library coded, this window.
  uint64_t window_sent = 0;
  uint64_t window_coded = 0;
  int window_pictures = 0;
  // Parameter sets as the library gave them, read for the slices' quantiser.
  std::vector<DezH264SpsInfo> sps_info;
  std::vector<DezH264PpsInfo> pps_info;
  // Picture state.
  DezEncLayer layers[kDezH264EncMaxLayers];
  // Stays set until the library has really given out an IDR picture, so a request that brought
  // none is made again with the next picture.
  bool need_idr = true;
  uint8_t tl0_pic_idx = 255;  // the first temporal-base picture has index 0
  uint16_t idr_counter = 0;
  uint32_t tl0_qp = 0;
  // Pictures coded since construction: the source of the time stamps given to the library, and the
  // sign that there is a picture to replay.
  int64_t pictures = 0;
  bool dropped = false;
  // What each thread is handing over just now. A thread writes its own entry before it calls back,
  // so the callback can ask for it without a lock.
  int nal_layer[kDezH264EncMaxThreads]{};
  bool nal_flag[kDezH264EncMaxThreads]{};
  // Delivery threads: the caller is thread 0, the workers the others.
  DezEncWorker workers[kDezH264EncMaxRegions]{};
  int delivery_threads = 1;
  std::mutex job_lock;
  std::condition_variable job_turn;
  bool stopping = false;
  // Raised once for a picture that has workers to wake; a worker knows of new work because this
  // differs from the number it saw last.
  uint64_t generation = 0;
  int finished = 0;
  DezH264BufferCallback buffer = nullptr;
  DezH264NalCallback nal = nullptr;
  void* user = nullptr;
  // Test switches.
  int fail_next = DEZ_H264_OK;
  bool gd_drop = false;
  bool gd_told = false;
  DezH264Degradation gd_record{};
  bool replay = false;
  // Thread numbers in the order their regions are to go out; when the list is used up, or empty,
  // just the rounds hold the threads back.
  std::vector<int> order;
  size_t order_next = 0;
  size_t delivered = 0;  // regions of the picture handed over
  std::mutex order_lock;
  std::condition_variable order_turn;
};

namespace {

// ----- configuration -----

void DezEncReleaseSets(DezEncLayer* l) {
  // Runs on sets that were never filled as well, which is why DezH264EncoderConstruct initialises
  // the buffers of every layer before anything can fail.
  DezDataBufferRelease(&l->sps);
  for (DezDataBuffer& p : l->pps) DezDataBufferRelease(&p);
  l->pps_count = 0;
}

// Turns the library's result into this interface's codes. A result without a case of its own
// counts as a failed encode.
int DezEncLibraryError(int result) {
  switch (result) {
    case cmResultSuccess: return DEZ_H264_OK;
    case cmInitParaError: return DEZ_H264_ERR_ARGUMENT;
    case cmMallocMemeError: return DEZ_H264_ERR_MEMORY;
    case cmInitExpected: return DEZ_H264_ERR_STATE;
    default: return DEZ_H264_ERR_ENCODE;
  }
}

// Looks at the spatial figure alone: 0 or less is low, 1 is medium, and anything above is high.
ECOMPLEXITY_MODE DezEncComplexity(const DezH264OperatingMode& mode) {
  if (mode.spatial <= 0) return LOW_COMPLEXITY;
  return mode.spatial == 1 ? MEDIUM_COMPLEXITY : HIGH_COMPLEXITY;
}

// Layer i's share of the bit rate: i + 1 parts of n (n + 1) / 2.
int DezEncLayerBps(uint32_t bps, int layer, int layers) {
  // With 1000000 bit/s and two layers the divisor is 3: layer 0 gets 333333 and layer 1 gets
  // 666666. The division rounds down, so the shares can add up to slightly less than the whole.
  return static_cast<int>(static_cast<uint64_t>(bps) * (layer + 1) / (layers * (layers + 1) / 2));
}

// Gives the library each layer's share and then the total. library_bps keeps the total, which
// DezEncLearnRate compares its next aim with. The caller holds encode_lock, since the library must
// not be coding meanwhile.
void DezEncSetLibraryRate(DezH264EncoderState* s, uint32_t bps) {
  for (int i = 0; i < s->num_layers; ++i) {
    SBitrateInfo layer{static_cast<LAYER_NUM>(i), DezEncLayerBps(bps, i, s->num_layers)};
    s->library->SetOption(ENCODER_OPTION_BITRATE, &layer);
  }
  SBitrateInfo all{SPATIAL_LAYER_ALL, static_cast<int>(bps)};
  s->library->SetOption(ENCODER_OPTION_BITRATE, &all);
  s->library_bps = bps;
}

// (Re)starts the library with the configuration in |s|.
int DezEncInitLibrary(DezH264EncoderState* s) {
  // One library object serves the encoder for its whole life: a new configuration uninitialises it
  // and initialises it again instead of creating another.
  if (s->library == nullptr) {
    if (WelsCreateSVCEncoder(&s->library) != 0 || s->library == nullptr) {
      s->library = nullptr;
      return DEZ_H264_ERR_MEMORY;
    }
  } else {
    s->library->Uninitialize();
  }
  int trace = WELS_LOG_ERROR;
  s->library->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
  SEncParamExt p;
  s->library->GetDefaultParams(&p);
  const int t_layers = s->temporal_layers;
  p.iUsageType = s->cfg.option == 1 ? SCREEN_CONTENT_REAL_TIME : CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = s->cfg.width;
  p.iPicHeight = s->cfg.height;
  // A restart aims at the full target again. What DezEncLearnRate had found out about the packets'
  // overhead is forgotten and learned anew from an empty window.
  s->library_bps = s->kbps * 1000;
  p.iTargetBitrate = static_cast<int>(s->library_bps);
  p.iRCMode = RC_BITRATE_MODE;
  p.fMaxFrameRate = static_cast<float>(s->fps);
  p.iTemporalLayerNum = t_layers;
  p.iSpatialLayerNum = s->num_layers;
  // An aspect ratio is written just when it says something: equal figures mean square samples, and
  // a zero means that none was given.
  const bool sar =
      s->cfg.sar_width != s->cfg.sar_height && s->cfg.sar_width != 0 && s->cfg.sar_height != 0;
  for (int i = 0; i < s->num_layers; ++i) {
    SSpatialLayerConfig& l = p.sSpatialLayers[i];
    l.iVideoWidth = s->layers[i].width;
    l.iVideoHeight = s->layers[i].height;
    l.fFrameRate = static_cast<float>(s->fps);
    l.iSpatialBitrate = DezEncLayerBps(s->library_bps, i, s->num_layers);
    l.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    // The library ends a slice when it reaches the size limit, so the number of slices varies from
    // picture to picture. DezEncAssignRegions then groups them into the fixed number of regions
    // the caller asked for.
    l.sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
    l.sSliceArgument.uiSliceSizeConstraint = kDezH264EncSliceSize;
    l.bAspectRatioPresent = sar;
    if (sar) {
      l.eAspectRatio = ASP_EXT_SAR;
      l.sAspectRatioExtWidth = s->cfg.sar_width;
      l.sAspectRatioExtHeight = s->cfg.sar_height;
    }
  }
  // An intra period must be a multiple of the temporal pattern's length.
  const uint32_t pattern = 1u << (t_layers - 1);
  // Rounds up to whole patterns: three temporal layers give a pattern of 4, and a period of 30
  // becomes (30 + 3) / 4 * 4 = 32. A period of 0 or less asks for no periodic intra pictures.
  p.uiIntraPeriod =
      s->cfg.intra_period > 0
          ? (static_cast<uint32_t>(s->cfg.intra_period) + pattern - 1) / pattern * pattern
          : 0;
  p.iComplexityMode = DezEncComplexity(s->mode);
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  // A stream with a single spatial and a single temporal layer gets no prefix units from the
  // library; DezH264EncoderBuildPrefixNalUnit makes them up for it.
  p.bPrefixNalAddingCtrl = s->num_layers > 1 || t_layers > 1;
  p.bEnableSSEI = false;
  p.bSimulcastAVC = false;
  p.bEnableFrameSkip = false;
  p.iMaxBitrate = UNSPECIFIED_BIT_RATE;
  p.uiMaxNalSize = kDezH264EncSliceSize;
  p.iMultipleThreadIdc = static_cast<unsigned short>(s->library_threads);
  p.bUseLoadBalancing = false;
  p.bEnableSceneChangeDetect = false;
  const int error = DezEncLibraryError(s->library->InitializeExt(&p));
  // The parameters just passed already hold the current rate, frame rate and mode, so changes
  // still pending are done with. The stream begins afresh, which takes an IDR picture.
  s->rate_changed = s->fps_changed = s->mode_changed = false;
  s->window_sent = s->window_coded = 0;
  s->window_pictures = 0;
  s->need_idr = true;
  return error;
}

// Layer sizes from the configuration, then the library.
int DezEncApply(DezH264EncoderState* s) {
  // Each layer has half the sides of the one above it, made even: 640 x 360 in two layers gives
  // 320 x 180 for layer 0 and 640 x 360 for layer 1. A halved side of 45 would become 44.
  for (int i = 0; i < s->num_layers; ++i) {
    DezEncLayer& l = s->layers[i];
    const int shift = s->num_layers - 1 - i;
    l.width = std::max(2, (s->cfg.width >> shift) & ~1);
    l.height = std::max(2, (s->cfg.height >> shift) & ~1);
    l.dependency_id = i;
  }
  return DezEncInitLibrary(s);
}

// Checks the whole configuration before it writes to the state, so these refusals change nothing.
// The library can still refuse it in DezEncApply, after the state was written, and for that case
// DezH264EncoderSetEncCfgs keeps the old records. The caller holds encode_lock and lock.
int DezEncCopyConfig(DezH264EncoderState* s, const DezH264EncCfg* cfg,
                     DezH264EncSLyrCfg* const layers[kDezH264MaxSpatialLayers]) {
  if (cfg == nullptr || layers == nullptr || layers[0] == nullptr) return DEZ_H264_ERR_ARGUMENT;
  // The first null entry ends the list of layers, so entries behind a gap are not seen.
  int count = 0;
  while (count < kDezH264MaxSpatialLayers && layers[count] != nullptr) ++count;
  if (count > kDezH264EncMaxLayers) return DEZ_H264_ERR_ARGUMENT;
  if (!DezEncSideOk(cfg->width) || !DezEncSideOk(cfg->height)) return DEZ_H264_ERR_RESOLUTION;
  if (cfg->num_threads < 1 || cfg->num_threads > kDezH264EncMaxThreads ||
      cfg->slices_per_layer < 1 || cfg->slices_per_layer > kDezH264EncMaxRegions) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  // Every region of the smallest layer needs a macroblock.
  const int shift = count - 1;
  // A 32 x 32 picture in two layers has a base of 16 x 16, a single macroblock, so four regions
  // are refused while one is accepted.
  const int small = DezEncMbs(std::max(2, (cfg->width >> shift) & ~1)) *
                    DezEncMbs(std::max(2, (cfg->height >> shift) & ~1));
  if (small < cfg->slices_per_layer) return DEZ_H264_ERR_RESOLUTION;
  s->cfg = *cfg;
  // The stored records drop the caller's allocator and extra pointers, so the encoder does not
  // depend on how long these live.
  s->cfg.allocator = nullptr;
  s->cfg.extra = nullptr;
  for (int i = 0; i < count; ++i) {
    s->layer_cfgs[i] = *layers[i];
    s->layer_cfgs[i].allocator = nullptr;
    s->layer_cfgs[i].extra = nullptr;
  }
  s->num_layers = count;
  // The first layer's count holds for the whole stream; the figures of the other layers are not
  // consulted.
  s->temporal_layers = std::clamp(s->layer_cfgs[0].num_temporal_layers, 1, kDezEncMaxTemporal);
  s->library_threads =
      std::min(kDezEncLibraryThreads, std::max(cfg->slices_per_layer, cfg->num_threads));
  // A frame rate or bit rate of 0 or less keeps the value in force, which for a new encoder is 30
  // pictures a second and 512 kbit/s.
  if (cfg->frame_rate > 0) s->fps = static_cast<uint32_t>(std::min(cfg->frame_rate, kDezEncMaxFps));
  if (cfg->bit_rate > 0) {
    s->kbps = std::clamp(static_cast<uint32_t>(cfg->bit_rate), kDezEncMinKbps, kDezEncMaxKbps);
  }
  return DezEncApply(s);
}

// ----- delivery threads -----

// Threads hand over their regions in rounds: round j of a layer holds
// region j x threads + k of every thread k, and a thread starts on its
// region of a round once every region of the earlier rounds was handed
// over, so no thread runs more than one region ahead of another. Within a
// round they run freely (or in the test order).
void DezEncWaitTurn(DezH264EncoderState* s, int thread, size_t before) {
  // Both conditions must hold: the earlier regions are out, and the test order, while it lasts,
  // names this thread. The caller passes the number of regions that go before its round, counted
  // from the start of the picture.
  std::unique_lock<std::mutex> hold(s->order_lock);
  s->order_turn.wait(hold, [s, thread, before] {
    return s->delivered >= before &&
           (s->order_next >= s->order.size() || s->order[s->order_next] == thread);
  });
}

// Called once for each region handed over. It wakes all the waiting threads because they may wait
// for different counts, and waking a single one could pick a thread that still cannot go on.
void DezEncNextTurn(DezH264EncoderState* s) {
  std::lock_guard<std::mutex> hold(s->order_lock);
  ++s->order_next;
  ++s->delivered;
  s->order_turn.notify_all();
}

void DezEncHandRegion(DezH264EncoderState* s, int thread, int layer, int region) {
  const DezEncLayer& l = s->layers[layer];
  const size_t begin = l.region_begin[region], end = l.region_begin[region + 1];
  for (size_t i = begin; i < end; ++i) {
    const DezEncUnit& unit = l.units[i];
    // Set before the callbacks run, so that they can ask for the unit's layer, and whether it
    // closes its region, by their thread number.
    s->nal_layer[thread] = layer;
    s->nal_flag[thread] = i + 1 == end;
    DezDataBuffer out;
    DezDataBufferInit(&out);
    size_t limit = 0;
    // A unit that gets no buffer, or one too small for it, is left out and the region goes on. The
    // region still counts as delivered at its end, so the other threads do not wait for it in
    // vain.
    if (!s->buffer(s->user, thread, &out, &limit) || out.data == nullptr ||
        unit.length > DezDataBufferRoom(&out)) {
      DezDataBufferRelease(&out);
      continue;
    }
    std::memcpy(out.data, unit.data, unit.length);
    out.length = unit.length;
    // The buffer now belongs to the callback, which has to release it; nothing here touches it
    // again.
    s->nal(s->user, thread, &out);
  }
}

// Each delivery thread runs this same walk over the layers and picks its own share. With 4 regions
// and 2 threads, thread 0 hands over regions 0 and 2, and thread 1 regions 1 and 3. A layer that
// was not coded has 0 regions and is passed over.
void DezEncDeliver(DezH264EncoderState* s, int thread) {
  const int threads = s->delivery_threads;
  size_t before = 0;  // regions of the earlier layers
  for (int layer = 0; layer < s->num_layers; ++layer) {
    const int regions = s->layers[layer].regions;
    for (int round = 0; round * threads < regions; ++round) {
      const int region = round * threads + thread;
      // The last round may be short: with 5 regions and 2 threads, round 2 has region 4 for thread
      // 0 and none for thread 1.
      if (region >= regions) continue;
      // The threshold counts from the start of the picture: behind a layer of 4 regions, round 1
      // of two threads waits for 4 + 2 = 6 deliveries. A region of an upper layer thus does not
      // start before the lower layers are out.
      DezEncWaitTurn(s, thread, before + static_cast<size_t>(round * threads));
      DezEncHandRegion(s, thread, layer, region);
      DezEncNextTurn(s);
    }
    before += static_cast<size_t>(regions);
  }
}

void DezEncWorkerBody(void* user) {
  DezEncWorker* w = static_cast<DezEncWorker*>(user);
  DezH264EncoderState* s = w->state;
  uint64_t seen = w->seen;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(s->job_lock);
      // Comparing generations rather than waiting for the signal alone means that a picture
      // announced before the worker got here is not missed.
      s->job_turn.wait(hold, [s, seen] { return s->stopping || s->generation != seen; });
      if (s->stopping) return;
      seen = s->generation;
    }
    DezEncDeliver(s, w->index);
    {
      std::lock_guard<std::mutex> hold(s->job_lock);
      ++s->finished;
    }
    // Workers and the encoding caller wait on the same condition, so all are woken; a single
    // wake-up could go to another worker and leave the caller waiting.
    s->job_turn.notify_all();
  }
}

// Ends the workers and leaves the caller as the one delivery thread. No picture may be in
// delivery: the configuration calls hold encode_lock for this, and destruction must come after the
// last encode.
void DezEncStopWorkers(DezH264EncoderState* s) {
  {
    std::lock_guard<std::mutex> hold(s->job_lock);
    s->stopping = true;
  }
  s->job_turn.notify_all();
  for (DezEncWorker& w : s->workers) {
    if (!w.running) continue;
    DezThreadDestruct(&w.thread);
    w.running = false;
  }
  // Cleared after the threads are destructed, since a worker that had not yet seen the flag would
  // go back to waiting.
  std::lock_guard<std::mutex> hold(s->job_lock);
  s->stopping = false;
  s->delivery_threads = 1;
}

// As many delivery threads as the configuration runs, at most one a region;
// fewer when a thread cannot start.
void DezEncStartWorkers(DezH264EncoderState* s) {
  DezEncStopWorkers(s);
  const int want = std::min(s->cfg.num_threads, s->cfg.slices_per_layer);
  int running = 1;
  for (int k = 1; k < want; ++k) {
    DezEncWorker& w = s->workers[k];
    w.state = s;
    w.index = k;
    {
      std::lock_guard<std::mutex> hold(s->job_lock);
      // A new worker starts from the current generation; with an older number it would take a
      // picture already delivered for new work.
      w.seen = s->generation;
    }
    char name[] = "H264 Slices 0";
    // The place before the terminator holds the digit, so the thread number must stay below 10.
    name[sizeof(name) - 2] = static_cast<char>('0' + k);
    const int priority = (DezThreadGetMinPriority() + DezThreadGetMaxPriority()) / 2;
    // Stops at the first thread that fails instead of trying the next. The rounds rely on thread
    // numbers running from 0 without a gap, and fewer threads still deliver the whole picture.
    if (DezThreadConstruct(&w.thread, name, priority, DezEncWorkerBody, &w) == nullptr) break;
    if (!DezThreadStart(&w.thread)) {
      DezThreadDestruct(&w.thread);
      break;
    }
    w.running = true;
    ++running;
  }
  std::lock_guard<std::mutex> hold(s->job_lock);
  s->delivery_threads = running;
}

// ----- the library's output -----

// The NAL units of one layer's bit stream, without their start codes.
template <typename F>
void DezEncForEachNal(const SLayerBSInfo& layer, F f) {
  // The library lays a layer's units end to end, each with its start code, and gives their lengths
  // with it. For 00 00 00 01 67 three zeros are skipped, the 1 is found, and the callee gets the
  // unit from 67 on. A piece without a start code is passed over, but its length still counts
  // towards the next one's position.
  const uint8_t* at = layer.pBsBuf;
  for (int n = 0; n < layer.iNalCount; ++n) {
    const size_t length = static_cast<size_t>(std::max(0, layer.pNalLengthInByte[n]));
    size_t skip = 0;
    while (skip < length && skip < 4 && at[skip] == 0) ++skip;
    if (skip >= 2 && skip < length && at[skip] == 1) {
      f(at + skip + 1, length - skip - 1);
    }
    at += length;
  }
}

// Keeps the parameter sets of a picture that brought them, by layer.
void DezEncKeepParameterSets(DezH264EncoderState* s, const SLayerBSInfo& layer) {
  // The units are gathered first because the sets kept so far may go just when new sequence sets
  // have come. The types are 7 for a sequence set, 15 for a subset one and 8 for a picture set.
  std::vector<std::pair<const uint8_t*, size_t>> sps, pps;
  DezEncForEachNal(layer, [&](const uint8_t* nal, size_t length) {
    const int type = nal[0] & 31;
    if (type == 7 || type == 15) sps.emplace_back(nal, length);
    if (type == 8) pps.emplace_back(nal, length);
  });
  // Output without a sequence set leaves the stored sets in place.
  if (sps.empty()) return;
  s->sps_info.clear();
  s->pps_info.clear();
  for (DezEncLayer& l : s->layers) DezEncReleaseSets(&l);
  // Layer 0 has the sequence parameter set, layer i the i-th subset one.
  std::vector<int> sps_layer(sps.size(), -1);
  // The highest value marks a layer whose id is not known. Two such layers compare equal, which
  // makes the ids useless for telling layers apart and falls back to the order of arrival.
  std::vector<uint32_t> layer_sps_id(static_cast<size_t>(s->num_layers), UINT32_MAX);
  int subset = 0;
  for (size_t i = 0; i < sps.size(); ++i) {
    DezH264SpsInfo info;
    const bool parsed = DezH264ParseSps(sps[i].first, sps[i].second, &info);
    if (parsed) s->sps_info.push_back(info);
    const int type = sps[i].first[0] & 31;
    // The first subset set goes to layer 1, the next to layer 2, and surplus ones to the top
    // layer, where the first to arrive is kept.
    const int layer = type == 7 ? 0 : std::min(++subset, s->num_layers - 1);
    DezEncLayer& l = s->layers[layer];
    if (l.sps.data != nullptr) continue;
    if (DezDataBufferConstruct(&l.sps, sps[i].second, s->allocator) != nullptr) {
      std::memcpy(l.sps.data, sps[i].first, sps[i].second);
    }
    sps_layer[i] = layer;
    if (parsed) layer_sps_id[static_cast<size_t>(layer)] = info.id;
  }
  // A picture parameter set goes with the layer of its sequence parameter
  // set when their ids tell the layers apart, else in order.
  bool distinct = true;
  for (int a = 0; a < s->num_layers; ++a) {
    for (int b = a + 1; b < s->num_layers; ++b) {
      distinct =
          distinct && layer_sps_id[static_cast<size_t>(a)] != layer_sps_id[static_cast<size_t>(b)];
    }
  }
  for (size_t i = 0; i < pps.size(); ++i) {
    DezH264PpsInfo info;
    const bool parsed = DezH264ParsePps(pps[i].first, pps[i].second, &info);
    if (parsed) s->pps_info.push_back(info);
    // The choice by order: set i goes to layer i, and further ones to the top layer. A matching
    // sequence set id overrides it below.
    int layer = std::min(static_cast<int>(i), s->num_layers - 1);
    if (parsed && distinct) {
      for (int k = 0; k < s->num_layers; ++k) {
        if (layer_sps_id[static_cast<size_t>(k)] == info.sps_id) layer = k;
      }
    }
    DezEncLayer& l = s->layers[layer];
    if (l.pps_count == kDezEncMaxPps) continue;
    DezDataBuffer* view = &l.pps[l.pps_count];
    if (DezDataBufferConstruct(view, pps[i].second, s->allocator) != nullptr) {
      std::memcpy(view->data, pps[i].first, pps[i].second);
      ++l.pps_count;
    }
  }
}

// Finds a slice's luma quantiser through the parameter sets last kept. The pointer lists lead into
// the state's own vectors and serve for this one call, so the caller holds lock.
int DezEncSliceQp(const DezH264EncoderState* s, const uint8_t* nal, size_t length) {
  std::vector<const DezH264SpsInfo*> sps;
  std::vector<const DezH264PpsInfo*> pps;
  for (const DezH264SpsInfo& i : s->sps_info) sps.push_back(&i);
  for (const DezH264PpsInfo& i : s->pps_info) pps.push_back(&i);
  return DezH264SliceQp(nal, length, sps.data(), sps.size(), pps.data(), pps.size());
}

// Region r of a layer of m macroblocks begins at macroblock r m / n: a unit
// belongs to the region its first macroblock lies in. When that leaves a
// region empty the units are shared out in order instead.
void DezEncAssignRegions(DezEncLayer* l, int regions) {
  // With 320 x 180 there are 20 x 12 = 240 macroblocks, and four regions begin at 0, 60, 120 and
  // 180; a unit starting at macroblock 130 lies in region 2.
  const size_t n = l->units.size();
  l->regions = 0;
  if (n == 0) return;
  const int mbs = DezEncMbs(l->width) * DezEncMbs(l->height);
  int count[kDezH264EncMaxRegions] = {};
  bool nominal = true;
  int previous = -1;
  for (DezEncUnit& u : l->units) {
    int r = 0;
    while (r + 1 < regions && u.first_mb >= (r + 1) * mbs / regions) ++r;
    // The units must start at strictly rising macroblocks for the regions to be runs of units.
    // Since the comparison begins at -1, a negative position fails it too.
    if (u.first_mb <= previous) nominal = false;
    previous = u.first_mb;
    u.region = r;
    ++count[r];
  }
  for (int r = 0; r < regions; ++r) nominal = nominal && count[r] > 0;
  // With fewer units than regions, each unit becomes a region of its own. No region is left empty,
  // so each one has a last unit to carry the flag that closes it.
  const int used = nominal ? regions : static_cast<int>(std::min<size_t>(n, regions));
  if (!nominal) {
    // Five units in four regions go to 0, 0, 1, 2 and 3.
    for (size_t i = 0; i < n; ++i) l->units[i].region = static_cast<int>(i * used / n);
  }
  l->regions = used;
  int r = 0;
  l->region_begin[0] = 0;
  // Notes where the region number steps up, which works because it does not fall from one unit to
  // the next. For the regions 0, 0, 1, 2, 3 the begins are 0, 2, 3 and 4, closed by 5.
  for (size_t i = 0; i < n; ++i) {
    while (r < l->units[i].region) l->region_begin[++r] = i;
  }
  while (r < used) l->region_begin[++r] = n;
}

// Reads the library's picture into the layers; the coded bytes.
size_t DezEncTakePicture(DezH264EncoderState* s, const SFrameBSInfo& info) {
  // Clears the layers beyond the configured count as well. The old units point into output the
  // library has since written over.
  for (DezEncLayer& l : s->layers) {
    l.units.clear();
    l.regions = 0;
  }
  size_t coded = 0;
  int t = -1;
  bool idr = false;
  for (int i = 0; i < info.iLayerNum; ++i) {
    const SLayerBSInfo& layer = info.sLayerInfo[i];
    for (int n = 0; n < layer.iNalCount; ++n)
      coded += static_cast<size_t>(std::max(0, layer.pNalLengthInByte[n]));
    if (layer.uiLayerType == NON_VIDEO_CODING_LAYER) {
      DezEncKeepParameterSets(s, layer);
      continue;
    }
    const int d = layer.uiSpatialId;
    if (d >= s->num_layers) continue;
    DezEncLayer& l = s->layers[d];
    l.temporal_id = layer.uiTemporalId;
    l.quality_id = layer.uiQualityId;
    // Taken from the library's frame type for this layer, while the counters below go by the
    // picture as a whole: one IDR layer is enough to count it.
    l.intra = layer.eFrameType == videoFrameTypeIDR;
    t = std::max(t, static_cast<int>(layer.uiTemporalId));
    idr = idr || l.intra;
    DezEncForEachNal(layer, [&](const uint8_t* nal, size_t length) {
      const int type = nal[0] & 31;
      if (type == 14) {
        // A later prefix unit of the same layer replaces the earlier one, so a single prefix
        // stands for the slices of the picture.
        l.prefix.assign(nal, nal + length);
      } else if (type == 1 || type == 5 || type == 20) {
        // Types 1 and 5 are base layer slices and type 20 those of an enhancement layer; units of
        // other types are not delivered.
        l.units.push_back({nal, length, DezH264SliceFirstMb(nal, length), 0});
      }
    });
  }
  // With no video layer in the output the temporal id was never set, and the counters must not
  // move for a picture that does not exist.
  if (t < 0) return coded;  // nothing coded
  if (idr) ++s->idr_counter;
  if (t == 0) {
    // Wraps at 8 bits, so the starting value of 255 makes the first temporal-base picture number
    // 0.
    ++s->tl0_pic_idx;
    const DezEncLayer& base = s->layers[0];
    const int qp =
        base.units.empty() ? -1 : DezEncSliceQp(s, base.units[0].data, base.units[0].length);
    // A quantiser that could not be read leaves the former one standing.
    if (qp >= 0) s->tl0_qp = static_cast<uint32_t>(qp);
  }
  for (int i = 0; i < s->num_layers; ++i) {
    DezEncLayer& l = s->layers[i];
    l.tl0_pic_idx = s->tl0_pic_idx;
    l.picture_counter = s->idr_counter;
    if (t == 0) l.tl0_counter = s->tl0_qp;
    DezEncAssignRegions(&l, s->cfg.slices_per_layer);
  }
  return coded;
}

// Hands the picture to the callbacks on the delivery threads.
void DezEncHandOver(DezH264EncoderState* s, DezH264BufferCallback buffer, DezH264NalCallback nal,
                    void* user) {
  {
    // Both counts must be back at 0 before any thread starts; a count left from the last picture
    // would let later rounds go ahead at once.
    std::lock_guard<std::mutex> order(s->order_lock);
    s->order_next = 0;
    s->delivered = 0;
  }
  // Written before the generation is raised under job_lock, so a worker that sees the new
  // generation also sees these.
  s->buffer = buffer;
  s->nal = nal;
  s->user = user;
  int workers;
  {
    std::lock_guard<std::mutex> hold(s->job_lock);
    workers = s->delivery_threads - 1;
    s->finished = 0;
    if (workers > 0) ++s->generation;
  }
  if (workers > 0) s->job_turn.notify_all();
  // The caller delivers its own share as thread 0, so the picture also goes out when no worker is
  // running.
  DezEncDeliver(s, 0);
  std::unique_lock<std::mutex> hold(s->job_lock);
  // Waits for the workers even when the caller's share is done: they still read the units, whose
  // memory the next picture overwrites.
  s->job_turn.wait(hold, [s, workers] { return s->finished >= workers; });
}

// What the packetiser really sent against what the library coded: the
// library aims at the target less the packets' own overhead.
void DezEncLearnRate(DezH264EncoderState* s, uint64_t sent_bits, uint64_t coded_bits) {
  // Called after each picture with what was sent and what was coded, and acts once in 30 pictures.
  // With a target of 1000000 bit/s, 900000 bits coded and 1000000 sent, the aim becomes 900000.
  s->window_sent += sent_bits;
  s->window_coded += coded_bits;
  if (++s->window_pictures < kDezEncRateWindow) return;
  const uint64_t target = static_cast<uint64_t>(s->kbps) * 1000;
  if (s->window_sent > 0 && s->window_coded > 0) {
    uint64_t aim = target * s->window_coded / s->window_sent;
    // The aim stays between half the target and the target, so one odd window cannot starve the
    // picture or push the library above what was asked for.
    aim = std::clamp<uint64_t>(aim, target / 2, target);
    const uint64_t now = s->library_bps;
    // Changes of up to 5 % are ignored: from 1000000, an aim of 960000 leaves the library alone
    // while 900000 is set.
    if (aim * 20 < now * 19 || aim * 20 > now * 21)
      DezEncSetLibraryRate(s, static_cast<uint32_t>(aim));
  }
  s->window_sent = s->window_coded = 0;
  s->window_pictures = 0;
}

}  // namespace

// Serves the decoder's codes as well as the encoder's. The strings are literals and must not be
// freed.
const char* DezH264CodecErrorToString(int code) {
  switch (code) {
    case DEZ_H264_OK: return "No error";
    case DEZ_H264_ERR_ARGUMENT: return "Invalid argument";
    case DEZ_H264_ERR_MEMORY: return "Out of memory";
    case DEZ_H264_ERR_RESOLUTION: return "Unsupported resolution";
    case DEZ_H264_ERR_BUFFER: return "Buffer too small";
    case DEZ_H264_ERR_STATE: return "Invalid state";
    case DEZ_H264_ERR_ENCODE: return "Encoding failed";
    case DEZ_H264_ERR_SYNTAX: return "Malformed syntax";
    case DEZ_H264_DEC_ERR_DEPENDENCY: return "Reference or lower layer not decoded";
    case DEZ_H264_DEC_ERR_CORRUPT: return "Corrupt slice";
    case DEZ_H264_DEC_ERR_NO_SETS: return "Missing parameter sets";
    case DEZ_H264_DEC_ERR_REPEATED: return "Unit already decoded";
    default: return "Unknown error";
  }
}

// A refused size leaves the record as it was; the encoder itself sees the new size with the next
// DezH264EncoderSetEncCfgs.
int DezH264EncCfgSetResolution(DezH264EncCfg* cfg, int width, int height) {
  if (cfg == nullptr) return DEZ_H264_ERR_ARGUMENT;
  if (!DezEncSideOk(width) || !DezEncSideOk(height)) return DEZ_H264_ERR_RESOLUTION;
  cfg->width = width;
  cfg->height = height;
  return DEZ_H264_OK;
}

void DezH264EncCfgSetSampleAspectRatio(DezH264EncCfg* cfg, uint16_t width, uint16_t height) {
  cfg->sar_width = width;
  cfg->sar_height = height;
}

void DezH264EncCfgGetSampleAspectRatio(const DezH264EncCfg* cfg, uint16_t* width,
                                       uint16_t* height) {
  *width = cfg->sar_width;
  *height = cfg->sar_height;
}

void DezH264EncCfgSetOption(DezH264EncCfg* cfg, int option) { cfg->option = option; }

bool DezH264EncCfgSetNumThreads(DezH264EncCfg* cfg, int threads) {
  if (cfg == nullptr || threads < 1 || threads > kDezH264EncMaxThreads) return false;
  cfg->num_threads = threads;
  return true;
}

void DezH264OperatingModeConstruct(DezH264OperatingMode* mode, int spatial, int temporal,
                                   int quality) {
  *mode = {spatial, temporal, quality};
}

// Builds the state in memory from the caller's allocator, then configures it and starts the
// workers. Workers that cannot start do not make it fail, as delivery gets by with fewer.
int DezH264EncoderConstruct(DezH264EncoderEngine* encoder, const DezH264EncCfg* cfg,
                            DezH264EncSLyrCfg* const layers[kDezH264MaxSpatialLayers],
                            const DezAllocator* allocator) {
  if (encoder == nullptr) return DEZ_H264_ERR_ARGUMENT;
  encoder->state = nullptr;
  void* memory = DezAllocate(allocator, sizeof(DezH264EncoderState));
  if (memory == nullptr) return DEZ_H264_ERR_MEMORY;
  DezH264EncoderState* s = new (memory) DezH264EncoderState();
  s->allocator = allocator;
  for (DezEncLayer& l : s->layers) {
    DezDataBufferInit(&l.sps);
    for (DezDataBuffer& p : l.pps) DezDataBufferInit(&p);
  }
  int error;
  {
    std::lock_guard<std::mutex> encode(s->encode_lock);
    std::lock_guard<std::mutex> hold(s->lock);
    error = DezEncCopyConfig(s, cfg, layers);
    if (error == DEZ_H264_OK) DezEncStartWorkers(s);
  }
  if (error != DEZ_H264_OK) {
    // The half-built state goes through the normal destruction, which finds it in the engine and
    // leaves the engine empty again.
    encoder->state = s;
    DezH264EncoderDestruct(encoder);
    return error;
  }
  encoder->state = s;
  return DEZ_H264_OK;
}

// The workers end first because they use the state, then the library, then the parameter sets. The
// memory came from the allocator, so the destructor is called by hand and the same size is given
// back. An engine without a state is accepted, which makes a second call harmless.
void DezH264EncoderDestruct(DezH264EncoderEngine* encoder) {
  if (encoder == nullptr || encoder->state == nullptr) return;
  DezH264EncoderState* s = encoder->state;
  const DezAllocator* allocator = s->allocator;
  DezEncStopWorkers(s);
  if (s->library != nullptr) {
    s->library->Uninitialize();
    WelsDestroySVCEncoder(s->library);
  }
  for (DezEncLayer& l : s->layers) DezEncReleaseSets(&l);
  s->~DezH264EncoderState();
  DezRelease(allocator, s, sizeof(DezH264EncoderState));
  encoder->state = nullptr;
}

bool DezH264EncoderGetEncCfg(const DezH264EncoderEngine* encoder, DezH264EncCfg* cfg) {
  if (encoder == nullptr || encoder->state == nullptr || cfg == nullptr) return false;
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  const DezH264EncCfg& from = encoder->state->cfg;
  // The caller's header, allocator and extra pointer survive the copy: they belong to its own
  // record, and the stored one holds nulls for the two pointers.
  const uint32_t header = cfg->header;
  const DezAllocator* allocator = cfg->allocator;
  DezH264CfgExtra* extra = cfg->extra;
  *cfg = from;
  cfg->header = header;
  cfg->allocator = allocator;
  cfg->extra = extra;
  return true;
}

int DezH264EncoderGetNumSLyrs(const DezH264EncoderEngine* encoder) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  return encoder->state->num_layers;
}

bool DezH264EncoderGetEncSLyrCfgs(const DezH264EncoderEngine* encoder,
                                  DezH264EncSLyrCfg* const slots[kDezH264MaxSpatialLayers]) {
  if (encoder == nullptr || encoder->state == nullptr || slots == nullptr) return false;
  const DezH264EncoderState* s = encoder->state;
  std::lock_guard<std::mutex> hold(s->lock);
  // Fills the slots up to the first null. Slots beyond the configured layers get the top layer's
  // figures: with one layer, slot 1 is filled like slot 0.
  for (int i = 0; i < kDezH264MaxSpatialLayers && slots[i] != nullptr; ++i) {
    DezH264EncSLyrCfgCopyFigures(slots[i], &s->layer_cfgs[std::min(i, s->num_layers - 1)]);
  }
  return true;
}

// Restarts the library even when nothing differs, so the next picture is an IDR. A refused
// configuration is undone by putting the old records back and starting the library with them; the
// caller then gets the reason for the refusal. DEZ_H264_ERR_MEMORY is also the answer when the old
// configuration no longer starts.
int DezH264EncoderSetEncCfgs(DezH264EncoderEngine* encoder, const DezH264EncCfg* cfg,
                             DezH264EncSLyrCfg* const layers[kDezH264MaxSpatialLayers]) {
  if (encoder == nullptr || encoder->state == nullptr) return DEZ_H264_ERR_ARGUMENT;
  DezH264EncoderState* s = encoder->state;
  std::lock_guard<std::mutex> encode(s->encode_lock);
  std::lock_guard<std::mutex> hold(s->lock);
  // Keep the old configuration when the new one is refused.
  const DezH264EncCfg old_cfg = s->cfg;
  DezH264EncSLyrCfg old_layers[kDezH264EncMaxLayers];
  std::copy(s->layer_cfgs, s->layer_cfgs + kDezH264EncMaxLayers, old_layers);
  const int old_count = s->num_layers;
  const int error = DezEncCopyConfig(s, cfg, layers);
  if (error != DEZ_H264_OK) {
    s->cfg = old_cfg;
    std::copy(old_layers, old_layers + kDezH264EncMaxLayers, s->layer_cfgs);
    s->num_layers = old_count;
    s->temporal_layers = std::clamp(s->layer_cfgs[0].num_temporal_layers, 1, kDezEncMaxTemporal);
    s->library_threads =
        std::min(kDezEncLibraryThreads, std::max(s->cfg.slices_per_layer, s->cfg.num_threads));
    if (DezEncApply(s) != DEZ_H264_OK) return DEZ_H264_ERR_MEMORY;
  }
  // Also reached after a refusal, where the worker count again follows the restored records.
  DezEncStartWorkers(s);
  return error;
}

// Takes effect with the next picture and does not wait for one being coded. The value is brought
// into the 50 to 100000 kbit/s range and stored in the configuration, so a later read shows the
// rate in force. The library then gets the full target, without the overhead learned so far.
int DezH264EncoderSetRateParam(DezH264EncoderEngine* encoder, uint32_t kbps) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->kbps = std::clamp(kbps, kDezEncMinKbps, kDezEncMaxKbps);
  encoder->state->cfg.bit_rate = static_cast<int>(encoder->state->kbps);
  encoder->state->rate_changed = true;
  return DEZ_H264_OK;
}
uint32_t DezH264EncoderGetMinBitRate(const DezH264EncoderEngine*) { return kDezEncMinKbps; }
uint32_t DezH264EncoderGetMaxBitRate(const DezH264EncoderEngine*) { return kDezEncMaxKbps; }

int DezH264EncoderSetFrameRate(DezH264EncoderEngine* encoder, uint32_t fps) {
  if (fps == 0) return DEZ_H264_ERR_ARGUMENT;
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  // Rates above 60 are cut to 60 rather than refused, and the configuration record shows the value
  // in force.
  encoder->state->fps = std::min<uint32_t>(fps, kDezEncMaxFps);
  encoder->state->cfg.frame_rate = static_cast<int>(encoder->state->fps);
  encoder->state->fps_changed = true;
  return DEZ_H264_OK;
}

void DezH264EncoderSetOperatingMode(DezH264EncoderEngine* encoder,
                                    const DezH264OperatingMode* mode) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->mode = *mode;
  encoder->state->mode_changed = true;
}
void DezH264EncoderGetOperatingMode(const DezH264EncoderEngine* encoder,
                                    DezH264OperatingMode* mode) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  *mode = encoder->state->mode;
}
int DezH264EncoderChangeOperatingMode(DezH264EncoderEngine* encoder, int mode, int stream_kind,
                                      const DezAllocator*) {
  if (encoder == nullptr || encoder->state == nullptr || mode < 0 || mode > 3 ||
      (stream_kind != 0 && stream_kind != 2)) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  // The one figure stands for spatial, temporal and quality alike. For the library's complexity 2
  // and 3 come to the same thing, since DezEncComplexity takes both as high.
  DezH264OperatingMode next;
  DezH264OperatingModeConstruct(&next, mode, mode, mode);
  DezH264EncoderSetOperatingMode(encoder, &next);
  return DEZ_H264_OK;
}

bool DezH264EncoderModuleInitialize() { return DezOsInitialize(); }
bool DezH264DecoderModuleInitialize() { return DezOsInitialize(); }
bool DezH264RtpModuleInitialize() { return DezOsInitialize(); }

void DezH264EncoderSetCallback(DezH264EncoderEngine* encoder, DezH264SentBitsCallback callback,
                               void* user) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->sent_bits = callback;
  encoder->state->sent_bits_user = user;
}

void DezH264EncoderRegisterGdCallback(DezH264EncoderEngine* encoder,
                                      DezH264DegradationCallback callback, void* user) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->degradation = callback;
  encoder->state->degradation_user = user;
}

int DezH264EncoderSetLayerPacketOverhead(DezH264EncoderEngine* encoder, int sq_layer, int t_layer,
                                         uint32_t bits) {
  if (sq_layer < 0 || sq_layer >= kDezH264EncMaxLayers * kDezH264MaxQualityLayers || t_layer < 0 ||
      t_layer >= kDezEncMaxTemporal) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->overhead[sq_layer][t_layer] = bits;
  return DEZ_H264_OK;
}

void DezH264EncoderSetFlag(DezH264EncoderEngine* encoder, int flag) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->flag = flag;
}

void DezH264EncoderResetRateControl(DezH264EncoderEngine* encoder) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  DezH264EncoderState* s = encoder->state;
  // Empties the window and, through the flag, has the next picture put the library back on the
  // full target.
  s->window_sent = s->window_coded = 0;
  s->window_pictures = 0;
  s->rate_changed = true;
}

void DezH264EncoderSetOptionWord(DezH264EncoderEngine* encoder, uint32_t word) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->option_word = word;
}
uint32_t DezH264EncoderGetOptionWord(const DezH264EncoderEngine* encoder) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  return encoder->state->option_word;
}

int DezH264EncoderEncodeFromYuv420Image(DezH264EncoderEngine* encoder,
                                        const int frame_types[kDezH264EncMaxLayers],
                                        const DezImage420* image, DezH264BufferCallback buffer,
                                        DezH264NalCallback nal, void* user, uint32_t, int64_t) {
  if (encoder == nullptr || encoder->state == nullptr || frame_types == nullptr ||
      buffer == nullptr || nal == nullptr || !DezImage420Valid(image)) {
    return DEZ_H264_ERR_ARGUMENT;
  }
  DezH264EncoderState* s = encoder->state;
  // Held until the callbacks are through. A callback must therefore not encode or set a new
  // configuration on this encoder: the mutex is not recursive, and the call would wait for itself.
  std::lock_guard<std::mutex> encode(s->encode_lock);
  DezH264SentBitsCallback sent_bits;
  void* sent_bits_user;
  DezH264DegradationCallback degradation = nullptr;
  void* degradation_user = nullptr;
  DezH264Degradation record{};
  bool intra;
  bool replay;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    // Replay hands over the units of the last picture again, so it needs one to have been coded.
    replay = s->replay && s->pictures > 0;
    s->dropped = false;
    if (s->fail_next != DEZ_H264_OK) {
      const int error = s->fail_next;
      s->fail_next = DEZ_H264_OK;
      return error;
    }
    // Pictures are not scaled to fit: another size needs a new configuration first.
    if (image->width != s->cfg.width || image->height != s->cfg.height) {
      return DEZ_H264_ERR_RESOLUTION;
    }
    sent_bits = s->sent_bits;
    sent_bits_user = s->sent_bits_user;
    if (s->gd_drop) {
      s->dropped = true;
      // The degradation callback hears of the drop once, while the pictures go on being dropped
      // until the switch is turned off.
      if (!s->gd_told) {
        s->gd_told = true;
        degradation = s->degradation;
        degradation_user = s->degradation_user;
        record = s->gd_record;
      }
    }
    if (s->mode_changed) {
      int complexity = DezEncComplexity(s->mode);
      s->library->SetOption(ENCODER_OPTION_COMPLEXITY, &complexity);
      s->mode_changed = false;
    }
    if (s->fps_changed) {
      float fps = static_cast<float>(s->fps);
      s->library->SetOption(ENCODER_OPTION_FRAME_RATE, &fps);
      s->fps_changed = false;
    }
    if (s->rate_changed) {
      DezEncSetLibraryRate(s, s->kbps * 1000);
      s->rate_changed = false;
    }
    intra = s->need_idr;
    for (int i = 0; i < kDezH264EncMaxLayers; ++i) {
      // One layer asking for intra makes the whole picture intra. The loop reads the full array,
      // so the caller has to pass kDezH264EncMaxLayers entries.
      intra = intra || frame_types[i] == kDezH264FrameTypeIntra;
    }
  }
  // Called after lock was released, so the callback may use the calls that take it.
  if (degradation != nullptr) degradation(degradation_user, &record);
  if (s->dropped) return DEZ_H264_OK;
  if (replay) {
    DezEncHandOver(s, buffer, nal, user);
    if (sent_bits != nullptr) sent_bits(sent_bits_user);
    return DEZ_H264_OK;
  }

  if (intra) s->library->ForceIntraFrame(true);
  SSourcePicture picture{};
  picture.iColorFormat = videoFormatI420;
  picture.iPicWidth = image->width;
  picture.iPicHeight = image->height;
  picture.iStride[0] = image->pitch_y;
  picture.iStride[1] = image->pitch_u;
  picture.iStride[2] = image->pitch_v;
  picture.pData[0] = image->y;
  picture.pData[1] = image->u;
  picture.pData[2] = image->v;
  // Time in milliseconds from the number of pictures, not from a clock: at 30 a second, picture 3
  // gets 100.
  picture.uiTimeStamp = s->pictures * 1000 / std::max<uint32_t>(1, s->fps);
  SFrameBSInfo info{};
  // Runs under encode_lock alone, so that the setters need not wait while a picture is being
  // coded.
  const int error = DezEncLibraryError(s->library->EncodeFrame(&picture, &info));
  if (error != DEZ_H264_OK) {
    std::lock_guard<std::mutex> hold(s->lock);
    // After a failure the next picture starts from an IDR, so it does not refer to one the
    // receiver never got.
    s->need_idr = true;
    return error;
  }
  size_t coded;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    ++s->pictures;
    if (intra && info.eFrameType == videoFrameTypeIDR) s->need_idr = false;
    coded = DezEncTakePicture(s, info);
  }
  // The packetiser's callbacks take its own lock, never the encoder's.
  DezEncHandOver(s, buffer, nal, user);
  // Without a callback the coded bits stand for the sent ones; the ratio is then 1 and the aim is
  // the full target.
  const uint64_t sent = sent_bits != nullptr ? sent_bits(sent_bits_user) : coded * 8;
  std::lock_guard<std::mutex> hold(s->lock);
  DezEncLearnRate(s, sent, coded * 8);
  return DEZ_H264_OK;
}

int DezH264EncoderGetNalLayer(const DezH264EncoderEngine* encoder, int thread) {
  return encoder->state->nal_layer[std::clamp(thread, 0, kDezH264EncMaxThreads - 1)];
}
bool DezH264EncoderGetNalLayerFlag(const DezH264EncoderEngine* encoder, int thread) {
  return encoder->state->nal_flag[std::clamp(thread, 0, kDezH264EncMaxThreads - 1)];
}

namespace {
const DezEncLayer& DezEncLayerOf(const DezH264EncoderEngine* encoder, int layer) {
  // Reads without a lock: the layers are filled before delivery begins and stay put while the
  // callbacks run. A layer number out of range is brought to the nearest valid one.
  return encoder->state->layers[std::clamp(layer, 0, kDezH264EncMaxLayers - 1)];
}
}  // namespace

int DezH264EncoderGetLayerTemporalId(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).temporal_id;
}
int DezH264EncoderGetLayerDependencyId(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).dependency_id;
}
int DezH264EncoderGetLayerQualityId(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).quality_id;
}
bool DezH264EncoderIsLayerIntra(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).intra;
}
uint8_t DezH264EncoderGetLayerTl0PicIdx(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).tl0_pic_idx;
}
uint16_t DezH264EncoderGetLayerPictureCounter(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).picture_counter;
}
uint32_t DezH264EncoderGetLayerTl0Counter(const DezH264EncoderEngine* e, int layer) {
  return DezEncLayerOf(e, layer).tl0_counter;
}
bool DezH264EncoderIsPictureDropped(const DezH264EncoderEngine* e) {
  std::lock_guard<std::mutex> hold(e->state->lock);
  return e->state->dropped;
}

bool DezH264EncoderGetParameterSets(const DezH264EncoderEngine* encoder, int layer,
                                    const DezDataBuffer** sps, const DezDataBuffer** pps,
                                    int* pps_count) {
  const DezH264EncoderState* s = encoder->state;
  // False until a picture has brought the layer's sets. The buffers stay the encoder's, and the
  // pointers hold until a later picture brings new sets or the encoder is destructed.
  if (layer < 0 || layer >= s->num_layers || s->layers[layer].sps.data == nullptr) return false;
  *sps = &s->layers[layer].sps;
  *pps = s->layers[layer].pps;
  *pps_count = s->layers[layer].pps_count;
  return true;
}

// Gives a copy of the library's prefix unit for the layer, or one built from the picture's ids
// when the library made none. The caller releases the buffer.
int DezH264EncoderBuildPrefixNalUnit(const DezH264EncoderEngine* encoder, int layer,
                                     DezDataBuffer* out, const DezAllocator* allocator) {
  if (encoder == nullptr || out == nullptr) return DEZ_H264_ERR_ARGUMENT;
  const DezEncLayer& l = DezEncLayerOf(encoder, layer);
  std::vector<uint8_t> nal = l.prefix;
  if (nal.empty()) {
    // No prefix from the library (a stream of one layer): the picture's ids,
    // with no further prefix content.
    const int nri = l.temporal_id == 0 ? 3 : l.temporal_id == 1 ? 2 : 1;
    DezH264SvcNalHeader h{};
    h.nri = static_cast<uint8_t>(nri);
    h.type = 14;
    h.idr = l.intra;
    h.no_inter_layer_pred = true;
    h.temporal_id = static_cast<uint8_t>(l.temporal_id);
    h.output = true;
    nal.resize(4);
    DezH264SvcNalHeaderWrite(&h, nal.data());
    nal.push_back(0x20);  // store_ref_base_pic_flag 0, no extension, trailing bits
  }
  if (DezDataBufferConstruct(out, nal.size(), allocator) == nullptr) return DEZ_H264_ERR_MEMORY;
  std::memcpy(out->data, nal.data(), nal.size());
  return DEZ_H264_OK;
}

int DezH264EncoderBuildSei(const DezH264EncoderEngine* encoder, int payload_type, uint8_t* out,
                           size_t room, size_t* length) {
  if (encoder == nullptr || out == nullptr || length == nullptr) return DEZ_H264_ERR_ARGUMENT;
  if (payload_type != kDezH264SeiScalabilityInfo) return DEZ_H264_ERR_ARGUMENT;
  const DezH264EncoderState* s = encoder->state;
  std::vector<DezH264ScalabilityLayer> layers;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    const int temporal = s->temporal_layers;
    for (int d = 0; d < s->num_layers; ++d) {
      for (int t = 0; t < temporal; ++t) {
        DezH264ScalabilityLayer l{};
        // Numbers the layers with the temporal id running fastest: with three temporal layers,
        // spatial layer 1 at temporal id 2 is layer 1 * 3 + 2 = 5.
        l.layer_id = static_cast<uint32_t>(d * temporal + t);
        l.dependency_id = static_cast<uint8_t>(d);
        l.temporal_id = static_cast<uint8_t>(t);
        l.has_frame_size = true;
        l.width_mbs = static_cast<uint32_t>(DezEncMbs(s->layers[d].width));
        l.height_mbs = static_cast<uint32_t>(DezEncMbs(s->layers[d].height));
        l.has_frame_rate = true;
        // In units of 1/256 picture a second, halved for each temporal layer left out. At 30 a
        // second with three temporal layers the full rate is 7680, and temporal id 0 alone gives
        // 7680 >> 2 = 1920, or 7.5 pictures a second.
        l.avg_frame_rate = static_cast<uint16_t>((s->fps * 256) >> (temporal - 1 - t));
        layers.push_back(l);
      }
    }
  }
  std::vector<uint8_t> nal;
  if (!DezH264BuildScalabilitySei(layers.data(), layers.size(), &nal)) return DEZ_H264_ERR_ARGUMENT;
  if (nal.size() > room) return DEZ_H264_ERR_BUFFER;
  std::memcpy(out, nal.data(), nal.size());
  *length = nal.size();
  return DEZ_H264_OK;
}

// Lower values give higher tiers: 17 gives 4, 18 and 22 give 3, 23 and 32 give 2, and 33 gives 1.
int DezH264ValueToTier(uint32_t value) {
  if (value < 18) return 4;
  if (value <= 22) return 3;
  if (value <= 32) return 2;
  return 1;
}

void DezH264EncoderFailNextEncodeForTesting(DezH264EncoderEngine* encoder, int error) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  // Used up by the next encode call, which returns this code before the library sees the picture.
  encoder->state->fail_next = error;
}

void DezH264EncoderSetDegradationForTesting(DezH264EncoderEngine* encoder, bool drop,
                                            const DezH264Degradation* record) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->gd_drop = drop;
  // Setting the switch again lets the callback be told once more.
  encoder->state->gd_told = false;
  if (record != nullptr) encoder->state->gd_record = *record;
}

// The order starts over with each picture and has to fit the rounds, or delivery stalls. For two
// threads and four regions 1, 0, 1, 0 works; 0, 0 does not, because thread 0 would wait for thread
// 1's first region while thread 1 waits for its turn.
void DezH264EncoderSetDeliveryOrderForTesting(DezH264EncoderEngine* encoder, const int* order,
                                              int count) {
  std::lock_guard<std::mutex> hold(encoder->state->order_lock);
  encoder->state->order.assign(order, order + count);
  encoder->state->order_next = 0;
}

void DezH264EncoderSetReplayForTesting(DezH264EncoderEngine* encoder, bool on) {
  std::lock_guard<std::mutex> hold(encoder->state->lock);
  encoder->state->replay = on;
}

// Sets what the two queries answer for a thread outside of a delivery; the next unit handed over
// on that thread replaces it.
void DezH264EncoderSetNalForTesting(DezH264EncoderEngine* encoder, int thread, int layer,
                                    bool complete) {
  const int k = std::clamp(thread, 0, kDezH264EncMaxThreads - 1);
  encoder->state->nal_layer[k] = layer;
  encoder->state->nal_flag[k] = complete;
}

}  // namespace platform
