/*
 * Turns the RTP packets of an H.264 AVC or SVC source into frames for its receiver.
 * DezSvcDecoderProcessPacket copies a packet into a task; the task checks it, stores it in a ring
 * of slots indexed by sequence number, and walks the ring for units that can be decoded now.
 * Decoding runs on the shared pool or in place, and its outcome updates the layer counts, shows
 * finished frames and may start another walk. The decoder's lock guards this state and is let go
 * during the platform's decode call. Intra requests and frames gathered under the lock leave
 * through DezSvcFlush after it is released, and destruction waits until the task and decode counts
 * are both zero.
 */
#include "dez/svc/dezsvcdecoder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezmediasource.h"
#include "dez/svc/dezh264svcencoderplugin.h"
#include "pixan/scale.h"
#include "platform/dez/dezh264syntax.h"
#include "platform/dez/deztimer.h"

namespace dez {

namespace {

using platform::DezLog;
using CacheEntry = DezSvcCacheEntry;
using CacheLock = std::unique_lock<std::mutex>;

// A signed copy of the slot count: DezSvcUpdateCachePosition compares a negative distance with
// -kDezSvcCacheSize, which an unsigned type would turn into a huge positive number.
constexpr int kDezSvcCacheSize = static_cast<int>(kDezSvcCacheSlots);
constexpr uint32_t kDezSvcHugeJump = 5400000;   // 60 s at 90 kHz
constexpr uint32_t kDezSvcTl0Cycle = 450000;    // 5 s at 90 kHz
constexpr uint32_t kDezSvcLateSamples = 31500;  // 0.35 s at 90 kHz
// Twice the 90 kHz media clock. A measured rate above this counts towards kDezSvcHighRateFrames,
// and the frame that reaches that count is hidden, as are those after it until the rate falls.
constexpr uint32_t kDezSvcMaxDisplayRate = 180000;
constexpr int kDezSvcHighRateFrames = 3;
// How far an AVC walk may stop behind the newest packet before an intra picture is asked for; up
// to this distance a late packet still has time to fill the hole.
constexpr int kDezSvcAvcHole = 4;
constexpr size_t kDezSvcReassemblyRoom = 409600;
constexpr int kDezSvcPoolQueue = 256;
constexpr uint32_t kDezSvcSemaphoreMax = 32768;

int DezSvcCategory() { return DezH264SvcLogCategory(DEZ_SVC_LOG_DECODER); }

#define DEZ_SVC_LOG(level, ...) DezLog(DezSvcCategory(), platform::level, __VA_ARGS__)

// 82 + d carries on the alphabet after 'T', which is 84: dependency id 3 prints as 'U' and 4 as
// 'V'.
char DezSvcLayerChar(int d) {
  if (d == 255) return '*';
  return static_cast<char>(d == 0 ? 'L' : d == 1 ? 'S' : d == 2 ? 'T' : 82 + d);
}
char DezSvcTemporalChar(const CacheEntry& e) {
  return e.intra ? 'I' : static_cast<char>('0' + std::min<int>(e.temporal_id, 9));
}
char DezSvcTargetChar(int target) {
  return target == kDezSvcTargetIntra ? 'I'
         : target == kDezSvcTargetAll ? '*'
                                      : static_cast<char>('0' + target);
}

// The signed difference keeps the order across the wrap: 2 is newer than 65534 because the
// difference is 4. Equal numbers are not newer, and neither are two numbers exactly half the range
// apart.
bool DezSvcNewer16(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b) > 0; }
bool DezSvcNewer32(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }
// Numbers a whole cache size apart share a slot, so a reader also has to compare the entry's
// sequence before it takes the slot for the packet it looks for.
int DezSvcSlot(uint16_t sequence) { return sequence % kDezSvcCacheSize; }

// A packet's work item: copies of the receiver's records.
struct DezSvcTask {
  DezSvcDecoder* decoder;
  // False for a wakeup, which walks the cache without bringing a packet.
  bool has_packet;
  platform::DezRtpPacket packet;
  DezMediaPayload payload;
  // Set once the payload map has been copied; DezSvcFreeTask destructs the map only then, so a
  // task given up early does not touch it.
  bool payload_built;
  int64_t receive_time;
  // Such a task is counted in intra_tasks from queueing until it runs, which holds back intra
  // requests meanwhile.
  bool intra;
};

// Names the packets to decode by their sequence range instead of holding their bytes. The slots
// can change before the task runs, so DezSvcDecodeWork checks the first one again.
struct DezSvcDecodeTask {
  DezSvcDecoder* decoder;
  uint16_t first;
  uint16_t last;
  // The packet adds a further spatial layer to the TL0 frame under way, as judged when it was
  // dispatched.
  bool continues;
  bool intra_in_flight;
  size_t size;
};

// A frame on its way to the receiver, with the image it was built on. Both are released together
// by DezSvcFreeDelivery once the frame has been delivered.
struct DezSvcDelivery {
  DezVideoFrame frame;
  platform::DezImage420* image;
};

// Needs the lock. While an intra packet waits in a queued task the request is dropped, since that
// packet may already bring what is missing. Otherwise it is only counted here; DezSvcFlush sends
// one FIR for however many were counted.
void DezSvcRequestIntra(DezSvcDecoder* d) {
  if (d->intra_tasks == 0) ++d->fir_requests;
}

// Lets go of the bytes but leaves the slot valid. The walk takes an entry without data as
// finished, and a retransmission of the same number is still recognised as a duplicate.
void DezSvcDropData(CacheEntry* e) { platform::DezDataBufferRelease(&e->data); }

// Empties a slot that another sequence number is about to take. Data still there means that the
// old packet was never decoded or given up, which is worth a log line. The valid flag is left to
// the caller.
void DezSvcPurgeSlot(DezSvcDecoder* d, CacheEntry* e, uint16_t current) {
  if (e->data.data != nullptr) {
    if (e->valid) {
      DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                  "Cache entry has not been purged after cache cycled: source %u, old %c%c packet "
                  "with RTP seq %d, current RTP seq %d",
                  d->source, DezSvcLayerChar(e->dependency_id), DezSvcTemporalChar(*e), e->sequence,
                  current);
    } else {
      DEZ_SVC_LOG(DEZ_LOG_ERROR,
                  "Invalid cache entry has data!  (current RTP seq %d for source %u)", current,
                  d->source);
    }
  }
  DezSvcDropData(e);
}

// Unlike DezSvcDropData this also forgets which packet the slot held, so the same sequence number
// would be accepted again.
void DezSvcInvalidate(CacheEntry* e) {
  DezSvcDropData(e);
  e->valid = false;
  e->dispatched = false;
}

// ----- the layer map -----

void DezSvcUpdateLayerInfo(DezSvcDecoder* d, const platform::DezH264ScalabilityInfo& info) {
  // The new map is built apart and replaces d->map as a whole at the end. Each list of the map
  // becomes the ordered set of spatial layers at one temporal level: a layer sent with t = 0
  // enters every list, while one sent first with t = 1 is missing from list 0. Its position in the
  // list is the layer number that the rest of the decoder counts with.
  DezSvcLayerMap map;
  map.valid = true;
  map.temporal_layers = 0;
  std::vector<DezSvcLayer> tl0_full;
  for (const platform::DezH264ScalabilityLayer& l : info.layers) {
    // A larger id has no list of its own in map.layers.
    if (l.temporal_id >= kDezSvcMaxTemporal) continue;
    // Frame sizes come in macroblocks of 16 pixels, so 80 by 45 becomes 1280 by 720. A size or
    // rate that was not sent is stored as 0, which DezSvcDisplayCurrentFrame takes as nothing to
    // compare.
    const DezSvcLayer layer{l.dependency_id, l.quality_id, l.has_frame_size ? l.width_mbs * 16 : 0,
                            l.has_frame_size ? l.height_mbs * 16 : 0,
                            l.has_frame_rate ? l.avg_frame_rate : static_cast<uint16_t>(0)};
    // A layer of temporal id t is a spatial layer of every level from t on.
    for (int t = l.temporal_id; t < kDezSvcMaxTemporal; ++t) {
      std::vector<DezSvcLayer>& list = map.layers[t];
      const auto same = [&](const DezSvcLayer& x) {
        return x.dependency_id == layer.dependency_id && x.quality_id == layer.quality_id;
      };
      // The same pair of ids usually comes again for higher temporal ids. The first one listed
      // stays, with its size and rate.
      if (std::find_if(list.begin(), list.end(), same) != list.end()) continue;
      if (list.size() >= kDezSvcMaxSpatialPerTemporal) {
        DEZ_SVC_LOG(
            DEZ_LOG_DEBUG,
            "Ignoring layer info for layer t=%d d=%d q=%d for source %u: would be sLayer %d "
            "for tId, only %d sLayers supported per tId.",
            l.temporal_id, l.dependency_id, l.quality_id, d->source, static_cast<int>(list.size()),
            static_cast<int>(kDezSvcMaxSpatialPerTemporal));
        continue;
      }
      list.push_back(layer);
    }
    if (l.temporal_id == 0) {
      if (tl0_full.size() >= kDezSvcMaxSpatialPerTemporal) {
        DEZ_SVC_LOG(
            DEZ_LOG_DEBUG,
            "Ignoring layer info for layer t=%d d=%d q=%d for source %u: would be sLayer %d "
            "for tl0 full layer, only %d sLayers supported.",
            l.temporal_id, l.dependency_id, l.quality_id, d->source,
            static_cast<int>(tl0_full.size()), static_cast<int>(kDezSvcMaxSpatialPerTemporal));
      } else {
        tl0_full.push_back(layer);
      }
    }
    map.temporal_layers = std::max(map.temporal_layers, l.temporal_id + 1);
  }
  for (std::vector<DezSvcLayer>& list : map.layers) {
    // Sorting by dependency id and then quality id puts the base layer at position 0: ids (1, 0)
    // give 16 and come after (0, 2), which gives 2.
    std::sort(list.begin(), list.end(), [](const DezSvcLayer& a, const DezSvcLayer& b) {
      return a.dependency_id * 16 + a.quality_id < b.dependency_id * 16 + b.quality_id;
    });
  }
  for (const platform::DezH264ScalabilityLayer& l : info.layers) {
    const bool in_tl0 = std::any_of(tl0_full.begin(), tl0_full.end(), [&](const DezSvcLayer& x) {
      return x.dependency_id == l.dependency_id && x.quality_id == l.quality_id;
    });
    if (!in_tl0) {
      DEZ_SVC_LOG(DEZ_LOG_DEBUG, "No TL0 SLyr found for tId=%d, dId=%d, qId=%d for source %u",
                  l.temporal_id, l.dependency_id, l.quality_id, d->source);
    }
  }
  d->map = map;
  DEZ_SVC_LOG(
      DEZ_LOG_DEBUG,
      "Layer info updated from SSEI for source %u: %lu temporal layers, %lu active S layers "
      "for TL0, %lu total S layers for TL0.",
      d->source, static_cast<unsigned long>(map.temporal_layers),
      static_cast<unsigned long>(map.layers[0].size()),
      static_cast<unsigned long>(tl0_full.size()));
}

// The spatial layer of (t, d, q) in the layer map; -1 when unknown.
int DezSvcSpatialLayer(const DezSvcDecoder* d, int t, int dep, int q) {
  // The result is a position counted from zero, while the completed counts are numbers of layers.
  // A packet whose layer equals the completed count is therefore the next one needed: with one
  // layer done, layer 1 follows.
  if (!d->map.valid || t < 0 || t >= kDezSvcMaxTemporal) return -1;
  const std::vector<DezSvcLayer>& list = d->map.layers[t];
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].dependency_id == dep && list[i].quality_id == q) return static_cast<int>(i);
  }
  return -1;
}

// The number of spatial layers that can be decoded at this temporal level; 0 without a map, and
// never more than the decoder was set up for.
int DezSvcMapCount(const DezSvcDecoder* d, int t) {
  if (!d->map.valid || t < 0 || t >= kDezSvcMaxTemporal) return 0;
  return std::min(static_cast<int>(d->map.layers[t].size()), d->decoder_layers);
}

// ----- reset -----

void DezSvcDecoderReset(DezSvcDecoder* d) {
  // Forgets the stream but not the work around it: the task and decode counts, the frames waiting
  // for delivery and the counted intra requests stay, because running tasks and DezSvcFlush still
  // settle them. A decode task already queued finds its slot invalid and does nothing.
  platform::DezH264DecoderReleasePendingImages(&d->h264);
  for (CacheEntry& e : d->cache) DezSvcInvalidate(&e);
  // The next packet now starts a new window, whatever its sequence number and timestamp are.
  d->seen_any = false;
  d->first_decoded = false;
  d->has_decoded_sequence = false;
  d->has_resume = false;
  d->has_intra_start = false;
  std::fill(d->has_tl0_index, d->has_tl0_index + 8, false);
  d->has_tl0_frame = false;
  d->tl0_completed = 0;
  d->map = DezSvcLayerMap();
  d->active = 0;
  d->target = 0;
  d->has_frame = false;
  d->frame_completed = 0;
  // From here DezSvcCheckTLayer lets only intra packets through until a unit has decoded.
  d->temporal_target = kDezSvcTargetIntra;
  DezClockRateTrackerClear(&d->clock);
  d->high_rate_frames = 0;
  DEZ_SVC_LOG(DEZ_LOG_INFO, "Reset decoder for source %u.", d->source);
}

