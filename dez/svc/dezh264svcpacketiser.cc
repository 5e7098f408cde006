/*
 * Turns the NAL units of an H.264 SVC encoder into RTP payloads and hands them to the sender with
 * their priority, drop and FEC marks. The encoder gets a buffer and a size limit through one
 * callback and returns the filled unit through another. Units that arrive ahead of their thread's
 * turn are held back, then small slices are gathered into STAP-A packets where aggregation is on.
 * The state lives in the plug-in struct, and both callbacks guard it with its lock. The
 * per-picture reset has to come before a picture's first unit, because the first and last marks
 * are worked out from counters it clears.
 */
#include "dez/svc/dezh264svcpacketiser.h"

#include <cinttypes>
#include <cstring>

#include "dez/svc/dezh264svcencoderplugin.h"
#include "platform/dez/dezh264enc.h"
#include "platform/dez/dezh264rtp.h"
#include "platform/dez/deztimer.h"

namespace dez {

namespace {

using platform::DezDataBuffer;
using platform::DezLog;

constexpr size_t kDezSvcPacketMaxUnits = 16;

// Priorities and drop classes of layers 0 and 1 by temporal id.
constexpr uint8_t kDezSvcPriority[2][4] = {{1, 2, 3, 5}, {1, 3, 4, 6}};
constexpr uint32_t kDezSvcDropClass[2][4] = {{2, 1, 1, 0}, {2, 1, 0, 0}};

int DezSvcPacketCategory() { return DezH264SvcLogCategory(DEZ_SVC_LOG_ENCODER); }

// The NAL units of one packet, by reference.
struct DezSvcPacket {
  // Pointers only: each unit must outlive the packet, and entries may point into owned below, so a
  // packet must not be copied.
  const DezDataBuffer* units[kDezSvcPacketMaxUnits];
  size_t count = 0;
  DezDataBuffer owned[4];  // PACSI, SEI and prefix views this packet made
  // Counts only views that were built successfully, since the destructor releases exactly this
  // many.
  size_t owned_count = 0;
  bool Add(const DezDataBuffer* unit) {
    // A null or empty unit and a seventeenth one are refused, which lets callers pass optional
    // units without checking them first.
    if (unit == nullptr || unit->length == 0 || count == kDezSvcPacketMaxUnits) return false;
    units[count++] = unit;
    return true;
  }
  ~DezSvcPacket() {
    for (size_t i = 0; i < owned_count; ++i) platform::DezDataBufferRelease(&owned[i]);
  }
};

// What DezSvcProcessSlice reads from the encoder and the plug-in about one unit. The two first_
// flags are cleared again when a flush of pending slices has already used them up.
struct DezSvcUnitInfo {
  int layer;
  int t;
  bool intra;
  uint8_t tl0;
  uint16_t counter;
  bool first_of_picture;
  bool first_of_layer;
  bool end_of_layer;
  bool end_of_au;
};

// Hands one payload to the sender with its marks.
void DezSvcSendPayload(DezH264SvcEncoderPlugIn* p, const DezDataBuffer* payload,
                       const DezSvcUnitInfo& u, bool marker, bool end_of_layer, bool clear,
                       bool intra_mark) {
  // Marks depend on the layer, the temporal id and whether this payload opens an intra picture, so
  // they are worked out anew for each payload.
  const DezH264SvcPacketMarks marks = DezH264SvcPacketiserMarks(p, u.layer, u.t, clear);
  DezEncodedFrameInfo info{};
  info.timestamp_increment = p->pending_increment;
  info.marker = marker ? 1 : 0;
  info.fec_values[0] = marks.fec ? 1 : 0;
  // Set only on the payload that closes a layer, and only when that layer and temporal id are
  // marked for FEC.
  info.fec_values[1] = marks.fec && end_of_layer ? 1 : 0;
  info.send_time = p->time_value;
  // frame_kind was set by DezSvcProcessSlice for the current unit: 3 for intra, 1 for temporal id
  // 0, otherwise 0. Units of higher temporal layers are therefore not cacheable.
  info.cacheable = p->frame_kind != 0 && p->picture_stream_kind == DEZ_H264_CODING_SVC ? 1 : 0;
  info.intra = intra_mark ? 1 : 0;
  info.intra_start = clear ? 1 : 0;
  info.packet_class = marks.drop_class;
  info.shaper_value = marks.priority;
  const uint32_t sent =
      DezEncoderPlugInSendEncodedFrame(&p->common, payload, &info, p->resolution_changed);
  p->bytes_sent += sent;
  // The increment and the resolution flag belong to the first payload sent after they were set.
  // Clearing them here gives the following payloads an increment of 0, so they share its
  // timestamp.
  p->pending_increment = 0;
  p->resolution_changed = false;
  DezLog(DezSvcPacketCategory(), platform::DEZ_LOG_INFO,
         "Send SVC -- Layer:%i t:%i d:%i q:%i tl0:%i Len:%li (%li) cache:%s clear:%s fec:%s",
         u.layer, u.t, platform::DezH264EncoderGetLayerDependencyId(&p->coder, u.layer),
         platform::DezH264EncoderGetLayerQualityId(&p->coder, u.layer), u.tl0,
         static_cast<long>(sent), static_cast<long>(payload->length),
         info.cacheable ? "true" : "false", clear ? "true" : "false", marks.fec ? "true" : "false");
  if (u.intra) DezLog(DezSvcPacketCategory(), platform::DEZ_LOG_INFO, "I-packet sent.");
}

// Builds the scalability SEI once; false when it cannot be built.
bool DezSvcEnsureSei(DezH264SvcEncoderPlugIn* p) {
  // A non-zero length means the SEI is already in p->sei, so the encoder is asked only once. After
  // a failure the length stays 0 and the next call tries again.
  if (p->sei_length > 0) return true;
  if (p->sei == nullptr) return false;
  size_t length = 0;
  const int error = platform::DezH264EncoderBuildSei(
      &p->coder, platform::kDezH264SeiScalabilityInfo, p->sei, kDezH264SvcSeiRoom, &length);
  if (error != platform::DEZ_H264_OK) {
    DezLog(DezSvcPacketCategory(), platform::DEZ_LOG_ERROR,
           "Error getting Scalability SEI: %s (Err #%d)",
           platform::DezH264CodecErrorToString(error), error);
    return false;
  }
  p->sei_length = length;
  return true;
}

// Adds the PACSI, parameter sets and SEI a packet starts with.
void DezSvcAddHeaders(DezH264SvcEncoderPlugIn* p, DezSvcPacket* packet,
                      const DezDataBuffer* first, const DezSvcUnitInfo& u, bool end_of_layer) {
  const bool svc = p->picture_stream_kind == DEZ_H264_CODING_SVC;
  // The PACSI describes the first unit of the packet and is added before everything else. If it
  // cannot be built, the packet goes out without it.
  if (svc && first != nullptr) {
    platform::DezH264SvcPacsi pacsi;
    DezDataBuffer* view = &packet->owned[packet->owned_count];
    platform::DezDataBufferInit(view);
    if (platform::DezH264SvcPacsiConstruct(&pacsi, p->pacsi_form, first->data, first->length,
                                           u.intra, u.first_of_layer, end_of_layer, u.tl0,
                                           u.counter) &&
        platform::DezH264SvcPacsiBuild(&pacsi, view, p->allocator)) {
      ++packet->owned_count;
      packet->Add(view);
    }
  }
  // Parameter sets and SEI go only into the packet that opens an intra picture, so that a receiver
  // can start decoding there.
  if (!(u.first_of_picture && u.intra)) return;
  for (int i = 0; i < p->picture_layers; ++i) {
    const DezDataBuffer *sps, *pps;
    int pps_count = 0;
    if (!platform::DezH264EncoderGetParameterSets(&p->coder, i, &sps, &pps, &pps_count)) continue;
    packet->Add(sps);
    for (int k = 0; k < pps_count; ++k) packet->Add(pps + k);
  }
  // An SVC picture always asks for the SEI, an AVC picture only once the SEI has been sent before.
  // DezH264SvcPacketiserIntraExtraOverhead tests the same condition when it reserves room, so
  // change the two together.
  if (svc || p->sei_sent) {
    if (DezSvcEnsureSei(p)) {
      DezDataBuffer* view = &packet->owned[packet->owned_count];
      if (platform::DezDataBufferConstruct(view, p->sei_length, p->allocator) != nullptr) {
        std::memcpy(view->data, p->sei, p->sei_length);
        ++packet->owned_count;
        packet->Add(view);
        p->sei_sent = 1;
      }
    }
  }
}

// Sends a packet: one STAP-A (or its one unit) in STAP-A mode, else every
// unit alone.
void DezSvcSendPacket(DezH264SvcEncoderPlugIn* p, DezSvcPacket* packet, const DezSvcUnitInfo& u,
                      bool end_of_layer, bool end_of_au) {
  if (packet->count == 0) return;
  // True for one packet per intra picture at most, because first_of_picture turns false once layer
  // 0 has sent something.
  const bool clear = u.first_of_picture && u.intra;
  if (p->stap_mode) {
    DezDataBuffer stap;
    platform::DezDataBufferInit(&stap);
    const DezDataBuffer* payload = packet->units[0];
    // A lone unit is sent as it is, which saves the STAP-A header and size field.
    if (packet->count > 1) {
      if (!platform::DezH264RtpPacketBuildStapA(packet->units, packet->count, &stap,
                                                p->allocator)) {
        DezLog(DezSvcPacketCategory(), platform::DEZ_LOG_ERROR,
               "Failed to build STAP-A packet of %u NAL units",
               static_cast<unsigned>(packet->count));
        return;
      }
      payload = &stap;
    }
    DezSvcSendPayload(
        p, payload, u, end_of_au, end_of_layer, clear,
        platform::DezH264RtpPacketContainsIntraOrParameterSet(payload->data, payload->length));
    platform::DezDataBufferRelease(&stap);
    return;
  }
  for (size_t i = 0; i < packet->count; ++i) {
    const DezDataBuffer* unit = packet->units[i];
    const bool last = i + 1 == packet->count;
    // Only the first unit may carry the clear mark and only the last one the marker and end of
    // layer, so the marks keep their meaning when a packet is split into several payloads.
    DezSvcSendPayload(
        p, unit, u, last && end_of_au, last && end_of_layer, clear && i == 0,
        platform::DezH264RtpPacketContainsIntraOrParameterSet(unit->data, unit->length));
  }
}

void DezSvcClearPending(DezH264SvcEncoderPlugIn* p) {
  for (size_t i = 0; i < platform::DezVectorSize(&p->pending); ++i) {
    platform::DezDataBufferRelease(platform::DezVectorAt(&p->pending, i));
  }
  platform::DezVectorClear(&p->pending);
  p->pending_length = 0;
}

bool DezSvcAppendPending(DezH264SvcEncoderPlugIn* p, const DezDataBuffer* unit) {
  DezDataBuffer shared;
  // The caller releases its own buffer after the call, so the list holds a view of its own until
  // DezSvcClearPending releases it.
  platform::DezDataBufferShare(&shared, unit);
  if (!platform::DezVectorPushBack(&p->pending, &shared)) {
    platform::DezDataBufferRelease(&shared);
    return false;
  }
  // STAP-A puts a 16-bit size before each unit, hence two bytes more per unit. The sum must stay
  // in step with the list, as the fit test in DezSvcProcessSlice relies on it.
  p->pending_length += unit->length + 2;
  return true;
}

void DezSvcAddPending(DezSvcPacket* packet, DezH264SvcEncoderPlugIn* p) {
  for (size_t i = 0; i < platform::DezVectorSize(&p->pending); ++i) {
    packet->Add(platform::DezVectorAt(&p->pending, i));
  }
}

// The packetiser proper, for one NAL unit in delivery order.
void DezSvcProcessSlice(DezH264SvcEncoderPlugIn* p, const DezDataBuffer* nal, int layer,
                        bool complete) {
  // Runs with p->lock held by DezH264SvcPacketiserProcessEncodedBuffer. Layers outside the range
  // are dropped here because the layer indexes the per-layer arrays below.
  if (layer < 0 || layer >= kDezH264SvcLayers) return;
  const platform::DezH264EncoderEngine* coder = &p->coder;
  DezSvcUnitInfo u{};
  u.layer = layer;
  u.t = platform::DezH264EncoderGetLayerTemporalId(coder, layer);
  const int d = platform::DezH264EncoderGetLayerDependencyId(coder, layer);
  const int q = platform::DezH264EncoderGetLayerQualityId(coder, layer);
  u.intra = platform::DezH264EncoderIsLayerIntra(coder, layer);
  u.tl0 = platform::DezH264EncoderGetLayerTl0PicIdx(coder, layer);
  u.counter = platform::DezH264EncoderGetLayerPictureCounter(coder, layer);
  if (u.t == 0) p->tl0_value[layer] = platform::DezH264EncoderGetLayerTl0Counter(coder, layer);
  u.first_of_picture = layer == 0 && !p->first_sent[0];
  u.first_of_layer = !p->first_sent[layer];
  bool last_slice = false;
  if (complete) {
    // Only complete units count as slices. With picture_slices at 3, the third complete unit of a
    // layer is its last slice, and on the top layer of the picture it also ends the access unit
    // and sets the marker.
    ++p->slice_count[layer];
    last_slice = p->slice_count[layer] >= p->picture_slices;
  }
  u.end_of_au = last_slice && layer == p->picture_layers - 1;
  p->frame_kind = u.intra ? 3 : u.t == 0 ? 1 : 0;

  DezDataBuffer prefix;
  platform::DezDataBufferInit(&prefix);
  // Only the base layer (dependency and quality id 0) of an SVC stream gets a prefix NAL unit,
  // which carries the SVC header fields that a plain AVC slice lacks. After an error the prefix
  // stays empty and the slice goes out without it.
  if (p->picture_stream_kind == DEZ_H264_CODING_SVC && d == 0 && q == 0) {
    const int error =
        platform::DezH264EncoderBuildPrefixNalUnit(coder, layer, &prefix, p->allocator);
    if (error != platform::DEZ_H264_OK) {
      DezLog(DezSvcPacketCategory(), platform::DEZ_LOG_ERROR,
             "Error getting prefix NAL unit: %s (Err #%d)",
             platform::DezH264CodecErrorToString(error), error);
      platform::DezDataBufferRelease(&prefix);
    }
  }
  const bool has_prefix = prefix.length > 0;
  // An exempt layer joins aggregation only with complete units. Its incomplete ones skip this
  // block and are sent at once.
  const bool aggregate = p->picture_aggregation && p->stap_mode &&
                         (complete || !p->picture_exempt[layer]);
  if (aggregate) {
    // Example: an 8-byte prefix, 602 pending bytes and a 500-byte slice need 10 + 602 + 502 =
    // 1114. With a max_payload of 1200 the slice joins the pending ones; with 1100 they are sent
    // first.
    const size_t need = (has_prefix ? prefix.length + 2 : 0) + p->pending_length + nal->length + 2;
    const bool has_pending = platform::DezVectorSize(&p->pending) > 0;
    // An incomplete unit also forces the flush, whatever its size, since pending slices precede it
    // in delivery order.
    if (has_pending && !(complete && need <= p->max_payload)) {
      DezSvcPacket packet;
      DezSvcAddHeaders(p, &packet, platform::DezVectorAt(&p->pending, 0), u, false);
      DezSvcAddPending(&packet, p);
      DezSvcSendPacket(p, &packet, u, false, false);
      // The flushed packet already carried the headers and first marks, so the current unit must
      // not repeat them.
      u.first_of_layer = u.first_of_picture = false;
      p->first_sent[layer] = 1;
      DezSvcClearPending(p);
    }
    // A complete slice that is not the layer's last waits for the next one. The last slice falls
    // through and takes the pending ones with it, so none are left over for the next layer.
    if (complete && !last_slice) {
      bool kept = !has_prefix || DezSvcAppendPending(p, &prefix);
      kept = kept && DezSvcAppendPending(p, nal);
      if (!kept) {
        DezLog(DezSvcPacketCategory(), platform::DEZ_LOG_ERROR,
               "Failed to keep slice for aggregation: dropping the layer's pending slices");
        // The list is dropped whole, because a prefix or slice may have been stored without its
        // partner.
        DezSvcClearPending(p);
      }
      DezLog(DezSvcPacketCategory(), platform::DEZ_LOG_DEBUG,
             "Preserving tail slice for aggregation -- Layer:%i t:%i d:%i q:%i tl0:%i Len:%li "
             "Pending len:%li",
             layer, u.t, d, q, u.tl0, static_cast<long>(nal->length),
             static_cast<long>(p->pending_length));
      platform::DezDataBufferRelease(&prefix);
      return;
    }
  }
  DezSvcPacket packet;
  const bool with_pending = complete && platform::DezVectorSize(&p->pending) > 0;
  // The PACSI has to describe whichever unit comes first: the oldest pending one, else the prefix,
  // else the slice itself.
  const DezDataBuffer* first =
      with_pending ? platform::DezVectorAt(&p->pending, 0) : has_prefix ? &prefix : nal;
  DezSvcAddHeaders(p, &packet, first, u, last_slice);
  if (with_pending) DezSvcAddPending(&packet, p);
  if (has_prefix) packet.Add(&prefix);
  packet.Add(nal);
  DezSvcSendPacket(p, &packet, u, last_slice, u.end_of_au);
  if (with_pending) DezSvcClearPending(p);
  p->first_sent[layer] = 1;
  platform::DezDataBufferRelease(&prefix);
}

void DezSvcClearThreads(DezH264SvcEncoderPlugIn* p) {
  for (size_t i = 0; i < platform::DezVectorSize(&p->thread_slices); ++i) {
    DezH264SvcThreadSlices* t = platform::DezVectorAt(&p->thread_slices, i);
    for (size_t k = 0; k < platform::DezVectorSize(&t->slices); ++k) {
      platform::DezDataBufferRelease(&platform::DezVectorAt(&t->slices, k)->view);
    }
    platform::DezVectorClear(&t->slices);
    t->share_complete = false;
  }
}

// Delivers what thread |index| preserved, in arrival order.
void DezSvcDeliverPreserved(DezH264SvcEncoderPlugIn* p, DezH264SvcThreadSlices* t) {
  // Each view is released right after processing. A slice that must wait longer has by then been
  // shared into the pending list.
  for (size_t k = 0; k < platform::DezVectorSize(&t->slices); ++k) {
    DezH264SvcSlice* slice = platform::DezVectorAt(&t->slices, k);
    DezSvcProcessSlice(p, &slice->view, slice->layer, slice->complete);
    platform::DezDataBufferRelease(&slice->view);
  }
  platform::DezVectorClear(&t->slices);
}

}  // namespace

DezH264SvcPacketMarks DezH264SvcPacketiserMarks(const DezH264SvcEncoderPlugIn* p, int layer,
                                                int t, bool clear) {
  DezH264SvcPacketMarks m{};
  const bool table = layer >= 0 && layer < 2 && t >= 0 && t < 4;
  // Examples: layer 1 at temporal id 2 gets priority 4 and drop class 0; layer 2 is outside the
  // tables, so temporal id 0 gives 1 and 2, and higher ids give 7 and 0. A clear payload gets
  // priority 0 in every case.
  m.priority = clear ? 0 : table ? kDezSvcPriority[layer][t] : t == 0 ? 1 : 7;
  m.drop_class = table ? kDezSvcDropClass[layer][t] : t == 0 ? 2 : 0;
  m.fec = layer >= 0 && layer < 3 && p->fec_marks[layer] != 0 && (t == 0 || t == 1);
  return m;
}

size_t DezH264SvcPacketiserIntraExtraOverhead(DezH264SvcEncoderPlugIn* p) {
  // Without STAP-A each unit travels alone, so headers take no room from the slice.
  if (!p->stap_mode) return 0;
  size_t extra = 0;
  for (int i = 0; i < p->picture_layers; ++i) {
    const DezDataBuffer *sps, *pps;
    int pps_count = 0;
    if (!platform::DezH264EncoderGetParameterSets(&p->coder, i, &sps, &pps, &pps_count)) continue;
    // Example: a 20-byte SPS and a 5-byte PPS add 22 + 7 = 29 bytes for this layer.
    extra += sps->length + 2;
    for (int k = 0; k < pps_count; ++k) extra += pps[k].length + 2;
  }
  if (p->picture_stream_kind == DEZ_H264_CODING_AVC && !p->sei_sent) return extra;
  if (!DezSvcEnsureSei(p)) return extra;
  return extra + p->sei_length + 2;
}

bool DezH264SvcPacketiserGetBuffer(void* user, int thread, DezDataBuffer* buffer, size_t* limit) {
  DezH264SvcEncoderPlugIn* p = static_cast<DezH264SvcEncoderPlugIn*>(user);
  {
    // The lock is needed even for this query: first_sent changes as other threads deliver, and the
    // overhead call may build and store the SEI.
    std::lock_guard<std::mutex> hold(p->lock);
    size_t max = p->max_payload;
    if (thread == 0 && platform::DezH264EncoderGetNalLayer(&p->coder, thread) == 0 &&
        platform::DezH264EncoderIsLayerIntra(&p->coder, 0) && !p->first_sent[0]) {
      const size_t extra = DezH264SvcPacketiserIntraExtraOverhead(p);
      // The first slice of an intra picture shares its packet with the parameter sets and SEI.
      // With a max of 1200 and 80 extra bytes the limit is 1120; if the extras alone fill the
      // payload it is 0.
      max = extra < max ? max - extra : 0;
    }
    *limit = max;
  }
  // The encoder writes the unit from the start and sets the length.
  return platform::DezDataBufferConstructEmpty(buffer, platform::kDezH264OutputBufferSize,
                                               p->allocator) != nullptr;
}

void DezH264SvcPacketiserProcessEncodedBuffer(void* user, int thread, DezDataBuffer* nal) {
  DezH264SvcEncoderPlugIn* p = static_cast<DezH264SvcEncoderPlugIn*>(user);
  const int64_t start = platform::DezTimeGetCurrentMonotonicTime();
  const int layer = platform::DezH264EncoderGetNalLayer(&p->coder, thread);
  const bool complete = platform::DezH264EncoderGetNalLayerFlag(&p->coder, thread);
  {
    std::lock_guard<std::mutex> hold(p->lock);
    const int threads = p->picture_threads;
    const bool exempt = layer >= 0 && layer < kDezH264SvcLayers && p->picture_exempt[layer];
    // Ordering is needed only with several threads and a list entry for this one. A negative
    // thread turns into a huge value in the cast and counts as untracked.
    const bool tracked = !exempt && threads > 1 &&
                         static_cast<size_t>(thread) < platform::DezVectorSize(&p->thread_slices);
    // active_thread is the thread whose turn it is. Its units pass straight through, while those
    // of later threads are kept until their turn comes.
    if (exempt || !tracked || thread <= p->active_thread) {
      DezSvcProcessSlice(p, nal, layer, complete);
      if (tracked && complete) {
        int next = p->active_thread + 1;
        // The active thread has finished its share, so the following threads are drained in order.
        // Example with three threads: 1 and 2 finished early, so both are delivered, next reaches
        // 3 and the turn returns to 0. Had thread 1 sent only part of its share, that part is
        // delivered, the loop stops, and its remaining units go through directly.
        while (next < threads) {
          DezH264SvcThreadSlices* t = platform::DezVectorAt(&p->thread_slices, next);
          DezSvcDeliverPreserved(p, t);
          if (!t->share_complete) break;
          t->share_complete = false;
          ++next;
        }
        p->active_thread = next >= threads ? 0 : next;
      }
    } else {
      DezH264SvcThreadSlices* t = platform::DezVectorAt(&p->thread_slices, thread);
      DezH264SvcSlice slice{};
      platform::DezDataBufferShare(&slice.view, nal);
      slice.layer = layer;
      slice.complete = complete;
      if (!platform::DezVectorPushBack(&t->slices, &slice)) {
        platform::DezDataBufferRelease(&slice.view);
        DezLog(DezSvcPacketCategory(), platform::DEZ_LOG_ERROR,
               "Failed to preserve slice for in-order delivery: dropped");
      } else {
        // Follows the latest unit of the thread, so it becomes true when the unit that completes
        // the share arrives.
        t->share_complete = complete;
        DezLog(DezSvcPacketCategory(), platform::DEZ_LOG_DEBUG,
               "Preserving slice for in-order delivery: current thread %u, active thread %u",
               static_cast<unsigned>(thread), static_cast<unsigned>(p->active_thread));
      }
    }
  }
  // The callback owns the buffer on every path. Anything kept for later holds its own shared view.
  platform::DezDataBufferRelease(nal);
  DezLog(DezSvcPacketCategory(), platform::DEZ_LOG_INFO, "Processed encoded buffer in %lld",
         static_cast<long long>((platform::DezTimeGetCurrentMonotonicTime() - start) / 1000));
}

void DezH264SvcPacketiserStartPicture(DezH264SvcEncoderPlugIn* p) {
  // Takes no lock itself, so no callback may run at the same time. Pending and preserved slices
  // are left alone here; DezH264SvcPacketiserDropPending discards those.
  for (int i = 0; i < kDezH264SvcLayers; ++i) {
    p->first_sent[i] = 0;
    p->slice_count[i] = 0;
    p->tl0_value[i] = 0;
  }
  p->frame_kind = 0;
  p->bytes_sent = 0;
  p->bytes_at_query = 0;
  p->active_thread = 0;
}

void DezH264SvcPacketiserDropPending(DezH264SvcEncoderPlugIn* p) {
  DezSvcClearPending(p);
  DezSvcClearThreads(p);
  // With the preserved slices gone, the turn has to start again at thread 0.
  p->active_thread = 0;
}

bool DezH264SvcPacketiserSizeThreads(DezH264SvcEncoderPlugIn* p, int threads) {
  // Views are released first, because the loop below destroys the vectors that hold them.
  DezSvcClearThreads(p);
  // One thread needs no reordering, so the list is then empty and the callback treats each unit as
  // untracked.
  const size_t want = threads > 1 ? static_cast<size_t>(threads) : 0;
  while (platform::DezVectorSize(&p->thread_slices) > want) {
    DezH264SvcThreadSlices* t =
        platform::DezVectorAt(&p->thread_slices, platform::DezVectorSize(&p->thread_slices) - 1);
    platform::DezVectorDestruct(&t->slices);
    // The entry's inner vector is already destroyed, so moving the end back is all that removes
    // it. Going from 4 to 2 threads removes entries 3 and 2.
    --p->thread_slices.end;
  }
  while (platform::DezVectorSize(&p->thread_slices) < want) {
    DezH264SvcThreadSlices t{};
    platform::DezVectorConstruct(&t.slices, p->allocator);
    if (!platform::DezVectorPushBack(&p->thread_slices, &t)) return false;
  }
  return true;
}

void DezH264SvcPacketiserDestruct(DezH264SvcEncoderPlugIn* p) {
  DezSvcClearPending(p);
  platform::DezVectorDestruct(&p->pending);
  // Size 0 destroys the slice vector of every entry, which has to happen before the outer vector
  // goes.
  DezH264SvcPacketiserSizeThreads(p, 0);
  platform::DezVectorDestruct(&p->thread_slices);
}

}  // namespace dez
