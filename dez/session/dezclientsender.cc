/*
 * Runs the sending side of one media source: raw frames go to the selected encoder plug-in, whose
 * payloads come back through the owner table, get an RTP header, enter the packet cache and are
 * handed to the session. NACK and FIR feedback takes the opposite path and ends in a
 * retransmission from the cache, an intra request to the encoder or nothing. SelectCodec must have
 * installed an encoder before frames are taken or feedback is answered. The sender's lock guards
 * the encoder slot, the header state, the cache and the statistics, and is released before an
 * encoder entry or the session's send is called, as both can lead back into functions that take
 * it.
 */
#include "dez/session/dezclientsender.h"

#include <cinttypes>
#include <new>

#include "dez/session/dezaba.h"
#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezmediaconnection.h"
#include "platform/dez/deztimer.h"

namespace dez {

namespace {

// The times here are in nanoseconds: rates are measured over one second, a cached packet is worth
// resending for five seconds, and the round-trip time used as a guard stays between 50 ms and one
// second.
constexpr int64_t kDezSenderWindow = 1000000000;
constexpr int64_t kDezSenderMaxCacheTime = 5000000000;
constexpr int64_t kDezSenderMinRtt = 50000000;
constexpr int64_t kDezSenderMaxRtt = 1000000000;
constexpr size_t kDezSenderExtensionBlock = 32;
constexpr uint32_t kDezSenderRetransmissionClass = 2;

#define DEZ_SENDER_LOG(level, ...) \
  platform::DezLog(DezClientLogCategory(DEZ_CLIENT_SENDER), platform::level, __VA_ARGS__)

template <typename F>
F DezSenderEntry(const DezEncoderPlugIn* plugin, int entry) {
  // Entry numbers start at one while the table starts at zero, so entry 1 is entries[0]. The
  // result may be null for an operation the plug-in leaves out, and callers test it before the
  // call.
  return reinterpret_cast<F>(plugin->ops->entries[entry - 1]);
}

// Asks the plug-in for one number. |none| is the answer for a plug-in without the entry, so the
// caller picks the value that is neutral for its use, such as 0 for a minimum and UINT32_MAX for a
// maximum.
uint32_t DezSenderFigure(DezEncoderPlugIn* plugin, int entry, uint32_t none) {
  auto f = DezSenderEntry<DezEncoderFigureFn>(plugin, entry);
  return f != nullptr ? f(plugin) : none;
}

void DezSenderNotice(DezEncoderPlugIn* plugin, int entry) {
  auto f = DezSenderEntry<DezEncoderNoticeFn>(plugin, entry);
  if (f != nullptr) f(plugin);
}

// The way back from an encoder: the plug-in knows its owner only as an untyped pointer, which was
// given to it as &s->owner when it was constructed. The cast to the sender therefore needs |owner|
// to be the sender's first member.
uint32_t DezSenderOwnerSend(void* owner, const platform::DezDataBuffer* payload,
                            const void* frame_info, bool restart) {
  return DezClientSenderSendEncodedFrame(static_cast<DezClientSender*>(owner), payload,
                                         static_cast<const DezEncodedFrameInfo*>(frame_info),
                                         restart);
}

// The plug-in is told the bit rate the sender has handed to the session, not the rate of the
// frames it was given.
uint32_t DezSenderOwnerInputRate(void* owner) {
  return DezClientSenderGetSentBitRate(static_cast<DezClientSender*>(owner));
}

uint32_t DezSenderOwnerSourceId(void* owner) {
  return static_cast<DezClientSender*>(owner)->source.source_id;
}

// The slots are matched by position. Null marks the services a sender does not offer, so an entry
// added or moved here must keep the order of the table's type.
const DezPlugInOwnerOps kDezSenderOwnerOps = {
    DezSenderOwnerSend, DezSenderOwnerInputRate, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,            nullptr,                 nullptr, nullptr, DezSenderOwnerSourceId};

// The ABA state's round-trip time in ns, clamped to the NACK and FIR guards.
int64_t DezSenderGuardRtt(DezClientSender* s) {
  DezAba* aba = DezClientMediaSessionGetAba(s->session);
  // The factor 1000 turns microseconds into nanoseconds. A measured 20000 gives 20000000, which is
  // raised to the 50 ms minimum; without an ABA state the 0 is raised likewise, so the guards
  // never shrink to nothing.
  int64_t rtt = aba != nullptr ? static_cast<int64_t>(DezAbaGetRoundTripTime(aba)) * 1000 : 0;
  if (rtt < kDezSenderMinRtt) rtt = kDezSenderMinRtt;
  if (rtt > kDezSenderMaxRtt) rtt = kDezSenderMaxRtt;
  return rtt;
}

void DezSenderInstallDone(DezClientSender* s, DezEncoderPlugIn* plugin) {
  // Runs under the sender's lock; the plug-in is now current.
  s->current = plugin;
  // Headers take their payload type from this copy, so it changes in the same locked step as the
  // encoder and a packet is not labelled with the type of a codec that is not yet installed.
  s->payload_type = static_cast<uint8_t>(plugin->codec.payload_type);
  // The FIR history belongs to the previous encoder. Clearing it lets a request that repeats the
  // last sequence number reach the new encoder at once.
  s->fir_seen = 0;
  // Ends the swap: from here another SelectCodec may start its own, instead of leaving its encoder
  // in the pending slot.
  s->swapping = 0;
}

const char* DezSenderTf(bool v) { return v ? "T" : "F"; }
const char* DezSenderTrueFalse(bool v) { return v ? "true" : "false"; }

}  // namespace

DezClientSendStats* DezClientSendStatsConstruct(DezClientSendStats* stats) {
  *stats = DezClientSendStats{};
  // Zero would read as a measured round trip, so infinity stands in until the first report block
  // stores a value.
  stats->round_trip_time = platform::kDezTimeInfinite;
  return stats;
}

DezRtpSenderState* DezRtpSenderStateConstruct(DezRtpSenderState* state) {
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  platform::DezRandomBytes(&sequence, sizeof sequence);
  platform::DezRandomBytes(&timestamp, sizeof timestamp);
  state->ssrc = 0;
  // Masking to 15 bits starts the sequence in the lower half. The number is raised before use, so
  // even a start of 0x7FFF makes 0x8000 the first one sent, and 32768 packets go out before the
  // wrap to zero.
  state->sequence = static_cast<uint16_t>(sequence & 0x7FFF);
  state->timestamp = timestamp;
  state->payload_type = 0;
  state->marker = false;
  return state;
}

// Builds the sender in the caller's raw memory and returns it with one reference. On null the
// parts already built have been destructed again, but the memory itself is still the caller's to
// free.
DezClientSender* DezClientSenderConstruct(DezClientSender* sender, const DezMediaSource* source,
                                          DezClientMediaSession* session, void* user_data,
                                          const platform::DezAllocator* allocator) {
  if (sender == nullptr || source == nullptr) return nullptr;
  DezClientSender* s = new (sender) DezClientSender();
  // Counts the parts that need destructing. A failed step leaves the loop with the count of those
  // before it: if the cache cannot be built, |built| is 4 and cleanup starts at the sent-bits
  // tracker. A new part needs its own number here, in the cleanup and in the destructor.
  int built = 0;
  do {
    if (DezMediaSourceConstructCopy(&s->source, source) == nullptr) break;
    built = 1;
    DezRtpSenderStateConstruct(&s->primary);
    s->primary.ssrc = source->source_id;
    DezClientSendStatsConstruct(&s->stats);
    if (DezRateTrackerConstruct(&s->input_frames, kDezSenderWindow, allocator) == nullptr) break;
    built = 2;
    if (DezFrameRateTrackerConstruct(&s->sent_frames, allocator) == nullptr) break;
    built = 3;
    if (DezRateTrackerConstruct(&s->sent_bits, kDezSenderWindow, allocator) == nullptr) break;
    built = 4;
    if (DezRtpPacketCacheConstruct(&s->cache, 0, allocator) == nullptr) break;
    built = 5;
    if (DezEnergyRankerCandidateConstruct(&s->candidate,
                                          DezClientMediaSessionGetLocalRanker(session),
                                          allocator) == nullptr) {
      break;
    }
    built = 6;
  } while (false);
  if (built < 6) {
    // Undoes the steps in reverse order, so a part goes before those that were built ahead of it.
    if (built >= 5) DezRtpPacketCacheDestruct(&s->cache);
    if (built >= 4) DezRateTrackerDestruct(&s->sent_bits);
    if (built >= 3) DezFrameRateTrackerDestruct(&s->sent_frames);
    if (built >= 2) DezRateTrackerDestruct(&s->input_frames);
    if (built >= 1) DezMediaSourceDestruct(&s->source);
    s->~DezClientSender();
    return nullptr;
  }
  DezRtpSenderStateConstruct(&s->secondary);
  // Without a secondary source the secondary stream keeps the SSRC 0 set by its constructor.
  if (DezMediaSourceHasSecondary(source)) s->secondary.ssrc = DezMediaSourceGetSecondary(source);
  s->owner.ops = &kDezSenderOwnerOps;
  s->current = s->pending = nullptr;
  s->swapping = 0;
  // A placeholder outside the seven-bit range of RTP payload types; installing an encoder replaces
  // it.
  s->payload_type = 0xFF;
  s->has_rtx_codec = 0;
  s->width = s->height = 0;
  s->frame_rate = 0;
  s->target_bit_rate = 0;
  s->enabled = s->paused = s->active = 0;
  s->fir_seen = 0;
  s->last_fir_sequence = 0;
  s->last_intra_time = 0;
  s->queued_intra = 0;
  s->references = 1;
  s->session = session;
  s->user_data = user_data;
  s->allocator = allocator;
  return s;
}

// The encoders are stopped first because they hold a pointer to the owner and could still deliver
// a payload, which needs the cache, the trackers and the source released further down.
void DezClientSenderDestruct(DezClientSender* s) {
  if (s->current != nullptr) {
    DezEncoderPlugInStopAndRelease(s->current);
    s->current = nullptr;
  }
  if (s->pending != nullptr) {
    DezEncoderPlugInStopAndRelease(s->pending);
    s->pending = nullptr;
  }
  if (s->has_rtx_codec) DezMediaCodecDestruct(&s->rtx_codec);
  DezEnergyRankerCandidateDestruct(&s->candidate);
  DezRtpPacketCacheDestruct(&s->cache);
  DezRateTrackerDestruct(&s->sent_bits);
  DezFrameRateTrackerDestruct(&s->sent_frames);
  DezRateTrackerDestruct(&s->input_frames);
  DezMediaSourceDestruct(&s->source);
  s->~DezClientSender();
}

int32_t DezClientSenderAcquire(DezClientSender* s) { return ++s->references; }

int32_t DezClientSenderRelease(DezClientSender* s) {
  const int32_t left = --s->references;
  if (left == 0) {
    // The allocator is read before the destructor runs, since the sender's fields are gone by the
    // time its memory is given back.
    const platform::DezAllocator* allocator = s->allocator;
    DezClientSenderDestruct(s);
    platform::DezRelease(allocator, s, sizeof(DezClientSender));
  }
  return left;
}

DezEncoderPlugIn* DezClientSenderGetEncoderPlugIn(DezClientSender* s) {
  if (s == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(s->lock);
  // The reference is taken under the lock that also guards the slot, so a codec change on another
  // thread cannot release the encoder between the read and the increment. The caller must give it
  // back, also on its early returns.
  if (s->current != nullptr) DezEncoderPlugInAddReference(s->current);
  return s->current;
}

void DezClientSenderReleaseEncoderPlugIn(DezClientSender*, void* plugin) {
  if (plugin != nullptr) DezEncoderPlugInReleaseReference(static_cast<DezEncoderPlugIn*>(plugin));
}

// Makes |c| the codec in use, creating and installing a new encoder unless the current one already
// matches, then refreshes the retransmission codec. It returns false when no plug-in is registered
// or construction fails, and in both cases the encoder in use stays untouched.
bool DezClientSenderSelectCodec(DezClientSender* s, const DezMediaCodec* c) {
  if (s == nullptr || c == nullptr) return false;
  const char* name = platform::DezStringGet(&c->name);
  bool same = false;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    const DezEncoderPlugIn* p = s->current;
    // Name, payload type, clock rate and channels must all agree. The same codec under another
    // payload type gets a new encoder, because the sender's payload type is set when an encoder is
    // installed.
    same = p != nullptr && platform::DezStringEquals(&p->codec.name, name) &&
           p->codec.payload_type == c->payload_type && p->codec.clock_rate == c->clock_rate &&
           p->codec.channels == c->channels;
  }
  if (!same) {
    void* user = nullptr;
    const platform::DezEncoderPlugInOps* ops =
        DezClientMediaSessionGetEncoderPlugInByMimeType(s->session, name, &user);
    if (ops == nullptr) {
      DEZ_SENDER_LOG(DEZ_LOG_ERROR, "No encoder plug-in registered for codec %s", name);
      return false;
    }
    auto* plugin = static_cast<DezEncoderPlugIn*>(
        ops->construct != nullptr ? ops->construct(&s->source, c, &s->owner, user, s->allocator)
                                  : nullptr);
    if (plugin == nullptr) {
      DEZ_SENDER_LOG(DEZ_LOG_ERROR, "Encoder construct failure for codec %s", name);
      return false;
    }
    DEZ_SENDER_LOG(DEZ_LOG_INFO, "Created encoder for codec %s", name);
    DezEncoderPlugIn* old = nullptr;
    DezEncoderPlugIn* displaced = nullptr;
    bool started = false;
    {
      std::lock_guard<std::mutex> hold(s->lock);
      // One thread at a time carries out a swap. The first to arrive empties the slot and sets
      // |swapping|; later ones just leave their encoder in |pending| for it to pick up, so old
      // encoders are stopped and new ones installed by a single thread.
      if (!s->swapping) {
        old = s->current;
        s->current = nullptr;
        s->swapping = 1;
        started = true;
      } else {
        // The newest selection wins. With B being installed and C pending, selecting D takes C out
        // here to be stopped below, and the swapping thread then drops B and installs D.
        displaced = s->pending;
        s->pending = plugin;
      }
    }
    if (displaced != nullptr) DezEncoderPlugInStopAndRelease(displaced);
    DezEncoderPlugIn* fresh = plugin;
    while (started) {
      // The old encoder is stopped before the new one is installed, so the two do not feed the
      // same RTP stream together. The slot is empty meanwhile and SendFrame answers 5.
      if (old != nullptr) DezEncoderPlugInStopAndRelease(old);
      old = nullptr;
      DezClientMediaSession* session = s->session;
      // The callback runs without the lock and before the encoder becomes current, so the
      // application can set it up before it gets a frame. It also runs for an encoder that turns
      // out to be superseded straight afterwards.
      if (session != nullptr && session->on_encoder_created != nullptr) {
        session->on_encoder_created(session, s->source.source_id, fresh, session->user_data,
                                    s->user_data);
      }
      int width, height;
      uint32_t rate, target;
      {
        std::lock_guard<std::mutex> hold(s->lock);
        // Another thread selected a codec in the meantime. The encoder just announced becomes the
        // old one, and the next turn of the loop stops it and announces its successor. Checking
        // under the lock that also installs means a pending encoder cannot slip in between the
        // check and the end of the swap.
        if (s->pending != nullptr) {
          old = fresh;
          fresh = s->pending;
          s->pending = nullptr;
          continue;
        }
        DezSenderInstallDone(s, fresh);
        // Once the lock is dropped, a further SelectCodec or StopEncoder may release the slot's
        // reference; this one keeps |fresh| alive through the set-up calls.
        DezEncoderPlugInAddReference(fresh);  // for the calls below
        // The setters merely store their values while the slot is empty, so the new encoder gets
        // size, frame rate and target from these copies.
        width = s->width;
        height = s->height;
        rate = s->frame_rate;
        target = s->target_bit_rate;
      }
      auto dims = DezSenderEntry<DezEncoderSetDimensionsFn>(fresh, DEZ_ENCODER_SET_DIMENSIONS);
      if (dims != nullptr) dims(fresh, width, height);
      auto set_rate = DezSenderEntry<DezEncoderSetRateFn>(fresh, DEZ_ENCODER_SET_FRAME_RATE);
      if (set_rate != nullptr) set_rate(fresh, rate);
      auto set_bits = DezSenderEntry<DezEncoderSetRateFn>(fresh, DEZ_ENCODER_SET_BIT_RATE);
      if (set_bits != nullptr) set_bits(fresh, target);
      // An encoder that names no cache size gets 0, which turns the cache off: its packets are
      // neither stored nor tracked.
      const uint32_t cache_size = DezSenderFigure(fresh, DEZ_ENCODER_CACHE_SIZE, 0);
      {
        std::lock_guard<std::mutex> hold(s->lock);
        DezRtpPacketCacheSetSize(&s->cache, cache_size);
      }
      DezEncoderPlugInReleaseReference(fresh);
      break;
    }
  }
  // The retransmission codec the remote side associates with the payload type.
  DezMediaConnection* mc = DezClientMediaSessionGetMediaConnection(s->session, s->source.media_type);
  if (mc != nullptr && mc->remote != nullptr && mc->remote->flags.codecs_valid) {
    DezMediaCodec rtx;
    int32_t pt;
    {
      std::lock_guard<std::mutex> hold(s->lock);
      // Read again after the swap, since the payload type may be that of an encoder another thread
      // had left pending.
      pt = s->payload_type;
    }
    if (DezMediaCodecVectorFindRtx(&mc->remote->codecs, pt, &rtx)) {
      std::lock_guard<std::mutex> hold(s->lock);
      // The sender takes over what |rtx| holds, which is why |rtx| is not destructed here and the
      // codec it replaces is destructed first.
      if (s->has_rtx_codec) DezMediaCodecDestruct(&s->rtx_codec);
      s->rtx_codec = rtx;
      s->has_rtx_codec = 1;
    }
  }
  return true;
}

// Offers one raw frame to the encoder. Returns 0 when taken, 3 while disabled, 4 while paused, 5
// without an encoder and 6 when the plug-in refuses it or has no entry for frames.
int DezClientSenderSendFrame(DezClientSender* s, const DezVideoFrame* frame) {
  // Counted before the checks, so the input rate covers the frames offered, including those turned
  // away below.
  DezRateTrackerUpdateNow(&s->input_frames, 1);
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (!s->enabled) return 3;
    if (s->paused) return 4;
    if (s->current == nullptr) return 5;
  }
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  // The lock was free since the check above, so the slot may have been emptied by a stop or a
  // swap.
  if (plugin == nullptr) return 5;
  if (frame != nullptr && frame->kind == 0) {
    std::lock_guard<std::mutex> hold(s->lock);
    s->stats.last_width = frame->width;
    s->stats.last_height = frame->height;
  }
  auto send = DezSenderEntry<DezEncoderSendFrameFn>(plugin, DEZ_ENCODER_SEND_FRAME);
  const bool taken = send != nullptr && send(plugin, frame);
  DezEncoderPlugInReleaseReference(plugin);
  return taken ? 0 : 6;
}