// ----- display -----

void DezSvcLogNotDisplayed(const DezSvcDecoder* d, bool interpolated, char level, int64_t now,
                           const char* why) {
  // The time is in nanoseconds and is printed as seconds and remainder: 12345678901 becomes
  // 12.345678901.
  DEZ_SVC_LOG(DEZ_LOG_INFO,
              "Not displaying %slevel %c frame from source %u with timestamp %lu at monotonic time "
              "%lld.%09ld: %s",
              interpolated ? "interpolated " : "", level, d->source,
              static_cast<unsigned long>(d->frame_timestamp),
              static_cast<long long>(now / 1000000000), static_cast<long>(now % 1000000000), why);
}

// The spatial layer a completed frame is shown at: the top layer the
// decoder is set to decode. A frame that completed fewer (the sender's
// shaper drops upper layers first, an intra picture may arrive with its
// base alone) shows what it has, scaled up to that layer, so that the
// picture keeps the stream's size instead of changing it frame by frame.
// Until the target is known, the top layer the frame completed.
int DezSvcShownLayer(const DezSvcDecoder* d) {
  // With a target of 3 and one layer completed the maximum is 3, which gives index 2, so the base
  // is shown at the size of the third layer. DezSvcDisplayOrReset passes no frame without a
  // completed layer, so the index does not become negative.
  const int top = d->target > 0 ? std::max(d->target, d->frame_completed) : d->frame_completed;
  return std::min(top, d->decoder_layers) - 1;
}

// Runs under the lock and ends by queueing the frame in d->deliveries, which DezSvcFlush hands out
// later. Once the image has been fetched it belongs to this function: each way out after that
// either destructs it or passes it to the delivery.
void DezSvcDisplayCurrentFrame(DezSvcDecoder* d) {
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const char level = d->frame_intra ? 'I' : static_cast<char>('0' + d->frame_temporal_id);
  const int layer = DezSvcShownLayer(d);
  platform::DezImage420* image = nullptr;
  platform::DezH264DecodedImageInfo info{};
  const int error = platform::DezH264DecoderGetYuv420Image(&d->h264, layer, &image, &info);
  if (error == platform::DEZ_H264_ERR_MEMORY) {
    DEZ_SVC_LOG(DEZ_LOG_ERROR, "Unable to construct YUV Image object");
    return;
  }
  if (error != platform::DEZ_H264_OK) {
    // A failure on a frame above the temporal level being waited for is expected and logged as
    // information. With level 1 needed, an error on a level 2 frame is no fault of the stream's
    // usable part.
    const bool needed =
        d->temporal_target == kDezSvcTargetAll || d->frame_temporal_id <= d->temporal_target;
    char when[32] = "";
    if (!needed) {
      std::snprintf(when, sizeof(when), " when TLayer needed is %c",
                    DezSvcTargetChar(d->temporal_target));
    }
    DezLog(DezSvcCategory(), needed ? platform::DEZ_LOG_ERROR : platform::DEZ_LOG_INFO,
           "Decoder error getting image layer %d for TL%d%s frame from source %u with timestamp "
           "%lu: %s (Err #%d)",
           layer, d->frame_temporal_id, when, d->source,
           static_cast<unsigned long>(d->frame_timestamp),
           platform::DezH264CodecErrorToString(error), error);
    return;
  }
  if (info.timestamp != d->frame_timestamp) {
    DEZ_SVC_LOG(DEZ_LOG_WARNING,
                "Decoded image of source %u has timestamp %lu, frame has timestamp %lu", d->source,
                static_cast<unsigned long>(info.timestamp),
                static_cast<unsigned long>(d->frame_timestamp));
  }
  if (info.concealed) {
    DEZ_SVC_LOG(DEZ_LOG_WARNING, "Decoded image of source %u with timestamp %lu was concealed",
                d->source, static_cast<unsigned long>(d->frame_timestamp));
  }
  bool show = true;
  char why[192];
  if (!info.display) {
    DezSvcLogNotDisplayed(d, info.interpolated, level, now,
                          "decoded image info has display == false");
    show = false;
  }
  // 35 hundredths of a second in clock samples: 90000 * 35 / 100 = 31500. The product is formed in
  // 64 bits so that a large clock rate cannot overflow it.
  const uint32_t cutoff = static_cast<uint32_t>(static_cast<uint64_t>(d->clock_rate) * 35 / 100);
  // The signed difference holds across the timestamp wrap: a latest timestamp of 100 and a frame
  // at 4294967000 give 396 samples. A frame that is itself the newest gives 0 and passes.
  const int32_t older = static_cast<int32_t>(d->latest_timestamp - d->frame_timestamp);
  if (show && older > 0 && static_cast<uint32_t>(older) > cutoff) {
    std::snprintf(why, sizeof(why),
                  "frame is %lu samples older than latest received timestamp %lu (cutoff is %lu)",
                  static_cast<unsigned long>(older),
                  static_cast<unsigned long>(d->latest_timestamp),
                  static_cast<unsigned long>(cutoff));
    DezSvcLogNotDisplayed(d, info.interpolated, level, now, why);
    show = false;
  }
  uint32_t rate = 0;
  // Frames hidden by the checks above, and interpolated ones, do not feed the clock tracker, so
  // they do not influence the measured rate.
  if (show && !info.interpolated) {
    DezClockRateTrackerUpdate(&d->clock, d->frame_timestamp, now);
    rate = DezClockRateTrackerGetRate(&d->clock, d->frame_timestamp, now);
    // One frame at a normal rate starts the count again. Of a run of fast frames the first two are
    // still shown, and hiding begins with the third.
    d->high_rate_frames = rate > kDezSvcMaxDisplayRate ? d->high_rate_frames + 1 : 0;
    if (d->high_rate_frames >= kDezSvcHighRateFrames) {
      std::snprintf(why, sizeof(why),
                    "measured clock rate (currently %lu) has been more than %lu for %lu frames "
                    "(cutoff is %lu).",
                    static_cast<unsigned long>(rate),
                    static_cast<unsigned long>(kDezSvcMaxDisplayRate),
                    static_cast<unsigned long>(d->high_rate_frames),
                    static_cast<unsigned long>(kDezSvcHighRateFrames));
      DezSvcLogNotDisplayed(d, info.interpolated, level, now, why);
      show = false;
    }
  }
  if (!show) {
    // DezSvcFlush reports this count to the plug-in's owner, since that call must not be made
    // under the lock.
    ++d->hidden_frames;
    platform::DezImage420Destruct(image);
    return;
  }
  uint16_t sar_w = 1, sar_h = 1;
  if (!platform::DezH264DecoderGetPixelAspectRatio(&d->h264, &sar_w, &sar_h)) {
    sar_w = sar_h = 1;
    DEZ_SVC_LOG(DEZ_LOG_DEBUG, "Unable to find pixel aspect ratio in Vui, setting to 1x1");
  }
  // The top layer's coded size less its crop offsets; the image's own size
  // while the layer has no parameter sets.
  int coded_width = (image->width + 15) / 16 * 16, coded_height = (image->height + 15) / 16 * 16;
  // Until crop data is known the whole image is shown. The coded size above is the image's size
  // rounded up to whole macroblocks: 1080 lines become 1088.
  int shown_width = image->width, shown_height = image->height;
  uint32_t crop[4] = {0, 0, 0, 0};
  int layer_width = 0, layer_height = 0;
  if (platform::DezH264DecoderGetSLyrResolution(&d->h264, layer, &layer_width, &layer_height) &&
      platform::DezH264DecoderGetSLyrCropOffsets(&d->h264, layer, crop)) {
    coded_width = layer_width;
    coded_height = layer_height;
    // The first two offsets narrow the width and the last two the height: 1088 lines less 0 and 8
    // leave 1080. In 64 bits an offset larger than the layer gives a negative size instead of
    // wrapping, and the check below then keeps the image's own size.
    const int64_t w = static_cast<int64_t>(layer_width) - crop[0] - crop[1];
    const int64_t h = static_cast<int64_t>(layer_height) - crop[2] - crop[3];
    if (w > 0 && h > 0 && w <= image->width && h <= image->height) {
      shown_width = static_cast<int>(w);
      shown_height = static_cast<int>(h);
    }
  }
  if (d->map.valid) {
    const int t = std::clamp(d->frame_temporal_id, 0, kDezSvcMaxTemporal - 1);
    const std::vector<DezSvcLayer>& list = d->map.layers[t];
    // The layer may lie beyond the list of this temporal level, and a width of 0 means that no
    // size was sent. Both sides of the comparison are coded sizes, before cropping.
    if (layer >= 0 && static_cast<size_t>(layer) < list.size() && list[layer].width != 0 &&
        (static_cast<uint32_t>(coded_width) != list[layer].width ||
         static_cast<uint32_t>(coded_height) != list[layer].height)) {
      DEZ_SVC_LOG(DEZ_LOG_WARNING,
                  "Decoder reported source %d layer %d has resolution %d x %d, but SSEI reports "
                  "resolution %d x %d",
                  static_cast<int>(d->source), layer, coded_width, coded_height,
                  static_cast<int>(list[layer].width), static_cast<int>(list[layer].height));
    }
  }
  void* block = platform::DezAllocate(d->allocator, sizeof(DezSvcDelivery));
  if (block == nullptr) {
    DEZ_SVC_LOG(DEZ_LOG_ERROR, "Unable to construct YUV Image object");
    platform::DezImage420Destruct(image);
    return;
  }
  DezSvcDelivery* out = new (block) DezSvcDelivery();
  out->image = image;
  const int64_t elapsed = DezDecoderPlugInGetElapsedTime(&d->common, d->frame_timestamp);
  const int64_t presentation = DezDecoderPlugInGetPresentationTime(&d->common, d->frame_timestamp);
  DezVideoFrameConstructYuv420(&out->frame, image, sar_w, sar_h, elapsed, presentation,
                               d->allocator);
  // The frame was built with the full image; from here it states the cropped size.
  out->frame.width = shown_width;
  out->frame.height = shown_height;
  out->frame.interpolated = info.interpolated ? 1 : 0;
  out->frame.quality_tier =
      platform::DezH264ValueToTier(static_cast<uint32_t>(std::max(0, info.quantiser)));
  d->deliveries.push_back(out);
  DEZ_SVC_LOG(DEZ_LOG_DEBUG,
              "Displaying %slevel %c frame from source %u with timestamp %lu at monotonic time "
              "%lld.%09ld: %d layers decoded, %d rendered; current display clock rate %lu.",
              info.interpolated ? "interpolated " : "", level, d->source,
              static_cast<unsigned long>(d->frame_timestamp),
              static_cast<long long>(now / 1000000000), static_cast<long>(now % 1000000000),
              d->frame_completed, layer + 1, static_cast<unsigned long>(rate));
}

// Closes the current frame at most once. It is reached both when the wanted layers are complete
// and when a unit with another timestamp arrives, and the flag, set before anything can fail,
// makes the second call do nothing. A frame without a complete layer is closed without being
// shown.
void DezSvcDisplayOrReset(DezSvcDecoder* d) {
  if (!d->has_frame || d->frame_displayed) return;
  d->frame_displayed = true;
  if (d->frame_completed == 0) {
    DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                "Discarding level %c frame from source %u with timestamp %lu: no complete layers.",
                d->frame_intra ? 'I' : static_cast<char>('0' + d->frame_temporal_id), d->source,
                static_cast<unsigned long>(d->frame_timestamp));
    return;
  }
  DezSvcDisplayCurrentFrame(d);
}

// ----- decoding -----

void DezSvcApplyLayerCounts(DezSvcDecoder* d) {
  // A target of 0 means that no layer count has been taken from a map yet, so the platform's
  // decoder keeps its own setting.
  if (d->target == 0) return;
  const int mode = d->target == d->active ? 1 : 2;
  const int error = platform::DezH264DecoderSetNumSLyrsToDecode(
      &d->h264, std::min(d->target, d->decoder_layers), mode);
  if (error != platform::DEZ_H264_OK) {
    DEZ_SVC_LOG(DEZ_LOG_ERROR,
                "Set num dependency layers = (%u, mode %d) (%d active layers) for frame ts %lu "
                "failed: %s (Err #%d).",
                static_cast<unsigned>(d->target), mode, d->active,
                static_cast<unsigned long>(d->frame_timestamp),
                platform::DezH264CodecErrorToString(error), error);
    return;
  }
  DEZ_SVC_LOG(DEZ_LOG_INFO,
              "Set num dependency layers = (%u, mode %d) (%d active layers) for frame ts %lu.",
              static_cast<unsigned>(d->target), mode, d->active,
              static_cast<unsigned long>(d->frame_timestamp));
}

void DezSvcWakeupLocked(DezSvcDecoder* d);

