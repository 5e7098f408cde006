/*
 * Runs one client media session: it owns at most one RTP connection per media type, the registered
 * local senders and remote receivers, a rate shaper and the bandwidth estimation state. An
 * outgoing packet goes from a sender into the shaper's queue, and the shaper's send callback
 * passes it on to the connection; incoming RTP goes to a receiver, and RTCP to the senders,
 * receivers or estimator. The transport callbacks find the session through owner pointers. Senders
 * and receivers sit in locked maps, and a lookup takes a reference that must be released. A
 * connection has to exist before a local source of its type can register.
 */
#include "dez/session/dezclientmediasession.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dez/session/dezbandwidthreallocation.h"
#include "dez/session/dezbitrateallocation.h"
#include "dez/session/deznacktracker.h"
#include "dez/session/dezrateshaper.h"
#include "dez/session/dezrtpextensionheader.h"
#include "platform/dez/dezrtcpfeedback.h"
#include "platform/dez/deztimer.h"

namespace dez {

namespace {

// Set in the header when a session or frame has been built and cleared when it is destructed.
// DezSessionState compares it, so calls on a destructed session record that is still readable turn
// into no-ops or default results.
constexpr uint32_t kDezSessionLiveRecord = 0x535A4544u;  // "DEZS"
// Starting value of both send limits in the state, and what the two limit getters return when
// there is no live session.
constexpr int32_t kDezSessionMaxBandwidth = 100000000;
// Length of the sent-frame history: pushing the 65th entry discards the oldest.
constexpr size_t kDezSessionFrameHistory = 64;
constexpr int64_t kDezSessionPeriod = 5000000000;
constexpr uint32_t kDezSessionClockRate = 90000;
constexpr int64_t kDezSessionTimerPeriod = 100000000;
constexpr int64_t kDezSessionWindow = 1000000000;
// Bytes added to a packet's header and payload length wherever the session counts bits, on receive
// and on send. SendRtpPacket_ takes it off again before it reports bytes to the sender, so both
// uses must keep the same value.
constexpr uint32_t kDezSessionOverhead = 28;
// Stands for all media types together: it is the shaper slot that collects the session's total
// sent bits, and the argument with which GetReceiveBitRate returns a sum over the connections.
constexpr int kDezSessionAllMedia = 5;

// A log category with its handle; -1 means not registered yet, which is what DezClientInitialize
// and DezClientLogCategory test for.
struct DezSessionCategory {
  int handle;
  const char* name;
  const char* description;
};

// Indexed directly by the category number passed to DEZ_SESSION_LOG, so the rows must stay in the
// order of the DEZ_CLIENT_ constants.
DezSessionCategory g_dez_session_categories[DEZ_CLIENT_CATEGORIES] = {
    {-1, "DezClient", "General client library logging"},
    {-1, "DezClientSender", "Codec-independent aspects of media transmission"},
    {-1, "DezClientReceiver", "Codec-independent aspects of media reception"},
    {-1, "DezClientBw", "Bandwidth allocation for different connections"},
    {-1, "DezClientBitRate", "Bit rate setting for individual sources"},
    {-1, "DezClientBitRateDebug", "Debug info about bit rate setting for individual sources"},
};
// The media connection's and the measuring pieces' categories, registered
// with the session's so that each carries its description from the start;
// the delay-difference and bandwidth-adjustment ones may fail.
struct DezConnectionCategory {
  const char* name;
  const char* description;
  bool required;
};
const DezConnectionCategory kDezConnectionCategories[] = {
    {"DezMediaPayload", "RTP Payload Formatting", true},
    {"DezMediaConnection", "Media Connection Management", true},
    {"DezDelayDiffTracker", "Delay Difference Calculation", false},
    {"DezAba", "Automatic Bandwidth Adjustment Framework", false},
    {"DezAbaAlgorithm", "Automatic Bandwidth Adjustment Algorithm", true},
    {"DezTfrcLoss", "TCP-Friendly Rate Control Loss Event Rate Calculation", true},
    {"DezRedRtp", "RED Rtp logging", true},
    {"DezEnergyRanker", "Energy Ranker logging", true},
    {"DezFec", "Forward Error Correction", true},
};
// Serialises registration. DezClientLogCategory reads the handles without it, through atomic
// loads, so that logging does not take this lock once a category is registered.
std::mutex g_dez_session_category_lock;

// Adds the platform namespace to the level by token pasting in the expansion, so callers write a
// bare DEZ_LOG_ERROR. The category lookup registers the categories on first use, and logging
// therefore works without an earlier DezClientInitialize.
#define DEZ_SESSION_LOG(category, level, ...) \
  platform::DezLog(DezClientLogCategory(category), platform::level, __VA_ARGS__)

}  // namespace

// Held by the session's state, so outside the file's private namespace.
struct DezSessionPlugIn {
  // One entry serves both directions of a codec name: registering an encoder leaves the decoder
  // half as it was, and the other way round. A null half means nothing is registered for that
  // direction. The tables are kept as plain pointers and must outlive their use by the session.
  std::string name;
  const platform::DezEncoderPlugInOps* encoder = nullptr;
  void* encoder_user = nullptr;
  const platform::DezDecoderPlugInFactory* decoder = nullptr;
  void* decoder_user = nullptr;
};

// What the embedder asked of a local source, for inspection.
struct DezSessionLocalRecord {
  // Stays -1 until a codec is selected for the source.
  int payload_type = -1;
  std::string codec_name;
  // Counts the frames offered, before the connection is checked, so frames turned away because the
  // transport is not ready are included.
  uint32_t frames = 0;
};

// Allocated apart from the caller's session record and built with placement new, so it is torn
// down by an explicit destructor call followed by a release. The sender lock guards the sender
// map, the enabled counts and the targets; the receiver, plug-in, bandwidth and inspection locks
// each guard the data named after them. These are plain mutexes, so a thread holding one must not
// call a session function that takes it again.
struct DezClientMediaSessionState {
  // Passed by address to each connection's constructor; it carries the receive callbacks, the
  // timer manager and the allocator.
  platform::DezRtpSessionSettings settings{};
  // Indexed by media type, with null for a type that has no connection. The session owns the
  // connections and frees them in its destructor, after the shaper's queues are shut down.
  DezMediaConnection* connections[kDezMediaTypes] = {};
  // Number of enabled local sources per type. The step from 0 to 1 starts the type in the shaper
  // and the step back to 0 stops it, so each enable must be matched by at most one disable.
  uint32_t enabled_count[kDezMediaTypes] = {};
  uint32_t targets[kDezMediaTypes] = {};
  DezRateShaper shaper;
  std::mutex sender_lock;
  std::mutex receiver_lock;
  // Keyed by source id, and a second time by the secondary id when the source has one. Each entry
  // holds one reference. Code that wants each object once skips entries whose key differs from the
  // object's own source id.
  std::map<uint32_t, DezClientSender*> senders;
  std::map<uint32_t, DezClientReceiver*> receivers;
  std::mutex plugin_lock;
  // Looked up by name from the front. Adding an entry may move the others, so a pointer to one
  // holds only while the plug-in lock is held.
  std::vector<DezSessionPlugIn> plugins;
  std::string cname;
  std::string name;
  platform::DezTimer timer{};
  // False when the session was built without a timer manager; reallocation then runs only when
  // something in the session triggers it.
  bool has_timer = false;
  DezEnergyRanker local_ranker;
  DezEnergyRanker remote_ranker;
  uint32_t min_receive_buffer = kDezMinReceiveBufferSize;
  DezAba aba;
  DezRateTracker received_bits{};
  std::mutex bandwidth_lock;
  int32_t max_send_bandwidth = kDezSessionMaxBandwidth;
  int32_t send_bandwidth_limit = kDezSessionMaxBandwidth;
  uint32_t reallocation_state = 0;
  std::atomic<uint32_t> reallocations{0};
  // Set as one of the last steps of construction. While it is null, a reallocation is counted but
  // not calculated.
  DezClientMediaSession* owner = nullptr;
  // Raised first in the destructor. From then on the timer does not re-arm, reallocation does no
  // work and dropped packets are freed without looking for their sender.
  std::atomic<uint8_t> destroying{0};
  // Inspection.
  std::mutex inspect_lock;
  DezConnectionVector remote{};
  bool has_remote = false;
  // Number of times remote descriptions were stored; 0 also tells GetConnections that there is
  // nothing to show yet.
  int remote_times = 0;
  std::map<uint32_t, DezSessionLocalRecord> locals;
  std::deque<DezSentFrame> sent;
};

namespace {

// The entry check of the public functions: null for a null session or one whose tag is not set. A
// non-null result also means that the session pointer itself can be used.
DezClientMediaSessionState* DezSessionState(DezClientMediaSession* s) {
  return s != nullptr && s->header == kDezSessionLiveRecord ? s->state : nullptr;
}

// Follows the owner pointers from RTP session to connection to client session. The connection is
// handed out through mc even if its owner is null; when a state is later found from the returned
// session, mc is known to be non-null.
DezClientMediaSession* DezSessionOfRtp(platform::DezRtpSession* rtp, DezMediaConnection** mc) {
  *mc = rtp != nullptr ? static_cast<DezMediaConnection*>(rtp->owner) : nullptr;
  return *mc != nullptr ? static_cast<DezClientMediaSession*>((*mc)->owner) : nullptr;
}

// The bandwidth reallocation among the session's media types.
void DezSessionReallocate(DezClientMediaSessionState* st) {
  // Counted before the test, so the count also rises for calls that skip the calculation. Callers
  // let go of the sender lock first, because session functions such as GetEnabledSourceCount take
  // it themselves.
  ++st->reallocations;
  if (st->owner != nullptr && !st->destroying) DezBandwidthReallocationCalculate(st->owner);
}

// Lookup callback for DezEncoderPlugInAddRetransmissionCodecs. It takes no lock of its own: its
// caller already holds the plug-in lock, and locking a std::mutex twice on one thread is undefined
// and typically hangs. A name with only a decoder gives null.
const platform::DezEncoderPlugInOps* DezSessionFindEncoder(void* user, const char* name) {
  auto* st = static_cast<DezClientMediaSessionState*>(user);
  // Called with the plug-in lock held.
  for (const DezSessionPlugIn& p : st->plugins) {
    if (p.name == name) return p.encoder;
  }
  return nullptr;
}

// Offers the registered encoders to the local codec list of each connection that has a valid one.
// It runs when a connection is created, so an encoder registered later is not considered until
// another connection is added. A failure is logged and the remaining connections are still
// handled.
void DezSessionAddRetransmissionCodecs(DezClientMediaSessionState* st) {
  std::lock_guard<std::mutex> hold(st->plugin_lock);
  for (DezMediaConnection* mc : st->connections) {
    if (mc == nullptr || !mc->local.flags.codecs_valid) continue;
    if (!DezEncoderPlugInAddRetransmissionCodecs(&mc->local.codecs, DezSessionFindEncoder, st)) {
      DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_ERROR,
                      "Unable to add retransmission codecs to the local description");
    }
  }
}

// Keeps itself going by starting the timer again after each reallocation; SetConnections makes the
// first start. Once destruction has begun it returns without re-arming, which ends the chain.
void DezSessionTimer(platform::DezTimer* timer, void* user) {
  auto* st = static_cast<DezClientMediaSessionState*>(user);
  if (st->destroying) return;
  DezSessionReallocate(st);
  platform::DezTimerStart(timer, kDezSessionTimerPeriod);
}

// Looks up by source id or secondary id. The reference is taken while the map is locked, so
// another thread cannot unregister and free the object between the lookup and its use. The caller
// must release what it gets.
template <typename T>
T* DezSessionFind(std::mutex* lock, std::map<uint32_t, T*>* map, uint32_t id) {
  std::lock_guard<std::mutex> hold(*lock);
  auto it = map->find(id);
  if (it == map->end()) return nullptr;
  ++it->second->references;
  return it->second;
}

// The sender whose source id is |id| (not an entry under a secondary id).
DezClientSender* DezSessionFindPrimarySender(DezClientMediaSessionState* st, uint32_t id,
                                             bool* secondary) {
  std::lock_guard<std::mutex> hold(st->sender_lock);
  *secondary = false;
  auto it = st->senders.find(id);
  if (it == st->senders.end()) return nullptr;
  // With a sender whose source id is 100 and secondary id 200, a lookup of 100 returns the sender,
  // 200 returns null with the secondary flag set, and 300 returns null with the flag clear.
  // Callers use the flag to word their log line.
  if (it->second->source.source_id != id) {
    *secondary = true;
    return nullptr;
  }
  ++it->second->references;
  return it->second;
}

// Enters |object| under its source id, runs |entered| while the lock is
// held and, when it has one, enters it under its secondary id too (a further
// reference). 0 entered under both; 1 the source id taken (nothing
// entered); 2 entered under the source id only, the secondary id being
// taken (that entry stays as it was). |kind| is "Local" or "Remote" for the
// log lines.
template <typename T, typename Entered>
int DezSessionEnter(std::mutex* lock, std::map<uint32_t, T*>* map, T* object, const char* kind,
                    Entered entered) {
  const uint32_t id = object->source.source_id;
  const bool has_secondary = DezMediaSourceHasSecondary(&object->source);
  const uint32_t secondary = DezMediaSourceGetSecondary(&object->source);
  std::lock_guard<std::mutex> hold(*lock);
  // Tested before anything is entered, so on a clash the map is unchanged and the caller still
  // holds the object's initial reference and must release it.
  if (map->count(id) != 0) {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_ERROR, "%s source %u already registered.", kind,
                    id);
    return 1;
  }
  (*map)[id] = object;
  // Runs under the map lock: another thread cannot look the object up until this setup is done.
  // The callable must not take the same lock.
  entered();
  DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_INFO, "%s source %u registered.", kind, id);
  if (!has_secondary) return 0;
  if (map->count(secondary) != 0) {
    // The peer's description named an id in use: say so.
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_ERROR, "%s secondary source %u already registered.",
                    kind, secondary);
    return 2;
  }
  // The first entry takes over the reference the object came with; the second needs one of its
  // own, which DezSessionLeave gives back.
  ++object->references;
  (*map)[secondary] = object;
  return 0;
}

