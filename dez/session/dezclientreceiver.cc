/*
 * Carries the packets of a remote media source to a decoder plug-in and hands the decoded frames
 * to the session's callback. A packet is counted, matched to a decoder (built on first use or when
 * the payload type changes), unwrapped if it is a retransmission, and passed on as a copy. The
 * decoder calls back through a table of owner functions to deliver frames, request or clear FIR
 * and NACK feedback, and convert RTP timestamps. The mutex lock guards the decoder state,
 * statistics and rate trackers, while time_lock guards the two timestamp references; the code here
 * does not hold both at once.
 */
#include "dez/session/dezclientreceiver.h"

#include <cinttypes>
#include <new>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezmediaconnection.h"
#include "dez/session/dezrtppacketcache.h"
#include "platform/dez/deztimer.h"

namespace dez {

namespace {

// Rate trackers measure over one second, expressed in nanoseconds like the other times here.
constexpr int64_t kDezReceiverWindow = 1000000000;
constexpr uint32_t kDezReceiverDefaultClock = 90000;
// Added per packet to the bit rate only; the byte counters in the statistics leave it out.
constexpr size_t kDezReceiverOverhead = 28;
// Seconds between the NTP epoch of 1900 and the Unix epoch of 1970.
constexpr uint32_t kDezNtpUnixOffset = 2208988800u;

#define DEZ_RECEIVER_LOG(level, ...) \
  platform::DezLog(DezClientLogCategory(DEZ_CLIENT_RECEIVER), platform::level, __VA_ARGS__)

// A static_cast from void* does not adjust the address, so the pointer a callback receives must be
// the address of the receiver itself. The decoder factory is given &r->owner, so if plug-ins pass
// that pointer back, owner has to sit at the very start of the receiver.
DezClientReceiver* DezReceiverOf(void* owner) { return static_cast<DezClientReceiver*>(owner); }

void DezReceiverOwnerMedia(void* o, const void* frame) {
  DezClientReceiverProcessMedia(DezReceiverOf(o), static_cast<const DezVideoFrame*>(frame));
}
void DezReceiverOwnerCount(void* o, bool interpolated) {
  DezClientReceiverCountFrame(DezReceiverOf(o), interpolated);
}
void DezReceiverOwnerCounter(void* o, int index, uint32_t amount) {
  DezClientReceiverAddCounter(DezReceiverOf(o), index, amount);
}
// The result is true even when no FIR goes out, for example without a connection, so a plug-in
// cannot read it as proof of sending.
bool DezReceiverOwnerSendFir(void* o) {
  DezClientReceiverSendFir(DezReceiverOf(o));
  return true;
}
bool DezReceiverOwnerClearFir(void* o) {
  DezClientReceiverClearFir(DezReceiverOf(o));
  return true;
}
bool DezReceiverOwnerSendNack(void* o, uint16_t seq) {
  return DezClientReceiverSendNack(DezReceiverOf(o), seq);
}
bool DezReceiverOwnerClearNack(void* o, uint16_t seq) {
  return DezClientReceiverClearNack(DezReceiverOf(o), seq);
}
int64_t DezReceiverOwnerPresentation(void* o, uint32_t ts) {
  return DezClientReceiverGetPresentationTime(DezReceiverOf(o), ts);
}
int64_t DezReceiverOwnerElapsed(void* o, uint32_t ts, uint32_t clock_rate) {
  return DezClientReceiverGetElapsedTime(DezReceiverOf(o), ts, clock_rate);
}
uint32_t DezReceiverOwnerSource(void* o) { return DezReceiverOf(o)->source.source_id; }

// Initialised by position, so the order must match the fields of DezPlugInOwnerOps. The first two
// slots are left null.
const DezPlugInOwnerOps kDezReceiverOwnerOps = {
    nullptr,
    nullptr,
    DezReceiverOwnerMedia,
    DezReceiverOwnerCount,
    DezReceiverOwnerCounter,
    DezReceiverOwnerSendFir,
    DezReceiverOwnerClearFir,
    DezReceiverOwnerSendNack,
    DezReceiverOwnerClearNack,
    DezReceiverOwnerPresentation,
    DezReceiverOwnerElapsed,
    DezReceiverOwnerSource,
};

// Looked up anew on each call instead of being cached. The result can be null, and callers check
// for that before using it.
DezMediaConnection* DezReceiverConnection(DezClientReceiver* r) {
  return DezClientMediaSessionGetMediaConnection(r->session, r->source.media_type);
}

// Entry numbers start at 1, so entry 1 reads entries[0]; passing 0 would read before the table. F
// must be the exact function type of that slot, as the cast cannot check it.
template <typename F>
F DezReceiverEntry(const DezDecoderPlugIn* plugin, int entry) {
  return reinterpret_cast<F>(plugin->ops->entries[entry - 1]);
}

}  // namespace

DezClientReceiveStats* DezClientReceiveStatsConstruct(DezClientReceiveStats* stats) {
  *stats = DezClientReceiveStats{};
  return stats;
}

// Builds the receiver in memory supplied by the caller and returns it with one reference. On
// failure it returns null and leaves the memory itself to the caller. DezClientReceiverRelease
// later frees the block through the allocator given here, so the block must come from that same
// allocator and have the size of DezClientReceiver.
DezClientReceiver* DezClientReceiverConstruct(DezClientReceiver* receiver,
                                              const DezMediaSource* source,
                                              DezClientMediaSession* session, void* user_data,
                                              const platform::DezAllocator* allocator) {
  if (receiver == nullptr || source == nullptr) return nullptr;
  DezClientReceiver* r = new (receiver) DezClientReceiver();
  int built = 0;  // 1 source, 2 frame tracker, 3 + i rate trackers, 9 candidate
  bool ok = DezMediaSourceConstructCopy(&r->source, source) != nullptr;
  if (ok) built = 1;
  ok = ok && DezFrameRateTrackerConstruct(&r->received_frames, allocator) != nullptr;
  if (ok) built = 2;
  for (int i = 0; ok && i < DEZ_RX_TRACKERS; ++i) {
    ok = DezRateTrackerConstruct(&r->trackers[i], kDezReceiverWindow, allocator) != nullptr;
    if (ok) built = 3 + i;
  }
  ok = ok && DezEnergyRankerCandidateConstruct(&r->candidate,
                                               DezClientMediaSessionGetRemoteRanker(session),
                                               allocator) != nullptr;
  // Undoes only the steps that finished, in reverse order. If trackers[2] fails, built is 4, so
  // the loop starts at 1 and destructs trackers 1 and 0, then the frame tracker and the source.
  // With built at 2 or less the loop starts below zero and does nothing.
  if (!ok) {
    for (int i = built - 3; i >= 0; --i) DezRateTrackerDestruct(&r->trackers[i]);
    if (built >= 2) DezFrameRateTrackerDestruct(&r->received_frames);
    if (built >= 1) DezMediaSourceDestruct(&r->source);
    r->~DezClientReceiver();
    return nullptr;
  }
  r->owner.ops = &kDezReceiverOwnerOps;
  DezClientReceiveStatsConstruct(&r->stats);
  r->decoder = nullptr;
  r->creating = 0;
  r->decoder_payload_type = kDezNoPayloadType;
  r->rtx_payload_type = kDezNoPayloadType;
  // An infinite time marks a reference as not set yet: no sender report has arrived, and no
  // elapsed time has started.
  r->report_time = platform::kDezTimeInfinite;
  r->report_rtp = 0;
  r->elapsed = platform::kDezTimeInfinite;
  r->elapsed_rtp = 0;
  r->references = 1;
  r->session = session;
  r->user_data = user_data;
  r->allocator = allocator;
  return r;
}

void DezClientReceiverDestruct(DezClientReceiver* r) {
  // The decoder was built with pointers to source and owner inside this receiver, so its reference
  // is dropped before those members are torn down.
  if (r->decoder != nullptr) {
    DezDecoderPlugInReleaseReference(r->decoder);
    r->decoder = nullptr;
  }
  DezEnergyRankerCandidateDestruct(&r->candidate);
  for (int i = DEZ_RX_TRACKERS - 1; i >= 0; --i) DezRateTrackerDestruct(&r->trackers[i]);
  DezFrameRateTrackerDestruct(&r->received_frames);
  DezMediaSourceDestruct(&r->source);
  r->~DezClientReceiver();
}

int32_t DezClientReceiverAcquire(DezClientReceiver* r) { return ++r->references; }

int32_t DezClientReceiverRelease(DezClientReceiver* r) {
  const int32_t left = --r->references;
  if (left == 0) {
    // Saved first because r->allocator can no longer be read once the receiver has been
    // destructed.
    const platform::DezAllocator* allocator = r->allocator;
    DezClientReceiverDestruct(r);
    platform::DezRelease(allocator, r, sizeof(DezClientReceiver));
  }
  return left;
}

// Returns the decoder for payload type p with a reference that the caller must release, or null. A
// secondary packet accepts the current decoder whatever its payload type, since p then names the
// retransmission format, and it never causes a decoder to be built. A primary packet with a new
// payload type replaces the decoder.
DezDecoderPlugIn* DezClientReceiverGetDecoder(DezClientReceiver* r, uint32_t p, bool secondary) {
  const unsigned id = r->source.source_id;
  {
    std::lock_guard<std::mutex> hold(r->lock);
    if (r->decoder != nullptr && (secondary || p == r->decoder_payload_type)) {
      DezDecoderPlugInAddReference(r->decoder);
      return r->decoder;
    }
  }
  if (secondary) {
    DEZ_RECEIVER_LOG(DEZ_LOG_ERROR,
                     "Received secondary packets before primary packets (payload type %u from "
                     "source %u)",
                     p, id);
    return nullptr;
  }
  DezMediaCodec codec;
  void* user = nullptr;
  const platform::DezDecoderPlugInFactory* factory = DezClientMediaSessionGetDecoderPlugIn(
      r->session, r->source.media_type, static_cast<int32_t>(p), &codec, &user);
  if (factory == nullptr) {
    DEZ_RECEIVER_LOG(DEZ_LOG_ERROR, "Received unexpected payload type %u from source %u", p, id);
    return nullptr;
  }
  // Construction runs without the lock, so the factory may call the owner functions that take it.
  // Two threads can therefore both get this far, which the creating flag sorts out below.
  auto* fresh = static_cast<DezDecoderPlugIn*>(
      factory->construct != nullptr
          ? factory->construct(&r->source, &codec, &r->owner, user, r->allocator)
          : nullptr);
  // The name is read out of codec, so both log messages come before codec is destructed.
  const char* name = platform::DezStringGet(&codec.name);
  if (fresh == nullptr) {
    DEZ_RECEIVER_LOG(DEZ_LOG_ERROR, "Could not create %s decoder for source %u", name, id);
    DezMediaCodecDestruct(&codec);
    return nullptr;
  }
  DEZ_RECEIVER_LOG(DEZ_LOG_INFO, "Created %s decoder for source %u", name, id);
  DezMediaCodecDestruct(&codec);
  DezDecoderPlugIn* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(r->lock);
    if (r->creating) {
      DezDecoderPlugInReleaseReference(fresh);
      return nullptr;
    }
    // From here until creating is cleared the decoder is null. Other threads that arrive in
    // between get null, so their packets are counted but not decoded. Each return path added after
    // this point must clear creating, or no further decoder could ever be installed.
    old = r->decoder;
    r->decoder = nullptr;
    r->creating = 1;
  }
  if (old != nullptr) DezDecoderPlugInReleaseReference(old);
  // Finds the retransmission payload type that the local codecs pair with p. If there is none,
  // kDezNoPayloadType stays in place.
  uint32_t rtx = kDezNoPayloadType;
  DezMediaConnection* mc = DezReceiverConnection(r);
  if (mc != nullptr && mc->local.flags.codecs_valid) {
    DezMediaCodec found;
    if (DezMediaCodecVectorFindRtx(&mc->local.codecs, static_cast<int32_t>(p), &found)) {
      rtx = static_cast<uint32_t>(found.payload_type);
      DezMediaCodecDestruct(&found);
    }
  }
  std::lock_guard<std::mutex> hold(r->lock);
  DezDecoderPlugInAddReference(fresh);  // the receiver's; the caller keeps construction's
  // The decoder and both payload types change under a single lock, so a reader holding it cannot
  // pair a new decoder with old payload types.
  r->decoder = fresh;
  r->decoder_payload_type = p;
  r->rtx_payload_type = rtx;
  r->creating = 0;
  return fresh;
}