// |pending|: an upper layer of the frame is still being decoded. The layer
// counts as completed with its first unit (the platform's decoder counts
// layers so for the walk's layering rules) while it is decoded as a stream
// of its own, whole only with its last slice: the frame is shown once that
// layer is over (or with the next frame), not at the layer's first unit.
void DezSvcHandleSuccess(DezSvcDecoder* d, const CacheEntry& e, uint16_t last, int type,
                         size_t length, const uint8_t* nal, bool continues, int layers,
                         bool pending) {
  const char dl = DezSvcLayerChar(e.dependency_id), tl = DezSvcTemporalChar(e);
  DEZ_SVC_LOG(DEZ_LOG_DEBUG,
              "Decode %c%c source %u length %lu RTP seq %u%s timestamp %lu type %u succeeded: %d "
              "layers complete.",
              dl, tl, d->source, static_cast<unsigned long>(length), e.sequence,
              continues ? " (continues)" : "", static_cast<unsigned long>(e.timestamp),
              static_cast<unsigned>(type), layers);
  d->first_decoded = true;
  // Decodes can end out of order, so the mark moves forward only. The walk normally starts just
  // after it, and moving back would make it go over packets already dealt with.
  if (!d->has_decoded_sequence || DezSvcNewer16(last, d->decoded_sequence)) {
    d->has_decoded_sequence = true;
    d->decoded_sequence = last;
  }
  // The scalability information arrives as an ordinary unit of the stream. The header byte is
  // skipped and the escape bytes are taken out before the messages are parsed. AVC streams keep no
  // layer map from it.
  if (type == platform::DEZ_H264_NAL_SEI && !d->avc && length > 1) {
    const std::vector<uint8_t> rbsp = platform::DezH264Unescape(nal + 1, length - 1);
    std::vector<platform::DezH264SeiMessage> messages;
    if (platform::DezH264SeiScan(rbsp.data(), rbsp.size(), &messages)) {
      for (const platform::DezH264SeiMessage& m : messages) {
        platform::DezH264ScalabilityInfo info;
        if (m.type == platform::kDezH264SeiScalabilityInfo &&
            platform::DezH264ParseScalabilityInfo(rbsp.data() + m.offset, m.size, &info)) {
          DezSvcUpdateLayerInfo(d, info);
        }
      }
    }
  }
  const bool of_frame = d->has_frame && e.timestamp == d->frame_timestamp;
  // The lock was free during the decode, so another unit of this frame may have finished first
  // with more layers. Its higher count must not be lowered by this older result.
  if (of_frame && layers < d->frame_completed) {
    DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                "Skipping state update following decoding for %c%c source %u length %lu RTP seq "
                "%u%s timestamp %lu type %u, due to race: frame completed %d layers, %d layers "
                "completed when this decode finished.",
                dl, tl, d->source, static_cast<unsigned long>(length), e.sequence,
                continues ? " (continues)" : "", static_cast<unsigned long>(e.timestamp),
                static_cast<unsigned>(type), d->frame_completed, layers);
    return;
  }
  // The same race for a further layer of the TL0 frame, which may no longer be the current frame
  // and is therefore compared with its own count.
  if (continues && layers < d->tl0_completed) {
    DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                "Skipping state update following decoding for late %c%c source %u length %lu RTP "
                "seq %u timestamp %lu type %u: TL0 frame completed %d layers, %d layers completed "
                "when this decode finished.",
                dl, tl, d->source, static_cast<unsigned long>(length), e.sequence,
                static_cast<unsigned long>(e.timestamp), static_cast<unsigned>(type),
                d->tl0_completed, layers);
    return;
  }
  if (of_frame) d->frame_completed = layers;
  const bool base_temporal = e.temporal_id == 0;
  if (base_temporal) {
    // The arrays hold eight dependency ids. DezSvcCheckTl0Index compares later packets with what
    // is kept here, so it is recorded only after a unit has really decoded.
    if (e.has_tl0 && e.dependency_id < 8) {
      d->has_tl0_index[e.dependency_id] = true;
      d->latest_tl0[e.dependency_id] = e.tl0_pic_idx;
      d->latest_idr[e.dependency_id] = e.idr_pic_id;
    }
    if (d->has_tl0_frame && e.timestamp == d->tl0_timestamp) d->tl0_completed = layers;
  }
  // Any decode that gets this far ends the wait for an intra picture or for a lower temporal
  // level.
  d->temporal_target = kDezSvcTargetAll;
  bool changed = false;
  // Active means the layers that the last intra picture really delivered. They grow as it decodes:
  // one after the base, two after the next layer. DezSvcCheckDQLayer refuses other packets at or
  // above this number.
  if (e.intra && layers > 0 && d->active != layers) {
    DEZ_SVC_LOG(DEZ_LOG_INFO,
                "I frame of source %u has decoded %d layers; setting %d layers active (was %d).",
                d->source, layers, layers, d->active);
    d->active = layers;
    changed = true;
  }
  // Done once the base of a TL0 frame has decoded, not for its further layers. An intra picture
  // sets the target to the map's count; other pictures can only lower it. After an intra picture
  // that delivered one layer of three, the next TL0 frame finds 1 active below 3 wanted and asks
  // for another intra picture.
  if (base_temporal && !continues && d->map.valid) {
    const int count = DezSvcMapCount(d, 0);
    if (!e.intra && count < d->active) {
      DEZ_SVC_LOG(DEZ_LOG_INFO,
                  "TL0 frame of source %u has %d layers; setting %d layers active (was %d).",
                  d->source, count, count, d->active);
      d->active = count;
      changed = true;
    }
    if ((e.intra && d->target != count) || (!e.intra && count < d->target)) {
      DEZ_SVC_LOG(DEZ_LOG_INFO,
                  "TL0 frame of source %u has %d layers; setting %d layers as target (was %d).",
                  d->source, count, count, d->target);
      d->target = count;
      changed = true;
    }
    if (!e.intra && d->active < d->target) {
      DEZ_SVC_LOG(DEZ_LOG_INFO,
                  "TL0 frame of source %u has %d layers target, %d active: requesting Intra.",
                  d->source, d->target, d->active);
      DezSvcRequestIntra(d);
    }
  }
  // Both counts are settled before the platform's decoder is told, because the mode passed on
  // depends on whether they are equal.
  if (changed) DezSvcApplyLayerCounts(d);
  if (!continues && layers > 0 && of_frame) {
    const int t = e.temporal_id;
    // An intra picture waits for all layers of the map, any other picture for those that are also
    // active: three in the map and two active make it 2. A want of 0 never shows the frame here.
    int want;
    if (e.intra) {
      want = d->map.valid ? DezSvcMapCount(d, t) : d->active;
    } else {
      want = d->map.valid ? std::min(DezSvcMapCount(d, t), d->active) : d->active;
    }
    // Showing the frame frees the walk to start on the next one, hence the wakeup. A frame that
    // does not reach this point is shown when DezSvcDecodeUnit meets a unit with another
    // timestamp.
    if (want > 0 && d->frame_completed >= want && !pending) {
      DezSvcDisplayOrReset(d);
      DezSvcWakeupLocked(d);
    }
  }
}

// Works out which pictures can still be decoded after a failed unit and narrows temporal_target to
// them; the next successful decode opens it again.
void DezSvcHandleFailure(DezSvcDecoder* d, const CacheEntry& e, int type, size_t length,
                         int error) {
  const char dl = DezSvcLayerChar(e.dependency_id), tl = DezSvcTemporalChar(e);
  // A unit decoded before changes nothing, so neither the target nor the intra requests are
  // touched.
  if (error == platform::DEZ_H264_DEC_ERR_REPEATED) {
    DEZ_SVC_LOG(
        DEZ_LOG_DEBUG,
        "Decode %c%c source %u length %lu RTP seq %u%s ts %lu type %u failed: %s (Err #%d).  "
        "(Ignored.)",
        dl, tl, d->source, static_cast<unsigned long>(length), e.sequence, "",
        static_cast<unsigned long>(e.timestamp), static_cast<unsigned>(type),
        platform::DezH264CodecErrorToString(error), error);
    return;
  }
  const bool minor = error == platform::DEZ_H264_DEC_ERR_DEPENDENCY && e.temporal_id > 0;
  DezLog(DezSvcCategory(), minor ? platform::DEZ_LOG_INFO : platform::DEZ_LOG_ERROR,
         "Decode %c%c source %u length %lu RTP seq %u%s ts %lu type %u failed: %s (Err #%d).", dl,
         tl, d->source, static_cast<unsigned long>(length), e.sequence, "",
         static_cast<unsigned long>(e.timestamp), static_cast<unsigned>(type),
         platform::DezH264CodecErrorToString(error), error);
  // A failure at temporal level 2 sets the target to 1, so levels 0 and 1 go on and level 2 waits
  // for one of them. A failure at level 0 leaves nothing lower to fall back on and needs an intra
  // picture.
  if (!e.intra && e.temporal_id > 0) {
    d->temporal_target = e.temporal_id - 1;
    DEZ_SVC_LOG(DEZ_LOG_INFO, "Marking source %u as needing a temporal level %d frame.", d->source,
                d->temporal_target);
  } else {
    d->temporal_target = kDezSvcTargetIntra;
    DEZ_SVC_LOG(DEZ_LOG_INFO, "Requesting Intra and marking source %u as needing an I.", d->source);
    DezSvcRequestIntra(d);
  }
}

// Decodes one NAL unit of the packet |e| (copied: the slot may change while
// the lock is let go).
void DezSvcDecodeUnit(DezSvcDecoder* d, CacheLock* hold, const CacheEntry& e, uint16_t last,
                      const uint8_t* nal, size_t length, bool continues) {
  // The type is read from the first byte, so an empty unit has to be turned away first.
  if (length == 0) return;
  const int type = nal[0] & 31;
  // A unit with another timestamp ends the frame before it. That frame must be shown now, because
  // the next lines overwrite its timestamp and its count of completed layers.
  if (d->first_decoded && d->has_frame && e.timestamp != d->frame_timestamp) {
    DezSvcDisplayOrReset(d);
  }
  // The frame's temporal level and intra flag come from its first unit; later units of the same
  // timestamp leave them alone.
  if (!d->has_frame || e.timestamp != d->frame_timestamp) {
    d->has_frame = true;
    d->frame_timestamp = e.timestamp;
    d->frame_completed = 0;
    d->frame_displayed = false;
    d->frame_temporal_id = e.temporal_id;
    d->frame_intra = e.intra;
  }
  d->frame_dependency_id = e.dependency_id;
  d->frame_quality_id = e.quality_id;
  // The TL0 frame is followed apart from the current frame: pictures of higher temporal levels may
  // become current while upper layers of the TL0 frame are still arriving.
  if (e.temporal_id == 0 && (!d->has_tl0_frame || e.timestamp != d->tl0_timestamp)) {
    d->has_tl0_frame = true;
    d->tl0_timestamp = e.timestamp;
    d->tl0_completed = 0;
  }
  // A PACSI describes its packet and holds no picture data, so it opens the frame but is not
  // decoded.
  if (type == platform::DEZ_H264_NAL_PACSI) return;
  int layers = 0;
  // Other tasks can receive, walk and decode while this unit is decoded. The frame fields were set
  // before this point so that they see the right frame, and after locking again no slot may be
  // assumed to be unchanged.
  hold->unlock();
  const int error = platform::DezH264DecoderDecode(&d->h264, nal, length, e.timestamp, &layers);
  const bool broken = platform::DezH264DecoderTakeIntraRequest(&d->h264);
  const bool pending = platform::DezH264DecoderSLyrsPending(&d->h264);
  hold->lock();
  if (broken) {
    // A decoder whose upper layers stand on the base fails such a layer's
    // units, and the walk then waits for an intra picture; here each layer
    // decodes apart, so the layers below go on being shown (scaled up) and
    // only the intra picture is asked for.
    DEZ_SVC_LOG(DEZ_LOG_INFO,
                "Requesting Intra: an upper spatial layer of source %u lost its references at "
                "ts %lu.",
                d->source, static_cast<unsigned long>(e.timestamp));
    DezSvcRequestIntra(d);
  }
  if (error != platform::DEZ_H264_OK) {
    DezSvcHandleFailure(d, e, type, length, error);
  } else {
    DezSvcHandleSuccess(d, e, last, type, length, nal, continues, layers, pending);
  }
}

// Called after a decode, during which the lock was free, so the slot may by now belong to another
// packet and is then left alone.
void DezSvcMarkDecoded(DezSvcDecoder* d, uint16_t sequence) {
  CacheEntry* e = &d->cache[DezSvcSlot(sequence)];
  if (!e->valid || e->sequence != sequence) return;
  DezSvcDropData(e);
  DEZ_SVC_LOG(DEZ_LOG_DEBUG, "Marked %c%c (rtp seq %d) decoded for source %u",
              DezSvcLayerChar(e->dependency_id), DezSvcTemporalChar(*e), sequence, d->source);
  // Once the first packet of an intra picture's base layer is decoded, nothing older is needed.
  // The loop visits every other slot of the ring and clears those with an older number; slots
  // already taken by newer packets stay.
  if (e->intra && e->has_pacsi && e->start && e->dependency_id == 0 && e->quality_id == 0) {
    const uint16_t from = static_cast<uint16_t>(sequence - kDezSvcCacheSize);
    DEZ_SVC_LOG(DEZ_LOG_DEBUG, "source %u: purging cache entries in range [%d, %d).", d->source,
                from, sequence);
    for (int k = 1; k < kDezSvcCacheSize; ++k) {
      CacheEntry* old = &d->cache[DezSvcSlot(static_cast<uint16_t>(sequence - k))];
      if (old->valid && DezSvcNewer16(sequence, old->sequence)) DezSvcInvalidate(old);
    }
  }
}