// Removes the entries of the object registered under |id| (either id); the
// object with the reference of its first entry, or null (logged).
template <typename T>
T* DezSessionLeave(std::mutex* lock, std::map<uint32_t, T*>* map, uint32_t id, const char* kind,
                   const char* lower_kind) {
  std::lock_guard<std::mutex> hold(*lock);
  auto it = map->find(id);
  if (it == map->end()) {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_WARNING, "Cannot unregister %s source %u. Not found.",
                    lower_kind, id);
    return nullptr;
  }
  T* object = it->second;
  map->erase(it);
  if (DezMediaSourceHasSecondary(&object->source)) {
    const uint32_t secondary = DezMediaSourceGetSecondary(&object->source);
    // Either id may have been passed in. For source id 100 and secondary id 200, leaving by 200
    // gives 100 here and leaving by 100 gives 200, so both entries go in either case.
    const uint32_t other = object->source.source_id == id ? secondary : object->source.source_id;
    auto second = map->find(other);
    // The identity test matters when the secondary id was already taken at registration: the entry
    // found then belongs to another object and must stay, with its reference.
    if (second != map->end() && second->second == object) {
      map->erase(second);
      --object->references;  // the second entry's; the first goes with the caller
    }
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_INFO, "%s secondary source %u unregistered.", kind,
                    secondary);
  }
  DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_INFO, "%s source %u unregistered.", kind,
                  object->source.source_id);
  return object;
}

// Called once for a source that goes from disabled to enabled. The connection is enabled on each
// call, while the shaper is started for the first source of the type only. The reallocation comes
// after the lock is released.
void DezSessionEnableMediaType(DezClientMediaSessionState* st, int type) {
  {
    std::lock_guard<std::mutex> hold(st->sender_lock);
    if (st->connections[type] != nullptr) DezMediaConnectionEnable(st->connections[type]);
    if (st->enabled_count[type] == 0) DezRateShaperStart(&st->shaper, type);
    ++st->enabled_count[type];
  }
  DezSessionReallocate(st);
}

void DezSessionDisableMediaType(DezClientMediaSessionState* st, int type) {
  uint32_t left;
  {
    std::lock_guard<std::mutex> hold(st->sender_lock);
    // The test keeps the unsigned count from wrapping below zero if it has already been reset.
    if (st->enabled_count[type] > 0) --st->enabled_count[type];
    left = st->enabled_count[type];
    if (left == 0) {
      DezRateShaperStop(&st->shaper, type);
      if (st->connections[type] != nullptr) DezMediaConnectionDisable(st->connections[type]);
    }
  }
  // When the last source of a type goes, no reallocation is run here; the periodic timer, if it is
  // running, does the next one.
  if (left > 0) DezSessionReallocate(st);
}

// Senders of |type| (each once), with a reference each.
std::vector<DezClientSender*> DezSessionSendersOf(DezClientMediaSessionState* st, int type,
                                                  bool enabled_only) {
  // Takes a snapshot so that callers can work on the senders without holding the sender lock. A
  // negative type selects senders of every type. The list must be given back through
  // DezSessionReleaseAll.
  std::vector<DezClientSender*> out;
  std::lock_guard<std::mutex> hold(st->sender_lock);
  for (auto& entry : st->senders) {
    DezClientSender* s = entry.second;
    if (entry.first != s->source.source_id) continue;
    if (type >= 0 && s->source.media_type != type) continue;
    if (enabled_only && !s->enabled) continue;
    ++s->references;
    out.push_back(s);
  }
  return out;
}

void DezSessionReleaseAll(const std::vector<DezClientSender*>& senders) {
  for (DezClientSender* s : senders) DezClientSenderRelease(s);
}

// The fields every live frame record starts with; the constructors below
// then say what it carries: a decoded image or a raw sample.
void InitLiveFrame(DezVideoFrame* frame, uint32_t format, int width, int height,
                   uint32_t pixel_width, uint32_t pixel_height, int64_t elapsed_time,
                   int64_t time_stamp, const platform::DezAllocator* allocator) {
  // Fills a record supplied by the caller. Image and buffer both start as null, and each
  // constructor then sets the one it carries, so a reader can tell the two kinds of frame apart by
  // which pointer is set.
  frame->header = kDezSessionLiveRecord;
  frame->kind = 0;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  frame->pixel_width = pixel_width;
  frame->pixel_height = pixel_height;
  frame->elapsed_time = elapsed_time;
  frame->presentation_time = time_stamp;
  frame->interpolated = 0;
  frame->decoder_name = nullptr;
  frame->image = nullptr;
  frame->allocator = allocator;
  frame->buffer = nullptr;
  frame->buffer_size = 0;
  frame->quality_tier = 0;
}

}  // namespace

// Takes the size from the image and keeps the image pointer without copying the pixels or taking a
// reference here, so the image must outlive the frame. A null frame or an invalid image returns
// null and leaves the record untouched.
DezVideoFrame* DezVideoFrameConstructYuv420(DezVideoFrame* frame, platform::DezImage420* image,
                                            uint32_t pixel_width, uint32_t pixel_height,
                                            int64_t elapsed_time, int64_t time_stamp,
                                            const platform::DezAllocator* allocator) {
  if (frame == nullptr || !platform::DezImage420Valid(image)) return nullptr;
  InitLiveFrame(frame, kDezFormat420, image->width, image->height, pixel_width, pixel_height,
                elapsed_time, time_stamp, allocator);
  frame->image = image;
  return frame;
}

// Wraps a raw sample without copying it, so the buffer must stay valid as long as the frame is
// used. An empty buffer or a zero dimension returns null before anything is written.
DezVideoFrame* DezVideoFrameConstructSample(DezVideoFrame* frame, uint32_t format,
                                            const uint8_t* buffer, size_t buffer_size, int width,
                                            int height, uint32_t pixel_width,
                                            uint32_t pixel_height, int64_t elapsed_time,
                                            int64_t time_stamp,
                                            const platform::DezAllocator* allocator) {
  if (frame == nullptr || buffer == nullptr || buffer_size == 0 || width == 0 || height == 0) {
    return nullptr;
  }
  InitLiveFrame(frame, format, width, height, pixel_width, pixel_height, elapsed_time, time_stamp,
                allocator);
  frame->buffer = buffer;
  frame->buffer_size = buffer_size;
  return frame;
}

// Null for a frame that carries a raw sample, as well as for a null frame.
platform::DezImage420* DezVideoFrameGetBuffer(const DezVideoFrame* frame) {
  return frame ? frame->image : nullptr;
}

// Frees nothing: image, buffer and the record itself stay with whoever supplied them. It drops the
// pointers and clears the tag.
void DezVideoFrameDestruct(DezVideoFrame* frame) {
  if (frame == nullptr) return;
  frame->image = nullptr;
  frame->buffer = nullptr;
  frame->buffer_size = 0;
  frame->header = 0;
}

// May be called again: session categories that already have a handle are skipped and those that
// failed are tried once more. The result is false if a session category or a required connection
// category could not be registered during this call.
bool DezClientInitialize() {
  bool ok = true;
  std::lock_guard<std::mutex> hold(g_dez_session_category_lock);
  for (DezSessionCategory& c : g_dez_session_categories) {
    if (c.handle == -1) {
      // The registration stands to the left of the && so that it still runs after an earlier
      // failure; with ok first, one failure would leave the rest unregistered.
      ok = platform::DezLogRegisterCategory(&c.handle, c.name, c.description) && ok;
    }
  }
  for (const DezConnectionCategory& c : kDezConnectionCategories) {
    // The handle is thrown away, as the session does not log under these names; the call is made
    // for the description. They are therefore passed to the platform again on each call.
    int handle = -1;
    if (!platform::DezLogRegisterCategory(&handle, c.name, c.description) && c.required) ok = false;
  }
  return ok;
}

int DezClientLogCategory(int category) {
  if (category < 0 || category >= DEZ_CLIENT_CATEGORIES) return -1;
  DezSessionCategory& c = g_dez_session_categories[category];
  // The first log line of a process lands here and registers the whole table. If registration
  // fails the handle stays -1, and the next lookup tries again.
  if (__atomic_load_n(&c.handle, __ATOMIC_ACQUIRE) == -1) DezClientInitialize();
  return __atomic_load_n(&c.handle, __ATOMIC_ACQUIRE);
}