// The packet and payload passed in stay unchanged; the work is done on copies. A packet without a
// payload entry still counts in stats.packets but not in the byte counters or rates.
void DezClientReceiverReceivePacket(DezClientReceiver* r, const platform::DezRtpPacket* k,
                                    const DezMediaPayload* m) {
  const unsigned id = r->source.source_id;
  {
    std::lock_guard<std::mutex> hold(r->lock);
    ++r->stats.packets;
  }
  const DezMediaPayloadItem* item = DezUint32MapFind(m, kDezTagPacket);
  if (item == nullptr) {
    DEZ_RECEIVER_LOG(DEZ_LOG_ERROR, "No packet payload entry in media payload.");
    return;
  }
  const size_t length = item->view.length;
  const bool secondary =
      DezMediaSourceHasSecondary(&r->source) && k->ssrc == DezMediaSourceGetSecondary(&r->source);
  DezDecoderPlugIn* decoder = DezClientReceiverGetDecoder(r, k->payload_type, secondary);
  bool retransmission;
  uint32_t decoder_pt;
  {
    // Read after DezClientReceiverGetDecoder, because that call may have just installed a decoder
    // and changed both payload types.
    std::lock_guard<std::mutex> hold(r->lock);
    retransmission = k->payload_type == r->rtx_payload_type;
    decoder_pt = r->decoder_payload_type;
  }
  if (secondary) {
    DEZ_RECEIVER_LOG(DEZ_LOG_DEBUG,
                     "Received RTP packet seq %d ts %lu length %lu pt %u from source %u "
                     "(secondary for source %u).",
                     k->sequence, static_cast<unsigned long>(k->timestamp),
                     static_cast<unsigned long>(length), k->payload_type, k->ssrc, id);
  } else {
    DEZ_RECEIVER_LOG(DEZ_LOG_DEBUG,
                     "Received RTP packet seq %d ts %lu length %lu pt %u from source %u.",
                     k->sequence, static_cast<unsigned long>(k->timestamp),
                     static_cast<unsigned long>(length), k->payload_type, id);
  }
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const size_t header = platform::DezRtpPacketGetHeaderLength(k);
  {
    std::lock_guard<std::mutex> hold(r->lock);
    // Retransmissions are kept out of the received frame rate, because they repeat timestamps of
    // earlier packets.
    if (!secondary) DezFrameRateTrackerUpdateWithTime(&r->received_frames, k->timestamp, now);
    DezRateTrackerUpdate(&r->trackers[DEZ_RX_PACKETS], 1, now);
    // With a 12-byte header and 1000 bytes of payload, the bit tracker gets (12 + 1000 + 28) * 8 =
    // 8320 bits, while rtp_bytes grows by 1012 and payload_bytes by 1000.
    DezRateTrackerUpdate(&r->trackers[DEZ_RX_BITS],
                         static_cast<uint32_t>((header + length + kDezReceiverOverhead) * 8), now);
    r->stats.rtp_bytes += static_cast<uint32_t>(header + length);
    r->stats.payload_bytes += static_cast<uint32_t>(length);
  }
  // What the decoder gets: copies it destructs itself.
  platform::DezRtpPacket packet;
  platform::DezRtpPacketConstruct(&packet, r->allocator);
  DezMediaPayload payload;
  bool built = platform::DezRtpPacketAssign(&packet, k) && DezUint32MapAssign(&payload, m) != nullptr;
  // Kept apart from built, which later also turns false when a packet is rejected. In that case
  // the payload copy exists and still has to be destructed at the end.
  bool payload_built = built;  // a failed assign leaves nothing to destroy
  if (built && secondary) {
    DezRtxPayload rtx;
    if (!retransmission) {
      DEZ_RECEIVER_LOG(DEZ_LOG_WARNING,
                       "Packet seq %d ts %lu length %lu has unsupported payload type %d for "
                       "secondary source %u (primary source %u)",
                       k->sequence, static_cast<unsigned long>(k->timestamp),
                       static_cast<unsigned long>(length), k->payload_type, k->ssrc, id);
      built = false;
    } else if (DezRtxPayloadDecode(&rtx, &item->view) == nullptr) {
      DEZ_RECEIVER_LOG(DEZ_LOG_ERROR,
                       "Unable to parse RTX packet seq %d ts %lu length %lu pt %u from source %u.",
                       k->sequence, static_cast<unsigned long>(k->timestamp),
                       static_cast<unsigned long>(length), k->payload_type, id);
      built = false;
    } else {
      DEZ_RECEIVER_LOG(DEZ_LOG_DEBUG,
                       "Recovered packet seq %d ts %lu length %lu pt %u from RTX packet seq %d for "
                       "source %u pt %u (on secondary source %u)",
                       rtx.original_sequence, static_cast<unsigned long>(k->timestamp),
                       static_cast<unsigned long>(rtx.payload.length), k->payload_type,
                       k->sequence, id, decoder_pt, k->ssrc);
      // Turns the copy back into the packet that was first sent: the inner payload replaces the
      // wrapped one, and payload type, sequence and source become those of the primary stream. If
      // an RTX packet of type 97 and sequence 500 carries original sequence 120 while the decoder
      // uses type 96, the decoder sees type 96, sequence 120.
      DezUint32MapErase(&payload, kDezTagPacket);
      DezMediaPayloadItem recovered;
      DezMediaPayloadItemConstructFromView(&recovered, 0, &rtx.payload);
      built = DezUint32MapInsert(&payload, kDezTagPacket, &recovered);
      DezMediaPayloadItemDestruct(&recovered);
      platform::DezDataBufferRelease(&rtx.payload);
      packet.payload_type = static_cast<uint8_t>(decoder_pt & 0x7F);
      packet.sequence = rtx.original_sequence;
      packet.ssrc = id;
      // Takes the lock itself, so it must be called without it. The recovered packet no longer
      // needs its pending request.
      DezClientReceiverClearNack(r, rtx.original_sequence);
    }
  }
  if (built && decoder != nullptr) {
    // The window comes from the decoder and is applied before decoding, so NACKs sent during the
    // decode call meet the current setting. A failure is only logged and the packet is still
    // decoded.
    const uint32_t window = DezDecoderPlugInGetNackWindow(decoder);
    if (!DezClientReceiverSetNackWindow(r, window)) {
      DEZ_RECEIVER_LOG(DEZ_LOG_WARNING, "Failed to set NACK window count to %lu for source %u",
                       static_cast<unsigned long>(window), id);
    }
    auto decode = DezReceiverEntry<DezDecoderDecodeFn>(decoder, DEZ_DECODER_DECODE);
    // The lock is not held here, because the decoder can call back into functions that take it.
    // After the call both copies belong to the decoder; without a decode entry they fall through
    // to the cleanup below.
    if (decode != nullptr) {
      decode(decoder, &packet, &payload);  // the decoder destructs both
      payload_built = false;
      DezDecoderPlugInReleaseReference(decoder);
      return;
    }
  }
  if (payload_built) DezMediaPayloadDestruct(&payload);
  platform::DezRtpPacketDestruct(&packet);
  if (decoder != nullptr) DezDecoderPlugInReleaseReference(decoder);
}