bool DezSvcFragmentMatch(const CacheEntry& a, uint16_t sequence, uint32_t timestamp) {
  return a.valid && a.sequence == sequence && a.kind == platform::DEZ_H264_PACKET_FU_A &&
         a.timestamp == timestamp;
}

void DezSvcDefragmentAndDecode(DezSvcDecoder* d, CacheLock* hold, uint16_t first, uint16_t last,
                               bool continues) {
  // Joins the fragments or opens the aggregate held in the packets first to last, decodes each
  // unit and then marks the packets as decoded. The head entry is copied because its slot may be
  // reused during a decode.
  CacheEntry* head = &d->cache[DezSvcSlot(first)];
  if (!head->valid || head->sequence != first || head->data.data == nullptr) return;
  const CacheEntry info = *head;
  const char dl = DezSvcLayerChar(info.dependency_id), tl = DezSvcTemporalChar(info);
  if (info.kind == platform::DEZ_H264_PACKET_FU_A) {
    // One byte for the rebuilt unit header, plus each packet less its two bytes of fragmentation
    // headers. Packets of 1200, 1200 and 402 bytes give 1 + 1198 + 1198 + 400 = 2797.
    size_t total = 1;
    // The loop leaves from inside when it reaches the last number, so a range that wraps, such as
    // 65534 to 1, is walked correctly. It checks each fragment before any memory is taken; the
    // copying loop below relies on that, as the lock is held throughout.
    for (uint16_t s = first;; ++s) {
      const CacheEntry& f = d->cache[DezSvcSlot(s)];
      if (!DezSvcFragmentMatch(f, s, info.timestamp) || f.data.length < 2) return;
      total += f.data.length - 2;
      if (s == last) break;
    }
    if (total > kDezSvcReassemblyRoom) {
      DEZ_SVC_LOG(DEZ_LOG_INFO,
                  "Fragmented NAL unit in seq=%d-%d ts=%lu from source %u is %s %lu bytes: too big "
                  "for reassembly buffer with size %lu.",
                  first, last, static_cast<unsigned long>(info.timestamp), d->source,
                  ">=", static_cast<unsigned long>(total),
                  static_cast<unsigned long>(kDezSvcReassemblyRoom));
    } else {
      platform::DezDataBuffer unit;
      if (platform::DezDataBufferConstruct(&unit, total, d->allocator) == nullptr) {
        DEZ_SVC_LOG(DEZ_LOG_ERROR, "Error allocating reassembly buffer for source %u", d->source);
      } else {
        platform::DezH264FuA fu;
        size_t at = 1;
        for (uint16_t s = first;; ++s) {
          const CacheEntry& f = d->cache[DezSvcSlot(s)];
          platform::DezH264RtpPacketParseFuA(f.data.data, f.data.length, &fu);
          if (s == first) unit.data[0] = fu.nal_header;
          std::memcpy(unit.data + at, fu.data, fu.length);
          at += fu.length;
          if (s == last) break;
        }
        DEZ_SVC_LOG(
            DEZ_LOG_DEBUG,
            "Decoding fragmented %c%c NAL unit in RTP packets %d - %d ts %lu from source %u.", dl,
            tl, first, last, static_cast<unsigned long>(info.timestamp), d->source);
        DezSvcDecodeUnit(d, hold, info, last, unit.data, unit.length, continues);
        platform::DezDataBufferRelease(&unit);
      }
    }
    // Also reached when the unit was too big or no memory was found. Marking the fragments then
    // gives them up, where otherwise every walk would try them again.
    for (uint16_t s = first;; ++s) {
      DezSvcMarkDecoded(d, s);
      if (s == last) break;
    }
    return;
  }
  platform::DezDataBuffer data;
  // A reference of its own keeps the bytes alive while the lock is let go, even if the slot is
  // purged in the meantime.
  platform::DezDataBufferShare(&data, &head->data);
  if (info.kind == platform::DEZ_H264_PACKET_STAP_A) {
    platform::DezH264StapAIterator it;
    size_t count = 0;
    if (!platform::DezH264RtpPacketParseStapA(data.data, data.length, &it, &count)) {
      DEZ_SVC_LOG(DEZ_LOG_ERROR, "Error re-parsing STAP-A RTP packet");
    } else {
      DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                  "Decoding %ld aggregated %c%c NAL units in RTP packet %d ts %lu from source %u.",
                  static_cast<long>(count), dl, tl, first,
                  static_cast<unsigned long>(info.timestamp), d->source);
      const uint8_t* nal;
      size_t length;
      // The lock is let go within each decode, and the iterator goes on over the shared bytes, not
      // over the slot.
      while (platform::DezH264RtpPacketGetNextNalFromStapA(&it, &nal, &length, nullptr)) {
        DezSvcDecodeUnit(d, hold, info, last, nal, length, continues);
      }
    }
  } else {
    DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                "Decoding single %c%c NAL unit in RTP packet %d ts %lu from source %u.", dl, tl,
                first, static_cast<unsigned long>(info.timestamp), d->source);
    DezSvcDecodeUnit(d, hold, info, last, data.data, data.length, continues);
  }
  platform::DezDataBufferRelease(&data);
  DezSvcMarkDecoded(d, first);
}

// Called under the lock after a count has gone down. The last task to end after closing was set
// wakes the destructor, which waits on this semaphore.
void DezSvcReleaseIfIdle(DezSvcDecoder* d) {
  if (d->closing && d->tasks == 0 && d->decodes == 0) platform::DezSemaphoreRelease(&d->semaphore);
}

void DezSvcFlush(DezSvcDecoder* d);

void DezSvcDecodeWork(void* user) {
  DezSvcDecodeTask* task = static_cast<DezSvcDecodeTask*>(user);
  DezSvcDecoder* d = task->decoder;
  {
    CacheLock hold(d->lock);
    // Between queueing and now the decoder may have been reset or the packet purged. The slot then
    // no longer matches and nothing is decoded, but the counts below are still settled.
    const CacheEntry& e = d->cache[DezSvcSlot(task->first)];
    if (!d->closing && e.valid && e.sequence == task->first && e.data.data != nullptr) {
      DezSvcDefragmentAndDecode(d, &hold, task->first, task->last, task->continues);
    }
    if (task->intra_in_flight) d->intra_in_flight = false;
    // The walk goes on once the last decode is done.
    if (d->decodes == 1 && !d->closing) DezSvcWakeupLocked(d);
  }
  // Flushing and freeing the task both use the decoder, so the count goes down only after them;
  // until then the destructor keeps waiting.
  DezSvcFlush(d);
  platform::DezRelease(d->allocator, task, sizeof(DezSvcDecodeTask));
  std::lock_guard<std::mutex> hold(d->lock);
  --d->decodes;
  DezSvcReleaseIfIdle(d);
}

// ----- the walk -----

bool DezSvcIsContinuing(const DezSvcDecoder* d, const CacheEntry& e) {
  // True when the packet is the layer that the TL0 frame needs next: after one completed layer, a
  // packet of layer 1 with that frame's timestamp. The base layer opens a frame and never
  // continues one.
  if (e.temporal_id != 0 || !d->has_tl0_frame || e.timestamp != d->tl0_timestamp) return false;
  const int layer = DezSvcSpatialLayer(d, 0, e.dependency_id, e.quality_id);
  return layer > 0 && layer == d->tl0_completed;
}

void DezSvcDispatch(DezSvcDecoder* d, CacheLock* hold, uint16_t first, uint16_t last, size_t size) {
  CacheEntry* e = &d->cache[DezSvcSlot(first)];
  const bool continues = DezSvcIsContinuing(d, *e);
  platform::DezThreadPool* pool = d->shared_pool;
  if (pool == nullptr || platform::DezThreadPoolGetNumThreads(pool) == 0) {
    // Set before decoding starts, here and below, because the decode lets the lock go and another
    // walk would otherwise take the same packet again.
    e->dispatched = true;
    DezSvcDefragmentAndDecode(d, hold, first, last, continues);
    return;
  }
  void* block = platform::DezAllocate(d->allocator, sizeof(DezSvcDecodeTask));
  if (block == nullptr) {
    e->dispatched = true;
    DezSvcDefragmentAndDecode(d, hold, first, last, continues);
    return;
  }
  DezSvcDecodeTask* task = new (block) DezSvcDecodeTask();
  task->decoder = d;
  task->first = first;
  task->last = last;
  task->continues = continues;
  task->size = size;
  e->dispatched = true;
  const char dl = DezSvcLayerChar(e->dependency_id), tl = DezSvcTemporalChar(*e);
  DEZ_SVC_LOG(DEZ_LOG_DEBUG,
              "Dispatching %c%c packet RTP seq %d ts %lu from source %u to decoder thread (%lu "
              "already pending).",
              dl, tl, first, static_cast<unsigned long>(e->timestamp), d->source,
              static_cast<unsigned long>(d->decodes));
  // The first of a group of decodes running together fixes the frame and layer. As long as the
  // group runs, DezSvcProcessCachedPackets adds only packets that match all three values.
  if (d->decodes == 0) {
    d->running_timestamp = e->timestamp;
    d->running_dependency_id = e->dependency_id;
    d->running_quality_id = e->quality_id;
  }
  if (d->has_resume && d->resume == first) d->has_resume = false;
  ++d->decodes;
  // While the first packet of an intra picture's base layer is decoding, the walk dispatches
  // nothing beside it, since what follows builds on it.
  task->intra_in_flight = e->intra && e->has_pacsi && e->start && e->dependency_id == 0;
  if (task->intra_in_flight) d->intra_in_flight = true;
  if (!platform::DezThreadPoolTryAddWork(pool, DezSvcDecodeWork, task)) {
    DEZ_SVC_LOG(DEZ_LOG_WARNING,
                "Unable to dispatch %c%c packet RTP seq %d ts %lu from source %u to decoder thread "
                "pool -- executing synchronously.",
                dl, tl, first, static_cast<unsigned long>(e->timestamp), d->source);
    // Taken back before decoding in place: that decode lets the lock go, and a count left raised
    // would make other walks wait for a task that does not exist.
    --d->decodes;
    if (task->intra_in_flight) d->intra_in_flight = false;
    platform::DezRelease(d->allocator, task, sizeof(DezSvcDecodeTask));
    DezSvcDefragmentAndDecode(d, hold, first, last, continues);
  }
}

// The last fragment of the FU-A from |first|: true with it and the unit's
// size when all fragments are there.
bool DezSvcCheckFragmentation(DezSvcDecoder* d, uint16_t first, uint16_t* last, size_t* size) {
  // Steps forward from the start fragment. A missing packet is not an error, as it may still
  // arrive and the walk will try again. A packet that is there but does not fit means that the
  // unit can never be completed, and at temporal level 0 that calls for an intra picture.
  const CacheEntry& head = d->cache[DezSvcSlot(first)];
  size_t total = 0;
  for (int k = 0; k < kDezSvcCacheSize; ++k) {
    const uint16_t s = static_cast<uint16_t>(first + k);
    const CacheEntry& f = d->cache[DezSvcSlot(s)];
    if (!f.valid || f.sequence != s || (k > 0 && DezSvcNewer16(s, d->latest_sequence))) {
      DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                  "Didn't find last fragment of %c%c slice ts=%lu from source %u after seq %d: "
                  "ignoring",
                  DezSvcLayerChar(head.dependency_id), DezSvcTemporalChar(head),
                  static_cast<unsigned long>(head.timestamp), d->source, first);
      return false;
    }
    const char* why = nullptr;
    if (f.kind != platform::DEZ_H264_PACKET_FU_A) {
      why = "packet is not a fragmentation unit";
    } else if (f.timestamp != head.timestamp) {
      why = "timestamp differs";
    } else if (k > 0 && f.fu_start) {
      why = "another start fragment";
    }
    if (why != nullptr) {
      DEZ_SVC_LOG(DEZ_LOG_INFO,
                  "Error searching for last fragment of %c%c slice ts=%lu from source %u after seq "
                  "%d: %s.",
                  DezSvcLayerChar(head.dependency_id), DezSvcTemporalChar(head),
                  static_cast<unsigned long>(head.timestamp), d->source, first, why);
      if (head.temporal_id == 0) DezSvcRequestIntra(d);
      return false;
    }
    // The sum covers the fragment bytes without their two header bytes; the one added at the end
    // stands for the rebuilt unit header.
    total += f.data.length >= 2 ? f.data.length - 2 : 0;
    if (f.fu_end) {
      *last = s;
      *size = total + 1;
      return true;
    }
  }
  return false;
}

// Table checks; each logs why a packet may not go on.
void DezSvcNotDecoding(const DezSvcDecoder* d, const CacheEntry& e, int level, const char* format,
                       ...) __attribute__((format(printf, 4, 5)));