// Builds the state in a separate allocation and attaches it to the caller's record as the last
// step. On failure it returns null, having undone what was built, and the session record has not
// been written. The unnamed parameters are ignored.
DezClientMediaSession* DezClientMediaSessionConstruct(DezClientMediaSession* session,
                                                      const char* cname, const char* name, bool,
                                                      const char*,
                                                      platform::DezTimerManager* timers,
                                                      const platform::DezAllocator* allocator,
                                                      void* user_data) {
  if (session == nullptr) return nullptr;
  void* memory = platform::DezAllocate(allocator, sizeof(DezClientMediaSessionState));
  if (memory == nullptr) return nullptr;
  DezClientMediaSessionState* st = new (memory) DezClientMediaSessionState();
  platform::DezRtpSessionSettings& k = st->settings;
  k.on_rtp = DezClientMediaSessionOnRtpReceived;
  k.on_rtcp = DezClientMediaSessionOnRtcpReceived;
  k.on_transport_event = DezClientMediaSessionOnTransportEvent;
  k.on_transport_ready = DezClientMediaSessionOnTransportReady;
  k.timer_manager = timers;
  k.period = kDezSessionPeriod;
  k.clock_rate = kDezSessionClockRate;
  k.allocator = allocator;
  k.nack_ops = DezNackTrackerGetRtcpOps();
  // Records how many steps have succeeded, so that the cleanup below the loop can undo exactly
  // those. A new step needs its own number here and a matching line in the cleanup.
  int built = 0;
  do {
    // One entry per shaper media type; null where the session supplies no parameters of its own.
    const uint32_t* params[5] = {kDezShaperVideoParams, nullptr, kDezShaperDataParams, nullptr,
                                 nullptr};
    if (DezRateShaperConstruct(&st->shaper, allocator, timers, session,
                               DezClientMediaSessionSendShaped, DezClientMediaSessionDropShaped,
                               params) == nullptr) {
      break;
    }
    built = 1;
    DezRateShaperSetName(&st->shaper, DEZ_MEDIA_VIDEO, "Video");
    DezRateShaperSetName(&st->shaper, 2, "Data");
    // The timer is optional, so the step counts as done without it; the cleanup therefore also
    // checks has_timer.
    if (timers != nullptr) {
      if (!platform::DezTimerConstruct(&st->timer, timers, DezSessionTimer, st, allocator)) break;
      st->has_timer = true;
    }
    built = 2;
    if (DezEnergyRankerConstruct(&st->local_ranker, allocator) == nullptr) break;
    built = 3;
    if (DezEnergyRankerConstruct(&st->remote_ranker, allocator) == nullptr) break;
    built = 4;
    // The estimator gets the session as its user pointer and sends its feedback through it. Since
    // the session's state is attached at the end, the pointer must not be followed before
    // construction has finished.
    if (DezAbaConstruct(&st->aba, DezClientMediaSessionSendBandwidthFeedback,
                        name != nullptr ? name : "", session, allocator) == nullptr) {
      break;
    }
    built = 5;
    if (DezRateTrackerConstruct(&st->received_bits, kDezSessionWindow, allocator) == nullptr) break;
    built = 6;
    if (DezConnectionVectorConstruct(&st->remote, 0, nullptr, allocator) == nullptr) break;
    built = 7;
  } while (false);
  // Undoes the finished steps in reverse order. If the rate tracker fails, built is 5: the
  // estimator, both rankers, the timer and the shaper are destructed, and the tracker and the
  // vector are left alone.
  if (built < 7) {
    if (built >= 6) DezRateTrackerDestruct(&st->received_bits);
    if (built >= 5) DezAbaDestruct(&st->aba);
    if (built >= 4) DezEnergyRankerDestruct(&st->remote_ranker);
    if (built >= 3) DezEnergyRankerDestruct(&st->local_ranker);
    if (built >= 2 && st->has_timer) platform::DezTimerDestruct(&st->timer);
    if (built >= 1) DezRateShaperDestruct(&st->shaper);
    st->~DezClientMediaSessionState();
    platform::DezRelease(allocator, memory, sizeof(DezClientMediaSessionState));
    return nullptr;
  }
  st->cname = cname != nullptr ? cname : "";
  st->name = name != nullptr ? name : "";
  // From here on DezSessionState accepts the session, which is why the tag is not written until
  // each part of the state exists.
  session->header = kDezSessionLiveRecord;
  session->allocator = allocator;
  session->state = st;
  st->owner = session;
  session->user_data = user_data;
  // The embedder's hooks start empty and are set on the record after construction, so code that
  // calls one has to test it first, as OnRtpReceived does.
  session->on_encoder_created = nullptr;
  session->on_decoded_frame = nullptr;
  session->on_unknown_source = nullptr;
  session->on_intra_request = nullptr;
  return session;
}

// Halts media without unregistering anything: connections stop, encoders stop, then the
// connections are restarted and the estimator is reset. The timer stays off until SetConnections
// starts it again. If a connection cannot be restarted it returns false at once, leaving later
// connections and the estimator as they are.
bool DezClientMediaSessionStop(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return false;
  if (st->has_timer) platform::DezTimerStop(&st->timer);
  for (DezMediaConnection* mc : st->connections) {
    if (mc != nullptr) DezMediaConnectionStop(mc);
  }
  std::vector<DezClientSender*> all;
  {
    std::lock_guard<std::mutex> hold(st->sender_lock);
    for (auto& entry : st->senders) {
      // A sender with two map entries is collected twice, with a reference each time, so the
      // releases below balance.
      ++entry.second->references;
      all.push_back(entry.second);
    }
  }
  // Done after the sender lock is released, since the list's references already keep the senders
  // alive.
  for (DezClientSender* s : all) DezClientSenderStopEncoder(s);
  DezSessionReleaseAll(all);
  for (DezMediaConnection* mc : st->connections) {
    if (mc != nullptr && !DezMediaConnectionRestart(mc)) return false;
  }
  DezAbaReset(&st->aba);
  return true;
}

// The order matters: first the destroying flag and the timer, so that no new reallocation starts,
// then the stop of the connections, then the sources, then the shaper's queues, and after that the
// connections and the shaper itself. Queued packets hold plain connection pointers, so the queues
// have to be emptied before the connections are freed.
void DezClientMediaSessionDestruct(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return;
  st->destroying = 1;
  if (st->has_timer) platform::DezTimerDestruct(&st->timer);
  st->has_timer = false;
  for (DezMediaConnection* mc : st->connections) {
    if (mc != nullptr) DezMediaConnectionStop(mc);
  }
  // Local sources.
  std::map<uint32_t, DezClientSender*> senders;
  {
    std::lock_guard<std::mutex> hold(st->sender_lock);
    // Swapping empties the shared map in one step. Lookups by callbacks that still run then find
    // no sender, and the loop below can work without holding the lock throughout.
    senders.swap(st->senders);
  }
  for (auto& entry : senders) {
    DezClientSender* s = entry.second;
    const int type = s->source.media_type;
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_INFO, "Local source %u unregistered.", entry.first);
    {
      std::lock_guard<std::mutex> hold(st->sender_lock);
      // Set straight to zero instead of counted down, as the type is being shut off as a whole;
      // further senders of the same type repeat the steps with no change to the count.
      st->enabled_count[type] = 0;
      if (st->connections[type] != nullptr) DezMediaConnectionDisable(st->connections[type]);
      DezRateShaperStop(&st->shaper, type);
    }
    DezClientSenderStopEncoder(s);
    DezRateShaperResetThreshold(&st->shaper, type, kDezShaperAllThresholds);
    // Gives back the reference of this map entry. A sender with a secondary id comes round twice
    // and is released twice.
    DezClientSenderRelease(s);
  }
  // Remote sources.
  std::map<uint32_t, DezClientReceiver*> receivers;
  {
    std::lock_guard<std::mutex> hold(st->receiver_lock);
    receivers.swap(st->receivers);
  }
  for (auto& entry : receivers) {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_INFO, "Remote source %u unregistered.",
                    entry.first);
    DezClientReceiverRelease(entry.second);
  }
  // The shaper drops what still waits (the drop callback touches no sender now).
  for (int type = 0; type < kDezShaperMediaTypes; ++type) DezRateShaperShutdown(&st->shaper, type);
  // The connections' receive threads count every packet into the shaper:
  // they end, with their connections, before it goes.
  for (DezMediaConnection*& mc : st->connections) {
    if (mc == nullptr) continue;
    DezMediaConnectionDestruct(mc);
    // The connection was built by placement new in memory from the session's allocator, so its C++
    // destructor and the release are separate steps after its own teardown function.
    mc->~DezMediaConnection();
    platform::DezRelease(session->allocator, mc, sizeof(DezMediaConnection));
    mc = nullptr;
  }
  DezRateShaperDestruct(&st->shaper);
  DezAbaDestruct(&st->aba);
  DezRateTrackerDestruct(&st->received_bits);
  DezEnergyRankerDestruct(&st->local_ranker);
  DezEnergyRankerDestruct(&st->remote_ranker);
  DezConnectionVectorDestruct(&st->remote);
  // Runs the destructors of the maps, strings and mutexes; it has to follow the explicit teardown
  // of the members above, which live in the same memory.
  st->~DezClientMediaSessionState();
  platform::DezRelease(session->allocator, st, sizeof(DezClientMediaSessionState));
  session->state = nullptr;
  // Later calls on the record now fail the tag test. The record itself belongs to the caller and
  // is not freed.
  session->header = 0;
}

namespace {

// Finds the entry for a name or appends an empty one. The plug-in lock must be held, and the
// pointer must not be kept after it is released, because a later append can move the entries.
DezSessionPlugIn* DezSessionPlugInEntry(DezClientMediaSessionState* st, const char* name) {
  for (DezSessionPlugIn& p : st->plugins) {
    if (p.name == name) return &p;
  }
  st->plugins.push_back(DezSessionPlugIn());
  st->plugins.back().name = name;
  return &st->plugins.back();
}

}  // namespace

// Registering a name again replaces its encoder, and null ops take the encoder away while a
// registered decoder stays.
bool DezClientMediaSessionRegisterEncoderPlugIn(DezClientMediaSession* session, const char* name,
                                                const platform::DezEncoderPlugInOps* ops,
                                                void* user) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || name == nullptr) return false;
  std::lock_guard<std::mutex> hold(st->plugin_lock);
  DezSessionPlugIn* entry = DezSessionPlugInEntry(st, name);
  entry->encoder = ops;
  entry->encoder_user = user;
  return true;
}

bool DezClientMediaSessionRegisterDecoderPlugIn(DezClientMediaSession* session, const char* name,
                                                const platform::DezDecoderPlugInFactory* factory,
                                                void* user) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || name == nullptr) return false;
  std::lock_guard<std::mutex> hold(st->plugin_lock);
  DezSessionPlugIn* entry = DezSessionPlugInEntry(st, name);
  entry->decoder = factory;
  entry->decoder_user = user;
  return true;
}

const platform::DezEncoderPlugInOps* DezClientMediaSessionGetEncoderPlugInByMimeType(
    DezClientMediaSession* session, const char* name, void** user) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || name == nullptr) return nullptr;
  {
    std::lock_guard<std::mutex> hold(st->plugin_lock);
    for (const DezSessionPlugIn& p : st->plugins) {
      if (p.name != name) continue;
      // A name known only for its decoder ends the search and is reported like an unknown one. The
      // user pointer is written on success only.
      if (p.encoder == nullptr) break;
      if (user != nullptr) *user = p.encoder_user;
      return p.encoder;
    }
  }
  DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_ERROR, "No encoder plug-in registered for codec %s",
                  name);
  return nullptr;
}