// Stores the pair of wall-clock time and RTP timestamp that DezClientReceiverGetPresentationTime
// extrapolates from. An NTP time of zero means the sender gave no wall clock, so presentation
// times become infinite until a later report supplies one.
void DezClientReceiverProcessSenderReport(DezClientReceiver* r, uint32_t s, uint32_t f,
                                          uint32_t rtp) {
  const unsigned id = r->source.source_id;
  const unsigned long long ntp = static_cast<unsigned long long>(s) << 32 | f;
  if (s == 0 && f == 0) {
    {
      std::lock_guard<std::mutex> hold(r->time_lock);
      r->report_time = platform::kDezTimeInfinite;
      r->report_rtp = rtp;
    }
    DEZ_RECEIVER_LOG(DEZ_LOG_DEBUG,
                     "Received sender report, NTP=%llu (DezTime=DEZ_TIME_INFINITE), RTP=%lu from "
                     "source %u.",
                     ntp, static_cast<unsigned long>(rtp), id);
    return;
  }
  // The subtraction is done in signed 64 bits so that times before 1970 come out negative instead
  // of wrapping. The fraction f counts units of 2^-32 seconds: s = 2208988801 with f = 0x80000000
  // gives 1 second plus 500000000 ns.
  const int64_t seconds = static_cast<int64_t>(s) - static_cast<int64_t>(kDezNtpUnixOffset);
  const int64_t time = seconds * 1000000000 +
                       static_cast<int64_t>((static_cast<uint64_t>(f) * 1000000000u) >> 32);
  {
    std::lock_guard<std::mutex> hold(r->time_lock);
    r->report_time = time;
    r->report_rtp = rtp;
  }
  if (platform::DezLogIsEnabled(DezClientLogCategory(DEZ_CLIENT_RECEIVER),
                                platform::DEZ_LOG_DEBUG)) {
    char text[platform::kDezCalendarTextLength];
    platform::DezTimeToCalendarText(time, text, sizeof text);
    DEZ_RECEIVER_LOG(DEZ_LOG_DEBUG,
                     "Received sender report, NTP=%llu (DezTime=%lld \"%s\"), RTP=%lu from source "
                     "%u.",
                     ntp, static_cast<long long>(time), text, static_cast<unsigned long>(rtp), id);
  }
}