// Gives an encoder's payload its RTP header and sends it. The header state advances under the
// lock, and the packet then works with its own copy, so a later payload cannot alter the numbers
// of this one. Returns what Send handed over, or 0 for a missing argument.
uint32_t DezClientSenderSendEncodedFrame(DezClientSender* s,
                                         const platform::DezDataBuffer* payload,
                                         const DezEncodedFrameInfo* info, bool restart) {
  if (s == nullptr || payload == nullptr || info == nullptr) return 0;
  platform::DezRtpPacket header;
  platform::DezRtpPacketConstruct(&header, s->allocator);
  {
    std::lock_guard<std::mutex> hold(s->lock);
    // The 16-bit cast makes 65535 be followed by 0, as RTP expects.
    s->primary.sequence = static_cast<uint16_t>(s->primary.sequence + 1);
    // The encoder gives the step, not the time stamp. A step of 0 keeps the packets of one frame
    // on the same time stamp; at a 90 kHz clock a step of 3000 moves on by one frame at 30 frames
    // per second. The sum wraps at 32 bits.
    s->primary.timestamp += info->timestamp_increment;
    s->primary.payload_type = s->payload_type;
    s->primary.marker = info->marker != 0;
    header.ssrc = s->primary.ssrc;
    header.sequence = s->primary.sequence;
    header.timestamp = s->primary.timestamp;
    // RTP has seven bits for the payload type; the eighth bit of that byte is the marker.
    header.payload_type = static_cast<uint8_t>(s->primary.payload_type & 0x7F);
    header.marker = s->primary.marker;
  }
  platform::DezDataBuffer extension;
  if (platform::DezDataBufferConstructEmpty(&extension, kDezSenderExtensionBlock, s->allocator) ==
      nullptr) {
    // If no extension block can be allocated, the buffer becomes an empty one and the packet is
    // still sent.
    platform::DezDataBufferInit(&extension);
  }
  const uint32_t sent =
      DezClientSenderSend(s, &header, &extension, payload, info->send_time, info->cacheable != 0,
                          info->intra != 0, info->intra_start != 0, info->packet_class,
                          info->shaper_value, header.sequence, restart);
  DEZ_SENDER_LOG(DEZ_LOG_DEBUG,
                 "Sent %lu byte payload, seq=%d, ts=%lu, isIntra=%s, intraStart=%s, marker=%s",
                 static_cast<unsigned long>(payload->length), header.sequence,
                 static_cast<unsigned long>(header.timestamp), DezSenderTf(info->intra),
                 DezSenderTf(info->intra_start), DezSenderTf(info->marker));
  platform::DezDataBufferRelease(&extension);
  platform::DezRtpPacketDestruct(&header);
  return sent;
}