// Maps a payload type to a codec of the local description and that codec's name to a registered
// decoder. The codec output is constructed only when a factory is returned, so the caller must
// destruct it in that case and must not touch it otherwise.
const platform::DezDecoderPlugInFactory* DezClientMediaSessionGetDecoderPlugIn(
    DezClientMediaSession* session, int media_type, int32_t payload_type, DezMediaCodec* codec,
    void** user) {
  // Also checks the session, which is why session->state can be read directly below.
  DezMediaConnection* mc = DezClientMediaSessionGetMediaConnection(session, media_type);
  if (mc == nullptr || codec == nullptr) return nullptr;
  DezClientMediaSessionState* st = session->state;
  // The search runs on a private copy of the local description. The name pointer taken below
  // points into this copy, so it has to be used before the copy is destructed at the end.
  DezConnection local;
  if (DezConnectionConstructCopy(&local, &mc->local) == nullptr) return nullptr;
  const platform::DezDecoderPlugInFactory* result = nullptr;
  // Separates the two failures in the log: a payload type that the local description lacks, and a
  // codec that is listed but has no plug-in under its name.
  bool found = false;
  if (local.flags.codecs_valid) {
    for (size_t i = 0; i < platform::DezVectorSize(&local.codecs); ++i) {
      const DezMediaCodec* c = platform::DezVectorAt(&local.codecs, i);
      if (c->payload_type != payload_type) continue;
      found = true;
      const char* name = platform::DezStringGet(&c->name);
      bool registered = false;
      {
        std::lock_guard<std::mutex> hold(st->plugin_lock);
        for (const DezSessionPlugIn& p : st->plugins) {
          if (p.name != name) continue;
          registered = true;
          if (DezMediaCodecConstructCopy(codec, c) != nullptr) {
            result = p.decoder;
            if (user != nullptr) *user = p.decoder_user;
            // The name has just an encoder registered, so null is returned and the codec copy made
            // a moment ago must be undone here.
            if (result == nullptr) DezMediaCodecDestruct(codec);
          }
          break;
        }
      }
      if (!registered) {
        DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_ERROR,
                        "No decoder plug-in registered for codec %s", name);
      }
      break;
    }
  }
  if (!found) {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_ERROR, "Payload type %u not registered",
                    static_cast<unsigned>(payload_type));
  }
  DezConnectionDestruct(&local);
  return result;
}

int DezClientMediaSessionPlugInCount(DezClientMediaSession* session, bool decoder) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return 0;
  std::lock_guard<std::mutex> hold(st->plugin_lock);
  int n = 0;
  for (const DezSessionPlugIn& p : st->plugins) {
    // An entry with both halves counts in either tally.
    if (decoder ? p.decoder != nullptr : p.encoder != nullptr) ++n;
  }
  return n;
}

// Creates the connection for the media type of the local description. It returns null if the type
// is out of range or already has a connection; there is no replacing one. The session keeps
// ownership of what it returns.
DezMediaConnection* DezClientMediaSessionCreateMediaConnection(DezClientMediaSession* session,
                                                               const DezConnection* local) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || local == nullptr) return nullptr;
  const int type = local->media_type;
  if (type < 0 || type >= kDezMediaTypes || st->connections[type] != nullptr) return nullptr;
  void* memory = platform::DezAllocate(session->allocator, sizeof(DezMediaConnection));
  if (memory == nullptr) return nullptr;
  auto* mc = new (memory) DezMediaConnection();
  if (DezMediaConnectionConstruct(mc, &st->settings, local, st->cname.c_str(), st->name.c_str(), 1,
                                  nullptr, session, session->allocator) == nullptr) {
    mc->~DezMediaConnection();
    platform::DezRelease(session->allocator, memory, sizeof(DezMediaConnection));
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(st->sender_lock);
    st->connections[type] = mc;
  }
  // Comes after the slot is filled, since it walks the session's connection table and would
  // otherwise miss the new connection.
  DezSessionAddRetransmissionCodecs(st);
  return mc;
}

// The pointer is borrowed: no reference is taken, and the connection lives until the session is
// destructed.
DezMediaConnection* DezClientMediaSessionGetMediaConnection(DezClientMediaSession* session,
                                                            int media_type) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || media_type < 0 || media_type >= kDezMediaTypes) return nullptr;
  return st->connections[media_type];
}

// Applies the peer's descriptions to the connections of the same media type; descriptions with an
// unknown type or no local connection are passed over. It also stores the whole vector for
// inspection and starts the periodic reallocation.
void DezClientMediaSessionSetConnections(DezClientMediaSession* session,
                                         const DezConnectionVector* remote, bool renegotiate) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || remote == nullptr) return;
  for (size_t i = 0; i < platform::DezVectorSize(remote); ++i) {
    const DezConnection* d = platform::DezVectorAt(remote, i);
    if (d->media_type < 0 || d->media_type >= kDezMediaTypes) continue;
    DezMediaConnection* mc = st->connections[d->media_type];
    if (mc == nullptr) continue;
    DezMediaConnectionSetRemoteConnection(mc, d, renegotiate);
    bool enable;
    {
      std::lock_guard<std::mutex> hold(st->sender_lock);
      // Local sources may have been enabled before this description arrived. If the type has an
      // enabled source and its connection is still off, the connection is switched on now.
      enable = !mc->enabled && st->enabled_count[d->media_type] > 0;
      if (enable) DezMediaConnectionEnable(mc);
    }
    // The old feedback flag takes precedence over the negotiated kind. The estimator is shared by
    // the whole session, so the mode is set once per applied description and not per connection.
    DezAbaSetFeedbackMode(&st->aba, d->flags.old_feedback
                                        ? DEZ_ABA_FEEDBACK_OLD
                                        : static_cast<uint32_t>(
                                              DezConnectionGetBandwidthFeedbackKind(d)));
  }
  {
    std::lock_guard<std::mutex> hold(st->inspect_lock);
    platform::DezVectorAssign(&st->remote, remote);
    ++st->remote_times;
  }
  if (st->has_timer) platform::DezTimerStart(&st->timer, kDezSessionTimerPeriod);
}

const DezConnectionVector* DezClientMediaSessionGetConnections(DezClientMediaSession* session,
                                                               int* times) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(st->inspect_lock);
  if (times != nullptr) *times = st->remote_times;
  // Null until descriptions have been stored once. The result points at the session's own vector,
  // which the next SetConnections overwrites, so callers should not keep it across one.
  return st->remote_times > 0 ? &st->remote : nullptr;
}

void DezClientMediaSessionOnTransportEvent(platform::DezRtpSession* rtp, int) {
  DezMediaConnection* mc;
  DezSessionOfRtp(rtp, &mc);
  if (mc != nullptr) DezMediaConnectionRefreshLocalAddresses(mc);
}

void DezClientMediaSessionOnTransportReady(platform::DezRtpSession* rtp) {
  DezMediaConnection* mc;
  DezClientMediaSession* session = DezSessionOfRtp(rtp, &mc);
  DezClientMediaSessionState* st = DezSessionState(session);
  // Does nothing until the RTP session reports its transports ready, so an early callback has no
  // effect.
  if (st == nullptr || !platform::DezRtpSessionTransportsReady(rtp)) return;
  int size = 0;
  // The socket's receive buffer is only raised: a size already at or above the minimum is kept.
  if (platform::DezRtpSessionGetReceiveBufferSize(rtp, &size) &&
      size < static_cast<int>(st->min_receive_buffer)) {
    platform::DezRtpSessionSetReceiveBufferSize(rtp, static_cast<int>(st->min_receive_buffer));
  }
  // Opens the way for SendFrame, which answers 2 while this is 0.
  mc->transport_ready = 1;
  DezMediaConnectionRefreshLocalAddresses(mc);
  // Reports and media flow from now on.
  platform::DezRtpSessionStart(rtp);
}

// Status is 0 when registered, 1 for a bad media type or one without a connection, 2 when the
// source id is taken, and 3 for a null argument or a failed construction. A null result can come
// with status 0, when just the secondary id was taken. The returned sender is borrowed from the
// map: no extra reference is taken, so the caller must not release it.
DezClientSender* DezClientMediaSessionRegisterLocalSource(DezClientMediaSession* session,
                                                          const DezMediaSource* source, void* user,
                                                          int* status) {
  int code = 3;
  DezClientSender* result = nullptr;
  DezClientMediaSessionState* st = DezSessionState(session);
  do {
    if (st == nullptr || source == nullptr) break;
    if (source->media_type < 0 || source->media_type >= kDezMediaTypes ||
        st->connections[source->media_type] == nullptr) {
      code = 1;
      break;
    }
    DezMediaConnection* mc = st->connections[source->media_type];
    void* memory = platform::DezAllocate(session->allocator, sizeof(DezClientSender));
    DezClientSender* sender =
        memory != nullptr ? DezClientSenderConstruct(static_cast<DezClientSender*>(memory), source,
                                                     session, user, session->allocator)
                          : nullptr;
    if (sender == nullptr) {
      // Construction failed, so there is no sender to release, just the raw memory.
      if (memory != nullptr) platform::DezRelease(session->allocator, memory, sizeof(DezClientSender));
      break;
    }
    const uint32_t id = source->source_id;
    const int entered = DezSessionEnter(&st->sender_lock, &st->senders, sender, "Local", [&] {
      // The RTCP items of the source, and the CNAME of its secondary id.
      platform::DezRtcpSessionSetLocalMemberSdesItem(&mc->rtp_session, id,
                                                     platform::kDezRtcpSdesCname, st->cname.c_str());
      platform::DezRtcpSessionSetLocalMemberSdesItem(&mc->rtp_session, id, platform::kDezRtcpSdesName,
                                                     platform::DezStringGet(&source->media_name));
      if (DezMediaSourceHasSecondary(&sender->source)) {
        platform::DezRtcpSessionSetLocalMemberSdesItem(
            &mc->rtp_session, DezMediaSourceGetSecondary(&sender->source),
            platform::kDezRtcpSdesCname, st->cname.c_str());
      }
    });
    if (entered == 1) {
      code = 2;
      // The map did not take the sender, so the reference it was constructed with is dropped here.
      DezClientSenderRelease(sender);
      break;
    }
    {
      std::lock_guard<std::mutex> hold(st->inspect_lock);
      // Starts a fresh record, so codec and frame count do not carry over from an earlier source
      // with the same id.
      st->locals[id] = DezSessionLocalRecord();
    }
    code = 0;
    // A taken secondary id: the source stays registered under its own id,
    // and the caller gets no sender.
    if (entered == 0) result = sender;
  } while (false);
  if (status != nullptr) *status = code;
  return result;
}

// Accepts either id. The sender leaves the map first, so no new lookup can reach it; then its ids
// are removed from the connection, its packets from the shaper, and its encoder is stopped. The
// map's reference is released last, because each step before it still uses the sender.
void DezClientMediaSessionUnregisterLocalSource(DezClientMediaSession* session, uint32_t id) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return;
  DezClientSender* s = DezSessionLeave(&st->sender_lock, &st->senders, id, "Local", "local");
  if (s == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(st->inspect_lock);
    // Uses the sender's own source id, since the records are keyed by it and the id passed in may
    // be the secondary one.
    st->locals.erase(s->source.source_id);
  }
  const int type = s->source.media_type;
  if (DezMediaConnection* mc = st->connections[type]) {
    if (DezMediaSourceHasSecondary(&s->source)) {
      DezMediaConnectionRemoveSource(mc, DezMediaSourceGetSecondary(&s->source), nullptr);
    }
    DezMediaConnectionRemoveSource(mc, s->source.source_id, nullptr);
  }
  DezRateShaperRemoveSource(&st->shaper, type, s->source.source_id, kDezShaperNoProtectedTs, 0);
  bool enabled;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    enabled = s->enabled != 0;
  }
  // Only an enabled sender is part of the type's count; taking a disabled one off would switch the
  // type off while other sources still send.
  if (enabled) DezSessionDisableMediaType(st, type);
  DezClientSenderStopEncoder(s);
  DezRateShaperResetThreshold(&st->shaper, type, kDezShaperAllThresholds);
  DezClientSenderRelease(s);
}