// Returns Unix time in nanoseconds, or infinite while there is no usable sender report, no decoder
// or a zero clock rate. The reference pair is copied out before the other mutex is taken, so the
// two locks are never nested.
int64_t DezClientReceiverGetPresentationTime(DezClientReceiver* r, uint32_t t) {
  int64_t reference;
  uint32_t reference_rtp;
  {
    std::lock_guard<std::mutex> hold(r->time_lock);
    reference = r->report_time;
    reference_rtp = r->report_rtp;
  }
  if (reference == platform::kDezTimeInfinite) return platform::kDezTimeInfinite;
  uint32_t clock_rate = 0;
  {
    std::lock_guard<std::mutex> hold(r->lock);
    if (r->decoder != nullptr) clock_rate = r->decoder->codec.clock_rate;
  }
  if (clock_rate == 0) return platform::kDezTimeInfinite;
  // The signed 32-bit difference copes with timestamp wrap and with timestamps older than the
  // report. With a reference of 4294967286 and t = 80 the difference is 90 ticks, or 1 ms at 90000
  // Hz. The product with 1000000000 stays within 64 bits.
  const int64_t d = static_cast<int32_t>(t - reference_rtp);
  return reference + d * 1000000000 / static_cast<int64_t>(clock_rate);
}

// Keeps a running media time in nanoseconds that starts at 0 with the first timestamp seen. Each
// call adds the step since the previous call and moves the reference, so it changes state and the
// result depends on the order of calls.
int64_t DezClientReceiverGetElapsedTime(DezClientReceiver* r, uint32_t t, uint32_t c) {
  if (c == 0) {
    DEZ_RECEIVER_LOG(DEZ_LOG_WARNING,
                     "Clock rate is 0 in calculation of elapsed time for RTP timestamp %lu for "
                     "source %u",
                     static_cast<unsigned long>(t), r->source.source_id);
    c = kDezReceiverDefaultClock;
  }
  std::lock_guard<std::mutex> hold(r->time_lock);
  if (r->elapsed == platform::kDezTimeInfinite) {
    r->elapsed_rtp = t;
    r->elapsed = 0;
    return 0;
  }
  const int64_t d = static_cast<int32_t>(t - r->elapsed_rtp);
  const int64_t rate = c;
  int64_t e = d * 1000000000 / rate;
  // Steps back of up to two seconds count as reordering and reduce the total: -3000 ticks at 90000
  // Hz is about -33 ms. A larger step back is read as a forward move across the wrap, so a full
  // 2^32 ticks, about 47722 seconds at that rate, is added.
  if (d < -2 * rate) e += (static_cast<int64_t>(1) << 32) * 1000000000 / rate;
  r->elapsed += e;
  r->elapsed_rtp = t;
  return r->elapsed;
}