namespace {

// The media payload of a cached packet; false (logged) when it cannot be
// built.
bool DezSenderBuildCacheItems(DezClientSender* s, const platform::DezRtpPacket* h,
                              const platform::DezDataBuffer* extension,
                              const platform::DezDataBuffer* payload, DezMediaPayload* items) {
  const int seq = h->sequence;
  const unsigned long ts = h->timestamp;
  const unsigned id = s->source.source_id;
  if (DezMediaPayloadConstruct(items, s->allocator) == nullptr) {
    DEZ_SENDER_LOG(DEZ_LOG_ERROR,
                   "Unable to construct media payload for caching packet %d (ts %lu) in sender "
                   "cache for source %u",
                   seq, ts, id);
    return false;
  }
  DezMediaPayloadItem item;
  // The stored payload is a view of the caller's buffer. The local item is destructed whether or
  // not the insert worked, and is then used again for the extension.
  DezMediaPayloadItemConstructFromView(&item, 0, payload);
  const bool packet_in = DezUint32MapInsert(items, kDezTagPacket, &item);
  DezMediaPayloadItemDestruct(&item);
  if (!packet_in) {
    DEZ_SENDER_LOG(DEZ_LOG_ERROR,
                   "Unable to insert media description for packet payload for caching packet %d "
                   "(ts %lu) in sender cache for source %u",
                   seq, ts, id);
    DezMediaPayloadDestruct(items);
    return false;
  }
  // An empty extension gets no entry, so a later retransmission finds no such tag and sends none.
  if (extension != nullptr && extension->length > 0) {
    DezMediaPayloadItemConstructFromView(&item, 0, extension);
    const bool ext_in = DezUint32MapInsert(items, kDezTagExtensionHeader, &item);
    DezMediaPayloadItemDestruct(&item);
    if (!ext_in) {
      DEZ_SENDER_LOG(DEZ_LOG_ERROR,
                     "Unable to insert media description for packet extension header for caching "
                     "packet %d (ts %lu) in sender cache for source %u",
                     seq, ts, id);
      // On failure the half-filled payload is destructed here, so the caller has something to
      // release only when true is returned.
      DezMediaPayloadDestruct(items);
      return false;
    }
  }
  return true;
}

}  // namespace