// Like the local registration but without RTCP items, an inspection record or a status, and it
// does not ask for a connection of the source's type. The returned receiver is borrowed from the
// map and must not be released by the caller.
DezClientReceiver* DezClientMediaSessionRegisterRemoteSource(DezClientMediaSession* session,
                                                             const DezMediaSource* source,
                                                             void* user) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || source == nullptr) return nullptr;
  void* memory = platform::DezAllocate(session->allocator, sizeof(DezClientReceiver));
  DezClientReceiver* r =
      memory != nullptr ? DezClientReceiverConstruct(static_cast<DezClientReceiver*>(memory),
                                                     source, session, user, session->allocator)
                        : nullptr;
  if (r == nullptr) {
    if (memory != nullptr) platform::DezRelease(session->allocator, memory, sizeof(DezClientReceiver));
    return nullptr;
  }
  const int entered = DezSessionEnter(&st->receiver_lock, &st->receivers, r, "Remote", [] {});
  if (entered == 1) {
    DezClientReceiverRelease(r);
    return nullptr;
  }
  // A taken secondary id leaves the receiver registered under its own id.
  return entered == 0 ? r : nullptr;
}

void DezClientMediaSessionUnregisterRemoteSource(DezClientMediaSession* session, uint32_t id) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return;
  DezClientReceiver* r =
      DezSessionLeave(&st->receiver_lock, &st->receivers, id, "Remote", "remote");
  if (r == nullptr) return;
  DezClientReceiverRelease(r);
}

// Takes a reference that the caller must release with DezClientSenderRelease, in contrast to the
// borrowed pointer from RegisterLocalSource.
DezClientSender* DezClientMediaSessionFindSender(DezClientMediaSession* session, uint32_t id) {
  DezClientMediaSessionState* st = DezSessionState(session);
  return st != nullptr ? DezSessionFind(&st->sender_lock, &st->senders, id) : nullptr;
}

DezClientReceiver* DezClientMediaSessionFindReceiver(DezClientMediaSession* session, uint32_t id) {
  DezClientMediaSessionState* st = DezSessionState(session);
  return st != nullptr ? DezSessionFind(&st->receiver_lock, &st->receivers, id) : nullptr;
}

bool DezClientMediaSessionSelectCodec(DezClientMediaSession* session, uint32_t id,
                                      const DezMediaCodec* codec) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || codec == nullptr) return false;
  DezClientSender* s = DezClientMediaSessionFindSender(session, id);
  if (s == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(st->inspect_lock);
    auto it = st->locals.find(s->source.source_id);
    if (it != st->locals.end()) {
      // Stored before the sender is asked, so the record shows the last codec requested even if
      // the selection then fails.
      it->second.payload_type = codec->payload_type;
      it->second.codec_name = platform::DezStringGet(&codec->name);
    }
  }
  const bool ok = DezClientSenderSelectCodec(s, codec);
  DezClientSenderRelease(s);
  return ok;
}

// Size and rate are set before the source is enabled, and for video only. Calling it on an enabled
// source updates these values without enabling a second time.
void DezClientMediaSessionEnableLocalSource(DezClientMediaSession* session, uint32_t id, int width,
                                            int height, int frame_rate) {
  DezClientMediaSessionState* st = DezSessionState(session);
  DezClientSender* s = DezClientMediaSessionFindSender(session, id);
  if (s == nullptr) return;
  if (s->source.media_type == DEZ_MEDIA_VIDEO) {
    DezClientSenderSetFrameDimensions(s, width, height);
    // A rate of zero or less keeps the sender's present frame rate.
    if (frame_rate > 0) DezClientSenderSetFrameRate(s, static_cast<uint32_t>(frame_rate));
  }
  bool newly;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    // Test and change happen under one hold of the sender's lock, so of two simultaneous calls
    // just one sees the change and the type's enabled count rises by one.
    newly = !s->enabled;
    if (newly) s->enabled = 1;
  }
  if (newly) {
    DezClientSenderEnableChanged(s);
    s->active = 0;
    DezSessionEnableMediaType(st, s->source.media_type);
  }
  DezClientSenderRelease(s);
}

void DezClientMediaSessionDisableLocalSource(DezClientMediaSession* session, uint32_t id) {
  DezClientMediaSessionState* st = DezSessionState(session);
  DezClientSender* s = DezClientMediaSessionFindSender(session, id);
  if (s == nullptr) return;
  bool was;
  {
    std::lock_guard<std::mutex> hold(s->lock);
    was = s->enabled != 0;
    s->enabled = 0;
  }
  if (was) {
    DezClientSenderEnableChanged(s);
    s->active = 0;
    // Takes the source's waiting packets out of the shaper before the type is counted down and
    // possibly stopped.
    DezRateShaperRemoveSource(&st->shaper, s->source.media_type, s->source.source_id,
                              kDezShaperNoProtectedTs, 0);
    DezSessionDisableMediaType(st, s->source.media_type);
  }
  DezClientSenderRelease(s);
}

// Returns 1 for an unknown source, 7 when its media type has no connection, 2 while the transport
// is not ready, and otherwise the sender's own code. The frame enters the history before these
// checks, so refused frames show up there as well.
int DezClientMediaSessionSendFrame(DezClientMediaSession* session, uint32_t id,
                                   const DezVideoFrame* frame) {
  DezClientMediaSessionState* st = DezSessionState(session);
  DezClientSender* s = DezClientMediaSessionFindSender(session, id);
  if (s == nullptr) return 1;
  {
    std::lock_guard<std::mutex> hold(st->inspect_lock);
    auto it = st->locals.find(s->source.source_id);
    if (it != st->locals.end()) ++it->second.frames;
    if (frame != nullptr) {
      // Copies a few values, not the picture, so the history holds on to no frame memory. The id
      // is stored as it was passed in, which may be the secondary one.
      st->sent.push_back({id, frame->format, frame->width, frame->height, frame->presentation_time});
      if (st->sent.size() > kDezSessionFrameHistory) st->sent.pop_front();
    }
  }
  int code;
  DezMediaConnection* mc = st->connections[s->source.media_type];
  if (mc == nullptr) {
    code = 7;
  } else if (!mc->transport_ready) {
    code = 2;
  } else {
    code = DezClientSenderSendFrame(s, frame);
  }
  DezClientSenderRelease(s);
  return code;
}

// Combines two sources under two locks held one after the other: the sender's current settings,
// and the record of what the embedder asked for. The two parts may therefore be from slightly
// different moments.
bool DezClientMediaSessionGetLocalSourceInfo(DezClientMediaSession* session, uint32_t id,
                                             DezLocalSourceInfo* info) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || info == nullptr) return false;
  DezClientSender* s = DezClientMediaSessionFindSender(session, id);
  if (s == nullptr) return false;
  *info = DezLocalSourceInfo{};
  {
    std::lock_guard<std::mutex> hold(s->lock);
    info->enabled = s->enabled != 0;
    info->width = s->width;
    info->height = s->height;
    info->frame_rate = static_cast<int>(s->frame_rate);
  }
  {
    std::lock_guard<std::mutex> hold(st->inspect_lock);
    auto it = st->locals.find(s->source.source_id);
    if (it != st->locals.end()) {
      info->payload_type = it->second.payload_type;
      // Longer codec names are cut to fit, with the terminating zero kept.
      std::snprintf(info->codec_name, kDezNameLength, "%s", it->second.codec_name.c_str());
      info->frames = it->second.frames;
    }
  }
  DezClientSenderRelease(s);
  return true;
}

int DezClientMediaSessionGetSentFrames(DezClientMediaSession* session, DezSentFrame* out, int max) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || out == nullptr || max <= 0) return 0;
  std::lock_guard<std::mutex> hold(st->inspect_lock);
  const int size = static_cast<int>(st->sent.size());
  const int n = size < max ? size : max;
  // Gives the newest entries, oldest of them first. With 10 frames stored and max 3, n is 3 and
  // indexes 7, 8 and 9 are copied.
  for (int i = 0; i < n; ++i) out[i] = st->sent[static_cast<size_t>(size - n + i)];
  return n;
}

void DezClientMediaSessionSetMaxSendBandwidth(DezClientMediaSession* session, int32_t bps) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(st->bandwidth_lock);
    // An unchanged value returns early and saves a reallocation.
    if (st->max_send_bandwidth == bps) return;
    st->max_send_bandwidth = bps;
  }
  DezSessionReallocate(st);
  DEZ_SESSION_LOG(DEZ_CLIENT_BW, DEZ_LOG_DEBUG, "max TX bandwidth %u set",
                  static_cast<unsigned>(bps));
}

int32_t DezClientMediaSessionGetMaxSendBandwidth(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return kDezSessionMaxBandwidth;
  std::lock_guard<std::mutex> hold(st->bandwidth_lock);
  return st->max_send_bandwidth;
}

int32_t DezClientMediaSessionGetAvailableSendBitRate(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return -1;
  std::lock_guard<std::mutex> hold(st->aba.lock);
  // The rate the estimator holds for the remote side, or -1 when its receive side is off.
  // GetBandwidthEstimate below does the same with the local rate and the send side.
  return st->aba.receive_side ? static_cast<int32_t>(st->aba.remote_rate) : -1;
}

int32_t DezClientMediaSessionGetBandwidthEstimate(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return -1;
  std::lock_guard<std::mutex> hold(st->aba.lock);
  return st->aba.send_side ? static_cast<int32_t>(st->aba.local_rate) : -1;
}

int32_t DezClientMediaSessionGetSendBandwidthLimit(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  return st != nullptr ? st->send_bandwidth_limit : kDezSessionMaxBandwidth;
}

// A pointer into the session's state, as with the shaper and the two rankers below; it ends with
// the session's destruction.
DezAba* DezClientMediaSessionGetAba(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  return st != nullptr ? &st->aba : nullptr;
}

DezRateShaper* DezClientMediaSessionGetShaper(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  return st != nullptr ? &st->shaper : nullptr;
}

DezEnergyRanker* DezClientMediaSessionGetLocalRanker(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  return st != nullptr ? &st->local_ranker : nullptr;
}

DezEnergyRanker* DezClientMediaSessionGetRemoteRanker(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  return st != nullptr ? &st->remote_ranker : nullptr;
}

void DezClientMediaSessionGetSendStats(DezClientMediaSession* session, int t, int delay_kind,
                                       int statistic, int32_t out[6]) {
  // Cleared first, so an invalid session or type leaves zeros rather than unset values.
  for (int i = 0; i < 6; ++i) out[i] = 0;
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || t < 0 || t >= kDezMediaTypes) return;
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  DezRateShaper* sh = &st->shaper;
  out[0] = static_cast<int32_t>(DezRateShaperGetBandwidth(sh, t));
  {
    std::lock_guard<std::mutex> hold(st->sender_lock);
    out[1] = static_cast<int32_t>(st->targets[t]);
  }
  // The shaper keeps rates in numbered slots that this code fills: 8 takes new packets handed to
  // the shaper, 1 packets sent from the high queue, 2 packets sent from either queue, and 0
  // received packets. Slot 9 takes the total sent over the media types.
  out[2] = static_cast<int32_t>(DezRateShaperGetRateAt(sh, t, 8, now));
  out[3] = static_cast<int32_t>(DezRateShaperGetRateAt(sh, t, 1, now));
  out[4] = static_cast<int32_t>(DezRateShaperGetRateAt(sh, t, 2, now));
  uint32_t delay = 0, packets = 0, drops = 0, level = 0;
  // Covers the normal queue, so retransmissions, which wait in the high one, do not enter the
  // delay.
  DezRateShaperGetDelayStats(sh, t, kDezShaperNorm, delay_kind, statistic, &delay, &packets,
                             &drops, &level);
  out[5] = static_cast<int32_t>(delay);
}