// Called by the decoder for a finished frame. Frames with kind 0 also update the last size and the
// debug log; the rates and the session callback apply to the other kinds too.
void DezClientReceiverProcessMedia(DezClientReceiver* r, const DezVideoFrame* f) {
  if (f == nullptr) return;
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const unsigned id = r->source.source_id;
  if (f->kind == 0) {
    {
      std::lock_guard<std::mutex> hold(r->lock);
      r->stats.last_width = f->width;
      r->stats.last_height = f->height;
    }
    if (platform::DezLogIsEnabled(DezClientLogCategory(DEZ_CLIENT_RECEIVER),
                                  platform::DEZ_LOG_DEBUG)) {
      char text[platform::kDezCalendarTextLength] = "Unknown";
      if (f->presentation_time != platform::kDezTimeInfinite) {
        platform::DezTimeToCalendarText(f->presentation_time, text, sizeof text);
      }
      // Unpacks the format code with its lowest byte first, so 0x30323449 prints as I420. The last
      // element ends the string.
      const char format[5] = {static_cast<char>(f->format), static_cast<char>(f->format >> 8),
                              static_cast<char>(f->format >> 16),
                              static_cast<char>(f->format >> 24), 0};
      auto sec = [](int64_t v) { return static_cast<long long>(v / 1000000000); };
      auto nsec = [](int64_t v) { return static_cast<long>(v % 1000000000); };
      DEZ_RECEIVER_LOG(DEZ_LOG_DEBUG,
                       "Processing received video frame for source %u: %d x %d %s frame, from %s "
                       "decoder, elapsed time %lld.%09ld, presentation time %lld.%09ld (%s).  "
                       "Current monotonic time %lld.%09ld.",
                       id, f->width, f->height, format,
                       f->decoder_name != nullptr ? f->decoder_name : "", sec(f->elapsed_time),
                       nsec(f->elapsed_time), sec(f->presentation_time),
                       nsec(f->presentation_time), text, sec(now), nsec(now));
    }
  }
  uint32_t payload_type;
  {
    std::lock_guard<std::mutex> hold(r->lock);
    // A frame arriving here is both decoded and delivered. DezClientReceiverCountFrame raises only
    // the decoded rates, so calling both for the same frame would count its decoding twice.
    DezRateTrackerUpdate(&r->trackers[DEZ_RX_DECODED], 1, now);
    DezRateTrackerUpdate(&r->trackers[DEZ_RX_DELIVERED], 1, now);
    if (!f->interpolated) {
      DezRateTrackerUpdate(&r->trackers[DEZ_RX_DECODED_REAL], 1, now);
      DezRateTrackerUpdate(&r->trackers[DEZ_RX_DELIVERED_REAL], 1, now);
    }
    payload_type = r->decoder_payload_type;
  }
  // Runs after the lock is released, so the callback may call receiver functions such as
  // DezClientReceiverGetStats, which would otherwise deadlock on the same mutex. The payload type
  // was copied under the lock for this call.
  DezClientMediaSession* s = r->session;
  if (s != nullptr && s->on_decoded_frame != nullptr) {
    s->on_decoded_frame(s, id, s->user_data, r->user_data, static_cast<int>(payload_type), f);
  }
}