uint32_t DezClientSenderSend(DezClientSender* s, const platform::DezRtpPacket* header,
                             const platform::DezDataBuffer* extension,
                             const platform::DezDataBuffer* payload, int64_t send_time,
                             bool cacheable, bool intra, bool stream_start, uint32_t packet_class,
                             uint8_t shaper_value, uint16_t cache_sequence, bool restart) {
  // True only for packets on the secondary stream. A retransmission sent without RTX carries the
  // primary SSRC and counts as an ordinary packet here; the cache lookup further down keeps it
  // from replacing its own entry.
  const bool retransmission_stream = header->ssrc != s->source.source_id &&
                                     DezMediaSourceHasSecondary(&s->source) &&
                                     header->ssrc == DezMediaSourceGetSecondary(&s->source);
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  if (!retransmission_stream) {
    DezFrameRateTrackerUpdateWithTime(&s->sent_frames, header->timestamp, now);
  }
  // A restart makes the sender count as inactive again, so the block below makes room for its
  // minimum rate a second time.
  if (restart) s->active = 0;
  if (!s->active) {
    const uint32_t m = DezClientSenderGetMinBitRate(s);
    // The sum is read before this sender is marked active, because its own minimum is added
    // separately. With a sum of 200000 and a minimum of 100000 the floor is 300000: a local rate
    // of 250000 is raised to it, one of 500000 stays.
    const uint32_t sum = DezClientMediaSessionGetActiveMinBitRate(s->session);
    DezAba* aba = DezClientMediaSessionGetAba(s->session);
    if (aba != nullptr) {
      uint32_t r = DezAbaGetLocalRate(aba);
      // When no active minimum is reported, an unknown rate counts as zero and the floor decides
      // alone.
      if (sum == 0 && r == kDezAbaUnknownRate) r = 0;
      const uint32_t floor = sum + m;
      DezAbaSetLocalRate(aba, r > floor ? r : floor);
    }
    s->active = 1;
  }
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->stats.payload_bytes += static_cast<uint32_t>(payload->length);
  }
  // The packet is cached before it is handed over, so the send path can
  // mark its entry as waiting in the shaper (and clear the mark when it
  // leaves, possibly on another thread, before this call returns). Cached
  // after the hand-over, the entry would not exist while the packet waits:
  // the mark would be lost, and a NACK for a packet still waiting would be
  // answered with a copy of it, or with an intra frame, before it left once.
  if (!retransmission_stream) {
    std::lock_guard<std::mutex> hold(s->lock);
    const int seq = header->sequence;
    const unsigned long ts = header->timestamp;
    const unsigned id = s->source.source_id;
    if (cacheable) {
      ++s->stats.cacheable_packets;
      DezMediaPayload items;
      // If the items cannot be built, the packet is still sent but has no entry, so a NACK for it
      // is treated like one for an untracked packet.
      if (DezSenderBuildCacheItems(s, header, extension, payload, &items)) {
        const bool cached = DezRtpPacketCacheAddEntry(&s->cache, header, &items, true, stream_start);
        if (cached) {
          DEZ_SENDER_LOG(DEZ_LOG_DEBUG,
                         "Cached packet %d (ts %lu) in sender cache for source %u, start=%s", seq,
                         ts, id, DezSenderTrueFalse(stream_start));
        } else {
          DEZ_SENDER_LOG(DEZ_LOG_ERROR,
                         "Error caching packet %d (ts %lu) in sender cache for source %u, start=%s",
                         seq, ts, id, DezSenderTrueFalse(stream_start));
        }
        DezMediaPayloadDestruct(&items);
      }
    } else if (DezRtpPacketCacheGetSize(&s->cache) == 0) {
      DEZ_SENDER_LOG(DEZ_LOG_DEBUG,
                     "Not tracking packet %d (ts %lu) in sender cache for source %u: cache not "
                     "enabled",
                     seq, ts, id);
    } else if (DezRtpPacketCacheFind(&s->cache, cache_sequence) != nullptr) {
      DEZ_SENDER_LOG(DEZ_LOG_DEBUG,
                     "Not tracking non-cached packet %d (ts %lu): already in in sender cache for "
                     "source %u",
                     seq, ts, id);
    } else if (DezRtpPacketCacheAddEntry(&s->cache, header, nullptr, false, stream_start)) {
      DEZ_SENDER_LOG(DEZ_LOG_DEBUG,
                     "Tracked non-cached packet %d (ts %lu) in sender cache for source %u, start=%s",
                     seq, ts, id, DezSenderTrueFalse(stream_start));
    } else {
      DEZ_SENDER_LOG(DEZ_LOG_ERROR,
                     "Error tracking non-cached packet %d (ts %lu) in sender cache for source %u, "
                     "start=%s",
                     seq, ts, id, DezSenderTrueFalse(stream_start));
    }
  }
  // The lock must be free here, since marking the entry as queued takes it again and a std::mutex
  // cannot be locked twice by one thread.
  const uint32_t handed =
      DezClientMediaSessionSend(s->session, s->source.media_type, header, extension, payload,
                                send_time, intra, packet_class, shaper_value, cache_sequence);
  // The tracker counts bits, hence the factor 8 on the bytes handed over. Retransmissions are
  // included, so the sent rate covers both streams.
  DezRateTrackerUpdate(&s->sent_bits, handed * 8, now);
  std::lock_guard<std::mutex> hold(s->lock);
  ++s->stats.packets;
  if (stream_start) ++s->stats.stream_starts;
  return handed;
}