bool DezClientMediaSessionGetRemoteSourceStats(DezClientMediaSession* session, uint32_t id,
                                               DezClientReceiveStats* stats) {
  DezClientReceiver* r = DezClientMediaSessionFindReceiver(session, id);
  if (r == nullptr || stats == nullptr) {
    // The lookup may have succeeded even though there is nowhere to write the result, and its
    // reference must still be given back.
    if (r != nullptr) DezClientReceiverRelease(r);
    return false;
  }
  DezClientReceiverGetStats(r, stats);
  DezClientReceiverRelease(r);
  return true;
}

uint32_t DezClientMediaSessionGetEnabledSourceCount(DezClientMediaSession* session, int t) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || t < 0 || t >= kDezMediaTypes) return 0;
  std::lock_guard<std::mutex> hold(st->sender_lock);
  return st->enabled_count[t];
}

uint32_t DezClientMediaSessionGetMaxEncodeBitRate(DezClientMediaSession* session, int t) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (DezClientMediaSessionGetEnabledSourceCount(session, t) == 0) return 0;
  // A sender without encoder counts as 0xFFFFFFFF: the sum saturates.
  uint64_t sum = 0;
  const std::vector<DezClientSender*> senders = DezSessionSendersOf(st, t, true);
  for (DezClientSender* s : senders) sum += DezClientSenderGetMaxBitRate(s);
  DezSessionReleaseAll(senders);
  return DezSaturate32(sum);
}

void DezClientMediaSessionGetBitRateLimits(DezClientMediaSession* session, int t, uint32_t* lower,
                                           uint32_t* upper) {
  *lower = *upper = 0;
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return;
  uint64_t lower_sum = 0, upper_sum = 0;
  // Disabled senders are included here, in contrast to GetMaxEncodeBitRate. The sums are 64 bits
  // wide and are saturated at the end.
  const std::vector<DezClientSender*> senders = DezSessionSendersOf(st, t, false);
  for (DezClientSender* s : senders) {
    uint32_t lo = 0, hi = 0;
    DezClientSenderGetBitRateLimits(s, &lo, &hi);
    lower_sum += lo;
    upper_sum += hi;
  }
  DezSessionReleaseAll(senders);
  *lower = DezSaturate32(lower_sum);
  *upper = DezSaturate32(upper_sum);
}

uint32_t DezClientMediaSessionGetMaxEncoderTier(DezClientMediaSession* session, int t) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return 0;
  uint32_t tier = 0;
  const std::vector<DezClientSender*> senders = DezSessionSendersOf(st, t, false);
  for (DezClientSender* s : senders) {
    const uint32_t v = DezClientSenderGetTier(s);
    if (v > tier) tier = v;
  }
  DezSessionReleaseAll(senders);
  return tier;
}

uint32_t DezClientMediaSessionGetVideoFrameRate(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (DezClientMediaSessionGetEnabledSourceCount(session, DEZ_MEDIA_VIDEO) == 0) return 0;
  const std::vector<DezClientSender*> senders = DezSessionSendersOf(st, DEZ_MEDIA_VIDEO, true);
  // Reports one sender: the map is ordered by id, so it is the enabled video source with the
  // lowest source id. The list can be empty in spite of the count above, since the lock is
  // released in between.
  const uint32_t rate = senders.empty() ? 0 : DezClientSenderGetSentFrameRate(senders.front());
  DezSessionReleaseAll(senders);
  return rate;
}

uint32_t DezClientMediaSessionGetReceiveBitRate(DezClientMediaSession* session, int t) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return 0;
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  // Received bits are entered under a media type's own slot, so the total is added up over the
  // types that have a connection.
  if (t == kDezSessionAllMedia) {
    uint32_t sum = 0;
    for (int i = 0; i < kDezMediaTypes; ++i) {
      if (st->connections[i] != nullptr) sum += DezRateShaperGetRateAt(&st->shaper, i, 0, now);
    }
    return sum;
  }
  if (t < 0 || t >= kDezMediaTypes || st->connections[t] == nullptr) return 0;
  return DezRateShaperGetRateAt(&st->shaper, t, 0, now);
}

uint32_t DezClientMediaSessionGetActiveMinBitRate(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return 0;
  std::vector<DezClientSender*> active;
  {
    std::lock_guard<std::mutex> hold(st->sender_lock);
    for (auto& entry : st->senders) {
      DezClientSender* s = entry.second;
      // Selects by the active flag alone, over the media types together and without asking whether
      // the sender is enabled.
      if (entry.first != s->source.source_id || !s->active) continue;
      ++s->references;
      active.push_back(s);
    }
  }
  uint32_t sum = 0;
  for (DezClientSender* s : active) sum += DezClientSenderGetMinBitRate(s);
  DezSessionReleaseAll(active);
  return sum;
}

// The value is just held under the bandwidth lock for whoever sets it; nothing in the session acts
// on it.
uint32_t DezClientMediaSessionGetReallocationState(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return 0;
  std::lock_guard<std::mutex> hold(st->bandwidth_lock);
  return st->reallocation_state;
}

void DezClientMediaSessionSetReallocationState(DezClientMediaSession* session, uint32_t value) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return;
  std::lock_guard<std::mutex> hold(st->bandwidth_lock);
  st->reallocation_state = value;
}

// Divides a bit rate among the enabled senders of one type. The senders are collected with
// references under the lock, and the allocation then runs without it, since pausing, resuming and
// retargeting are calls into the senders.
void DezClientMediaSessionSetTargetEncodeBitRate(DezClientMediaSession* session, int t,
                                                 uint32_t a) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || t < 0 || t >= kDezMediaTypes) return;
  std::vector<DezClientSender*> senders;
  {
    std::lock_guard<std::mutex> hold(st->sender_lock);
    // Stored even when no sender is enabled, so GetSendStats shows the latest target.
    st->targets[t] = a;
    for (auto& entry : st->senders) {
      DezClientSender* s = entry.second;
      if (entry.first != s->source.source_id || s->source.media_type != t || !s->enabled) continue;
      ++s->references;
      senders.push_back(s);
    }
  }
  // The log category handle, fetched once for the loops below.
  const int result = DezClientLogCategory(DEZ_CLIENT_BIT_RATE);
  if (a == 0) {
    // Paused at once; the encoders keep their last rate.
    for (DezClientSender* s : senders) {
      DezClientSenderSetTargetBitRate(s, 0);
      bool paused;
      {
        std::lock_guard<std::mutex> hold(s->lock);
        paused = s->paused != 0;
      }
      if (!paused) DezClientSenderPause(s);
      platform::DezLog(result, platform::DEZ_LOG_DEBUG,
                       "Bit rate set to 0 (out of %u kbps) on source %u [%s]", 0u,
                       s->source.source_id, platform::DezStringGet(&s->source.media_name));
    }
    DezSessionReleaseAll(senders);
    return;
  }
  if (senders.empty()) return;
  // Entry i describes senders[i]. The allocation callback relies on this pairing, as it is given
  // the index.
  std::vector<DezBitRateShare> shares(senders.size());
  for (size_t i = 0; i < senders.size(); ++i) {
    DezClientSender* s = senders[i];
    DezBitRateShare& r = shares[i];
    r.source_id = s->source.source_id;
    r.media_name = platform::DezStringGet(&s->source.media_name);
    uint32_t upper = 0;
    // Only the lower limit is used for the share; the ceiling comes from GetMaxBitRate in the next
    // line.
    DezClientSenderGetBitRateLimits(s, &r.min, &upper);
    r.max_br = DezClientSenderGetMaxBitRate(s);
    r.act_br = DezClientSenderGetSentBitRate(s);
    std::lock_guard<std::mutex> hold(s->lock);
    r.targ_br = s->target_bit_rate;
    r.active = s->active != 0;
  }
  // Each source is paused or resumed and given its target within the last
  // round, before the next source's turn.
  DezBitRateAllocate(static_cast<uint32_t>(t), a, &shares,
                     [&](size_t i, const DezBitRateShare& r) {
                       DezClientSender* s = senders[i];
                       bool paused;
                       {
                         std::lock_guard<std::mutex> hold(s->lock);
                         paused = s->paused != 0;
                       }
                       // A source kept below its minimum is resumed by the next
                       // allocation and paused again by the one after.
                       if (r.alloc < r.min && !paused) {
                         DezClientSenderPause(s);
                       } else if (paused) {
                         DezClientSenderResume(s);
                       }
                       // Given to a paused sender too, so its target matches the allocation in
                       // each case.
                       DezClientSenderSetTargetBitRate(s, r.alloc);
                       platform::DezLog(result, platform::DEZ_LOG_DEBUG,
                                        "Bit rate set to %4u kbps (out of %4u) on source %u [%s]",
                                        r.alloc / 1000, a / 1000, r.source_id, r.media_name);
                     });
  DezSessionReleaseAll(senders);
}

uint32_t DezClientMediaSessionGetReallocationCount(DezClientMediaSession* session) {
  DezClientMediaSessionState* st = DezSessionState(session);
  return st != nullptr ? st->reallocations.load() : 0;
}

// Packet dispatch.

bool ParseExtensionHeader(const platform::DezRtpPacket* k, DezMediaConnection* mc,
                          DezMediaPayload* m) {
  // Reads the extension values into the payload map. It is false only when a block of the one-byte
  // profile fails to parse; a missing extension or another profile is logged and counts as
  // success.
  const int seq = k->sequence;
  const unsigned long ts = k->timestamp;
  const unsigned long ssrc = k->ssrc;
  if (!k->extension || k->extension_data.block == nullptr) {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_INFO,
                    "RTP packet seq=%d ts=%lu from source %lu: no extension header.", seq, ts,
                    ssrc);
    return true;
  }
  if (k->profile != platform::kDezRtpOneByteProfile) {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_INFO,
                    "RTP packet seq=%d ts=%lu from source %lu: extension header has unknown type "
                    "%x.",
                    seq, ts, ssrc, static_cast<unsigned>(k->profile));
    return true;
  }
  if (!DezRtpExtensionHeaderParserParseExtension(&mc->extension_readers, &k->extension_data, m)) {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_INFO,
                    "RTP packet seq=%d ts=%lu from source %lu: unable to parse extension header.",
                    seq, ts, ssrc);
    return false;
  }
  return true;
}

// On success the caller owns m and must destruct it. On failure m has already been cleaned up, or
// was not constructed, so the caller just returns.
bool DezMediaPayloadConstructFromPayload(DezMediaPayload* m, const platform::DezRtpPacket* k,
                                         const platform::DezDataBuffer* v, DezMediaConnection* mc,
                                         const platform::DezAllocator* allocator) {
  if (DezMediaPayloadConstruct(m, allocator) == nullptr) {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_ERROR,
                    "Unable to construct media payload for received packet");
    return false;
  }
  DezMediaPayloadItem item;
  if (DezMediaPayloadItemConstructFromView(&item, 0, v) == nullptr) {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_ERROR,
                    "Unable to construct media description for received packet");
    DezMediaPayloadDestruct(m);
    return false;
  }
  const bool inserted = DezUint32MapInsert(m, kDezTagPacket, &item);
  // Destructed whether or not the insertion worked: the local item is not handed over.
  DezMediaPayloadItemDestruct(&item);
  if (!inserted) {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_ERROR,
                    "Unable to insert media description for received packet");
    DezMediaPayloadDestruct(m);
    return false;
  }
  // The result is not used on purpose of the flow here: a packet whose extension cannot be read is
  // still delivered, without those values.
  ParseExtensionHeader(k, mc, m);
  return true;
}