void DezClientReceiverCountFrame(DezClientReceiver* r, bool interpolated) {
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  std::lock_guard<std::mutex> hold(r->lock);
  DezRateTrackerUpdate(&r->trackers[DEZ_RX_DECODED], 1, now);
  if (!interpolated) DezRateTrackerUpdate(&r->trackers[DEZ_RX_DECODED_REAL], 1, now);
}

void DezClientReceiverAddCounter(DezClientReceiver* r, int index, uint32_t amount) {
  // Other indexes are ignored without a log message.
  if (index < 0 || index > 2) return;
  std::lock_guard<std::mutex> hold(r->lock);
  r->stats.counters[index] += amount;
}

void* DezClientReceiverGetThreadPool(DezClientReceiver*) { return nullptr; }

// Logs only when no request is pending, so repeated calls do not fill the log. A FIR is sent only
// in feedback mode 2, but intra_requests counts each call, whether or not one was sent.
void DezClientReceiverSendFir(DezClientReceiver* r) {
  const unsigned id = r->source.source_id;
  DezMediaConnection* mc = DezReceiverConnection(r);
  std::lock_guard<std::mutex> hold(r->lock);
  if (mc == nullptr || !DezMediaConnectionIsFirPending(mc, id)) {
    DEZ_RECEIVER_LOG(DEZ_LOG_INFO, "Sending Intra request for source %u", id);
  }
  if (mc != nullptr && DezMediaConnectionGetFeedbackMode(mc) == 2) DezMediaConnectionSendFir(mc, id);
  ++r->stats.intra_requests;
}