namespace {

// What a NACK handler needs of a cache entry, taken under the sender's lock.
struct DezSenderNackEntry {
  bool found = false;
  // These are copies because the handler calls the plug-in and the send path without the lock, and
  // by then the entry may have been changed or dropped from the cache.
  bool in_queue = false;
  bool has_items = false;
  int64_t time = 0;
  // Infinity means the packet has not been retransmitted yet.
  int64_t last_retransmission = platform::kDezTimeInfinite;
  platform::DezRtpPacket packet;
  platform::DezDataBuffer payload;
  platform::DezDataBuffer extension;
  bool has_extension = false;
};

// Decides what a lost packet is worth. Queued packets, uncached ones, those the encoder does not
// want and those resent within the last round trip are ignored; a missing or outdated one leads to
// an intra request; the rest are sent again. The cheap tests on the copied entry come before the
// call into the encoder.
void DezSenderProcessNack(DezClientSender* s, DezEncoderPlugIn* plugin, uint16_t n) {
  const int seq = n;
  const int id = static_cast<int>(s->source.source_id);
  DezSenderNackEntry e;
  platform::DezRtpPacketConstruct(&e.packet, s->allocator);
  platform::DezDataBufferInit(&e.payload);
  platform::DezDataBufferInit(&e.extension);
  bool intra = false, ignore_before = false;
  int first = 0;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    ++s->stats.nacks;
    DezRtpPacketCacheEntry* entry = DezRtpPacketCacheFind(&s->cache, n);
    if (entry == nullptr) {
      const DezRtpPacketCache* c = &s->cache;
      const uint16_t size = static_cast<uint16_t>(DezRtpPacketCacheGetSize(c));
      first = c->first_sequence;
      if (c->range_valid && DezRtpSequenceBefore(n, c->first_sequence)) {
        // Negative while |n| is among the last |size| numbers. With last 1000, size 100 and first
        // 950, packet 940 gives -40: the cache had room for it, yet its range starts later, so it
        // is ignored. Packet 880 gives 20 and is ignored only if the oldest entry starts a stream.
        // The 16-bit cast keeps this right across the wrap: last 10 and |n| 65500 give -54.
        const int16_t distance = static_cast<int16_t>(c->last_sequence - size - n);
        const DezRtpPacketCacheEntry* oldest = DezRtpPacketCacheFind(&s->cache, c->first_sequence);
        ignore_before = distance < 0 || (oldest != nullptr && oldest->stream_start);
      }
      // Other untracked numbers lead to an intra request, as the packet can no longer be supplied:
      // those that fell out of the cache, those outside a valid range and those missing inside it.
      intra = !ignore_before;
    } else {
      e.found = true;
      e.in_queue = entry->nack_flags[kDezCacheInQueue] != 0;
      // |nacks| counts requests, while |nacked_packets| counts a packet once, however often it is
      // asked for. A packet still waiting in the queue is left out, for it cannot have been lost
      // yet.
      if (!e.in_queue && entry->nack_flags[kDezCacheNacked] == 0) {
        entry->nack_flags[kDezCacheNacked] = 1;
        ++s->stats.nacked_packets;
      }
      e.has_items = entry->state == DEZ_CACHE_ENTRY_PACKET_WITH_ITEMS;
      e.time = entry->time;
      e.last_retransmission = entry->last_retransmission;
      if (e.has_items) {
        platform::DezRtpPacketAssign(&e.packet, &entry->packet);
        if (const DezMediaPayloadItem* p = DezUint32MapFind(&entry->items, kDezTagPacket)) {
          // Shared while the lock protects the entry; |finish| releases both buffers.
          platform::DezDataBufferShare(&e.payload, &p->view);
        }
        if (const DezMediaPayloadItem* x =
                DezUint32MapFind(&entry->items, kDezTagExtensionHeader)) {
          platform::DezDataBufferShare(&e.extension, &x->view);
          e.has_extension = true;
        }
      }
    }
  }
  // Each return below must run this first, as the copied packet and the shared buffers have no
  // other release.
  auto finish = [&] {
    platform::DezDataBufferRelease(&e.payload);
    platform::DezDataBufferRelease(&e.extension);
    platform::DezRtpPacketDestruct(&e.packet);
  };
  if (!e.found) {
    if (ignore_before) {
      DEZ_SENDER_LOG(DEZ_LOG_INFO,
                     "Received NACK for packet %i for source %i: before most recent stream start "
                     "packet %i.  Ignoring.",
                     seq, id, first);
    } else if (intra) {
      DEZ_SENDER_LOG(DEZ_LOG_INFO,
                     "Received NACK for packet %i for source %i: not tracked in sender cache.  "
                     "Telling encoder to send Intra.",
                     seq, id);
      DezSenderNotice(plugin, DEZ_ENCODER_INTRA_REQUEST);
    }
    finish();
    return;
  }
  DEZ_SENDER_LOG(DEZ_LOG_INFO, "Received NACK for packet %i for source %i", seq, id);
  if (e.in_queue) {
    DEZ_SENDER_LOG(DEZ_LOG_INFO,
                   "Ignoring NACK for packet %i for source %i: packet is currently in leaky "
                   "bucket queue.",
                   seq, id);
    finish();
    return;
  }
  if (!e.has_items) {
    DEZ_SENDER_LOG(DEZ_LOG_INFO,
                   "Ignoring NACK for packet %i for source %i: packet was not cached when "
                   "transmitted.",
                   seq, id);
    finish();
    return;
  }
  auto wanted = DezSenderEntry<DezEncoderRetransmitFn>(plugin, DEZ_ENCODER_RETRANSMIT);
  // A plug-in without this entry is treated as one that declines, so an encoder must provide it to
  // have packets resent.
  if (wanted == nullptr || !wanted(plugin, n)) {
    DEZ_SENDER_LOG(DEZ_LOG_INFO,
                   "Ignoring NACK for packet %i for source %i: encoder plug-in indicated NACK not "
                   "necessary.",
                   seq, id);
    finish();
    return;
  }
  const int64_t rtt = DezSenderGuardRtt(s);
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const int64_t age = now - e.time;
  // After more than five seconds the packet is too old to help, and a new intra picture replaces
  // it. A packet stored at 2.0 s and asked for at 7.5 s has an age of 5.5 s and takes this path.
  if (age > kDezSenderMaxCacheTime) {
    DEZ_SENDER_LOG(DEZ_LOG_INFO,
                   "NACK-ed packet %i (source %i)was initially sent %lld.%06ld ms ago "
                   "(MaxPacketCacheTime=%lld.%06ld ms). Telling encoder to send Intra.",
                   seq, id, static_cast<long long>(age / 1000000),
                   static_cast<long>(age % 1000000),
                   static_cast<long long>(kDezSenderMaxCacheTime / 1000000), 0L);
    DezSenderNotice(plugin, DEZ_ENCODER_INTRA_REQUEST);
    finish();
    return;
  }
  const bool again = e.last_retransmission != platform::kDezTimeInfinite;
  const int64_t since = again ? now - e.last_retransmission : 0;
  // The last copy may still be on its way, so a repeat within one guarded round trip is dropped.
  // Resent at 1000 ms with a round trip of 80 ms, a NACK at 1060 ms is ignored and one at 1080 ms
  // is answered.
  if (again && e.last_retransmission + rtt > now) {
    DEZ_SENDER_LOG(DEZ_LOG_INFO,
                   "Ignoring NACK for packet %i (source %i): Last retransmitted %lld.%06ld ms ago, "
                   "rtt = %lld.%06ld ms",
                   seq, id, static_cast<long long>(since / 1000000),
                   static_cast<long>(since % 1000000), static_cast<long long>(rtt / 1000000),
                   static_cast<long>(rtt % 1000000));
    finish();
    return;
  }
  platform::DezRtpPacket header;
  platform::DezRtpPacketConstruct(&header, s->allocator);
  platform::DezDataBuffer body;
  platform::DezDataBufferInit(&body);
  bool rtx = false;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->has_rtx_codec) {
      rtx = true;
      // The RTX stream numbers its packets by itself, so the receiver can tell a loss there from
      // one on the primary stream.
      s->secondary.sequence = static_cast<uint16_t>(s->secondary.sequence + 1);
      s->secondary.payload_type = static_cast<uint8_t>(s->rtx_codec.payload_type);
      s->secondary.marker = e.packet.marker;
      header.ssrc = s->secondary.ssrc;
      header.sequence = s->secondary.sequence;
      header.payload_type = static_cast<uint8_t>(s->secondary.payload_type & 0x7F);
      header.marker = s->secondary.marker;
      // RTX keeps the original time stamp. The original sequence number travels in the payload,
      // which is why |n| goes to the encoding below.
      header.timestamp = e.packet.timestamp;
    }
  }
  if (rtx) {
    if (!DezRtxPayloadEncode(n, e.payload.data, e.payload.length, &body, s->allocator)) {
      DEZ_SENDER_LOG(DEZ_LOG_INFO,
                     "Ignoring NACK for packet %i (source %i): Unable to encode RTX payload", seq,
                     id);
      platform::DezRtpPacketDestruct(&header);
      finish();
      return;
    }
  } else {
    DEZ_SENDER_LOG(DEZ_LOG_INFO, "Not using RTX for sending retx packets");
    // Without an RTX codec the packet goes out again with its original SSRC and sequence number,
    // and looks to the receiver like a late arrival.
    platform::DezRtpPacketAssign(&header, &e.packet);
    platform::DezDataBufferShare(&body, &e.payload);
  }
  platform::DezDataBuffer extension;
  platform::DezDataBufferInit(&extension);
  if (e.has_extension) {
    // If the extension cannot be copied, the packet is still resent without it; the reset buffer
    // has no block, so null is passed below.
    if (platform::DezDataBufferConstructEmpty(&extension, e.extension.length, s->allocator) ==
            nullptr ||
        !platform::DezDataBufferWriteBytes(&extension, e.extension.data, e.extension.length)) {
      DEZ_SENDER_LOG(DEZ_LOG_ERROR, "Error constructing extension header for cached packet");
      platform::DezDataBufferRelease(&extension);
      platform::DezDataBufferInit(&extension);
    }
  }
  if (again) {
    DEZ_SENDER_LOG(DEZ_LOG_INFO,
                   "Received NACK for packet %i, source %i: Last retransmitted %lld.%06ld ms ago, "
                   "rtt = %lld.%06ld ms.  Retransmitting again.",
                   seq, id, static_cast<long long>(since / 1000000),
                   static_cast<long>(since % 1000000), static_cast<long long>(rtt / 1000000),
                   static_cast<long>(rtt % 1000000));
  } else {
    DEZ_SENDER_LOG(DEZ_LOG_INFO,
                   "Received NACK for packet %i, source %i: not previously retransmitted.  "
                   "Retransmitting.",
                   seq, id);
  }
  // |n| is the cache sequence, not the header's number: with RTX that number belongs to another
  // stream and would find no entry or a wrong one. The packet is not cacheable, as its original is
  // already stored.
  DezClientSenderSend(s, &header, extension.block != nullptr ? &extension : nullptr, &body,
                      platform::kDezTimeInfinite, false, false, false,
                      kDezSenderRetransmissionClass, 0, n, false);
  platform::DezDataBufferRelease(&extension);
  platform::DezDataBufferRelease(&body);
  platform::DezRtpPacketDestruct(&header);
  finish();
}

}  // namespace