void DezClientMediaSessionOnRtpReceived(platform::DezRtpSession* rtp,
                                        const platform::DezRtpPacket* k,
                                        const platform::DezDataBuffer* v,
                                        const platform::DezRtpReceiveInfo* info) {
  DezMediaConnection* mc;
  DezClientMediaSession* s = DezSessionOfRtp(rtp, &mc);
  DezClientMediaSessionState* st = DezSessionState(s);
  if (st == nullptr || k == nullptr || v == nullptr) return;
  // A provisional type from the connection; a receiver found further down replaces it with its
  // own, which decides where the packet's bits are counted.
  int t = mc->local.media_type;
  // Uses the arrival time measured by the transport when there is one, and the current time
  // otherwise, so that rate and delay figures do not include the time spent in between.
  const int64_t arrival = info != nullptr && info->arrival != platform::kDezTimeInfinite
                              ? info->arrival
                              : platform::DezTimeGetCurrentMonotonicTime();
  DezMediaConnectionCountReceivedPacket(mc);
  DezMediaPayload m;
  if (!DezMediaPayloadConstructFromPayload(&m, k, v, mc, s->allocator)) return;
  // For a 12-byte header and a 1000-byte payload this is (12 + 1000 + 28) * 8 = 8320 bits.
  const uint32_t b =
      static_cast<uint32_t>((platform::DezRtpPacketGetHeaderLength(k) + v->length +
                             kDezSessionOverhead) * 8);
  DezRateTrackerUpdate(&mc->received_bits, b, arrival);
  // The design hands the ABA state the rate of the session's own received-
  // bits tracker without saying what feeds it; it counts every packet of the
  // session's connections, here.
  DezRateTrackerUpdate(&st->received_bits, b, arrival);
  DezTfrcValues tfrc;
  if (DezRtpExtensionHeaderGetTfrc(&m, &tfrc)) {
    uint32_t ssq = 0;
    const bool has_ssq = DezRtpExtensionHeaderGetSessionSeq(&m, &ssq);
    DezPacketReceiveInfo receive{};
    if (info != nullptr) receive.first_time = info->first_time;
    // Reached only for packets that carry the TFRC values. The tracker was updated just before, so
    // the rate passed on already includes this packet.
    DezAbaRtpPacketReceived(&st->aba, &tfrc, has_ssq ? &ssq : nullptr, arrival,
                            DezRateTrackerGetRateAt(&st->received_bits, arrival),
                            info != nullptr ? &receive : nullptr);
  }
  DezClientReceiver* r = DezClientMediaSessionFindReceiver(s, k->ssrc);
  if (r == nullptr && s->on_unknown_source != nullptr &&
      s->on_unknown_source(s, k->ssrc, mc->local.media_type, k->payload_type, s->user_data)) {
    // The hook is expected to have registered a receiver when it returns true, so the lookup is
    // repeated. If it did not, the packet is treated as unknown.
    r = DezClientMediaSessionFindReceiver(s, k->ssrc);
  }
  if (r != nullptr) {
    t = r->source.media_type;
    DezClientReceiverReceivePacket(r, k, &m);
    DezClientReceiverRelease(r);
  } else {
    DEZ_SESSION_LOG(DEZ_CLIENT_GENERAL, DEZ_LOG_WARNING, "Packet received for unknown source ID %lu",
                    static_cast<unsigned long>(k->ssrc));
  }
  // Also counts packets of unknown sources, under the connection's type, since they used the link
  // all the same.
  DezRateShaperUpdateRate(&st->shaper, t, 0, b, arrival);
  DezMediaPayloadDestruct(&m);
}

namespace {

void DezSessionReportBlocks(DezClientMediaSessionState* st, const platform::DezRtcpReport* r) {
  // Bounded by the size of the block array as well as by the count in the report, so a larger
  // count cannot read past the array.
  for (int i = 0; i < r->block_count && i < platform::kDezRtcpMaxReportBlocks; ++i) {
    bool secondary;
    // Blocks about a secondary id or an unknown source are skipped without a log line.
    DezClientSender* s = DezSessionFindPrimarySender(st, r->blocks[i].ssrc, &secondary);
    if (s == nullptr) continue;
    DezClientSenderProcessReportBlock(s, r->ssrc, &r->blocks[i]);
    DezClientSenderRelease(s);
  }
}

void DezSessionStoreRtt(DezClientMediaSessionState* st, DezMediaConnection* mc) {
  // Copies the estimator's round-trip time into the statistics of the connection that brought the
  // feedback, then reallocates, as the feedback may have changed the estimate.
  mc->stats.round_trip_time = DezAbaGetRoundTripTime(&st->aba);
  DezSessionReallocate(st);
}

}  // namespace

// Handles one part of an RTCP packet. Reports go to the receiver and senders they concern, NACK
// and FIR to one sender, and bandwidth feedback to the estimator. A part without the record its
// type needs is ignored.
void DezClientMediaSessionOnRtcpReceived(platform::DezRtpSession* rtp,
                                         const platform::DezRtcpReceived* part) {
  DezMediaConnection* mc;
  DezClientMediaSession* s = DezSessionOfRtp(rtp, &mc);
  DezClientMediaSessionState* st = DezSessionState(s);
  if (st == nullptr || part == nullptr) return;
  const platform::DezRtcpPacket* fb = part->feedback;
  switch (part->type) {
    case platform::kDezRtcpTypeSenderReport:
    case platform::kDezRtcpTypeReceiverReport: {
      const platform::DezRtcpReport* r = part->report;
      if (r == nullptr) return;
      if (r->sender) {
        // Looked up by hand because only a match on the primary id counts. The reference is taken
        // under the lock, and the lock is dropped before the receiver does its work.
        std::unique_lock<std::mutex> hold(st->receiver_lock);
        auto it = st->receivers.find(r->ssrc);
        DezClientReceiver* receiver =
            it != st->receivers.end() && it->second->source.source_id == r->ssrc ? it->second
                                                                                  : nullptr;
        if (receiver != nullptr) ++receiver->references;
        hold.unlock();
        if (receiver != nullptr) {
          DezClientReceiverProcessSenderReport(receiver, r->ntp_seconds, r->ntp_fraction,
                                               r->rtp_timestamp);
          DezClientReceiverRelease(receiver);
        }
      }
      // Both sender and receiver reports carry blocks, so this runs for either kind.
      DezSessionReportBlocks(st, r);
      return;
    }
    case platform::kDezRtcpTypeRtpFeedback:
      if (fb == nullptr) return;
      if (part->format == platform::kDezRtcpFormatGenericNack) {
        bool secondary;
        DezClientSender* sender = DezSessionFindPrimarySender(st, fb->media_ssrc, &secondary);
        if (sender == nullptr) {
          if (secondary) {
            DEZ_SESSION_LOG(DEZ_CLIENT_SENDER, DEZ_LOG_WARNING,
                            "Received RTP FB NACK for secondary source %lu",
                            static_cast<unsigned long>(fb->media_ssrc));
          } else {
            DEZ_SESSION_LOG(DEZ_CLIENT_SENDER, DEZ_LOG_WARNING,
                            "Received RTP FB NACK for unknown source %lu",
                            static_cast<unsigned long>(fb->media_ssrc));
          }
          return;
        }
        for (int k = 0; k <= 16; ++k) {
          // The packet id itself is lost, and bit k-1 of the mask stands for the id plus k. With
          // pid 100 and blp 5, packets 100, 101 and 103 are handled. Testing k == 0 first avoids a
          // shift by -1, and the 16-bit cast wraps 65535 + 1 to 0.
          if (k == 0 || (fb->blp >> (k - 1) & 1u) != 0) {
            DezClientSenderProcessNack(sender, static_cast<uint16_t>(fb->pid + k));
          }
        }
        DezClientSenderRelease(sender);
      } else if (part->format == platform::kDezRtcpFormatOldAbaFeedback) {
        DezAbaOldFeedbackReceived(&st->aba, fb);
        DezSessionStoreRtt(st, mc);
      }
      return;
    case platform::kDezRtcpTypePayloadFeedback:
      if (fb == nullptr) return;
      if (part->format == platform::kDezRtcpFormatFir) {
        // The design walks the FIR entries of one packet in order, going on
        // past an unknown one. The reader hands each entry over as a record
        // of its own, in order, so one record is one entry here.
        bool secondary;
        DezClientSender* sender = DezSessionFindPrimarySender(st, fb->media_ssrc, &secondary);
        if (sender == nullptr) {
          if (secondary) {
            DEZ_SESSION_LOG(DEZ_CLIENT_SENDER, DEZ_LOG_WARNING,
                            "Received PSFB FIR for secondary source %lu",
                            static_cast<unsigned long>(fb->media_ssrc));
          } else {
            DEZ_SESSION_LOG(DEZ_CLIENT_SENDER, DEZ_LOG_WARNING,
                            "Received PSFB FIR for unknown source %lu",
                            static_cast<unsigned long>(fb->media_ssrc));
          }
          return;
        }
        DezClientSenderProcessFir(sender, fb->fir_sequence);
        DezClientSenderRelease(sender);
      } else if (part->format == platform::kDezRtcpFormatApplicationFeedback) {
        if (fb->sub_type == platform::kDezRtcpSubTypeAbaFeedback) {
          DezAbaFeedbackReceived(&st->aba, fb);
          DezSessionStoreRtt(st, mc);
        } else if (fb->sub_type == platform::kDezRtcpSubTypeAlbr) {
          // Hands the estimator a bandwidth value only; no round-trip time is stored and no
          // reallocation is run from here.
          DezAbaAlbrReceived(&st->aba, fb->bandwidth);
        }
      }
      return;
    default:
      return;  // goodbyes and the rest: nothing to do
  }
}

// Callback through which the estimator sends its feedback. The feedback concerns the whole
// session, so it goes out on the first connection in media type order; with no connection it is
// dropped.
void DezClientMediaSessionSendBandwidthFeedback(void* user, uint32_t ts, uint32_t delay,
                                                uint32_t receive_rate, uint32_t loss,
                                                uint32_t remote_rate, int32_t avg_delay_diff,
                                                uint32_t avg_arrival_diff, uint32_t mode) {
  auto* session = static_cast<DezClientMediaSession*>(user);
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr) return;
  DezMediaConnection* mc = nullptr;
  for (DezMediaConnection* c : st->connections) {
    if (c != nullptr) {
      mc = c;
      break;
    }
  }
  if (mc == nullptr) return;
  platform::DezRtcpSession* rtcp = platform::DezRtpSessionGetRtcpSession(&mc->rtp_session);
  switch (mode) {
    case DEZ_ABA_FEEDBACK_OLD:
      platform::DezRtcpSessionSendOldAbaFeedback(rtcp, ts, delay, receive_rate, loss, remote_rate);
      break;
    case DEZ_ABA_FEEDBACK_ABAFB:
      platform::DezRtcpSessionSendAbaFeedback(rtcp, ts, delay, receive_rate, loss, remote_rate,
                                              avg_delay_diff, avg_arrival_diff);
      break;
    // This form carries nothing but the rate; the delay, loss and difference values are left out.
    // A mode not listed sends nothing.
    case DEZ_ABA_FEEDBACK_ALBR:
      platform::DezRtcpSessionSendAvailableLinkBitrate(rtcp, remote_rate);
      break;
    default:
      break;
  }
}