void DezClientReceiverClearFir(DezClientReceiver* r) {
  const unsigned id = r->source.source_id;
  DezMediaConnection* mc = DezReceiverConnection(r);
  std::lock_guard<std::mutex> hold(r->lock);
  if (mc != nullptr && DezMediaConnectionIsFirPending(mc, id)) {
    DEZ_RECEIVER_LOG(DEZ_LOG_INFO, "Clearing Intra request for source %u", id);
    DezMediaConnectionClearFir(mc, id);
  }
}

bool DezClientReceiverSendNack(DezClientReceiver* r, uint16_t n) {
  const unsigned id = r->source.source_id;
  const unsigned seq = n;
  DezMediaConnection* mc = DezReceiverConnection(r);
  std::lock_guard<std::mutex> hold(r->lock);
  // Read before sending, because afterwards the request itself may show as pending. It separates
  // new requests from repeats: three successful sends for a packet that stays pending after the
  // first add 3 to nack_requests and 1 to new_nack_requests.
  const bool pending = mc != nullptr && DezMediaConnectionIsNackPending(mc, id, n);
  if (mc != nullptr && DezMediaConnectionSendNack(mc, id, n)) {
    ++r->stats.nack_requests;
    if (!pending) {
      DEZ_RECEIVER_LOG(DEZ_LOG_INFO, "Requested new NACK request for packet %u of source %u", seq,
                       id);
      ++r->stats.new_nack_requests;
    } else {
      DEZ_RECEIVER_LOG(DEZ_LOG_INFO, "Sending repeated NACK request for packet %u of source %u",
                       seq, id);
    }
    return true;
  }
  DEZ_RECEIVER_LOG(DEZ_LOG_INFO, "Failure sending NACK request for packet %u of source %u", seq,
                   id);
  return false;
}