// Holds one encoder reference for the whole handling, so a codec change meanwhile cannot release
// the plug-in the handler is calling.
void DezClientSenderProcessNack(DezClientSender* s, uint16_t sequence) {
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  if (plugin == nullptr) {
    DEZ_SENDER_LOG(DEZ_LOG_INFO, "Received NACK prior to encoder selection");
    return;
  }
  DezSenderProcessNack(s, plugin, sequence);
  DezEncoderPlugInReleaseReference(plugin);
}

// Turns a full intra request into at most one call to the encoder. It is dropped while the source
// is disabled, while intra data already waits to be sent, or when it repeats a request that was
// just served.
void DezClientSenderProcessFir(DezClientSender* s, uint8_t q) {
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  if (plugin == nullptr) {
    DEZ_SENDER_LOG(DEZ_LOG_INFO, "Received FIR Request prior to encoder selection");
    return;
  }
  const unsigned ssrc = s->source.source_id;
  const unsigned seq = q;
  bool act = false;
  int64_t now = 0, last = 0, rtt = 0;
  uint32_t queued = 0;
  bool enabled = true;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    enabled = s->enabled != 0;
    queued = s->queued_intra;
  }
  if (!enabled) {
    DEZ_SENDER_LOG(DEZ_LOG_INFO, "Ignoring FIR Request ssrc:%u seq:%u: source is not enabled",
                   ssrc, seq);
  } else if (queued > 0) {
    DEZ_SENDER_LOG(DEZ_LOG_INFO,
                   "Ignoring FIR Request ssrc:%u seq:%u: %lu Intra slices already queued for "
                   "source",
                   ssrc, seq, static_cast<unsigned long>(queued));
  } else {
    now = platform::DezTimeGetCurrentMonotonicTime();
    // The round-trip time comes from the session, so it is fetched before the sender's lock is
    // taken.
    rtt = DezSenderGuardRtt(s);
    std::lock_guard<std::mutex> hold(s->lock);
    last = s->last_intra_time;
    // The same sequence number within two round trips is a repeat of one request. With a 60 ms
    // round trip, number 7 served at 0 ms is ignored at 100 ms and served again at 130 ms, whereas
    // number 8 is served at once.
    if (s->fir_seen && s->last_fir_sequence == q && now - last <= 2 * rtt) {
      act = false;
    } else {
      act = true;
      s->fir_seen = 1;
      s->last_fir_sequence = q;
      s->last_intra_time = now;
      ++s->stats.firs;
    }
  }
  auto sec = [](int64_t t) { return static_cast<unsigned>(t / 1000000000); };
  auto nsec = [](int64_t t) { return static_cast<unsigned>(t % 1000000000); };
  if (enabled && queued == 0) {
    if (act) {
      // Called after the lock is dropped, because the encoder may answer with a payload right away
      // and sending that takes the lock.
      DezSenderNotice(plugin, DEZ_ENCODER_INTRA_REQUEST);
      DEZ_SENDER_LOG(DEZ_LOG_INFO, "Received FIR Request ssrc:%u seq:%u time:%u.%09u rtt:%u.%09u",
                     ssrc, seq, sec(now), nsec(now), sec(rtt), nsec(rtt));
    } else {
      DEZ_SENDER_LOG(DEZ_LOG_INFO,
                     "Ignoring retransmission of FIR Request ssrc:%u seq:%u time:%u.%09u "
                     "lastFirTime=%u.%09u rtt:%u.%09u",
                     ssrc, seq, sec(now), nsec(now), sec(last), nsec(last), sec(rtt), nsec(rtt));
    }
  }
  DezEncoderPlugInReleaseReference(plugin);
}