void DezSvcNotDecoding(const DezSvcDecoder* d, const CacheEntry& e, int level, const char* format,
                       ...) {
  // The reason is formatted only when it will be logged, since the walk can reach this for many
  // packets on each pass.
  if (!platform::DezLogIsEnabled(DezSvcCategory(), level)) return;
  char why[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(why, sizeof(why), format, args);
  va_end(args);
  DezLog(DezSvcCategory(), level,
         "Not decoding %c%c packet seq %d ts %lu length %lu from source %u: %s",
         DezSvcLayerChar(e.dependency_id), DezSvcTemporalChar(e), e.sequence,
         static_cast<unsigned long>(e.timestamp), static_cast<unsigned long>(e.data.length),
         d->source, why);
}

// Decides from the TL0 picture index whether the TL0 frame that a packet builds on was the last
// one decoded. Intra packets and packets without an index pass. When it refuses a packet of
// temporal level 0 the walk stops there, while a refused packet of a higher level is merely passed
// over.
bool DezSvcCheckTl0Index(DezSvcDecoder* d, const CacheEntry& e) {
  if (e.intra || !e.has_tl0) return true;
  // Only the lowest layer of the map is checked here; upper layers are held to the completed
  // counts by DezSvcCheckDQLayer.
  const int base_dq = d->map.valid && !d->map.layers[0].empty()
                          ? d->map.layers[0][0].dependency_id * 16 + d->map.layers[0][0].quality_id
                          : 0;
  if (e.dependency_id * 16 + e.quality_id != base_dq) return true;
  if (d->target == 0) {
    DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                "Not checking TL0 index of %c%c packet seq %d ts %lu length %lu from source %u: "
                "packet is SLyr %d (%c) when only %d target layers (%d active layers).",
                DezSvcLayerChar(e.dependency_id), DezSvcTemporalChar(e), e.sequence,
                static_cast<unsigned long>(e.timestamp), static_cast<unsigned long>(e.data.length),
                d->source, 0, DezSvcLayerChar(e.dependency_id), d->target, d->active);
    return true;
  }
  const int dep = e.dependency_id;
  if (!d->has_tl0_index[dep]) return true;
  const char dl = DezSvcLayerChar(dep);
  // A different IDR picture id means that the packet belongs to a sequence whose intra picture has
  // not been decoded. DezSvcReadDraft02Pacsi sets the id to 0, so for packets read that way the
  // two agree.
  if (e.idr_pic_id != d->latest_idr[dep]) {
    DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG,
                      "packet has IDR Pic Id %d when latest %c IDR Pic Id index is %d.",
                      e.idr_pic_id, dl, d->latest_idr[dep]);
    return false;
  }
  const uint8_t latest = d->latest_tl0[dep];
  // A higher temporal level with the same index builds on the last TL0 frame and needs at least
  // its base layer. At level 0 the same index means the same picture, so another timestamp
  // contradicts it and an intra picture is asked for.
  if (e.tl0_pic_idx == latest) {
    if (e.temporal_id > 0) {
      if (d->tl0_completed >= 1) return true;
      DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG,
                        "previous TL0 frame (index %d) has not completed its base layer.", latest);
      return false;
    }
    if (d->has_tl0_frame && e.timestamp != d->tl0_timestamp) {
      DezSvcNotDecoding(
          d, e, platform::DEZ_LOG_INFO,
          "Packet TL0 index %d == current TL0 index, but current TL0 frame timestamp is "
          "%lu.  Requesting Intra.",
          e.tl0_pic_idx, static_cast<unsigned long>(d->tl0_timestamp));
      DezSvcRequestIntra(d);
      return false;
    }
    return true;
  }
  // The cast makes 0 the successor of 255. The next TL0 frame has to wait until the one before has
  // all its target layers: with two of three complete, it is held back so that the third can still
  // come.
  if (e.tl0_pic_idx == static_cast<uint8_t>(latest + 1) && e.temporal_id == 0) {
    if (d->tl0_completed >= d->target) return true;
    const uint32_t age = e.timestamp - d->tl0_timestamp;
    // The wait ends when the new frame is more than 450000 samples, five seconds, past the
    // unfinished one; it is then let through even though layers are missing.
    if (d->has_tl0_frame && static_cast<int32_t>(age) > static_cast<int32_t>(kDezSvcTl0Cycle)) {
      DEZ_SVC_LOG(
          DEZ_LOG_WARNING,
          "TL0 sequence cycle?  Previous TL0 frame (index %d) for source %u is %lu samples "
          "older (%lu vs. %lu) than %c%c packet %d (index %d), threshold for %s is %lu samples",
          latest, d->source, static_cast<unsigned long>(age),
          static_cast<unsigned long>(d->tl0_timestamp), static_cast<unsigned long>(e.timestamp), dl,
          DezSvcTemporalChar(e), e.sequence, e.tl0_pic_idx, "video",
          static_cast<unsigned long>(kDezSvcTl0Cycle));
      return true;
    }
    DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG,
                      "previous TL0 frame (index %d) has completed only %d layers (of target %d).",
                      latest, d->tl0_completed, d->target);
    return false;
  }
  DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG,
                    "packet has TL0 index %d when latest %c TL0 index is %d.", e.tl0_pic_idx, dl,
                    latest);
  return false;
}

// Refuses pictures of higher temporal levels that have waited too long to be worth showing. Intra
// packets, level 0 and packets without layer information do not age, as others may build on them.
bool DezSvcCheckPacketAge(DezSvcDecoder* d, CacheEntry* e, int64_t now) {
  if (e->intra || !e->has_layer || e->temporal_id == 0) return true;
  const bool of_frame = d->has_frame && e->timestamp == d->frame_timestamp;
  // Once a layer of this frame has completed, the frame will be shown anyway, so its remaining
  // packets are still taken.
  if (of_frame && d->frame_completed > 0) return true;
  // Levels above 3 have level 3's limit.
  const int64_t limit_ms = e->temporal_id == 1 ? 70 : e->temporal_id == 2 ? 50 : 30;
  // Both times are monotonic nanoseconds. A wait of 60 ms passes at temporal level 1, whose limit
  // is 70, and fails at level 2, whose limit is 50.
  const int64_t waited = (now - e->receive_time) / 1000000;
  if (waited <= limit_ms) return true;
  DezSvcNotDecoding(d, *e, platform::DEZ_LOG_INFO, "too long since received (%ld ms).",
                    static_cast<long>(waited));
  if (!of_frame) DezSvcDropData(e);
  return false;
}

// Lets through what temporal_target allows: with a target of 1, levels 0 and 1 pass and level 2 is
// refused. A refused higher level loses its data at once, while level 0 stays cached and can be
// tried again on a later walk.
bool DezSvcCheckTLayer(DezSvcDecoder* d, CacheEntry* e) {
  const int target = d->temporal_target;
  const bool pass = target == kDezSvcTargetAll     ? true
                    : target == kDezSvcTargetIntra ? e->intra
                                                   : e->temporal_id <= target;
  if (pass) return true;
  // Without a PACSI and before anything has decoded, a packet that is not intra shows that the
  // stream was joined in its middle.
  const bool ask = !e->has_pacsi && !d->first_decoded && !e->intra;
  DezSvcNotDecoding(d, *e, platform::DEZ_LOG_DEBUG, "tLayer %c is needed.  %s%s.",
                    DezSvcTargetChar(target),
                    e->temporal_id > 0 ? "Discarding" : "Preserving in buffer",
                    ask ? " and requesting Intra" : "");
  if (e->temporal_id > 0) DezSvcDropData(e);
  if (ask) DezSvcRequestIntra(d);
  return false;
}

// Decides whether the packet's spatial layer comes at the right moment: as the next or same layer
// of the current frame, as the next layer of the TL0 frame, or as the base of a newer frame. It
// changes no entry, so a refused packet stays cached for a later walk.
bool DezSvcCheckDQLayer(DezSvcDecoder* d, const CacheEntry& e) {
  if (!d->first_decoded) {
    if (e.intra && (!e.has_layer || (e.dependency_id == 0 && e.quality_id == 0))) return true;
    DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG, "not LI when nothing decoded.");
    return false;
  }
  const bool of_frame = d->has_frame && e.timestamp == d->frame_timestamp;
  // Without a map the spatial layers cannot be told apart, so the only thing refused is a packet
  // older than the current frame.
  if (!d->map.valid) {
    if (!d->has_frame || !DezSvcNewer32(d->frame_timestamp, e.timestamp)) return true;
    DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG, "currently decoding frame with ts %lu.",
                      static_cast<unsigned long>(d->frame_timestamp));
    return false;
  }
  const int t = e.temporal_id;
  const int layer = DezSvcSpatialLayer(d, t, e.dependency_id, e.quality_id);
  const bool base_temporal = t == 0;
  const bool current_or_older_tl0 =
      base_temporal && d->has_tl0_frame && !DezSvcNewer32(e.timestamp, d->tl0_timestamp);
  if (layer >= d->decoder_layers) {
    DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG,
                      "S layer is %d when decoder configured to support only %u layers", layer,
                      static_cast<unsigned>(d->decoder_layers));
    return false;
  }
  // An intra packet may pass with an unknown layer, since the map in use can be older than the
  // picture; it then counts as the base. For other packets an intra picture is asked for only when
  // they belong to the last TL0 frame or an older one, not to one still to come.
  if (!e.intra && layer < 0) {
    const bool ask = current_or_older_tl0;
    DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG,
                      "d=%d q=%d is not a known S Layer for TL %d.%s", e.dependency_id,
                      e.quality_id, t, ask ? "  Requesting Intra." : "");
    if (ask) DezSvcRequestIntra(d);
    return false;
  }
  if (!e.intra && layer >= d->active) {
    // A layer below the target but not active was expected, and DezSvcHandleSuccess already asks
    // for it. Only one beyond the target makes this function ask.
    const bool ask = layer >= d->target && current_or_older_tl0;
    DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG,
                      "S layer %d is not active (%d layers active, %d layers target).%s", layer,
                      d->active, d->target, ask ? "  Requesting Intra." : "");
    if (ask) DezSvcRequestIntra(d);
    return false;
  }
  const int spatial = std::max(layer, 0);
  if (of_frame) {
    // The layer it needs next, or peers of the layer it completed last.
    if (spatial == d->frame_completed || spatial + 1 == d->frame_completed) return true;
    DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG, "currently decoding layer %d (%c).",
                      d->frame_completed, DezSvcLayerChar(d->frame_dependency_id));
    return false;
  }
  // The TL0 frame is no longer current, so here its next layer is accepted and further slices of a
  // finished layer are not.
  if (base_temporal && d->has_tl0_frame && e.timestamp == d->tl0_timestamp) {
    if (spatial != d->tl0_completed) {
      DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG, "currently decoding %c0.",
                        DezSvcLayerChar(e.dependency_id));
      return false;
    }
    if (!e.intra && spatial >= d->active) {
      DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG,
                        "layer %c (%d) is not active (%d layers active, %d layers target).",
                        DezSvcLayerChar(e.dependency_id), spatial, d->active, d->target);
      return false;
    }
    return true;
  }
  // A new frame must begin with its base layer and be newer than the current frame. A TL0 packet
  // may also be older than the current frame as long as it is newer than the last TL0 frame.
  const bool newer =
      !d->has_frame || DezSvcNewer32(e.timestamp, d->frame_timestamp) ||
      (base_temporal && d->has_tl0_frame && DezSvcNewer32(e.timestamp, d->tl0_timestamp));
  if (spatial == 0 && newer) return true;
  DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG, "currently decoding frame with ts %lu.",
                    static_cast<unsigned long>(d->frame_timestamp));
  return false;
}

// An intra packet that does not start its layer is useful only when the picture it belongs to has
// already begun. Otherwise the walk stops at it and waits for the start.
bool DezSvcCheckIntra(DezSvcDecoder* d, const CacheEntry& e) {
  if (!e.intra || !e.has_pacsi || e.start) return true;
  if (d->first_decoded && d->has_tl0_frame && e.timestamp == d->tl0_timestamp) return true;
  DezSvcNotDecoding(d, e, platform::DEZ_LOG_DEBUG, "packet is not first packet of Intra frame.");
  return false;
}