bool DezClientReceiverClearNack(DezClientReceiver* r, uint16_t n) {
  const unsigned id = r->source.source_id;
  const unsigned seq = n;
  DezMediaConnection* mc = DezReceiverConnection(r);
  std::lock_guard<std::mutex> hold(r->lock);
  // Also read before the change, so the log can tell a request that was really waiting from a
  // clear that found nothing. Both cases return true.
  const bool pending = mc != nullptr && DezMediaConnectionIsNackPending(mc, id, n);
  const bool cleared = mc != nullptr && DezMediaConnectionClearNack(mc, id, n);
  if (cleared && pending) {
    DEZ_RECEIVER_LOG(DEZ_LOG_INFO, "Cleared NACK request for packet %u of source %u", seq, id);
  } else if (cleared) {
    DEZ_RECEIVER_LOG(DEZ_LOG_INFO,
                     "No request pending when clearing NACK request for packet %u of source %u "
                     "(already received?)",
                     seq, id);
  } else {
    DEZ_RECEIVER_LOG(DEZ_LOG_INFO, "Failure clearing NACK request for packet %u of source %u", seq,
                     id);
  }
  return cleared;
}

// False means that there is no connection or that it did not accept the window.
bool DezClientReceiverSetNackWindow(DezClientReceiver* r, uint32_t window) {
  DezMediaConnection* mc = DezReceiverConnection(r);
  return mc != nullptr && DezMediaConnectionUpdateNackState(mc, r->source.source_id, window);
}

// Fills out with a copy of the counters, then writes the current rates over it. One time value
// serves all trackers, so the rates describe the same moment.
void DezClientReceiverGetStats(DezClientReceiver* r, DezClientReceiveStats* out) {
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  DezMediaConnection* mc = DezReceiverConnection(r);
  {
    std::lock_guard<std::mutex> hold(r->lock);
    *out = r->stats;
    out->received_frame_rate = DezFrameRateTrackerGetFrameRateAt(&r->received_frames, now);
    // The order must follow the DEZ_RX_ tracker indexes, since position i receives the rate of
    // trackers[i]. A new tracker needs an entry here, or its null pointer would be written
    // through.
    uint32_t* rates[DEZ_RX_TRACKERS] = {&out->decoded_frame_rate,
                                        &out->decoded_not_interpolated_rate,
                                        &out->delivered_frame_rate,
                                        &out->delivered_not_interpolated_rate,
                                        &out->packet_rate,
                                        &out->bit_rate};
    for (int i = 0; i < DEZ_RX_TRACKERS; ++i) {
      *rates[i] = DezRateTrackerGetRateAt(&r->trackers[i], now);
    }
  }
  // Feedback figures come from the connection rather than from receiver state, so they are read
  // after the lock is released and are 0 without a connection.
  out->feedback_counter =
      mc != nullptr ? DezMediaConnectionGetSourceFeedbackCounter(mc, r->source.source_id) : 0;
  out->feedback_average =
      mc != nullptr ? DezMediaConnectionGetSourceFeedbackAverage(mc, r->source.source_id) : 0;
}

#undef DEZ_RECEIVER_LOG

}  // namespace dez