void DezClientSenderProcessReportBlock(DezClientSender* s, uint32_t reporter,
                                       const platform::DezRtcpReportBlock* block) {
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  DezAba* aba = DezClientMediaSessionGetAba(s->session);
  // This value is for the statistics, so unlike the guards it is not clamped; without an ABA state
  // it is 0.
  const int64_t rtt = aba != nullptr ? static_cast<int64_t>(DezAbaGetRoundTripTime(aba)) * 1000 : 0;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->stats.round_trip_time = rtt;
    s->stats.fraction_lost = block->fraction_lost;
    // RTCP carries the cumulative loss as a signed 24-bit number, which is negative when
    // duplicates outnumber losses. Extending the sign by hand turns 0xFFFFFE into 0xFFFFFFFE,
    // which is -2 when read as signed.
    uint32_t lost = static_cast<uint32_t>(block->cumulative_lost) & 0xFFFFFFu;
    if (lost >= 0x800000u) lost |= 0xFF000000u;
    s->stats.cumulative_loss = lost;
  }
  if (plugin != nullptr) {
    auto report = DezSenderEntry<DezEncoderReceiverReportFn>(plugin, DEZ_ENCODER_RECEIVER_REPORT);
    if (report != nullptr) report(plugin, reporter, block);
    DezEncoderPlugInReleaseReference(plugin);
  }
}

void DezClientSenderSetTargetBitRate(DezClientSender* s, uint32_t b) {
  {
    std::lock_guard<std::mutex> hold(s->lock);
    // The wish is stored as given, before any clamping, so an encoder installed later starts from
    // it and not from the limits of its predecessor. A zero is stored but not passed on.
    s->target_bit_rate = b;
  }
  if (b == 0) return;
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  if (plugin == nullptr) return;
  // These defaults leave |b| unchanged for a plug-in without limits. With a lower limit of 100000,
  // a target of 50000 is raised to 100000. The upper limit is applied last and so wins if the two
  // cross.
  uint32_t lo = 0, hi = UINT32_MAX;
  auto limits = DezSenderEntry<DezEncoderLimitsFn>(plugin, DEZ_ENCODER_BIT_RATE_LIMITS);
  if (limits != nullptr) limits(plugin, &lo, &hi);
  if (b < lo) b = lo;
  if (b > hi) b = hi;
  auto set = DezSenderEntry<DezEncoderSetRateFn>(plugin, DEZ_ENCODER_SET_BIT_RATE);
  if (set != nullptr) set(plugin, b);
  DezEncoderPlugInReleaseReference(plugin);
}

// Stores the size before looking for the encoder: with an empty slot the stored values are what
// SelectCodec later gives to the new one.
void DezClientSenderSetFrameDimensions(DezClientSender* s, int width, int height) {
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->width = width;
    s->height = height;
  }
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  if (plugin == nullptr) return;
  auto dims = DezSenderEntry<DezEncoderSetDimensionsFn>(plugin, DEZ_ENCODER_SET_DIMENSIONS);
  if (dims != nullptr) dims(plugin, width, height);
  DezEncoderPlugInReleaseReference(plugin);
}