// Walks the cache from the earliest packet that may still matter to the newest one and dispatches
// those that pass the checks. When |found| is false, |from| is no usable start and the walk begins
// after the last decoded packet. It needs the lock, which decoding in place lets go for a while.
void DezSvcProcessCachedPackets(DezSvcDecoder* d, CacheLock* hold, uint16_t from, bool found,
                                bool has_packet) {
  if (!found && !d->first_decoded) return;
  if (!d->seen_any) return;
  uint16_t start = from;
  const CacheEntry& packet = d->cache[DezSvcSlot(from)];
  // A packet of the frame and layer being decoded can join those decodes directly, without going
  // over the packets before it.
  const bool joins = d->decodes > 0 && has_packet && found &&
                     packet.timestamp == d->running_timestamp &&
                     packet.dependency_id == d->running_dependency_id &&
                     packet.quality_id == d->running_quality_id;
  if (!joins) {
    if (!found) {
      if (!d->has_decoded_sequence) return;
      // A packet 108 after 104 was decoded starts the walk at 105, so that what was waiting for it
      // is tried as well. A late packet from before that point starts at itself.
      start = static_cast<uint16_t>(d->decoded_sequence + 1);
    } else if (d->has_decoded_sequence &&
               DezSvcNewer16(start, static_cast<uint16_t>(d->decoded_sequence + 1))) {
      start = static_cast<uint16_t>(d->decoded_sequence + 1);
    }
    // A resume point earlier than this start marks a packet of a continuing layer that was not
    // dispatched yet, so the walk goes back to it.
    if (d->has_resume && DezSvcNewer16(start, d->resume)) start = d->resume;
  }
  // Nothing before the start of the newest intra picture is worth decoding, so the walk skips
  // forward to it.
  if (d->has_intra_start && DezSvcNewer16(d->intra_start, start)) start = d->intra_start;
  if (DezSvcNewer16(start, d->latest_sequence)) return;
  const uint16_t span = static_cast<uint16_t>(d->latest_sequence - start);
  // With a range this long the slots would hold packets of two cycles. The missing part cannot be
  // recovered from the cache, so the stream has to start again from an intra picture.
  if (span >= kDezSvcCacheSize) {
    DEZ_SVC_LOG(
        DEZ_LOG_INFO,
        "StartSeq - MaxSeq range is greater than cache size (start=%d, max=%d, size=%lu) for "
        "source %u.  Requesting Intra and marking decoder as needing an I.",
        start, d->latest_sequence, static_cast<unsigned long>(kDezSvcCacheSlots), d->source);
    DezSvcRequestIntra(d);
    d->temporal_target = kDezSvcTargetIntra;
    return;
  }
  if (has_packet) {
    DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                "Received RTP packet seq %d from source %u; processing packets from %d to %d.",
                from, d->source, start, d->latest_sequence);
  } else {
    DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                "Received decoder wakeup signal for source %u; processing packets from %d to %d.",
                d->source, start, d->latest_sequence);
  }
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  uint16_t stopped = start;
  bool stopped_early = false;
  for (uint16_t k = 0; k <= span; ++k) {
    const uint16_t seq = static_cast<uint16_t>(start + k);
    CacheEntry* e = &d->cache[DezSvcSlot(seq)];
    if (!e->valid || e->sequence != seq) {
      // An AVC stream has one layer, so what follows a hole cannot be relied on and the walk
      // stops. In SVC the missing packet may belong to a layer or temporal level that the next
      // ones do not use, and the checks below decide.
      if (d->avc) {
        stopped = seq;
        stopped_early = true;
        break;
      }
      continue;
    }
    if (e->dispatched || e->data.data == nullptr) continue;
    uint16_t last = seq;
    size_t size = e->data.length;
    // A fragmented unit is taken up only at its start fragment and when its end is there; other
    // fragments are passed over.
    if (e->kind == platform::DEZ_H264_PACKET_FU_A &&
        (!e->fu_start || !DezSvcCheckFragmentation(d, seq, &last, &size))) {
      continue;
    }
    if (d->decodes > 0) {
      const bool same = e->timestamp == d->running_timestamp &&
                        e->dependency_id == d->running_dependency_id &&
                        e->quality_id == d->running_quality_id;
      // Packets of the same frame and layer may be decoded side by side; anything else would
      // disturb the order of layers. The walk stops here, and the last running decode wakes it
      // again.
      if (!same || d->intra_in_flight) {
        DEZ_SVC_LOG(
            DEZ_LOG_DEBUG,
            "Not decoding %s%c%c packet seq %d ts %lu length %lu from source %u: %lu decode "
            "tasks active of frame with ts %lu d=%u q=%u%s.",
            DezSvcNewer32(d->running_timestamp, e->timestamp) ? "late " : "",
            DezSvcLayerChar(e->dependency_id), DezSvcTemporalChar(*e), seq,
            static_cast<unsigned long>(e->timestamp), static_cast<unsigned long>(e->data.length),
            d->source, static_cast<unsigned long>(d->decodes),
            static_cast<unsigned long>(d->running_timestamp), d->running_dependency_id,
            d->running_quality_id, d->intra_in_flight ? " (IDR start)" : "");
        stopped = seq;
        stopped_early = true;
        break;
      }
      if (DezSvcIsContinuing(d, *e)) {
        // Remembered so that a later walk does not start after this packet. DezSvcDispatch clears
        // it when the packet is handed to the pool.
        d->has_resume = true;
        d->resume = seq;
      }
    }
    if (!DezSvcCheckTl0Index(d, *e)) {
      // Later pictures build on temporal level 0, so the walk must not go beyond such a packet.
      // One of a higher level can be passed over without harm to those after it.
      if (e->temporal_id == 0) {
        stopped = seq;
        stopped_early = true;
        break;
      }
      continue;
    }
    // The order counts, because the first two checks may drop the packet's data and the last one
    // may ask for an intra picture; each runs only if those before it passed.
    if (!DezSvcCheckPacketAge(d, e, now) || !DezSvcCheckTLayer(d, e) ||
        !DezSvcCheckDQLayer(d, *e)) {
      continue;
    }
    if (!DezSvcCheckIntra(d, *e)) {
      stopped = seq;
      stopped_early = true;
      break;
    }
    DezSvcDispatch(d, hold, seq, last, size);
    // Moves to the last fragment just dispatched: for 105 to 107 two are added, and the loop's own
    // step goes on to 108.
    if (last != seq) k = static_cast<uint16_t>(k + static_cast<uint16_t>(last - seq));
  }
  // When the walk stops at 100, packets up to 104 may still be the effect of reordering; with 105
  // the distance is 5 and an intra picture is asked for. The 16-bit difference holds across the
  // wrap.
  if (d->avc && stopped_early &&
      static_cast<uint16_t>(d->latest_sequence - stopped) > kDezSvcAvcHole) {
    DEZ_SVC_LOG(DEZ_LOG_INFO,
                "Seq %d failed/missing, more than %d from latest seq %d for AVC source %u.  "
                "Requesting Intra.",
                stopped, kDezSvcAvcHole, d->latest_sequence, d->source);
    DezSvcRequestIntra(d);
  }
}

// ----- receive side -----

// Classifies the payload of |e| and checks it; false with its line.
bool DezSvcClassify(DezSvcDecoder* d, CacheEntry* e, const uint8_t* p, size_t n) {
  const unsigned long ts = e->timestamp;
  e->kind = platform::DezH264RtpPacketGetKind(p, n);
  // A packet without payload comes here with a null pointer and length 0, so this must precede the
  // lines that read p[0].
  if (n == 0) {
    DEZ_SVC_LOG(
        DEZ_LOG_INFO,
        "Discarding RTP packet seq=%d ts=%lu from source %u: packet has zero-length payload.",
        e->sequence, ts, d->source);
    return false;
  }
  if (e->kind != platform::DEZ_H264_PACKET_SINGLE_VCL &&
      e->kind != platform::DEZ_H264_PACKET_SINGLE_NON_VCL &&
      e->kind != platform::DEZ_H264_PACKET_STAP_A && e->kind != platform::DEZ_H264_PACKET_FU_A) {
    DEZ_SVC_LOG(DEZ_LOG_INFO,
                "Discarding RTP packet seq=%d ts=%lu from source %u: packet has unsupported SVC "
                "packet type %s (%d) (payload[0]=0x%x).",
                e->sequence, ts, d->source, platform::DezH264RtpPacketTypeToString(e->kind),
                e->kind, p[0]);
    return false;
  }
  if (e->kind == platform::DEZ_H264_PACKET_FU_A) {
    platform::DezH264FuA fu;
    if (!platform::DezH264RtpPacketParseFuA(p, n, &fu)) {
      DEZ_SVC_LOG(DEZ_LOG_INFO,
                  "Discarding FU-A RTP packet seq=%d ts=%lu from source %u: did not parse.",
                  e->sequence, ts, d->source);
      return false;
    }
    // A unit in a single fragment would not have been split, and the searches for the first and
    // last fragment count on two different packets.
    if (fu.start && fu.end) {
      DEZ_SVC_LOG(
          DEZ_LOG_INFO,
          "Discarding FU-A packet seq=%d ts=%lu from source %u: had both start and end set.",
          e->sequence, ts, d->source);
      return false;
    }
    // The low five bits are the unit's type. Types 1 to 23 are plain units; the ones above stand
    // for packet structures or extensions that are not accepted inside fragments.
    const int type = fu.nal_header & 31;
    if (type < 1 || type > 23) {
      DEZ_SVC_LOG(
          DEZ_LOG_INFO,
          "Discarding FU-A RTP packet seq=%d ts=%lu from source %u: packet is fragmentation "
          "of unsupported SVC packet type %d (nalHeader=0x%x).",
          e->sequence, ts, d->source, type, fu.nal_header);
      return false;
    }
    e->fu_start = fu.start;
    e->fu_end = fu.end;
    return true;
  }
  // A single unit carries no PACSI, so the entry keeps its zeroed fields and DezSvcCheckTl0Index
  // and DezSvcCheckIntra let it through.
  if (e->kind != platform::DEZ_H264_PACKET_STAP_A) return true;
  platform::DezH264StapAIterator it;
  if (!platform::DezH264RtpPacketParseStapA(p, n, &it, nullptr)) {
    DEZ_SVC_LOG(DEZ_LOG_INFO,
                "Discarding STAP-A RTP packet seq=%d ts=%lu from source %u: did not parse.",
                e->sequence, ts, d->source);
    return false;
  }
  const uint8_t* nal;
  size_t length;
  for (long index = 0; platform::DezH264RtpPacketGetNextNalFromStapA(&it, &nal, &length, nullptr);
       ++index) {
    const int type = nal[0] & 31;
    // The PACSI counts only as the first unit of the aggregate. One that does not parse refuses
    // the whole packet, because its start flag and TL0 index would be missing from the later
    // checks.
    if (index == 0 && type == platform::DEZ_H264_NAL_PACSI) {
      DezSvcPacsiInfo info{};
      if (!d->read_pacsi(nal, length, &info)) {
        DEZ_SVC_LOG(DEZ_LOG_INFO,
                    "Discarding STAP-A RTP packet seq=%d ts=%lu from source %u: PACSI in NAL 0 did "
                    "not parse.",
                    e->sequence, ts, d->source);
        return false;
      }
      e->has_pacsi = info.present;
      e->start = info.start;
      e->end = info.end;
      if (info.present) {
        e->has_tl0 = true;
        e->tl0_pic_idx = info.tl0_pic_idx;
        e->idr_pic_id = info.idr_pic_id;
      }
      continue;
    }
    // Every further unit must be a plain one, so an aggregate or fragment inside an aggregate
    // refuses the packet.
    const int kind = platform::DezH264RtpPacketGetKind(nal, length);
    if (kind != platform::DEZ_H264_PACKET_SINGLE_VCL &&
        kind != platform::DEZ_H264_PACKET_SINGLE_NON_VCL) {
      DEZ_SVC_LOG(
          DEZ_LOG_INFO,
          "Discarding STAP-A RTP packet seq=%d ts=%lu from source %u: NAL %ld is unsupported "
          "SVC packet type %d (nal[0]=0x%x).",
          e->sequence, ts, d->source, index, type, nal[0]);
      return false;
    }
  }
  return true;
}

// Moves the cache window for a packet; false when it is refused.
bool DezSvcUpdateCachePosition(DezSvcDecoder* d, uint16_t seq, uint32_t ts, bool intra) {
  if (d->seen_any) {
    // The signed difference covers jumps both ways, more than 60 seconds forward or back. The
    // reset clears seen_any, so the block below starts a new window at this packet, and unless it
    // is intra itself an intra picture is needed.
    const int32_t jump = static_cast<int32_t>(ts - d->latest_timestamp);
    if (jump > static_cast<int32_t>(kDezSvcHugeJump) ||
        jump < -static_cast<int32_t>(kDezSvcHugeJump)) {
      DEZ_SVC_LOG(
          DEZ_LOG_WARNING,
          "Huge timestamp jump for source %u: RTP seq %d has timestamp %lu, latest received "
          "timestamp is %lu.  Resetting decoder%s.",
          d->source, seq, static_cast<unsigned long>(ts),
          static_cast<unsigned long>(d->latest_timestamp), intra ? "" : " and requesting Intra");
      DezSvcDecoderReset(d);
      if (!intra) DezSvcRequestIntra(d);
    }
  }
  if (!d->seen_any) {
    d->seen_any = true;
    d->latest_sequence = seq;
    d->latest_timestamp = ts;
    return true;
  }
  // As a signed 16-bit distance, 3 after 65534 is 5 ahead, and a late packet comes out negative.
  const int32_t ahead = static_cast<int16_t>(seq - d->latest_sequence);
  if (ahead <= -kDezSvcCacheSize) {
    DEZ_SVC_LOG(
        DEZ_LOG_INFO,
        "Discarding RTP packet seq=%d ts=%lu from source %u: sequence number is too old for "
        "receive cache (latest seq=%d, cache size=%lu).",
        seq, static_cast<unsigned long>(ts), d->source, d->latest_sequence,
        static_cast<unsigned long>(kDezSvcCacheSlots));
    return false;
  }
  // The skipped numbers get their slots cleared of what an earlier cycle left: with 100 as the
  // newest and 104 arriving, those are 101, 102 and 103. The caller clears the slot of 104 itself.
  // The gap is capped at one round of the ring, as more would only repeat slots.
  if (ahead > 1) {
    const int gap = std::min(ahead - 1, kDezSvcCacheSize);
    for (int k = 1; k <= gap; ++k) {
      CacheEntry* e = &d->cache[DezSvcSlot(static_cast<uint16_t>(d->latest_sequence + k))];
      DezSvcPurgeSlot(d, e, seq);
      e->valid = false;
      e->dispatched = false;
    }
  }
  // An intra start this far back has left the cache. The second test is needed because the
  // unsigned distance is also large when the packet is older than that start.
  if (d->has_intra_start && static_cast<uint16_t>(seq - d->intra_start) >= kDezSvcCacheSize &&
      DezSvcNewer16(seq, d->intra_start)) {
    d->has_intra_start = false;
  }
  // Late packets leave both marks alone. The timestamp has its own test because it serves as the
  // reference for late frames and huge jumps.
  if (ahead > 0) d->latest_sequence = seq;
  if (DezSvcNewer32(ts, d->latest_timestamp)) d->latest_timestamp = ts;
  return true;
}