// The send path.

DezQueuedSend* DezQueuedSendConstruct(DezMediaConnection* connection, int media_type,
                                      const platform::DezRtpPacket* header,
                                      const platform::DezDataBuffer* extension,
                                      const platform::DezDataBuffer* payload, uint32_t ssrc,
                                      int64_t send_time, int precedence, bool intra,
                                      uint16_t cache_sequence,
                                      const platform::DezAllocator* allocator) {
  void* memory = platform::DezAllocate(allocator, sizeof(DezQueuedSend));
  if (memory == nullptr) return nullptr;
  // The memory is cast, not constructed, so each field has to be assigned below. A field added to
  // DezQueuedSend needs a line here, or it holds whatever the allocator returned.
  auto* q = static_cast<DezQueuedSend*>(memory);
  platform::DezRtpPacketConstruct(&q->header, allocator);
  if (!platform::DezRtpPacketAssign(&q->header, header)) {
    platform::DezRtpPacketDestruct(&q->header);
    platform::DezRelease(allocator, memory, sizeof(DezQueuedSend));
    return nullptr;
  }
  q->connection = connection;
  q->media_type = media_type;
  q->has_extension = extension != nullptr && extension->block != nullptr;
  if (q->has_extension) {
    platform::DezDataBufferShare(&q->extension, extension);
  } else {
    // An empty buffer lets DezQueuedSendDestruct release the extension without asking whether
    // there was one.
    platform::DezDataBufferInit(&q->extension);
  }
  platform::DezDataBufferShare(&q->payload, payload);
  q->ssrc = ssrc;
  q->send_time = send_time;
  q->precedence = precedence;
  q->intra = intra;
  q->cache_sequence = cache_sequence;
  q->fec = false;
  q->allocator = allocator;
  return q;
}

void DezQueuedSendDestruct(DezQueuedSend* q) {
  if (q == nullptr) return;
  // Read before the release below, because the record that holds it is freed there.
  const platform::DezAllocator* allocator = q->allocator;
  platform::DezDataBufferRelease(&q->payload);
  platform::DezDataBufferRelease(&q->extension);
  platform::DezRtpPacketDestruct(&q->header);
  platform::DezRelease(allocator, q, sizeof(DezQueuedSend));
}

// Queues one packet with the shaper and returns its size in bytes with the overhead included, or 0
// if it got no further than the checks or the allocation. The packet goes out later, when the
// shaper calls DezClientMediaSessionSendShaped.
uint32_t DezClientMediaSessionSend(DezClientMediaSession* session, int t,
                                   const platform::DezRtpPacket* k,
                                   const platform::DezDataBuffer* x,
                                   const platform::DezDataBuffer* v, int64_t send_time, bool intra,
                                   uint32_t, uint8_t shaper_value, uint16_t n) {
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || k == nullptr || v == nullptr || t < 0 || t >= kDezMediaTypes) return 0;
  // An infinite send time marks a retransmission. It goes into the high queue and is left out of
  // the rate of newly produced bits.
  const bool retransmission = send_time == platform::kDezTimeInfinite;
  const int queue = retransmission ? kDezShaperHigh : kDezShaperNorm;
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const uint32_t bytes =
      static_cast<uint32_t>(platform::DezRtpPacketGetHeaderLength(k) + v->length +
                            kDezSessionOverhead);
  DezMediaConnection* mc = st->connections[t];
  if (mc == nullptr) return 0;
  DezClientSender* s = DezClientMediaSessionFindSender(session, k->ssrc);
  if (s == nullptr) return 0;
  if (!retransmission) DezRateShaperUpdateRate(&st->shaper, t, 8, bytes * 8, now);
  DezQueuedSend* q = DezQueuedSendConstruct(mc, t, k, x, v, k->ssrc, send_time, -1, intra, n,
                                            session->allocator);
  if (q == nullptr) {
    DezClientSenderRelease(s);
    return 0;
  }
  bool accepted;
  {
    // Held over both the feed and the marking. The send and drop callbacks take the same lock to
    // find the sender and to undo the marks, so on another thread they cannot undo them before
    // they are set.
    std::lock_guard<std::mutex> hold(st->sender_lock);
    accepted = DezRateShaperFeed(&st->shaper, t, q, bytes, k->timestamp, n, queue, shaper_value,
                                 k->ssrc);
    if (accepted) {
      if (intra) DezClientSenderAddQueuedIntra(s, 1);
      DezClientSenderMarkInQueue(s, n, true);
    }
  }
  // An accepted packet belongs to the shaper and may be gone already; a refused one is still owned
  // here and must be freed.
  if (!accepted) DezQueuedSendDestruct(q);
  DezClientSenderRelease(s);
  // A packet the shaper refused was still handed over: the sender's bit
  // rate is what it produced.
  return bytes;
}

namespace {

const char* DezSessionTrueFalse(bool v) { return v ? "TRUE" : "FALSE"; }

void DezSessionUndoQueue(DezClientMediaSessionState* st, DezClientSender* s, DezQueuedSend* q) {
  // Reverses the marks that DezClientMediaSessionSend set on acceptance. It must run once for each
  // accepted packet, sent or dropped, or the sender's count of queued intra packets drifts.
  std::lock_guard<std::mutex> hold(st->sender_lock);
  if (q->intra) DezClientSenderAddQueuedIntra(s, -1);
  DezClientSenderMarkInQueue(s, q->cache_sequence, false);
}

}  // namespace

// Called by the shaper when a packet's turn has come, and takes over the packet: each path
// destructs it. It returns false when the sender is gone or the send fails, and true when the
// connection is disabled and the packet is discarded.
bool DezClientMediaSessionSendShaped(void* user, void* packet, int queue, uint32_t) {
  auto* session = static_cast<DezClientMediaSession*>(user);
  auto* q = static_cast<DezQueuedSend*>(packet);
  DezClientMediaSessionState* st = DezSessionState(session);
  if (st == nullptr || q == nullptr) {
    DezQueuedSendDestruct(q);
    return false;
  }
  DezMediaConnection* c = q->connection;
  const bool enabled = c->enabled != 0;
  DezClientSender* s = DezClientMediaSessionFindSender(session, q->ssrc);
  if (s == nullptr) {
    DEZ_SESSION_LOG(DEZ_CLIENT_SENDER, DEZ_LOG_INFO,
                    "Failed to find client sender when sending queued RTP packet (ssrc: %d)",
                    static_cast<int>(q->ssrc));
    DezQueuedSendDestruct(q);
    return false;
  }
  if (enabled) {
    DEZ_SESSION_LOG(DEZ_CLIENT_SENDER, DEZ_LOG_DETAILED,
                    "Shaper sending RTP packet seq %u (realseq %u) ssrc %u: isIntra=%s; isFec=%s",
                    q->header.sequence, q->cache_sequence, q->ssrc, DezSessionTrueFalse(q->intra),
                    DezSessionTrueFalse(q->fec));
  } else {
    DEZ_SESSION_LOG(DEZ_CLIENT_SENDER, DEZ_LOG_DEBUG,
                    "Connection not enabled: not sending RTP packet seq %u (realseq %u) ssrc %u: "
                    "isIntra=%s; isFec=%s",
                    q->header.sequence, q->cache_sequence, q->ssrc, DezSessionTrueFalse(q->intra),
                    DezSessionTrueFalse(q->fec));
  }
  // The packet has left the queue whether or not it is sent, so the marks go before the enabled
  // test.
  DezSessionUndoQueue(st, s, q);
  bool result = true;
  if (enabled) {
    result = SendRtpPacket_(q, s, session, c, queue, platform::DezTimeGetCurrentMonotonicTime(),
                            q->cache_sequence, q->fec);
  }
  DezClientSenderRelease(s);
  DezQueuedSendDestruct(q);
  return result;
}

// Called by the shaper for a packet it gives up, and frees it on each path with a packet. If the
// sender is still registered, its queue marks are undone first.
void DezClientMediaSessionDropShaped(void* user, void* packet) {
  auto* session = static_cast<DezClientMediaSession*>(user);
  auto* q = static_cast<DezQueuedSend*>(packet);
  DezClientMediaSessionState* st = session != nullptr ? session->state : nullptr;
  if (q == nullptr) return;
  // During destruction the senders are being released, so the marks no longer matter and freeing
  // the packet is enough.
  if (st == nullptr || st->destroying) {
    DezQueuedSendDestruct(q);
    return;
  }
  DezClientSender* s = DezClientMediaSessionFindSender(session, q->ssrc);
  if (s != nullptr) {
    DEZ_SESSION_LOG(DEZ_CLIENT_SENDER, DEZ_LOG_DEBUG,
                    "Shaper dropped RTP packet seq %u (realseq %u) ssrc %u: isIntra=%s; isFec=%s",
                    q->header.sequence, q->cache_sequence, q->ssrc, DezSessionTrueFalse(q->intra),
                    DezSessionTrueFalse(q->fec));
    DezSessionUndoQueue(st, s, q);
    DezClientSenderRelease(s);
  } else {
    DEZ_SESSION_LOG(DEZ_CLIENT_SENDER, DEZ_LOG_DEBUG,
                    "Shaper dropped RTP packet seq %u (realseq %u) ssrc %u: send stream not found",
                    q->header.sequence, q->cache_sequence, q->ssrc);
  }
  DezQueuedSendDestruct(q);
}

// Sends a packet that has left the queue and books it. The parameter a is the queue it came from,
// n its cache sequence; the last parameter is ignored. The packet stays with the caller, which
// frees it.
bool SendRtpPacket_(DezQueuedSend* q, DezClientSender* s, DezClientMediaSession* session,
                    DezMediaConnection* c, int a, int64_t now, uint16_t n, bool) {
  DezClientMediaSessionState* st = session->state;
  if (q->intra) DezClientSenderSetLastIntraTime(s, now);
  // Recorded before the send, so a retransmission that then fails has been noted too.
  if (q->send_time == platform::kDezTimeInfinite) DezClientSenderRecordRetransmission(s, n, now);
  const uint32_t b =
      DezMediaConnectionSendRtp(c, &q->header, q->has_extension ? &q->extension : nullptr,
                                &q->payload, q->send_time, q->precedence, &st->aba, nullptr);
  // Zero bytes means that the connection sent nothing, so none of the rates below are touched.
  if (b == 0) {
    DEZ_SESSION_LOG(DEZ_CLIENT_SENDER, DEZ_LOG_ERROR, "Failed to send shaped RTP packet");
    return false;
  }
  const int type = s->source.media_type;
  // Packets from the high queue are counted here and again in the next line, so slot 2 is the full
  // rate and slot 1 a part of it. With b at 1040, each slot gets 8320 bits.
  if (a == kDezShaperHigh) DezRateShaperUpdateRate(&st->shaper, type, 1, b * 8, now);
  DezRateShaperUpdateRate(&st->shaper, type, 2, b * 8, now);
  DezRateShaperUpdateRate(&st->shaper, kDezSessionAllMedia, 9, b * 8, now);
  // The sender's byte count leaves the overhead out: 1040 bytes on the connection are 1012 bytes
  // of RTP.
  DezClientSenderAddRtpBytesSent(s, b - kDezSessionOverhead);
  return true;
}

#undef DEZ_SESSION_LOG

}  // namespace dez