void DezClientSenderSetFrameRate(DezClientSender* s, uint32_t fps) {
  {
    std::lock_guard<std::mutex> hold(s->lock);
    s->frame_rate = fps;
  }
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  if (plugin == nullptr) return;
  auto set = DezSenderEntry<DezEncoderSetRateFn>(plugin, DEZ_ENCODER_SET_FRAME_RATE);
  if (set != nullptr) set(plugin, fps);
  DezEncoderPlugInReleaseReference(plugin);
}

void DezClientSenderPause(DezClientSender* s) {
  {
    std::lock_guard<std::mutex> hold(s->lock);
    // A sender that has not sent a packet since its start cannot be paused, and the call has no
    // effect.
    if (!s->active) return;
    s->paused = 1;
  }
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  if (plugin == nullptr) return;
  DezSenderNotice(plugin, DEZ_ENCODER_PAUSE);
  DezEncoderPlugInReleaseReference(plugin);
}

void DezClientSenderResume(DezClientSender* s) {
  {
    std::lock_guard<std::mutex> hold(s->lock);
    // Resuming without a pause is ignored, so the encoder gets no resume notice it has no pause
    // for.
    if (!s->paused) return;
    s->paused = 0;
  }
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  if (plugin == nullptr) return;
  DezSenderNotice(plugin, DEZ_ENCODER_RESUME);
  DezEncoderPlugInReleaseReference(plugin);
}

void DezClientSenderStopEncoder(DezClientSender* s) {
  DezEncoderPlugIn* taken = nullptr;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    // During a swap the slot is already empty and the swapping thread holds the encoders, so there
    // is nothing to take here.
    if (s->swapping) return;
    taken = s->current;
    s->current = nullptr;
  }
  // Taking the encoder out under the lock gives this thread the slot's reference. Stopping happens
  // outside it, so a payload delivered meanwhile can still get through the sender's lock.
  if (taken != nullptr) DezEncoderPlugInStopAndRelease(taken);
}

void DezClientSenderEnableChanged(DezClientSender* s) {
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  if (plugin == nullptr) return;
  DezSenderNotice(plugin, DEZ_ENCODER_ENABLE_CHANGED);
  DezEncoderPlugInReleaseReference(plugin);
}

uint32_t DezClientSenderGetMinBitRate(DezClientSender* s) {
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  // Without an encoder the minimum is 0, which adds nothing when the first packet raises the local
  // rate.
  if (plugin == nullptr) return 0;
  const uint32_t v = DezSenderFigure(plugin, DEZ_ENCODER_MIN_BIT_RATE, 0);
  DezEncoderPlugInReleaseReference(plugin);
  return v;
}

uint32_t DezClientSenderGetMaxBitRate(DezClientSender* s) {
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  // Without an encoder there is no upper bound, so the largest value is returned and leaves a
  // minimum taken over it unchanged.
  if (plugin == nullptr) return UINT32_MAX;
  const uint32_t v = DezSenderFigure(plugin, DEZ_ENCODER_MAX_BIT_RATE, UINT32_MAX);
  DezEncoderPlugInReleaseReference(plugin);
  return v;
}

void DezClientSenderGetBitRateLimits(DezClientSender* s, uint32_t* lower, uint32_t* upper) {
  *lower = *upper = 0;
  // Both results are already 0 here and stay so without an encoder or a limits entry, so a caller
  // must not take an upper value of 0 for a real limit.
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  if (plugin == nullptr) return;
  auto limits = DezSenderEntry<DezEncoderLimitsFn>(plugin, DEZ_ENCODER_BIT_RATE_LIMITS);
  if (limits != nullptr) limits(plugin, lower, upper);
  DezEncoderPlugInReleaseReference(plugin);
}

uint32_t DezClientSenderGetTier(DezClientSender* s) {
  DezEncoderPlugIn* plugin = DezClientSenderGetEncoderPlugIn(s);
  if (plugin == nullptr) return 0;
  const uint32_t v = DezSenderFigure(plugin, DEZ_ENCODER_TIER, 0);
  DezEncoderPlugInReleaseReference(plugin);
  return v;
}

uint32_t DezClientSenderGetSentBitRate(DezClientSender* s) {
  // The current time is passed in so that the rate is taken over the window ending now, not at the
  // last packet.
  return DezRateTrackerGetRateAt(&s->sent_bits, platform::DezTimeGetCurrentMonotonicTime());
}

uint32_t DezClientSenderGetSentFrameRate(DezClientSender* s) {
  return DezFrameRateTrackerGetFrameRate(&s->sent_frames);
}

uint32_t DezClientSenderGetInputFrameRate(DezClientSender* s) {
  return DezRateTrackerGetRateAt(&s->input_frames, platform::DezTimeGetCurrentMonotonicTime());
}

void DezClientSenderAddQueuedIntra(DezClientSender* s, int delta) {
  std::lock_guard<std::mutex> hold(s->lock);
  // Only the sign of |delta| matters: 3 adds one, and 0 or less takes one off. The count stops at
  // zero, since an unsigned wrap would make the FIR handler ignore requests from then on.
  if (delta > 0) {
    ++s->queued_intra;
  } else if (s->queued_intra > 0) {
    --s->queued_intra;
  }
}

void DezClientSenderMarkInQueue(DezClientSender* s, uint16_t sequence, bool in_queue) {
  std::lock_guard<std::mutex> hold(s->lock);
  DezRtpPacketCacheEntry* entry = DezRtpPacketCacheFind(&s->cache, sequence);
  // An untracked packet or one already evicted has no entry, and the mark is then dropped. While
  // it is set, NACKs for the packet are ignored.
  if (entry != nullptr) entry->nack_flags[kDezCacheInQueue] = in_queue ? 1 : 0;
}

void DezClientSenderRecordRetransmission(DezClientSender* s, uint16_t sequence, int64_t now) {
  std::lock_guard<std::mutex> hold(s->lock);
  DezRtpPacketCacheEntry* entry = DezRtpPacketCacheFind(&s->cache, sequence);
  if (entry == nullptr) return;
  // Tested before the time is overwritten, so a packet resent three times counts once.
  if (entry->last_retransmission == platform::kDezTimeInfinite) ++s->stats.retransmitted_packets;
  // Starts the round-trip guard anew for this packet; the NACK handler compares against this time.
  entry->last_retransmission = now;
}

void DezClientSenderSetLastIntraTime(DezClientSender* s, int64_t now) {
  std::lock_guard<std::mutex> hold(s->lock);
  // Also moves the window in which a repeated FIR is ignored, so a repeat shortly after this time
  // is dropped even if the request itself is older.
  s->last_intra_time = now;
}

void DezClientSenderAddRtpBytesSent(DezClientSender* s, uint32_t bytes) {
  std::lock_guard<std::mutex> hold(s->lock);
  s->stats.rtp_bytes_sent += bytes;
}

#undef DEZ_SENDER_LOG

}  // namespace dez