// Caches the task's packet; true with its sequence number when it is there
// to be walked from.
bool DezSvcValidateAndCache(DezSvcDecoder* d, DezSvcTask* task, uint16_t* sequence) {
  const platform::DezRtpPacket& k = task->packet;
  // A missing payload gives length 0, which DezSvcClassify refuses with its own log line.
  const DezMediaPayloadItem* item = DezUint32MapFind(&task->payload, kDezTagPacket);
  const uint8_t* p = item != nullptr ? item->view.data : nullptr;
  const size_t n = item != nullptr && p != nullptr ? item->view.length : 0;
  CacheEntry e{};
  e.sequence = k.sequence;
  e.timestamp = k.timestamp;
  e.receive_time = task->receive_time;
  e.intra = task->intra;
  platform::DezH264LayerInfo layer{};
  if (platform::DezH264SvcRtpPacketGetLayerInfo(p, n, d->pacsi_form, &layer)) {
    e.has_layer = true;
    e.temporal_id = layer.temporal_id;
    e.dependency_id = layer.dependency_id;
    e.quality_id = layer.quality_id;
  } else {
    DEZ_SVC_LOG(DEZ_LOG_INFO,
                "RTP packet seq=%d ts=%lu from source %u: no layer information, assuming L0.",
                e.sequence, static_cast<unsigned long>(e.timestamp), d->source);
  }
  bool valid = true;
  // An intra picture starts the stream again and belongs to temporal level 0, so another level
  // contradicts the packet. The flag comes from the payload and the level from its layer
  // information.
  if (e.intra && e.temporal_id != 0) {
    DEZ_SVC_LOG(
        DEZ_LOG_INFO,
        "Discarding RTP packet seq=%d ts=%lu from source %u: Intra packet temporal level %d != 0",
        e.sequence, static_cast<unsigned long>(e.timestamp), d->source, e.temporal_id);
    valid = false;
  } else if (e.temporal_id > 7) {
    DEZ_SVC_LOG(
        DEZ_LOG_INFO,
        "Discarding RTP packet seq=%d ts=%lu from source %u: packet temporal level %d too big "
        "(max %d)",
        e.sequence, static_cast<unsigned long>(e.timestamp), d->source, e.temporal_id, 7);
    valid = false;
  }
  valid = valid && DezSvcClassify(d, &e, p, n);
  if (!valid) {
    // Losing a packet of level 0, or one whose level is unknown, breaks what follows, so an intra
    // picture is asked for. A higher level is simply lost.
    if (e.temporal_id == 0 || !e.has_layer) {
      DEZ_SVC_LOG(
          DEZ_LOG_INFO,
          "Discarded %c0 packet %d from source %u due to validation failure: requesting Intra.",
          DezSvcLayerChar(e.dependency_id), e.sequence, d->source);
      DezSvcRequestIntra(d);
    }
    return false;
  }
  CacheEntry* slot = &d->cache[DezSvcSlot(e.sequence)];
  // Also true for a packet already decoded: its data is gone, but the slot stays valid under its
  // number.
  if (slot->valid && slot->sequence == e.sequence) {
    DEZ_SVC_LOG(DEZ_LOG_DEBUG, "Received retransmission of RTP seq %d from source %u; ignoring.",
                e.sequence, d->source);
    return false;
  }
  DezSvcPurgeSlot(d, slot, e.sequence);
  slot->valid = false;
  // The window has to move before the slot is filled, because a huge timestamp jump invalidates
  // every slot on the way.
  if (!DezSvcUpdateCachePosition(d, e.sequence, e.timestamp, e.intra)) return false;
  // The cache keeps a reference on the payload's block: a payload on no
  // block would leave the slot on bytes its sender frees.
  if (item == nullptr || item->view.block == nullptr) {
    DEZ_SVC_LOG(DEZ_LOG_ERROR, "Data buffer assign failed");
    return false;
  }
  platform::DezDataBufferShare(&e.data, &item->view);
  *slot = e;
  slot->valid = true;
  slot->dispatched = false;
  if (e.intra) {
    if (e.has_pacsi) {
      // Keeps the newest packet that starts an intra picture's base layer; the walk never starts
      // before it.
      if (e.start && e.dependency_id == 0 && e.quality_id == 0) {
        if (!d->has_intra_start || DezSvcNewer16(e.sequence, d->intra_start)) {
          d->has_intra_start = true;
          d->intra_start = e.sequence;
        }
        // A resume point before the new intra picture would drag the walk back to packets that are
        // no longer needed.
        if (d->has_resume && DezSvcNewer16(e.sequence, d->resume)) d->has_resume = false;
      }
    } else if (!d->has_intra_start) {
      d->has_intra_start = true;
      d->intra_start = e.sequence;
    } else {
      const CacheEntry& point = d->cache[DezSvcSlot(d->intra_start)];
      const bool same_ts =
          point.valid && point.sequence == d->intra_start && point.timestamp == e.timestamp;
      // Without a PACSI the start is found by timestamp: among packets of one picture the earliest
      // number counts, so 200 after 201 moves the start back to 200. For another picture the newer
      // number wins.
      if ((same_ts && DezSvcNewer16(d->intra_start, e.sequence)) ||
          (!same_ts && DezSvcNewer16(e.sequence, d->intra_start))) {
        d->intra_start = e.sequence;
      }
    }
  }
  if (platform::DezLogIsEnabled(DezSvcCategory(), platform::DEZ_LOG_DEBUG)) {
    char marks[48] = "";
    if (e.has_pacsi) {
      std::snprintf(marks, sizeof(marks), "%sidr=%u tl0=%u ",
                    e.start && e.end ? "(S, E) "
                    : e.start        ? "(S) "
                    : e.end          ? "(E) "
                                     : "",
                    static_cast<unsigned>(e.idr_pic_id), static_cast<unsigned>(e.tl0_pic_idx));
    }
    DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                "Received %c%c RTP packet seq=%d %s%sts=%lu length=%lu from source %u: %s%s.",
                DezSvcLayerChar(e.dependency_id), DezSvcTemporalChar(e), e.sequence, marks, "",
                static_cast<unsigned long>(e.timestamp), static_cast<unsigned long>(n), d->source,
                platform::DezH264RtpPacketTypeToString(e.kind),
                e.fu_start ? " (start)"
                : e.fu_end ? " (end)"
                           : "");
  }
  *sequence = e.sequence;
  return true;
}

// The first fragment of the FU-A that |sequence| belongs to.
bool DezSvcFindFirstFragment(DezSvcDecoder* d, uint16_t sequence, uint16_t* first) {
  // Steps back from the packet to the start fragment. A hole is left for the missing packet to
  // fill. A packet that does not fit, or the end of another unit, proves that the start was never
  // sent, and at temporal level 0 an intra picture is asked for.
  const CacheEntry& e = d->cache[DezSvcSlot(sequence)];
  for (int k = 0; k < kDezSvcCacheSize; ++k) {
    const uint16_t s = static_cast<uint16_t>(sequence - k);
    const CacheEntry& f = d->cache[DezSvcSlot(s)];
    if (!f.valid || f.sequence != s) {
      DEZ_SVC_LOG(DEZ_LOG_DEBUG,
                  "Did not find first fragment of %c%c slice ts=%lu from source %u before seq %d; "
                  "preserving.",
                  DezSvcLayerChar(e.dependency_id), DezSvcTemporalChar(e),
                  static_cast<unsigned long>(e.timestamp), d->source, sequence);
      return false;
    }
    if (!DezSvcFragmentMatch(f, s, e.timestamp) || (k > 0 && f.fu_end)) {
      const bool ask = e.temporal_id == 0;
      DEZ_SVC_LOG(
          DEZ_LOG_INFO,
          "Error searching for first fragment of %c%c slice ts=%lu from source %u before seq "
          "%d; %s.",
          DezSvcLayerChar(e.dependency_id), DezSvcTemporalChar(e),
          static_cast<unsigned long>(e.timestamp), d->source, sequence,
          ask ? "requesting Intra" : "ignoring");
      if (ask) DezSvcRequestIntra(d);
      return false;
    }
    if (f.fu_start) {
      *first = s;
      return true;
    }
  }
  DEZ_SVC_LOG(DEZ_LOG_INFO,
              "Packet seq=%d from source %u is too old for receive cache (latest seq=%d, cache "
              "size=%lu) when searching for fragementation unit start before seq=%d.",
              static_cast<uint16_t>(sequence - kDezSvcCacheSize), d->source, d->latest_sequence,
              static_cast<unsigned long>(kDezSvcCacheSlots), sequence);
  return false;
}

void DezSvcFreeTask(DezSvcTask* task) {
  platform::DezRtpPacketDestruct(&task->packet);
  if (task->payload_built) DezMediaPayloadDestruct(&task->payload);
  // Read before the destructor runs, since the task's own fields cannot be used after it.
  const platform::DezAllocator* allocator = task->decoder->allocator;
  task->~DezSvcTask();
  platform::DezRelease(allocator, task, sizeof(DezSvcTask));
}

// The frame was built on the image, so it is destructed before it.
void DezSvcFreeDelivery(DezSvcDecoder* d, void* item) {
  DezSvcDelivery* out = static_cast<DezSvcDelivery*>(item);
  DezVideoFrameDestruct(&out->frame);
  platform::DezImage420Destruct(out->image);
  out->~DezSvcDelivery();
  platform::DezRelease(d->allocator, out, sizeof(DezSvcDelivery));
}

// Hands out, without the lock, what the tasks left: FIRs, frames and the
// counts of frames not displayed.
void DezSvcFlush(DezSvcDecoder* d) {
  int firs, hidden;
  std::vector<void*> frames;
  {
    std::lock_guard<std::mutex> hold(d->lock);
    firs = d->fir_requests;
    hidden = d->hidden_frames;
    d->fir_requests = d->hidden_frames = 0;
    // Swapping under the lock takes the frames out, so when several tasks flush at once each frame
    // is delivered by just one of them.
    frames.swap(d->deliveries);
  }
  if (firs > 0) DezDecoderPlugInSendFir(&d->common);
  for (int i = 0; i < hidden; ++i) DezDecoderPlugInCountFrame(&d->common, true);
  // A delivered frame is counted by the receiver that takes it; counting it
  // here too would show twice the decoded frame rate.
  for (void* item : frames) {
    DezDecoderPlugInDeliverFrame(&d->common, &static_cast<DezSvcDelivery*>(item)->frame);
    DezSvcFreeDelivery(d, item);
  }
}

// The body of one queued task: store the packet and walk from it, or only walk for a wakeup. A
// closing decoder skips the work but still settles the counts.
void DezSvcReceivedWork(void* user) {
  DezSvcTask* task = static_cast<DezSvcTask*>(user);
  DezSvcDecoder* d = task->decoder;
  {
    CacheLock hold(d->lock);
    if (task->has_packet) {
      // Counted down before the packet is processed; otherwise an intra packet that fails its
      // checks would suppress the very request it causes.
      if (task->intra) --d->intra_tasks;
      uint16_t sequence = 0;
      if (!d->closing && DezSvcValidateAndCache(d, task, &sequence)) {
        uint16_t from = sequence;
        bool found = true;
        const CacheEntry& e = d->cache[DezSvcSlot(sequence)];
        if (e.kind == platform::DEZ_H264_PACKET_FU_A)
          found = DezSvcFindFirstFragment(d, sequence, &from);
        // The walk runs even when the first fragment was not found, because earlier packets may
        // have become ready.
        DezSvcProcessCachedPackets(d, &hold, from, found, true);
      }
    } else if (!d->closing) {
      DezSvcProcessCachedPackets(d, &hold, 0, false, false);
    }
  }
  DezSvcFlush(d);
  DezSvcFreeTask(task);
  std::lock_guard<std::mutex> hold(d->lock);
  // Goes down last, after the flush and the freeing of the task, both of which use the decoder
  // that the destructor is waiting to free.
  --d->tasks;
  DezSvcReleaseIfIdle(d);
}

// Queues |task| on the shared pool, else on the decoder's own thread. Only
// a caller without the decoder lock changes the own thread count (its
// thread is joined when it leaves); a locked caller fails while it has none.
bool DezSvcQueue(DezSvcDecoder* d, DezSvcTask* task, bool locked) {
  // When this returns true the task has been taken over and may already have run and been freed;
  // on false it is still the caller's.
  if (d->run_inline && !locked) {
    DezSvcReceivedWork(task);
    return true;
  }
  // Running the task here would lock the decoder's lock a second time on the same thread, so the
  // wakeup is only noted.
  if (d->run_inline) {
    d->wakeup_pending = true;  // the next packet's pass covers it
    return false;
  }
  // As soon as the shared pool accepts work, the decoder's own thread is given up.
  if (d->shared_pool != nullptr &&
      platform::DezThreadPoolAddWork(d->shared_pool, DezSvcReceivedWork, task)) {
    if (!locked && platform::DezThreadPoolGetNumThreads(&d->local_pool) != 0 &&
        !platform::DezThreadPoolSetNumThreads(&d->local_pool, 0)) {
      DEZ_SVC_LOG(DEZ_LOG_ERROR, "Error disabling plug-in-local dispatcher thread pool");
    }
    return true;
  }
  if (platform::DezThreadPoolGetNumThreads(&d->local_pool) == 0) {
    if (locked) return false;
    platform::DezThreadPoolSetNumThreads(&d->local_pool, 1);
  }
  return platform::DezThreadPoolAddWork(&d->local_pool, DezSvcReceivedWork, task);
}

// Counts nothing: the caller must raise d->tasks before queueing and lower it again if queueing
// fails.
DezSvcTask* DezSvcNewTask(DezSvcDecoder* d) {
  void* block = platform::DezAllocate(d->allocator, sizeof(DezSvcTask));
  if (block == nullptr) return nullptr;
  DezSvcTask* task = new (block) DezSvcTask();
  task->decoder = d;
  platform::DezRtpPacketConstruct(&task->packet, d->allocator);
  return task;
}

// Needs the lock, so the walk runs as a task of its own and not here, in the middle of another
// one.
void DezSvcWakeupLocked(DezSvcDecoder* d) {
  DezSvcTask* task = DezSvcNewTask(d);
  if (task == nullptr) return;
  ++d->tasks;
  if (!DezSvcQueue(d, task, true)) {
    --d->tasks;
    DezSvcFreeTask(task);
    d->wakeup_pending = true;  // the next packet queues it
  }
}

// Scales the three planes with a bilinear filter; the library answers 0 for success, which becomes
// true here.
bool DezSvcScaleImage(const platform::DezImage420* from, platform::DezImage420* to) {
  return pixan::I420Scale(from->y, from->pitch_y, from->u, from->pitch_u, from->v, from->pitch_v,
                          from->width, from->height, to->y, to->pitch_y, to->u, to->pitch_u, to->v,
                          to->pitch_v, to->width, to->height, pixan::kFilterBilinear) == 0;
}

}  // namespace

bool DezSvcReadCurrentPacsi(const uint8_t* unit, size_t length, DezSvcPacsiInfo* info) {
  platform::DezH264SvcPacsi pacsi;
  bool present = false;
  if (!platform::DezH264SvcPacsiParse(unit, length, &pacsi, &present, nullptr)) return false;
  *info = DezSvcPacsiInfo{present, pacsi.first_of_layer, pacsi.end_of_layer, pacsi.tl0_pic_idx,
                          pacsi.idr_pic_id};
  return true;
}

// This form is read without an IDR picture id, and 0 is stored in its place. Any unit that parses
// counts as present.
bool DezSvcReadDraft02Pacsi(const uint8_t* unit, size_t length, DezSvcPacsiInfo* info) {
  platform::DezH264SvcPacsi pacsi;
  if (!platform::DezH264SvcPacsiParseDraft02(unit, length, &pacsi, nullptr, nullptr, nullptr)) {
    return false;
  }
  *info = DezSvcPacsiInfo{true, pacsi.first_of_layer, pacsi.end_of_layer, pacsi.tl0_pic_idx, 0};
  return true;
}

// Builds the decoder in memory the caller provides. On failure everything made so far is taken
// down and null is returned, with that memory still the caller's.
DezSvcDecoder* DezSvcDecoderConstruct(DezSvcDecoder* d, const void* source_record,
                                      const DezMediaCodec* codec, DezPlugInOwner* owner,
                                      const platform::DezDecoderPlugInFactory* factory, void*,
                                      const platform::DezAllocator* allocator) {
  if (d == nullptr || codec == nullptr) return nullptr;
  if (codec->clock_rate != kDezSvcClockRate) {
    DEZ_SVC_LOG(DEZ_LOG_ERROR, "Unsupported clock rate %u for H.264 decoder, should be 90000",
                static_cast<unsigned>(codec->clock_rate));
    return nullptr;
  }
  const DezMediaSource* source = static_cast<const DezMediaSource*>(source_record);
  new (d) DezSvcDecoder();
  d->allocator = allocator;
  d->avc = platform::DezStringEqualsIgnoreCase(&codec->name, "H264");
  d->media_kind = source != nullptr ? static_cast<int>(source->word) : 0;
  d->source = source != nullptr ? source->source_id : 0;
  d->clock_rate = codec->clock_rate;
  // The reader and the form below must describe the same PACSI layout: DezSvcClassify uses the
  // first and the layer lookup of DezSvcValidateAndCache the second.
  d->read_pacsi = DezSvcReadCurrentPacsi;
  d->pacsi_form = platform::DEZ_H264_PACSI_CURRENT;
  d->temporal_target = kDezSvcTargetIntra;
  // An AVC stream has a single layer; for SVC this is the upper bound on the spatial layers that
  // are decoded and shown.
  d->decoder_layers = d->avc ? 1 : 6;
  for (CacheEntry& e : d->cache) platform::DezDataBufferInit(&e.data);
  // Counts the parts constructed so that a failure destructs just those, in reverse. If the
  // semaphore fails, built is 3 and the pool, the clock tracker and the H.264 decoder are taken
  // down.
  int built = 0;
  platform::DezH264DecCfg cfg;
  platform::DezH264DecCfgConstruct(&cfg);
  platform::DezH264DecCfgSetDecLoopMode(&cfg, 1);
  platform::DezH264DecCfgSetMaxSLyrs(&cfg, d->decoder_layers);
  platform::DezH264DecCfgSetAnnexB(&cfg, false);
  platform::DezH264DecCfgSetMaxThreads(&cfg, 32);
  platform::DezH264DecCfgSetScaler(&cfg, DezSvcScaleImage);
  char name[48];
  std::snprintf(name, sizeof(name), "H264 Decoder (source %u)", static_cast<unsigned>(d->source));
  const int priority =
      (platform::DezThreadGetMinPriority() + platform::DezThreadGetMaxPriority()) / 2;
  bool ok = platform::DezH264DecoderConstruct(&d->h264, &cfg, allocator) == platform::DEZ_H264_OK;
  if (ok) ++built;
  ok = ok && DezClockRateTrackerConstruct(&d->clock, 8, allocator) != nullptr;
  if (ok) ++built;
  // Starts without a thread; DezSvcQueue adds one only when the shared pool does not take the
  // work.
  ok = ok && platform::DezThreadPoolConstruct(&d->local_pool, name, priority, kDezSvcPoolQueue, 0,
                                              allocator) != nullptr;
  if (ok) ++built;
  ok = ok &&
       platform::DezSemaphoreConstruct(&d->semaphore, 0, kDezSvcSemaphoreMax, allocator) != nullptr;
  if (ok) ++built;
  ok = ok && DezDecoderPlugInConstruct(&d->common, codec, factory, owner) != nullptr;
  if (ok) {
    d->shared_pool =
        static_cast<platform::DezThreadPool*>(DezDecoderPlugInGetThreadPool(&d->common));
    return d;
  }
  if (built > 3) platform::DezSemaphoreDestruct(&d->semaphore);
  if (built > 2) platform::DezThreadPoolDestruct(&d->local_pool);
  if (built > 1) DezClockRateTrackerDestruct(&d->clock);
  if (built > 0) platform::DezH264DecoderDestruct(&d->h264);
  d->~DezSvcDecoder();
  return nullptr;
}

// Once closing is set, queued tasks end without caching or decoding. No other call may be made on
// the decoder from here on.
void DezSvcDecoderDestruct(DezSvcDecoder* d) {
  if (d == nullptr) return;
  {
    CacheLock hold(d->lock);
    d->closing = true;
    // The wait is done without the lock, which the tasks need in order to finish. Both counts are
    // read again after each wake, since a release alone does not prove that they are still zero.
    while (d->tasks > 0 || d->decodes > 0) {
      hold.unlock();
      platform::DezSemaphoreWait(&d->semaphore);
      hold.lock();
    }
  }
  platform::DezThreadPoolSetNumThreads(&d->local_pool, 0);
  platform::DezThreadPoolDestruct(&d->local_pool);
  // The tasks are gone, so nothing else uses the list; frames left in it are freed without being
  // delivered.
  for (void* item : d->deliveries) DezSvcFreeDelivery(d, item);
  d->deliveries.clear();
  platform::DezH264DecoderDestruct(&d->h264);
  for (CacheEntry& e : d->cache) DezSvcDropData(&e);
  DezClockRateTrackerDestruct(&d->clock);
  platform::DezSemaphoreDestruct(&d->semaphore);
  DezDecoderPlugInDestruct(&d->common);
  d->~DezSvcDecoder();
}

// Called for each received packet. It copies the header and the payload map into a task, so the
// caller's records are free again on return. True means that the packet was queued, not that it
// was decoded.
bool DezSvcDecoderProcessPacket(DezSvcDecoder* d, const platform::DezRtpPacket* packet,
                                const DezMediaPayload* payload) {
  const DezMediaPayloadItem* item =
      payload != nullptr ? DezUint32MapFind(payload, kDezTagPacket) : nullptr;
  if (packet == nullptr || item == nullptr) {
    DEZ_SVC_LOG(DEZ_LOG_ERROR, "Media payload missing packet payload");
    return false;
  }
  DezSvcTask* task = DezSvcNewTask(d);
  if (task == nullptr) {
    DEZ_SVC_LOG(DEZ_LOG_ERROR, "Error allocating received packet info");
    return false;
  }
  task->has_packet = true;
  task->receive_time = platform::DezTimeGetCurrentMonotonicTime();
  if (!platform::DezRtpPacketAssign(&task->packet, packet)) {
    DEZ_SVC_LOG(DEZ_LOG_ERROR, "Error copying RTP header");
    DezSvcFreeTask(task);
    return false;
  }
  if (DezUint32MapAssign(&task->payload, payload) == nullptr) {
    DEZ_SVC_LOG(DEZ_LOG_ERROR, "Error copying media payload");
    DezSvcFreeTask(task);
    return false;
  }
  task->payload_built = true;
  task->intra =
      platform::DezH264RtpPacketContainsIntraOrParameterSet(item->view.data, item->view.length);
  // The picture asked for is arriving, so the plug-in's pending request is cleared at once, before
  // the task has run.
  if (task->intra) DezDecoderPlugInClearFir(&d->common);
  bool wakeup;
  {
    std::lock_guard<std::mutex> hold(d->lock);
    // The counts go up before queueing, because the task may run and lower them before DezSvcQueue
    // returns.
    ++d->tasks;
    if (task->intra) ++d->intra_tasks;
    // The flag is read and cleared in one step under the lock, so a wakeup noted by another thread
    // leads to one pass and is not lost.
    wakeup = d->wakeup_pending;
    d->wakeup_pending = false;
  }
  // A walk that could not be queued earlier goes in ahead of this packet's own task. If it fails
  // again, the packet's task still walks the cache.
  if (wakeup) {
    DezSvcTask* pass = DezSvcNewTask(d);
    if (pass != nullptr) {
      {
        std::lock_guard<std::mutex> hold(d->lock);
        ++d->tasks;
      }
      if (!DezSvcQueue(d, pass, false)) {
        std::lock_guard<std::mutex> hold(d->lock);
        --d->tasks;
        DezSvcFreeTask(pass);
      }
    }
  }
  if (DezSvcQueue(d, task, false)) return true;
  DEZ_SVC_LOG(DEZ_LOG_ERROR, "Error dispatching recieved packet info to thread pool");
  {
    std::lock_guard<std::mutex> hold(d->lock);
    // Nothing will run for this packet, so both counts are taken back; otherwise the destructor
    // would wait for ever and intra requests would stay suppressed.
    --d->tasks;
    if (task->intra) --d->intra_tasks;
  }
  DezSvcFreeTask(task);
  return false;
}

void DezSvcDecoderWakeupDispatcher(DezSvcDecoder* d) {
  std::lock_guard<std::mutex> hold(d->lock);
  if (!d->closing) DezSvcWakeupLocked(d);
}

// Looks once a millisecond until no task and no decode is counted, without a time limit. Packets
// that keep arriving from another thread can hold it up.
void DezSvcDecoderWaitIdle(DezSvcDecoder* d) {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(d->lock);
      if (d->tasks == 0 && d->decodes == 0) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Takes no lock itself, and the check may count an intra request, so the decoder should be idle
// when this is called.
bool DezSvcDecoderCheckTl0Index(DezSvcDecoder* d, const DezSvcCacheEntry& entry) {
  return DezSvcCheckTl0Index(d, entry);
}

// With this on, a packet's task runs within DezSvcDecoderProcessPacket, and wakeups raised under
// the lock wait for the next packet.
void DezSvcDecoderSetInlineForTesting(DezSvcDecoder* d, bool on) {
  std::lock_guard<std::mutex> hold(d->lock);
  d->run_inline = on;
}

// With null, received packets go to the decoder's own thread and units are decoded in place.
void DezSvcDecoderSetSharedPoolForTesting(DezSvcDecoder* d, platform::DezThreadPool* pool) {
  std::lock_guard<std::mutex> hold(d->lock);
  d->shared_pool = pool;
}

}  // namespace dez
