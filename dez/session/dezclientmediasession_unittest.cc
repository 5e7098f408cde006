/*
 * Tests the media session by driving two of them, a_ and b_, over UDP transport in one process,
 * with recording plug-ins in place of real codecs. A frame given to a sender goes through the
 * recording encoder, the send path and the shaper; on the other side the recording decoder notes
 * what arrives. Some tests replace the shaper's timer with explicit pacing and hold a fake clock,
 * so queue contents and ages are exact; others run on real timers and threads. The plug-ins report
 * through globals, which the base fixture resets or checks around each test. The usual order is
 * plug-ins, media connection, source, codec, enable, and only then frames.
 */
#include "dez/session/dezclientmediasession.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dez/session/dezbandwidthreallocation.h"
#include "dez/session/dezh263codec.h"
#include "dez/session/dezrtpextensionheader.h"
#include "dez/session/deztestlog.h"
#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/dez/dezrtcpfeedback.h"
#include "platform/dez/dezrtcpsession.h"
#include "platform/dez/dezrtpsession.h"
#include "platform/dez/deztimer.h"
#include "platform/dez/dezudptransport.h"

namespace dez {
namespace {

const platform::DezAllocator* CmsAlloc() { return platform::DezGetDefaultAllocator(); }

// A recording encoder plug-in: what the host asked of it, and packets on
// demand.
struct CmsEncoderConfig {
  // The packet cache size the host asks the encoder for; a sender with 0 can cache nothing, which
  // CacheSizeZeroAndTheAbaFloor relies on.
  uint32_t cache_size = 64;
  bool retransmit = true;
  bool wants_rtx = true;
  // The host clamps an encoder's bit rate to this minimum, and pauses the sender when its share
  // falls below it.
  uint32_t min_bit_rate = 50000;
  uint32_t max_bit_rate = 2000000;
  uint32_t lower = 50000;
  uint32_t upper = 100000000;
  bool refuse_frames = false;
};
// Copied into each encoder when it is constructed, so a test must change it before it selects a
// codec; a later change does not reach encoders already made.
CmsEncoderConfig g_cms_encoder_config;

// The counters are atomic because the host may call an encoder from its own threads while the test
// reads them.
struct CmsEncoder {
  // Must stay the first member: the host hands back a pointer to this part, and CmsEncoderOf casts
  // it to the whole record.
  DezEncoderPlugIn common;
  std::atomic<int> intra_requests{0};
  std::atomic<int> stops{0};
  std::atomic<uint32_t> bit_rate{0};
  std::atomic<int> frames{0};
  std::atomic<int> enable_changes{0};
  std::atomic<int> pauses{0};
  std::atomic<int> resumes{0};
  int width = 0, height = 0;
  CmsEncoderConfig config;
};
std::atomic<int> g_cms_encoders_alive{0};
// Encoders in order of construction. A destroyed one leaves a null in its place instead of being
// erased, so an index keeps meaning "the nth encoder made" for the whole test.
std::vector<CmsEncoder*> g_cms_encoders_made;
std::mutex g_cms_encoders_lock;

CmsEncoder* CmsEncoderOf(DezEncoderPlugIn* p) { return reinterpret_cast<CmsEncoder*>(p); }

const platform::DezEncoderPlugInOps* CmsEncoderOps();
// Builds the encoder around the common part. When the common part cannot be built, the record is
// freed here and null returned before the counter or the list has seen it, so the leak check in
// TearDown still balances.
void* CmsEncoderConstruct(const void*, const void* codec, void* owner, void*,
                          const platform::DezAllocator*) {
  auto* e = new CmsEncoder;
  if (DezEncoderPlugInConstruct(&e->common, static_cast<const DezMediaCodec*>(codec),
                                CmsEncoderOps(), static_cast<DezPlugInOwner*>(owner)) == nullptr) {
    delete e;
    return nullptr;
  }
  e->config = g_cms_encoder_config;
  ++g_cms_encoders_alive;
  std::lock_guard<std::mutex> hold(g_cms_encoders_lock);
  g_cms_encoders_made.push_back(e);
  return e;
}
// The counterpart of CmsEncoderConstruct, run when the host gives the plug-in up. The common part
// is destructed first and the memory freed last, after the list entry that still points to it has
// been cleared under the lock.
void CmsEncoderDestroy(DezEncoderPlugIn* p) {
  DezEncoderPlugInDestruct(p);
  --g_cms_encoders_alive;
  {
    std::lock_guard<std::mutex> hold(g_cms_encoders_lock);
    for (CmsEncoder*& e : g_cms_encoders_made) {
      if (e == CmsEncoderOf(p)) e = nullptr;
    }
  }
  delete CmsEncoderOf(p);
}
// One packet per frame: intra, intra start, marker, cacheable.
bool CmsEncoderSendFrame(DezEncoderPlugIn* p, const DezVideoFrame*) {
  CmsEncoder* e = CmsEncoderOf(p);
  // A refused frame returns before the count goes up and before any packet is built, so it leaves
  // no trace in the encoder.
  if (e->config.refuse_frames) return false;
  ++e->frames;
  platform::DezDataBuffer payload;
  platform::DezDataBufferConstruct(&payload, 100, CmsAlloc());
  // Fills the payload with the low byte of the frame number, so frame 1 carries a hundred bytes of
  // 1.
  std::memset(payload.data, e->frames & 0xFF, 100);
  DezEncodedFrameInfo info{};
  // On the 90000 Hz clock the tests give their codecs, 3000 ticks are 90000 / 3000 = 30 frames a
  // second.
  info.timestamp_increment = 3000;
  info.marker = 1;
  info.send_time = platform::DezTimeGetCurrentMonotonicTime();
  info.cacheable = 1;
  info.intra = 1;
  // Just the first frame of an encoder starts the stream. NACKs for numbers before that packet are
  // ignored as long as it is in the cache, which UntrackedNacksBeforeTheCacheAndWithoutRtx checks.
  info.intra_start = e->frames == 1;  // the stream starts once
  info.packet_class = 1;
  DezEncoderPlugInSendEncodedFrame(p, &payload, &info, false);
  // The encoder gives up its own reference once the packet has been handed on; whatever the send
  // path still needs it must hold itself.
  platform::DezDataBufferRelease(&payload);
  return true;
}
void CmsEncoderDims(DezEncoderPlugIn* p, int w, int h) {
  CmsEncoderOf(p)->width = w;
  CmsEncoderOf(p)->height = h;
}
void CmsEncoderRate(DezEncoderPlugIn*, uint32_t) {}
// Keeps the last value the host set, after the host's clamping, so tests can compare it with the
// unclamped target kept in the sender.
void CmsEncoderBitRate(DezEncoderPlugIn* p, uint32_t b) { CmsEncoderOf(p)->bit_rate = b; }
uint32_t CmsEncoderMin(DezEncoderPlugIn* p) { return CmsEncoderOf(p)->config.min_bit_rate; }
uint32_t CmsEncoderMax(DezEncoderPlugIn* p) { return CmsEncoderOf(p)->config.max_bit_rate; }
void CmsEncoderLimits(DezEncoderPlugIn* p, uint32_t* lo, uint32_t* hi) {
  *lo = CmsEncoderOf(p)->config.lower;
  *hi = CmsEncoderOf(p)->config.upper;
}
uint32_t CmsEncoderCache(DezEncoderPlugIn* p) { return CmsEncoderOf(p)->config.cache_size; }
bool CmsEncoderRetransmit(DezEncoderPlugIn* p, uint16_t) { return CmsEncoderOf(p)->config.retransmit; }
void CmsEncoderIntra(DezEncoderPlugIn* p) { ++CmsEncoderOf(p)->intra_requests; }
void CmsEncoderReport(DezEncoderPlugIn*, uint32_t, const void*) {}
void CmsEncoderEnable(DezEncoderPlugIn* p) { ++CmsEncoderOf(p)->enable_changes; }
void CmsEncoderStop(DezEncoderPlugIn* p) { ++CmsEncoderOf(p)->stops; }
void CmsEncoderPause(DezEncoderPlugIn* p) { ++CmsEncoderOf(p)->pauses; }
void CmsEncoderResume(DezEncoderPlugIn* p) { ++CmsEncoderOf(p)->resumes; }
// Asked about a codec and not about an encoder, so there is no instance whose copied configuration
// could answer; it reads the global one.
bool CmsEncoderWantsRtx(const DezMediaCodec*) { return g_cms_encoder_config.wants_rtx; }
uint32_t CmsEncoderTier(DezEncoderPlugIn*) { return 2; }

// The function type is named explicitly at each use, so a plug-in function with the wrong
// signature fails to compile here, before the cast to the generic entry type would hide the
// mismatch.
template <typename F>
platform::DezPlugInEntry CmsEntry(F f) {
  return reinterpret_cast<platform::DezPlugInEntry>(f);
}

// Builds the table once, on first use, and returns the same address each time. Both the
// registration and each encoder's common part point to it, so it must outlive every session, which
// a static does.
const platform::DezEncoderPlugInOps* CmsEncoderOps() {
  static const platform::DezEncoderPlugInOps ops = [] {
    // The braces null the whole table, so an entry not set below stays null.
    platform::DezEncoderPlugInOps o{};
    o.construct = CmsEncoderConstruct;
    // Entry numbers start at 1 while the array starts at 0, hence the slot is the number less one.
    auto set = [&o](int entry, platform::DezPlugInEntry f) { o.entries[entry - 1] = f; };
    set(DEZ_ENCODER_DESTROY, CmsEntry<DezEncoderDestroyFn>(CmsEncoderDestroy));
    set(DEZ_ENCODER_SEND_FRAME, CmsEntry<DezEncoderSendFrameFn>(CmsEncoderSendFrame));
    set(DEZ_ENCODER_SET_DIMENSIONS, CmsEntry<DezEncoderSetDimensionsFn>(CmsEncoderDims));
    set(DEZ_ENCODER_SET_FRAME_RATE, CmsEntry<DezEncoderSetRateFn>(CmsEncoderRate));
    set(DEZ_ENCODER_SET_BIT_RATE, CmsEntry<DezEncoderSetRateFn>(CmsEncoderBitRate));
    set(DEZ_ENCODER_MIN_BIT_RATE, CmsEntry<DezEncoderFigureFn>(CmsEncoderMin));
    set(DEZ_ENCODER_MAX_BIT_RATE, CmsEntry<DezEncoderFigureFn>(CmsEncoderMax));
    set(DEZ_ENCODER_BIT_RATE_LIMITS, CmsEntry<DezEncoderLimitsFn>(CmsEncoderLimits));
    set(DEZ_ENCODER_CACHE_SIZE, CmsEntry<DezEncoderFigureFn>(CmsEncoderCache));
    set(DEZ_ENCODER_RETRANSMIT, CmsEntry<DezEncoderRetransmitFn>(CmsEncoderRetransmit));
    set(DEZ_ENCODER_INTRA_REQUEST, CmsEntry<DezEncoderNoticeFn>(CmsEncoderIntra));
    set(DEZ_ENCODER_RECEIVER_REPORT, CmsEntry<DezEncoderReceiverReportFn>(CmsEncoderReport));
    set(DEZ_ENCODER_ENABLE_CHANGED, CmsEntry<DezEncoderNoticeFn>(CmsEncoderEnable));
    set(DEZ_ENCODER_STOP, CmsEntry<DezEncoderNoticeFn>(CmsEncoderStop));
    set(DEZ_ENCODER_PAUSE, CmsEntry<DezEncoderNoticeFn>(CmsEncoderPause));
    set(DEZ_ENCODER_RESUME, CmsEntry<DezEncoderNoticeFn>(CmsEncoderResume));
    set(DEZ_ENCODER_WANTS_RTX, CmsEntry<DezEncoderWantsRtxFn>(CmsEncoderWantsRtx));
    set(DEZ_ENCODER_TIER, CmsEntry<DezEncoderFigureFn>(CmsEncoderTier));
    return o;
  }();
  return &ops;
}

// A recording decoder plug-in.
struct CmsDecoded {
  uint16_t sequence;
  uint8_t payload_type;
  uint32_t ssrc;
  // The length of the packet's "#PKT" element, or 0 when the media payload has none.
  size_t length;
};
struct CmsDecoder {
  // Must stay first, as in the encoder: the decoder functions cast the pointer to this part to the
  // whole record.
  DezDecoderPlugIn common;
  std::mutex lock;
  std::vector<CmsDecoded> packets;
};
// Counts constructions since the test began, so a test can tell a decoder that was replaced from
// one that was kept; the count below tells whether each was destroyed.
std::atomic<int> g_cms_decoders_made{0};
std::atomic<int> g_cms_decoders_alive{0};
// The newest decoder, or null once that one is destroyed. Destroying an older decoder leaves it
// alone, so replacing one decoder by another works in either order.
CmsDecoder* g_cms_last_decoder = nullptr;
uint32_t g_cms_nack_window = 1024;

const platform::DezDecoderPlugInFactory* CmsDecoderFactory();
void* CmsDecoderConstruct(const void*, const void* codec, void* owner, void*,
                          const platform::DezAllocator*) {
  auto* d = new CmsDecoder;
  DezDecoderPlugInConstruct(&d->common, static_cast<const DezMediaCodec*>(codec),
                            CmsDecoderFactory(), static_cast<DezPlugInOwner*>(owner));
  ++g_cms_decoders_made;
  ++g_cms_decoders_alive;
  g_cms_last_decoder = d;
  return d;
}
void CmsDecoderDestroy(DezDecoderPlugIn* p) {
  DezDecoderPlugInDestruct(p);
  --g_cms_decoders_alive;
  if (g_cms_last_decoder == reinterpret_cast<CmsDecoder*>(p)) g_cms_last_decoder = nullptr;
  delete reinterpret_cast<CmsDecoder*>(p);
}
// Takes over both the packet and the media payload and must destruct them on its way out. What the
// tests need is therefore copied into the record first, under the lock the reading test also
// takes.
void CmsDecoderDecode(DezDecoderPlugIn* p, platform::DezRtpPacket* packet, DezMediaPayload* m) {
  auto* d = reinterpret_cast<CmsDecoder*>(p);
  const DezMediaPayloadItem* item = DezUint32MapFind(m, kDezTagPacket);
  {
    std::lock_guard<std::mutex> hold(d->lock);
    d->packets.push_back({packet->sequence, packet->payload_type, packet->ssrc,
                          item != nullptr ? item->view.length : 0});
  }
  platform::DezRtpPacketDestruct(packet);
  DezMediaPayloadDestruct(m);
}
uint32_t CmsDecoderWindow(DezDecoderPlugIn*) { return g_cms_nack_window; }

const platform::DezDecoderPlugInFactory* CmsDecoderFactory() {
  static const platform::DezDecoderPlugInFactory ops = [] {
    // Zeroed as in the encoder's table; three entries are filled and the rest stay null.
    platform::DezDecoderPlugInFactory o{};
    o.construct = CmsDecoderConstruct;
    o.entries[DEZ_DECODER_DESTROY - 1] = CmsEntry<DezDecoderDestroyFn>(CmsDecoderDestroy);
    o.entries[DEZ_DECODER_DECODE - 1] = CmsEntry<DezDecoderDecodeFn>(CmsDecoderDecode);
    o.entries[DEZ_DECODER_NACK_WINDOW - 1] = CmsEntry<DezDecoderFigureFn>(CmsDecoderWindow);
    return o;
  }();
  return &ops;
}

struct CmsCodec {
  int32_t payload_type;
  const char* name;
};

// A local description on a loopback port: the codecs given, the feedback
// profile, the vendor elements and "abafb".
void CmsDescription(DezConnection* c, platform::DezTransport* transport,
                    const std::vector<CmsCodec>& codecs, int media_type = DEZ_MEDIA_VIDEO) {
  // The ASSERT macros return from the function they stand in, so a failure here ends the
  // description early but does not stop the caller; the tests notice through the null connection
  // or through the recorded failure.
  ASSERT_NE(nullptr, DezConnectionConstruct(c, 0, media_type, kDezProfileFeedback, CmsAlloc()));
  // Two components, with ids 0 and 1, each with a single address of the transport. The temporaries
  // are destructed as soon as the next owner has been built from them.
  for (int32_t id = 0; id < 2; ++id) {
    platform::DezVector<platform::DezTransportAddress> addresses;
    platform::DezVectorConstruct(&addresses, CmsAlloc());
    const platform::DezTransportAddress any = platform::DezUdpTransportAddress(transport, 0);
    ASSERT_TRUE(platform::DezVectorPushBack(&addresses, &any));
    DezConnectionComponent component;
    ASSERT_NE(nullptr, DezConnectionComponentConstruct(&component, id, &addresses, CmsAlloc()));
    platform::DezVectorDestruct(&addresses);
    ASSERT_TRUE(DezConnectionAddComponent(c, &component));
    DezConnectionComponentDestruct(&component);
  }
  DezMediaCodecVector vector;
  DezMediaCodecVectorConstruct(&vector, CmsAlloc());
  for (const CmsCodec& spec : codecs) {
    DezMediaCodec codec;
    ASSERT_NE(nullptr, DezMediaCodecConstruct(&codec, spec.payload_type, spec.name, CmsAlloc()));
    // Set by hand, since the constructor takes just the payload type and the name. Time stamps and
    // the encoder's increment are counted on this clock.
    codec.clock_rate = 90000;
    ASSERT_TRUE(DezMediaCodecVectorPushBack(&vector, &codec));
    DezMediaCodecDestruct(&codec);
  }
  ASSERT_TRUE(DezConnectionSetCodecs(c, &vector));
  DezMediaCodecVectorDestruct(&vector);
  ASSERT_TRUE(DezConnectionAddVendorExtensions(c, CmsAlloc()));
  DezAttribute abafb;
  ASSERT_NE(nullptr, DezAttributeConstruct(&abafb, "abafb", CmsAlloc()));
  ASSERT_TRUE(platform::DezVectorPushBack(&c->feedback_names, &abafb));
  DezAttributeDestruct(&abafb);
  // The name was pushed straight into the vector, so the flag that declares the vector valid has
  // to be set here too.
  c->flags.feedback_names_valid = 1;
}

struct CmsFrames {
  std::mutex lock;
  std::vector<int> payload_types;
};
// Casts the session's user pointer to the fixture's frame record, so it may be installed only on a
// session constructed with that record as its user. The sessions some tests build for themselves
// pass null and leave the callback unset.
void CmsOnFrame(DezClientMediaSession*, uint32_t, void* session_user, void*, int pt,
                const DezVideoFrame*) {
  auto* f = static_cast<CmsFrames*>(session_user);
  std::lock_guard<std::mutex> hold(f->lock);
  f->payload_types.push_back(pt);
}

// The common fixture: a timer manager, one UDP transport and the sessions a_ and b_ sharing both.
// Its helpers shorten the usual order of calls. A helper that returns a pointer or a bool reports
// failure that way, while Connect and SendingSource record a fatal failure and return early.
class DezClientMediaSessionTest : public ::testing::Test {
 public:
  void SetUp() override {
    DezClientInitialize();
    // The plug-in settings are globals, so they go back to their defaults here; otherwise a cache
    // size or bit rate chosen by one test would leak into the next.
    g_cms_encoder_config = CmsEncoderConfig();
    g_cms_nack_window = 1024;
    g_cms_decoders_made = 0;
    ASSERT_TRUE(platform::DezTimerManagerConstruct(&manager_, "DezVideoEngine", 1, 0, CmsAlloc()));
    transport_ = platform::DezUdpTransportCreate();
    ASSERT_NE(nullptr, transport_);
    // Registered under its name before any session exists and taken back after the last one is
    // gone, so no connection can outlive the transport it uses.
    ASSERT_TRUE(platform::DezTransportManagerRegisterTransport("UDP", transport_));
    for (DezClientMediaSession* s : {&a_, &b_}) {
      ASSERT_NE(nullptr, DezClientMediaSessionConstruct(s, "cname", "name", false, nullptr,
                                                        &manager_, CmsAlloc(), &frames_));
      // Both plug-in names must be known before a connection is created, because the session adds
      // a retransmission codec only for local codecs that have an encoder.
      DezClientMediaSessionRegisterDecoderPlugIn(s, "REC", CmsDecoderFactory(), nullptr);
      DezClientMediaSessionRegisterEncoderPlugIn(s, "REC", CmsEncoderOps(), nullptr);
      DezClientMediaSessionRegisterDecoderPlugIn(s, "REC2", CmsDecoderFactory(), nullptr);
      DezClientMediaSessionRegisterEncoderPlugIn(s, "REC2", CmsEncoderOps(), nullptr);
      s->on_decoded_frame = CmsOnFrame;
    }
  }
  void TearDown() override {
    // A destructed session has a null state, so a test may destroy a session itself and this skips
    // it. The same check covers a SetUp that failed before the session was built.
    if (a_.state != nullptr) DezClientMediaSessionDestruct(&a_);
    if (b_.state != nullptr) DezClientMediaSessionDestruct(&b_);
    platform::DezTransportManagerUnregisterTransport("UDP");
    transport_->ops->delete_object(transport_);
    // Last of the shared objects to go, since the sessions were constructed with this timer
    // manager and use it until they are destructed.
    platform::DezTimerManagerDestruct(&manager_);
    // The fake clock belongs to the whole process; left set, it would freeze time for the next
    // test.
    platform::ClearFakeClock();
    // With both sessions gone, each plug-in must have been given back. A count above 0 means some
    // reference to a sender or receiver was not dropped, by the session or by the test.
    EXPECT_EQ(0, g_cms_encoders_alive.load());
    EXPECT_EQ(0, g_cms_decoders_alive.load());
    std::lock_guard<std::mutex> hold(g_cms_encoders_lock);
    // Emptied so that index 0 means the first encoder of the next test.
    g_cms_encoders_made.clear();
  }
  DezMediaConnection* Connection(DezClientMediaSession* s,
                                 const std::vector<CmsCodec>& codecs = {{96, "REC"}, {97, "REC2"}},
                                 int media_type = DEZ_MEDIA_VIDEO) {
    DezConnection local;
    CmsDescription(&local, transport_, codecs, media_type);
    // The local description is destructed right after this call, so the connection must live from
    // its own copy. The result is null when the session refuses the description.
    DezMediaConnection* mc = DezClientMediaSessionCreateMediaConnection(s, &local);
    DezConnectionDestruct(&local);
    return mc;
  }
  // Both sides connected to each other.
  void Connect() {
    DezMediaConnection* ma = Connection(&a_);
    DezMediaConnection* mb = Connection(&b_);
    ASSERT_NE(nullptr, ma);
    ASSERT_NE(nullptr, mb);
    // Crosses the two descriptions: a_ is given b_'s local one as its remote, and b_ is given
    // a_'s. Both connections must exist before either is told of the other.
    for (auto pair : {std::make_pair(&a_, mb), std::make_pair(&b_, ma)}) {
      DezConnectionVector v;
      ASSERT_NE(nullptr, DezConnectionVectorConstruct(&v, 1, &pair.second->local, CmsAlloc()));
      DezClientMediaSessionSetConnections(pair.first, &v, true);
      DezConnectionVectorDestruct(&v);
    }
  }
  DezClientSender* Local(DezClientMediaSession* s, uint32_t id, uint32_t secondary = 0,
                         int* status = nullptr) {
    DezMediaSource source;
    DezMediaSourceConstruct(&source, DEZ_MEDIA_VIDEO, id, CmsAlloc());
    // The media name comes back as the source's NAME item in RTCP and in square brackets in the
    // bit rate log lines.
    DezMediaSourceSetMediaName(&source, "video");
    // 0 stands for "no secondary id" in these helpers, so 0 itself cannot be tested as one.
    if (secondary != 0) DezMediaSourceSetSecondary(&source, secondary);
    // Not one of the documented codes, so a call that forgot to write the status would show.
    int code = -1;
    DezClientSender* sender = DezClientMediaSessionRegisterLocalSource(s, &source, nullptr, &code);
    DezMediaSourceDestruct(&source);
    if (status != nullptr) *status = code;
    return sender;
  }
  DezClientReceiver* Remote(DezClientMediaSession* s, uint32_t id, uint32_t secondary = 0,
                            int media_type = DEZ_MEDIA_VIDEO) {
    DezMediaSource source;
    DezMediaSourceConstruct(&source, media_type, id, CmsAlloc());
    if (secondary != 0) DezMediaSourceSetSecondary(&source, secondary);
    DezClientReceiver* r = DezClientMediaSessionRegisterRemoteSource(s, &source, nullptr);
    DezMediaSourceDestruct(&source);
    return r;
  }
  // False for an unknown source and for a codec name without a registered encoder.
  bool Select(DezClientMediaSession* s, uint32_t id, int32_t pt, const char* name) {
    DezMediaCodec codec;
    DezMediaCodecConstruct(&codec, pt, name, CmsAlloc());
    codec.clock_rate = 90000;
    const bool ok = DezClientMediaSessionSelectCodec(s, id, &codec);
    DezMediaCodecDestruct(&codec);
    return ok;
  }
  // Source 1 of a_, enabled with a "REC" encoder whose maximum is |max|;
  // null when any step fails.
  DezClientSender* EnabledSource(uint32_t max) {
    // Has to come before Select, which constructs the encoder and with it copies the
    // configuration.
    g_cms_encoder_config.max_bit_rate = max;
    DezClientSender* s = Connection(&a_) != nullptr ? Local(&a_, 1, 0) : nullptr;
    if (s == nullptr || !Select(&a_, 1, 96, "REC")) return nullptr;
    DezClientMediaSessionEnableLocalSource(&a_, 1, 640, 480, 30);
    return s;
  }
  // The session's shaper without a timer manager: the test runs the pacing.
  void ManualShaper(DezClientMediaSession* s) {
    DezRateShaper* shaper = DezClientMediaSessionGetShaper(s);
    // The shaper is rebuilt at its old address, so the pointer the session holds stays good.
    // Destruct gives up what the record owns, the destructor call and placement new renew the
    // object itself. This must happen before packets are queued or rates set, since both are lost.
    DezRateShaperDestruct(shaper);
    shaper->~DezRateShaper();
    new (shaper) DezRateShaper();
    // Entries 0 and 2 get parameters and the others none; entry 0 is the section that Pace runs.
    const uint32_t* params[5] = {kDezShaperVideoParams, nullptr, kDezShaperDataParams, nullptr,
                                 nullptr};
    // The null in place of a timer manager is the point of this helper: nothing leaves the queues
    // until a test calls Pace. The session and its two callbacks are the same as for its own
    // shaper, so packets still take the real send and drop path.
    ASSERT_NE(nullptr, DezRateShaperConstruct(shaper, CmsAlloc(), nullptr, s,
                                              DezClientMediaSessionSendShaped,
                                              DezClientMediaSessionDropShaped, params));
  }
  void Pace(DezClientMediaSession* s) {
    // One pass of the video section's pacing on the calling thread. It is enough for the one or
    // two packets the tests leave waiting, and it lets them look at a packet while it is still
    // queued.
    DezRateShaperRunTimer(DezClientMediaSessionGetShaper(s)->sections[0]);
  }
  CmsEncoder* Encoder(DezClientSender* s) {
    DezEncoderPlugIn* p = DezClientSenderGetEncoderPlugIn(s);
    // The reference goes back at once, so the pointer returned is good only as long as the sender
    // keeps this encoder. After a selection that replaces it, ask again.
    DezClientSenderReleaseEncoderPlugIn(s, p);
    return p != nullptr ? CmsEncoderOf(p) : nullptr;
  }
  static bool WaitFor(const std::function<bool()>& done) {
    // Up to 300 rounds of 10 ms, about three seconds. The condition is asked once more at the end,
    // so one that came true during the last sleep still counts.
    for (int i = 0; i < 300 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  // Both sides connected, a_'s source 1111 enabled with "REC" towards b_'s,
  // once a_'s video transport is ready.
  void SendingSource() {
    Connect();
    // The receiver is registered before anything is sent, so the first packets do not arrive for
    // an unknown source.
    ASSERT_NE(nullptr, Remote(&b_, 1111, 1112));
    ASSERT_NE(nullptr, Local(&a_, 1111, 1112));
    ASSERT_TRUE(Select(&a_, 1111, 96, "REC"));
    DezClientMediaSessionEnableLocalSource(&a_, 1111, 64, 48, 30);
    // Until the transport is ready, DezClientMediaSessionSendFrame answers 2 and the frame is
    // lost, so tests that count packets must wait here.
    ASSERT_TRUE(WaitFor([&] {
      DezMediaConnection* mc = DezClientMediaSessionGetMediaConnection(&a_, 0);
      return mc->transport_ready != 0;
    }));
  }

  platform::DezTimerManager manager_{};
  platform::DezTransport* transport_ = nullptr;
  // Zeroed, so TearDown can tell a session that was never built from one that needs destructing.
  DezClientMediaSession a_{};
  DezClientMediaSession b_{};
  CmsFrames frames_;
};

// Sources, registries and the session's bookkeeping.

TEST(DezClientInitializeTest, RegistersTheModuleCategoriesWithTheirDescriptions) {
  ASSERT_TRUE(DezClientInitialize());
  // One call must register the six categories of the session itself and the nine of the modules
  // beneath it. Name and text are both compared, because the text is what a user listing the
  // categories sees.
  const struct {
    const char* name;
    const char* description;
  } kCategories[] = {
      {"DezClient", "General client library logging"},
      {"DezClientSender", "Codec-independent aspects of media transmission"},
      {"DezClientReceiver", "Codec-independent aspects of media reception"},
      {"DezClientBw", "Bandwidth allocation for different connections"},
      {"DezClientBitRate", "Bit rate setting for individual sources"},
      {"DezClientBitRateDebug", "Debug info about bit rate setting for individual sources"},
      {"DezMediaPayload", "RTP Payload Formatting"},
      {"DezMediaConnection", "Media Connection Management"},
      {"DezDelayDiffTracker", "Delay Difference Calculation"},
      {"DezAba", "Automatic Bandwidth Adjustment Framework"},
      {"DezAbaAlgorithm", "Automatic Bandwidth Adjustment Algorithm"},
      {"DezTfrcLoss", "TCP-Friendly Rate Control Loss Event Rate Calculation"},
      {"DezRedRtp", "RED Rtp logging"},
      {"DezEnergyRanker", "Energy Ranker logging"},
      {"DezFec", "Forward Error Correction"},
  };
  for (const auto& c : kCategories) {
    std::string description;
    EXPECT_TRUE(platform::DezLogGetCategoryDescription(c.name, &description)) << c.name;
    EXPECT_EQ(c.description, description) << c.name;
  }
}

TEST_F(DezClientMediaSessionTest, LocalSourcesAndTheirStatus) {
  DezTestLog log;
  int status = -1;
  // No media connection exists yet, so the source is turned down with status 1, and nothing may be
  // logged for it.
  EXPECT_EQ(nullptr, Local(&a_, 1111, 0, &status));
  EXPECT_EQ(1, status);
  EXPECT_TRUE(log.Lines().empty());
  ASSERT_NE(nullptr, Connection(&a_));
  DezClientSender* sender = Local(&a_, 1111, 1112, &status);
  ASSERT_NE(nullptr, sender);
  EXPECT_EQ(0, status);
  EXPECT_EQ(nullptr, Local(&a_, 1111, 0, &status));
  EXPECT_EQ(2, status);
  EXPECT_TRUE(log.Has("1 DezClient: Local source 1111 already registered."));
  // A secondary id already taken: registered under its own id, no sender
  // returned, the secondary entry left to its owner.
  EXPECT_EQ(nullptr, Local(&a_, 2222, 1112, &status));
  EXPECT_EQ(0, status);
  EXPECT_TRUE(log.Has("3 DezClient: Local source 2222 registered."));
  DezLocalSourceInfo info;
  EXPECT_TRUE(DezClientMediaSessionGetLocalSourceInfo(&a_, 2222, &info));
  DezClientSender* other = DezClientMediaSessionFindSender(&a_, 2222);
  ASSERT_NE(nullptr, other);
  // Source 2222 has a sender of its own even though its registration returned null; the caller has
  // to look it up to get it.
  EXPECT_NE(sender, other);
  // Each successful lookup takes a reference. One left undropped would keep the sender, and its
  // encoder, alive past the session.
  DezClientSenderRelease(other);
  for (uint32_t id : {1111u, 1112u}) {
    DezClientSender* found = DezClientMediaSessionFindSender(&a_, id);
    EXPECT_EQ(sender, found);
    if (found != nullptr) DezClientSenderRelease(found);
  }
  // The RTCP items of every source id: CNAME and NAME of the source, the
  // CNAME of its secondary id.
  platform::DezRtpSession* rtp = &DezClientMediaSessionGetMediaConnection(&a_, 0)->rtp_session;
  const struct {
    uint32_t id;
    int item;
    const char* text;
  } items[] = {{1111, platform::kDezRtcpSdesCname, "cname"},
               {1111, platform::kDezRtcpSdesName, "video"},
               {1112, platform::kDezRtcpSdesCname, "cname"},
               {2222, platform::kDezRtcpSdesCname, "cname"},
               {2222, platform::kDezRtcpSdesName, "video"}};
  for (const auto& row : items) {
    // One byte more than the longest item, for the terminating zero.
    char text[platform::kDezRtcpMaxText + 1] = {};
    EXPECT_TRUE(platform::DezRtcpSessionGetLocalMemberSdesItem(rtp, row.id, row.item, text)) << row.id;
    EXPECT_STREQ(row.text, text) << row.id << " " << row.item;
  }
  // Remote sources alike.
  ASSERT_NE(nullptr, Remote(&a_, 5, 6));
  EXPECT_EQ(nullptr, Remote(&a_, 7, 6));
  DezClientReceiver* seven = DezClientMediaSessionFindReceiver(&a_, 7);
  EXPECT_NE(nullptr, seven);
  if (seven != nullptr) DezClientReceiverRelease(seven);
  DezClientReceiver* six = DezClientMediaSessionFindReceiver(&a_, 6);
  ASSERT_NE(nullptr, six);
  // Looked up by the secondary id 6, the receiver still names its primary id 5: both entries lead
  // to one record.
  EXPECT_EQ(5u, six->source.source_id);
  DezClientReceiverRelease(six);
  // Source 7 is registered as a remote source only, and senders and receivers are kept in separate
  // maps, so for sending it is unknown.
  EXPECT_EQ(1, DezClientMediaSessionSendFrame(&a_, 7, nullptr));
  // The null frame does no harm here because the check of the connection comes before the frame is
  // used.
  EXPECT_EQ(2, DezClientMediaSessionSendFrame(&a_, 1111, nullptr));  // not transport-ready
  log.Clear();
  // Given the primary id, the session removes both entries, the secondary first. Were that entry
  // left behind, 1112 would still lead to a sender that is being given up.
  DezClientMediaSessionUnregisterLocalSource(&a_, 1111);
  const std::vector<std::string> lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("3 DezClient: Local secondary source 1112 unregistered.", lines[0]);
  EXPECT_EQ("3 DezClient: Local source 1111 unregistered.", lines[1]);
  EXPECT_EQ(nullptr, DezClientMediaSessionFindSender(&a_, 1112));
  DezClientMediaSessionUnregisterRemoteSource(&a_, 9);
  EXPECT_TRUE(log.Has("2 DezClient: Cannot unregister remote source 9. Not found."));
}

TEST_F(DezClientMediaSessionTest, EnablingCountsBandwidthAndSendStats) {
  DezTestLog log;
  ASSERT_NE(nullptr, Connection(&a_));
  ASSERT_NE(nullptr, Local(&a_, 1, 0));
  ASSERT_NE(nullptr, Local(&a_, 2, 0));
  // Registering sources may itself have asked for reallocations, so the checks compare with this
  // count and not with 0.
  const uint32_t runs = DezClientMediaSessionGetReallocationCount(&a_);
  DezClientMediaSessionSetMaxSendBandwidth(&a_, 100000000);  // the current value
  EXPECT_EQ(runs, DezClientMediaSessionGetReallocationCount(&a_));
  EXPECT_FALSE(log.Has("max TX bandwidth"));
  // A changed limit is logged and triggers exactly one reallocation; setting the value already in
  // force, as above, does neither.
  DezClientMediaSessionSetMaxSendBandwidth(&a_, 500000);
  EXPECT_TRUE(log.Has("4 DezClientBw: max TX bandwidth 500000 set"));
  EXPECT_EQ(runs + 1, DezClientMediaSessionGetReallocationCount(&a_));

  DezClientMediaSessionEnableLocalSource(&a_, 1, 640, 480, 30);
  // Enabling an enabled source updates its size and frame rate and does not count it twice: the
  // count stays 1 and the later 320 by 240 at 15 wins.
  DezClientMediaSessionEnableLocalSource(&a_, 1, 320, 240, 15);
  EXPECT_EQ(1u, DezClientMediaSessionGetEnabledSourceCount(&a_, 0));
  DezLocalSourceInfo info;
  ASSERT_TRUE(DezClientMediaSessionGetLocalSourceInfo(&a_, 1, &info));
  EXPECT_EQ(320, info.width);
  EXPECT_EQ(15, info.frame_rate);
  DezMediaConnection* mc = DezClientMediaSessionGetMediaConnection(&a_, 0);
  EXPECT_TRUE(mc->enabled);
  DezClientMediaSessionEnableLocalSource(&a_, 2, 640, 480, 30);
  const uint32_t before = DezClientMediaSessionGetReallocationCount(&a_);
  DezClientMediaSessionDisableLocalSource(&a_, 2);  // one of two: reallocates
  EXPECT_EQ(before + 1, DezClientMediaSessionGetReallocationCount(&a_));
  DezClientMediaSessionDisableLocalSource(&a_, 1);  // the last: no reallocation
  EXPECT_EQ(before + 1, DezClientMediaSessionGetReallocationCount(&a_));
  // The connection follows its sources: enabled with the first, and disabled again when the last
  // one goes.
  EXPECT_FALSE(mc->enabled);

  // Filled with ones, so the zeros checked below must have been written by the call.
  int32_t stats[6] = {1, 1, 1, 1, 1, 1};
  DezClientMediaSessionGetSendStats(&a_, 5, 1, 1, stats);
  for (int32_t v : stats) EXPECT_EQ(0, v);
  EXPECT_EQ(0u, DezClientMediaSessionGetReceiveBitRate(&a_, 2));
}

// Bit rates: the target of a media type shared among its senders, and the
// reallocation of the session's bandwidth.

TEST_F(DezClientMediaSessionTest, TargetEncodeBitRateSetsEncodersAndPauses) {
  DezTestLog log;
  DezClientSender* s = EnabledSource(1000000);
  ASSERT_NE(nullptr, s);
  CmsEncoder* e = Encoder(s);
  ASSERT_NE(nullptr, e);
  // Lies between the encoder's 50000 and 1000000, so encoder and sender both get the full 600000.
  // With one enabled source there is nothing to share.
  DezClientMediaSessionSetTargetEncodeBitRate(&a_, 0, 600000);
  EXPECT_EQ(600000u, e->bit_rate.load());
  EXPECT_EQ(600000u, s->target_bit_rate);
  EXPECT_TRUE(log.Has("4 DezClientBitRate: Bit rate set to  600 kbps (out of  600) on source 1 "
                      "[video]"));
  int32_t stats[6];
  DezClientMediaSessionGetSendStats(&a_, 0, 1, 1, stats);
  EXPECT_EQ(600000, stats[1]);

  // 0 for the whole type: target 0, the encoder keeps its rate, an active
  // sender is paused once.
  {
    std::lock_guard<std::mutex> hold(s->lock);
    // Set by hand under the sender's lock, because no frame has been sent that would make the
    // sender active, and only an active sender is paused.
    s->active = 1;
  }
  // The second call finds the sender paused already, which is why the count of pauses stays at 1.
  // The encoder's own rate stays at 600000, as a rate of 0 is never handed to it.
  for (int i = 0; i < 2; ++i) DezClientMediaSessionSetTargetEncodeBitRate(&a_, 0, 0);
  EXPECT_EQ(0u, s->target_bit_rate);
  EXPECT_EQ(600000u, e->bit_rate.load());
  EXPECT_EQ(1, e->pauses.load());
  EXPECT_TRUE(log.Has("4 DezClientBitRate: Bit rate set to 0 (out of 0 kbps) on source 1 [video]"));
  // Kept below its minimum, the sender is resumed and paused in turn.
  const int resumes = e->resumes.load();
  // 40000 is under the minimum of 50000. Starting paused, the four calls resume, pause, resume and
  // pause: two more resumes, and two pauses on top of the first make 3.
  for (int i = 0; i < 4; ++i) DezClientMediaSessionSetTargetEncodeBitRate(&a_, 0, 40000);
  EXPECT_EQ(resumes + 2, e->resumes.load());
  EXPECT_EQ(3, e->pauses.load());
  EXPECT_EQ(0u, s->target_bit_rate);

  // No enabled source: nothing is logged.
  DezClientMediaSessionDisableLocalSource(&a_, 1);
  log.Clear();
  DezClientMediaSessionSetTargetEncodeBitRate(&a_, 0, 500000);
  EXPECT_FALSE(log.Has("DezClientBitRate"));
}

TEST_F(DezClientMediaSessionTest, EachSourceIsSetWithinTheLastRound) {
  DezTestLog log;
  ASSERT_NE(nullptr, EnabledSource(1000000));
  ASSERT_NE(nullptr, Local(&a_, 2, 0));
  ASSERT_TRUE(Select(&a_, 2, 96, "REC"));
  DezClientMediaSessionEnableLocalSource(&a_, 2, 640, 480, 30);
  log.Clear();
  // Two enabled sources with equal limits split 600000 into 300000 each, the 300 kbps in both log
  // lines. The order of the lines is what matters: a source is set as soon as its share is
  // settled, not after the whole round.
  DezClientMediaSessionSetTargetEncodeBitRate(&a_, 0, 600000);
  // Source 1 gets its target before the last round turns to source 2.
  const std::vector<std::string> lines = log.Lines();
  // The index of the first line that contains the text, or -1. A missing line for source 2 needs
  // no check of its own, because -1 fails the comparison with the round before it.
  auto at = [&](const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  };
  const int set1 = at("Bit rate set to  300 kbps (out of  600) on source 1 [video]");
  const int round2 = at("ROUND-3(1) : source 2 [video]");
  const int set2 = at("Bit rate set to  300 kbps (out of  600) on source 2 [video]");
  ASSERT_NE(-1, set1);
  ASSERT_NE(-1, round2);
  EXPECT_LT(set1, round2);
  EXPECT_LT(round2, set2);
}

TEST_F(DezClientMediaSessionTest, ReallocationSetsShaperTargetsAndLogs) {
  DezTestLog log;
  DezClientSender* s = EnabledSource(1000000);
  ASSERT_NE(nullptr, s);
  DezRateShaper* shaper = DezClientMediaSessionGetShaper(&a_);
  EXPECT_EQ(100000000u, DezRateShaperGetBandwidth(shaper, 0));
  // The session may send 100000000 but the encoder takes no more than 1000000, so enabling the
  // source sets the encoder to its maximum and leaves the rest unused.
  EXPECT_EQ(1000000u, Encoder(s)->bit_rate.load());  // the encoder's maximum
  DezClientMediaSessionSetMaxSendBandwidth(&a_, 400000);
  EXPECT_EQ(400000u, DezRateShaperGetBandwidth(shaper, 0));
  EXPECT_EQ(400000u, Encoder(s)->bit_rate.load());

  // An estimate of 0 is logged and changes nothing.
  DezAba* aba = DezClientMediaSessionGetAba(&a_);
  {
    std::lock_guard<std::mutex> hold(aba->lock);
    // Makes the session rely on the sending side's estimate and sets that to 0, under the lock
    // that guards the ABA state.
    aba->send_side = 1;
    aba->local_rate = 0;
  }
  DezBandwidthReallocationCalculate(&a_);
  EXPECT_TRUE(log.Has("3 DezClientBw: No bandwidth is available for reallocation: max 400000, "
                      "remote 100000000, avail 0"));
  // The earlier 400000 must survive: an estimate of 0 would otherwise stop the shaper altogether.
  EXPECT_EQ(400000u, DezRateShaperGetBandwidth(shaper, 0));
  {
    std::lock_guard<std::mutex> hold(aba->lock);
    aba->local_rate = 300000;
  }
  // Two runs within 500 ms log the statistics once.
  DezBandwidthReallocationResetStatisticsForTesting();
  log.Clear();
  DezBandwidthReallocationCalculate(&a_);
  DezBandwidthReallocationCalculate(&a_);
  int lines = 0;
  for (const std::string& line : log.Lines()) {
    if (line.find("DezClientBw: \nAudio: tx-br") != std::string::npos) ++lines;
  }
  EXPECT_EQ(1, lines);
  // All rates are in kbps. The 300 allocated and targeted are the estimate of 300000, the 15 is a
  // twentieth of it, and 1000 is the encoder's maximum. The sent and encoded rates are 0 as no
  // frame has been sent.
  EXPECT_TRUE(log.Has("\nVideo: tx-br     0, alloc   300, rtcpBw    15, enc-br     0 (tar   300, "
                      "max  1000), sources 1, delay    0, delayThresh 0, fps 0"));
  EXPECT_TRUE(log.Has("remoteBw 100000, availBw    300"));
  // The smallest limit wins: 300000 estimated, against 400000 set for sending and 100000000 from
  // the remote side.
  EXPECT_EQ(300000u, DezRateShaperGetBandwidth(shaper, 0));
}

TEST_F(DezClientMediaSessionTest, RetransmissionPayloadTypesFollowTheCodecs) {
  struct Case {
    std::vector<CmsCodec> codecs;
    std::vector<int32_t> rtx;
  };
  std::vector<CmsCodec> full;
  // Payload types 96 to 127, all 32 dynamic ones, so none is left for retransmission.
  for (int32_t pt = 96; pt < 128; ++pt) full.push_back({pt, "REC"});
  // Each local codec with an encoder gets an "rtx" entry on the next free dynamic type. Three
  // codecs on 96 to 98 yield 99, 100 and 101. "NONE" has no encoder and gets no entry, but its 97
  // is still taken, so the entry for 96 lands on 98.
  const Case cases[] = {
      {{{96, "REC"}, {97, "REC"}, {98, "REC2"}}, {99, 100, 101}},
      {{{96, "REC"}, {97, "NONE"}}, {98}},
      {{full.begin(), full.begin() + 1}, {97}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh session, since a session holds at most one connection for a media
    // type.
    DezClientMediaSession s{};
    ASSERT_NE(nullptr, DezClientMediaSessionConstruct(&s, "c", "n", false, nullptr, &manager_,
                                                      CmsAlloc(), nullptr));
    DezClientMediaSessionRegisterEncoderPlugIn(&s, "REC", CmsEncoderOps(), nullptr);
    DezClientMediaSessionRegisterEncoderPlugIn(&s, "REC2", CmsEncoderOps(), nullptr);
    DezMediaConnection* mc = Connection(&s, c.codecs);
    ASSERT_NE(nullptr, mc);
    std::vector<int32_t> rtx;
    for (size_t i = 0; i < platform::DezVectorSize(&mc->local.codecs); ++i) {
      const DezMediaCodec* codec = platform::DezVectorAt(&mc->local.codecs, i);
      if (platform::DezStringEquals(&codec->name, "rtx")) rtx.push_back(codec->payload_type);
    }
    EXPECT_EQ(c.rtx, rtx);
    DezClientMediaSessionDestruct(&s);
  }
  // All 32 dynamic types taken: the first codec's "rtx" entry carries -1.
  DezClientMediaSession s{};
  ASSERT_NE(nullptr, DezClientMediaSessionConstruct(&s, "c", "n", false, nullptr, &manager_,
                                                    CmsAlloc(), nullptr));
  DezClientMediaSessionRegisterEncoderPlugIn(&s, "REC", CmsEncoderOps(), nullptr);
  DezMediaConnection* mc = Connection(&s, full);
  ASSERT_NE(nullptr, mc);
  const DezMediaCodec* last =
      platform::DezVectorAt(&mc->local.codecs, platform::DezVectorSize(&mc->local.codecs) - 1);
  EXPECT_TRUE(platform::DezStringEquals(&last->name, "rtx"));
  EXPECT_EQ(-1, last->payload_type);
  DezClientMediaSessionDestruct(&s);
}

TEST_F(DezClientMediaSessionTest, ConstructionUnderAFailingAllocatorLeavesNothing) {
  for (int n = 1; n <= 12; ++n) {
    platform::DezTestAllocator test;
    platform::DezTestAllocatorInit(&test, 0);
    // Makes the nth allocation fail, so the loop walks the failure through the construction one
    // step at a time. Once n is larger than the number of allocations needed, the session is built
    // and its destruction is checked instead.
    platform::DezTestAllocatorFailAt(&test, n);
    DezClientMediaSession s{};
    DezClientMediaSession* built = DezClientMediaSessionConstruct(
        &s, "c", "n", false, nullptr, &manager_, &test.allocator, nullptr);
    // After a null result there is nothing to destruct: the constructor must have undone its own
    // work, and the count of live blocks shows whether it did.
    if (built != nullptr) DezClientMediaSessionDestruct(&s);
    EXPECT_EQ(0, test.live_blocks.load()) << "failing allocation " << n;
  }
}

// The sender.

TEST_F(DezClientMediaSessionTest, CodecSelectionInstallsOneEncoder) {
  DezTestLog log;
  ASSERT_NE(nullptr, Connection(&a_));
  DezClientSender* s = Local(&a_, 1, 0);
  ASSERT_NE(nullptr, s);
  EXPECT_FALSE(Select(&a_, 1, 100, "H999"));
  EXPECT_TRUE(log.Has("1 DezClientSender: No encoder plug-in registered for codec H999"));
  EXPECT_FALSE(Select(&a_, 9, 96, "REC"));
  ASSERT_TRUE(Select(&a_, 1, 96, "REC"));
  CmsEncoder* first = Encoder(s);
  ASSERT_NE(nullptr, first);
  // The selection also sizes the retransmission cache, from the 64 the encoder answers.
  EXPECT_EQ(64u, DezRtpPacketCacheGetSize(&s->cache));
  ASSERT_TRUE(Select(&a_, 1, 96, "REC"));  // the same codec: nothing new
  EXPECT_EQ(first, Encoder(s));
  // The same name with payload type 97 is a different codec to the sender, so the encoder is
  // replaced.
  ASSERT_TRUE(Select(&a_, 1, 97, "REC"));  // another payload type of the name
  EXPECT_NE(first, Encoder(s));
  EXPECT_EQ(97, s->payload_type);
  // The target is clamped on the encoder, kept as given.
  DezClientSenderSetTargetBitRate(s, 10000);
  EXPECT_EQ(50000u, Encoder(s)->bit_rate.load());
  EXPECT_EQ(10000u, s->target_bit_rate);
}

TEST_F(DezClientMediaSessionTest, OverlappingSelectionsLeaveTheLaterEncoder) {
  ASSERT_NE(nullptr, Connection(&a_));
  DezClientSender* s = Local(&a_, 1, 0);
  ASSERT_NE(nullptr, s);
  // The encoder-created callback of the first selection makes a second one.
  static std::vector<void*> announced;
  announced.clear();
  a_.on_encoder_created = [](DezClientMediaSession* session, uint32_t id, void* plugin, void*,
                             void*) {
    announced.push_back(plugin);
    // Only the first announcement selects again; the second, which comes from inside it, must not,
    // or the selections would nest without end.
    if (announced.size() == 1) {
      DezMediaCodec codec;
      DezMediaCodecConstruct(&codec, 97, "REC2", CmsAlloc());
      DezClientSender* sender = DezClientMediaSessionFindSender(session, id);
      EXPECT_TRUE(DezClientSenderSelectCodec(sender, &codec));
      DezClientSenderRelease(sender);
      DezMediaCodecDestruct(&codec);
    }
  };
  ASSERT_TRUE(Select(&a_, 1, 96, "REC"));
  ASSERT_EQ(2u, announced.size());
  // The inner selection starts later but returns first. Its encoder must stay: when the outer
  // selection resumes, it has to notice that it was overtaken and not put its own encoder back.
  EXPECT_EQ(announced[1], static_cast<void*>(Encoder(s)));
  EXPECT_EQ(97, s->payload_type);
  std::lock_guard<std::mutex> hold(g_cms_encoders_lock);
  EXPECT_EQ(nullptr, g_cms_encoders_made[0]);  // stopped and released
}

// Adds to the base fixture an enabled source 1111 with the secondary id 1112, a shaper paced by
// hand and a clock that stands still unless a test advances it. Ages, round trips and queue
// lengths can then be checked exactly.
class DezClientSenderNackTest : public DezClientMediaSessionTest {
 protected:
  void SetUp() override {
    DezClientMediaSessionTest::SetUp();
    // Set before the sessions are connected, so that times taken from then on all belong to the
    // fake clock.
    platform::SetFakeClockMs(100000);
    Connect();
    // Done before the source exists, while the shaper being thrown away holds no packet of this
    // sender.
    ManualShaper(&a_);
    sender_ = Local(&a_, 1111, 1112);
    ASSERT_NE(nullptr, sender_);
    ASSERT_TRUE(Select(&a_, 1111, 96, "REC"));
    DezClientMediaSessionEnableLocalSource(&a_, 1111, 640, 480, 30);
  }
  // One frame's packet through the encoder; its sequence number.
  uint16_t SendOne() {
    // The null frame is fine, as the recording encoder does not look at it. Each call yields one
    // packet, which stays in the shaper until Pace runs; the number returned is the one the
    // primary stream used last.
    DezClientSenderSendFrame(sender_, nullptr);
    return sender_->primary.sequence;
  }
  DezRtpPacketCacheEntry* Entry(uint16_t seq) { return DezRtpPacketCacheFind(&sender_->cache, seq); }
  DezClientSender* sender_ = nullptr;
};

TEST_F(DezClientSenderNackTest, AgeRttAndRepeatGuards) {
  DezTestLog log;
  const uint16_t seq = SendOne();
  ASSERT_NE(nullptr, Entry(seq));
  // Waiting in the shaper: ignored, not counted as a distinct NACK.
  DezClientSenderProcessNack(sender_, seq);
  EXPECT_TRUE(log.Has("packet is currently in leaky bucket queue."));
  EXPECT_EQ(0u, sender_->stats.nacked_packets);
  Pace(&a_);
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  CmsEncoder* e = Encoder(sender_);
  // Exactly 5 s old: served; 1 ns older: an intra request.
  Entry(seq)->time = now - 5000000000;
  DezClientSenderProcessNack(sender_, seq);
  EXPECT_TRUE(log.Has("not previously retransmitted.  Retransmitting."));
  EXPECT_EQ(1u, sender_->stats.nacked_packets);
  Pace(&a_);
  // The retransmission is counted once the shaper has sent it, hence the Pace before this check.
  EXPECT_EQ(1u, sender_->stats.retransmitted_packets);
  Entry(seq)->time = now - 5000000001;
  DezClientSenderProcessNack(sender_, seq);
  EXPECT_EQ(1, e->intra_requests.load());
  // Makes the entry young again. The cases below advance the clock by 30 + 60 + 30 + 900 + 1100 =
  // 2120 ms in all, well within the five seconds, so only the round trip guard decides.
  Entry(seq)->time = now;

  // RTT guards: an RTT of 0 and of 3 s count as 50 ms and 1 s.
  struct Case {
    uint32_t rtt_us;
    int after_ms;
    // Whether a repeated NACK is served. One that comes sooner than a round trip after the last
    // retransmission may have crossed it on the way. With 3 s reported, limited to 1 s, 900 ms is
    // too early and 1100 ms is not.
    bool served;
  } cases[] = {{0, 30, false}, {0, 60, true}, {50000, 30, false}, {3000000, 900, false},
               {3000000, 1100, true}};
  for (const Case& c : cases) {
    DezClientMediaSessionGetAba(&a_)->round_trip_time = c.rtt_us;
    Entry(seq)->last_retransmission = platform::DezTimeGetCurrentMonotonicTime();
    platform::AdvanceFakeClockMs(c.after_ms);
    // Retransmissions wait in the high queue, so a NACK that was served shows as one more packet
    // there.
    const uint32_t before = DezRateShaperGetQueueCount(DezClientMediaSessionGetShaper(&a_), 0,
                                                       kDezShaperHigh);
    DezClientSenderProcessNack(sender_, seq);
    const uint32_t after = DezRateShaperGetQueueCount(DezClientMediaSessionGetShaper(&a_), 0,
                                                      kDezShaperHigh);
    EXPECT_EQ(c.served, after == before + 1) << c.rtt_us << " us, " << c.after_ms << " ms";
    // Empties the queue, since a packet still waiting would make the next case's NACK be ignored
    // for another reason.
    Pace(&a_);
  }
  EXPECT_TRUE(log.Has("Last retransmitted 30.000000 ms ago, rtt = 50.000000 ms"));
}

TEST_F(DezClientSenderNackTest, UntrackedNacksBeforeTheCacheAndWithoutRtx) {
  DezTestLog log;
  CmsEncoder* e = Encoder(sender_);
  // The oldest entry starts the stream: a NACK before it is ignored.
  uint16_t first = 0, last = 0;
  for (int i = 0; i < 5; ++i) {
    last = SendOne();
    if (i == 0) first = last;
    Pace(&a_);
  }
  // The cast keeps the subtraction in 16 bits, so it wraps like a real sequence number when the
  // stream started below 3.
  DezClientSenderProcessNack(sender_, static_cast<uint16_t>(first - 3));
  EXPECT_TRUE(log.Has("before most recent stream start packet"));
  EXPECT_EQ(0, e->intra_requests.load());
  // Once the stream start has left the cache, older and newer numbers ask
  // for an intra frame.
  for (int i = 0; i < 75; ++i) {
    last = SendOne();
    Pace(&a_);
  }
  int intra = 0;
  for (uint16_t seq : {static_cast<uint16_t>(last - 70), static_cast<uint16_t>(last + 5)}) {
    DezClientSenderProcessNack(sender_, seq);
    EXPECT_EQ(++intra, e->intra_requests.load()) << seq;
  }
  EXPECT_TRUE(log.Has("not tracked in sender cache.  Telling encoder to send Intra."));
  // Without an "rtx" codec the retransmission keeps SSRC and number.
  {
    std::lock_guard<std::mutex> hold(sender_->lock);
    ASSERT_TRUE(sender_->has_rtx_codec);  // the peer offered one; forget it
    DezMediaCodecDestruct(&sender_->rtx_codec);
    // The flag goes down together with the codec, under the sender's lock; left up, the sender
    // would use and later destruct a codec that no longer exists.
    sender_->has_rtx_codec = 0;
  }
  log.Clear();
  DezClientSenderProcessNack(sender_, last);
  EXPECT_TRUE(log.Has("Not using RTX for sending retx packets"));
  EXPECT_TRUE(log.Has("already in in sender cache for source 1111"));
}

TEST_F(DezClientSenderNackTest, FirGuards) {
  DezTestLog log;
  CmsEncoder* e = Encoder(sender_);
  DezClientMediaSessionGetAba(&a_)->round_trip_time = 80000;
  // The intra packet already queued will answer the request, so asking the encoder for another
  // would only add load.
  SendOne();  // an intra packet waits in the shaper
  DezClientSenderProcessFir(sender_, 1);
  EXPECT_TRUE(log.Has("1 Intra slices already queued for source"));
  EXPECT_EQ(0, e->intra_requests.load());
  Pace(&a_);
  EXPECT_EQ(0u, sender_->queued_intra);
  platform::AdvanceFakeClockMs(1000);
  DezClientSenderProcessFir(sender_, 1);
  EXPECT_EQ(1, e->intra_requests.load());
  // 100 ms is less than twice the 80 ms round trip, so the same sequence number counts as the peer
  // repeating itself. The new number 2 below is served at the same instant, because it is a new
  // request.
  platform::AdvanceFakeClockMs(100);
  DezClientSenderProcessFir(sender_, 1);  // a repeat within 2 x 80 ms
  EXPECT_EQ(1, e->intra_requests.load());
  EXPECT_TRUE(log.Has("Ignoring retransmission of FIR Request ssrc:1111 seq:1"));
  DezClientSenderProcessFir(sender_, 2);
  EXPECT_EQ(2, e->intra_requests.load());
  // Four requests came in, and only the two that reached the encoder are counted.
  EXPECT_EQ(2u, sender_->stats.firs);
}

TEST_F(DezClientMediaSessionTest, CacheSizeZeroAndTheAbaFloor) {
  DezTestLog log;
  // Both settings are needed before the two selections below, which copy them into the encoders.
  g_cms_encoder_config.cache_size = 0;
  g_cms_encoder_config.min_bit_rate = 70000;
  ASSERT_NE(nullptr, Connection(&a_));
  ManualShaper(&a_);
  DezClientSender* s1 = Local(&a_, 1, 0);
  DezClientSender* s2 = Local(&a_, 2, 0);
  ASSERT_TRUE(Select(&a_, 1, 96, "REC"));
  ASSERT_TRUE(Select(&a_, 2, 96, "REC"));
  DezClientMediaSessionEnableLocalSource(&a_, 1, 64, 48, 30);
  DezClientMediaSessionEnableLocalSource(&a_, 2, 64, 48, 30);
  DezAba* aba = DezClientMediaSessionGetAba(&a_);
  DezAbaSetLocalRate(aba, kDezAbaUnknownRate);
  // The packet cannot be cached, but that is merely logged: the frame is still sent and the result
  // is 0.
  EXPECT_EQ(0, DezClientSenderSendFrame(s1, nullptr));
  EXPECT_TRUE(log.Has("1 DezClientSender: Error caching packet"));
  // A sender becomes active with its first frame, and the local rate is raised to what the active
  // senders need at least: 70000 for one, then 140000 for both.
  EXPECT_EQ(70000u, DezAbaGetLocalRate(aba));  // the first active sender: 0 + its minimum
  EXPECT_EQ(0, DezClientSenderSendFrame(s2, nullptr));
  EXPECT_EQ(140000u, DezAbaGetLocalRate(aba));  // the floor of both
  // Counts what the encoder marked cacheable, whether or not the cache could take it.
  EXPECT_EQ(1u, s1->stats.cacheable_packets);
}

// The receiver.

TEST_F(DezClientMediaSessionTest, ReceiverTimes) {
  DezTestLog log;
  ASSERT_NE(nullptr, Connection(&b_));
  DezClientReceiver* r = Remote(&b_, 44);
  ASSERT_NE(nullptr, r);
  // Time stamps at 90 kHz and the elapsed time after each: a step back of a
  // second counts backwards, one of more than two seconds as a forward wrap.
  const int64_t wrap = (static_cast<int64_t>(1) << 32) * 1000000000 / 90000;
  const int64_t back = static_cast<int64_t>(-200000) * 1000000000 / 90000;
  struct Step {
    uint32_t ts;
    int64_t elapsed;
  } steps[] = {{1000, 0},
               {91000, 1000000000},
               {1000, 0},
               {static_cast<uint32_t>(1000 - 200000), back + wrap}};
  for (const Step& step : steps) {
    EXPECT_EQ(step.elapsed, DezClientReceiverGetElapsedTime(r, step.ts, 90000)) << step.ts;
  }
  EXPECT_NEAR(47719.6, static_cast<double>(steps[3].elapsed) / 1e9, 0.1);
  // A clock rate of 0 cannot be divided by; each such call logs a warning, so two calls give two.
  DezClientReceiverGetElapsedTime(r, 1000, 0);
  DezClientReceiverGetElapsedTime(r, 1000, 0);
  int warnings = 0;
  for (const std::string& line : log.Lines()) {
    if (line.find("2 DezClientReceiver: Clock rate is 0") == 0) ++warnings;
  }
  EXPECT_EQ(2, warnings);
  // Presentation: unknown before a report and without decoder.
  EXPECT_EQ(platform::kDezTimeInfinite, DezClientReceiverGetPresentationTime(r, 5));
  // 2208988800 is the number of seconds from 1900, where NTP time starts, to 1970, and 0x80000000
  // is half of the 32-bit fraction. The report time is therefore half a second after 1970,
  // 500000000 ns.
  DezClientReceiverProcessSenderReport(r, 2208988800u, 0x80000000u, 9000);
  EXPECT_EQ(500000000, r->report_time);
  EXPECT_EQ(platform::kDezTimeInfinite, DezClientReceiverGetPresentationTime(r, 9000));
  // A report with a zero NTP time carries no clock, and it also withdraws the time an earlier
  // report gave.
  DezClientReceiverProcessSenderReport(r, 0, 0, 0);
  EXPECT_EQ(platform::kDezTimeInfinite, r->report_time);
  // Index 3 must be dropped: folded back to 0 it would show in counter 0, and limited to 2 it
  // would make counter 2 read 10.
  DezClientReceiverAddCounter(r, 3, 5);
  DezClientReceiverAddCounter(r, 2, 5);
  EXPECT_EQ(0u, r->stats.counters[0]);
  EXPECT_EQ(5u, r->stats.counters[2]);
  // A connection in feedback mode 1 counts the FIR but sends none.
  DezClientMediaSession plain{};
  ASSERT_NE(nullptr, DezClientMediaSessionConstruct(&plain, "c", "n", false, nullptr, &manager_,
                                                    CmsAlloc(), nullptr));
  DezConnection local;
  CmsDescription(&local, transport_, {{96, "REC"}});
  // Changed after the feedback description is complete, so just the profile keeps the FIR from
  // being sent.
  local.profile = 1;
  ASSERT_NE(nullptr, DezClientMediaSessionCreateMediaConnection(&plain, &local));
  DezConnectionDestruct(&local);
  DezClientReceiver* pr = Remote(&plain, 45);
  DezClientReceiverSendFir(pr);
  EXPECT_EQ(1u, pr->stats.intra_requests);
  EXPECT_FALSE(DezMediaConnectionIsFirPending(DezClientMediaSessionGetMediaConnection(&plain, 0), 45));
  DezClientMediaSessionDestruct(&plain);
}

// Packets through the receive path of session B, built by hand.
class DezClientReceivePathTest : public DezClientMediaSessionTest {
 protected:
  void SetUp() override {
    DezClientMediaSessionTest::SetUp();
    // Session B needs no peer here: the packets are handed straight to its RTP callback.
    mc_ = Connection(&b_, {{96, "REC"}, {97, "REC2"}});
    ASSERT_NE(nullptr, mc_);
    receiver_ = Remote(&b_, 44, 45);
    ASSERT_NE(nullptr, receiver_);
  }
  // Builds one packet and passes it to the callback a media connection's RTP session would call,
  // on the test's own thread, so its effects can be checked on return. The time stamp is 1000
  // throughout. An extension is attached only when extension_words is above 0; otherwise the
  // profile is ignored.
  void Deliver(uint32_t ssrc, uint8_t pt, uint16_t seq, const std::vector<uint8_t>& bytes,
               uint16_t profile = 0, size_t extension_words = 0, bool padding_only = false) {
    platform::DezRtpPacket packet;
    platform::DezRtpPacketConstruct(&packet, CmsAlloc());
    packet.ssrc = ssrc;
    packet.payload_type = pt;
    packet.sequence = seq;
    packet.timestamp = 1000;
    if (extension_words > 0) {
      platform::DezDataBuffer area;
      platform::DezDataBufferConstruct(&area, extension_words * 4, CmsAlloc());
      // A zero byte is padding in the one-byte header form, so an area left entirely zero holds no
      // element at all.
      std::memset(area.data, 0, area.length);
      if (!padding_only) area.data[0] = 0x50;  // id 5, one byte
      packet.extension = true;
      packet.profile = profile;
      // The packet takes its own reference to the area, so the local one can be released at once.
      platform::DezDataBufferShare(&packet.extension_data, &area);
      platform::DezDataBufferRelease(&area);
    }
    platform::DezDataBuffer payload;
    platform::DezDataBufferConstruct(&payload, bytes.size(), CmsAlloc());
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!bytes.empty()) std::memcpy(payload.data, bytes.data(), bytes.size());
    // Both times are marked unknown, as from a transport without receive time stamps.
    platform::DezRtpReceiveInfo info{platform::kDezTimeInfinite, platform::kDezTimeInfinite};
    DezClientMediaSessionOnRtpReceived(&mc_->rtp_session, &packet, &payload, &info);
    platform::DezDataBufferRelease(&payload);
    platform::DezRtpPacketDestruct(&packet);
  }
  std::vector<CmsDecoded> Decoded() {
    // Until the first usable primary packet there is no decoder, which reads as an empty list.
    if (g_cms_last_decoder == nullptr) return {};
    std::lock_guard<std::mutex> hold(g_cms_last_decoder->lock);
    return g_cms_last_decoder->packets;
  }
  DezMediaConnection* mc_ = nullptr;
  DezClientReceiver* receiver_ = nullptr;
};

TEST_F(DezClientReceivePathTest, SecondaryStreamAndRecovery) {
  DezTestLog log;
  // The retransmission stream alone does not tell which primary payload type it repairs, so a
  // packet on it that comes first can only be dropped, and no decoder is made for it.
  Deliver(45, 98, 1, {0, 7, 1, 2, 3});
  EXPECT_TRUE(log.Has("1 DezClientReceiver: Received secondary packets before primary packets "
                      "(payload type 98 from source 44)"));
  EXPECT_EQ(0, g_cms_decoders_made.load());
  Deliver(44, 96, 500, {9, 9, 9});
  ASSERT_EQ(1u, Decoded().size());
  // The local codecs use 96 and 97, so the retransmission codec of 96 was given the next free
  // type, 98.
  EXPECT_EQ(98u, receiver_->rtx_payload_type);  // the local "rtx" codec of 96
  // A retransmission starts with the original sequence number in two bytes, so a payload of one
  // byte cannot be one.
  Deliver(45, 98, 2, {1});
  EXPECT_TRUE(log.Has("Unable to parse RTX packet seq 2 ts 1000 length 1 pt 98 from source 44."));
  DezMediaConnectionSendNack(mc_, 44, 7);
  // The first two bytes, 0 and 7, are the original number 7; the other three are the payload. The
  // packet reaches the decoder as number 7 of source 44 with type 96, and its arrival settles the
  // NACK sent just before.
  Deliver(45, 98, 3, {0, 7, 1, 2, 3});
  const std::vector<CmsDecoded> got = Decoded();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(7, got[1].sequence);
  EXPECT_EQ(96, got[1].payload_type);
  EXPECT_EQ(44u, got[1].ssrc);
  EXPECT_EQ(3u, got[1].length);
  EXPECT_FALSE(DezMediaConnectionIsNackPending(mc_, 44, 7));
  Deliver(45, 50, 4, {0, 7});
  EXPECT_TRUE(log.Has("has unsupported payload type 50 for secondary source 45 (primary source 44)"));
  // Alternating payload types recreate the decoder each time.
  Deliver(44, 97, 501, {1});
  Deliver(44, 96, 502, {1});
  // One decoder for the first 96, one for 97 and a new one for the return to 96.
  EXPECT_EQ(3, g_cms_decoders_made.load());
  Deliver(44, 111, 503, {1});
  EXPECT_TRUE(log.Has("Received unexpected payload type 111 from source 44"));
  // Each packet for 44 or 45 so far is counted, four on the primary stream and four on the
  // secondary, including those that were unusable.
  EXPECT_EQ(8u, receiver_->stats.packets);
  Deliver(99, 96, 1, {1});
  EXPECT_TRUE(log.Has("2 DezClient: Packet received for unknown source ID 99"));
}

TEST_F(DezClientReceivePathTest, ExtensionHeadersAndUnknownSources) {
  DezTestLog log;
  Deliver(44, 96, 1, {1});
  EXPECT_TRUE(log.Has("RTP packet seq=1 ts=1000 from source 44: no extension header."));
  Deliver(44, 96, 2, {1}, 0x1000, 1);
  EXPECT_TRUE(log.Has("extension header has unknown type 1000."));
  Deliver(44, 96, 3, {1}, 0xBEDE, 1, true);
  EXPECT_TRUE(log.Has("RTP packet seq=3 ts=1000 from source 44: unable to parse extension header."));
  // A missing or unreadable extension is only logged; all three packets still reach the decoder.
  EXPECT_EQ(3u, Decoded().size());
  // The unknown-source callback registers the source.
  static DezClientReceivePathTest* self;
  self = this;
  b_.on_unknown_source = [](DezClientMediaSession* s, uint32_t id, int, int, void*) {
    // Answering true makes the session look the source up again and deliver the very packet that
    // raised the question, so the new receiver starts with a count of 1.
    return self->Remote(s, id) != nullptr;
  };
  Deliver(77, 96, 1, {1});
  DezClientReceiveStats stats;
  ASSERT_TRUE(DezClientMediaSessionGetRemoteSourceStats(&b_, 77, &stats));
  EXPECT_EQ(1u, stats.packets);
}

// Every packet counts its header, payload and 28 bytes of IP and UDP on the
// connection and in the shaper's received bits of its receiver's media type
// (the connection's for an unknown source).
TEST_F(DezClientReceivePathTest, ReceivedBitsCountEachPacketWithItsHeaderAndOverhead) {
  // With the clock held, no time passes between the two readings around a packet, so their
  // difference is that packet alone.
  platform::SetFakeClockMs(200000);
  // An application source whose packets arrive on the video connection. It tells the two accounts
  // apart: the connection counts the bits, but the shaper books them under the source's own media
  // type.
  ASSERT_NE(nullptr, Remote(&b_, 60, 0, DEZ_MEDIA_APPLICATION));
  DezRateShaper* shaper = DezClientMediaSessionGetShaper(&b_);
  ASSERT_NE(nullptr, shaper->sections[DEZ_MEDIA_VIDEO]);
  ASSERT_NE(nullptr, shaper->sections[DEZ_MEDIA_APPLICATION]);
  // A bare RTP header has 12 bytes. The first row gives (12 + 10 + 28) * 8 = 400 bits. In the
  // second the extension adds a 4-byte header and one 4-byte word, so (12 + 4 + 4 + 3 + 28) * 8 =
  // 408.
  struct Case {
    uint32_t ssrc;
    size_t payload;
    size_t extension_words;
    uint32_t video_bits, application_bits;  // what the shaper's two grow by
  } cases[] = {
      {44, 10, 0, (12 + 10 + 28) * 8, 0},
      {44, 3, 1, (12 + 4 + 4 + 3 + 28) * 8, 0},  // one word of extension
      {60, 20, 0, 0, (12 + 20 + 28) * 8},       // an application source
      {99, 5, 0, (12 + 5 + 28) * 8, 0},         // unknown: the connection's type
  };
  uint16_t seq = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ssrc);
    const uint32_t connection = mc_->received_bits.total;
    const uint32_t video = shaper->sections[DEZ_MEDIA_VIDEO]->rates[0].total;
    const uint32_t application = shaper->sections[DEZ_MEDIA_APPLICATION]->rates[0].total;
    Deliver(c.ssrc, 96, seq++, std::vector<uint8_t>(c.payload, 1), 0xBEDE, c.extension_words);
    // In each row one of the two figures is 0, so the sum is simply the packet's size.
    EXPECT_EQ(connection + c.video_bits + c.application_bits, mc_->received_bits.total);
    EXPECT_EQ(video + c.video_bits, shaper->sections[DEZ_MEDIA_VIDEO]->rates[0].total);
    EXPECT_EQ(application + c.application_bits,
              shaper->sections[DEZ_MEDIA_APPLICATION]->rates[0].total);
  }
}

// Feedback reaching the senders.

// An ABAFB or an old ABAFB stores the round trip it gives on the connection
// and runs the bandwidth reallocation.
TEST_F(DezClientSenderNackTest, BandwidthFeedbackStoresTheRoundTripAndReallocates) {
  DezMediaConnection* mc = DezClientMediaSessionGetMediaConnection(&a_, 0);
  // Feedback carries time in microseconds cut to 32 bits, so the clock's nanoseconds are divided
  // by 1000 and truncated the same way.
  const uint32_t now_us = static_cast<uint32_t>(platform::DezTimeGetCurrentMonotonicTime() / 1000);
  const uint32_t delay_us = 5000;
  struct Case {
    bool old;
    uint32_t rtt_us;
  } cases[] = {{true, 30000}, {false, 45000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old ? "old" : "ABAFB");
    platform::DezRtcpPacket fb{};
    // Works backwards from the round trip wanted: the receiver takes now less the echoed time
    // stamp less the peer's delay. Were now 100000000, the first case would send 99965000, and
    // 100000000 - 99965000 - 5000 gives 30000.
    const uint32_t ts = now_us - delay_us - c.rtt_us;
    if (c.old) {
      platform::DezRtcpOldAbaFeedbackConstruct(&fb, 9, ts, delay_us, 200000, 0, 300000);
    } else {
      platform::DezRtcpAbaFeedbackConstruct(&fb, 9, ts, delay_us, 200000, 0, 300000, 0, 1000);
    }
    platform::DezRtcpReceived part{fb.type, fb.format, nullptr, nullptr, nullptr, &fb};
    // A value neither case produces, so the check below proves that this feedback overwrote it.
    mc->stats.round_trip_time = 1;
    const uint32_t runs = DezClientMediaSessionGetReallocationCount(&a_);
    DezClientMediaSessionOnRtcpReceived(&mc->rtp_session, &part);
    EXPECT_EQ(c.rtt_us, DezAbaGetRoundTripTime(DezClientMediaSessionGetAba(&a_)));
    EXPECT_EQ(c.rtt_us, mc->stats.round_trip_time);
    EXPECT_EQ(runs + 1, DezClientMediaSessionGetReallocationCount(&a_));
  }
}

// The ABA state's feedback goes out as the message its mode names, on the
// connection of the lowest media type that has one.
TEST_F(DezClientMediaSessionTest, BandwidthFeedbackTakesTheMessageOfItsMode) {
  // No connection: nothing to send on.
  DezClientMediaSessionSendBandwidthFeedback(&a_, 1, 2, 3, 4, 5, 6, 7, DEZ_ABA_FEEDBACK_ABAFB);
  // Created before the video connection, so the order of creation cannot be the reason why video
  // is chosen.
  DezMediaConnection* application = Connection(&a_, {{96, "REC"}}, DEZ_MEDIA_APPLICATION);
  DezMediaConnection* video = Connection(&a_);
  ASSERT_NE(nullptr, application);
  ASSERT_NE(nullptr, video);
  platform::DezRtcpSession* other = platform::DezRtpSessionGetRtcpSession(&application->rtp_session);
  platform::DezRtcpSession* rtcp = platform::DezRtpSessionGetRtcpSession(&video->rtp_session);
  struct Case {
    uint32_t mode;
    uint8_t type, format;
    uint16_t sub_type;
  } cases[] = {
      {DEZ_ABA_FEEDBACK_OLD, platform::kDezRtcpTypeRtpFeedback,
       platform::kDezRtcpFormatOldAbaFeedback, 0},
      {DEZ_ABA_FEEDBACK_ABAFB, platform::kDezRtcpTypePayloadFeedback,
       platform::kDezRtcpFormatApplicationFeedback, platform::kDezRtcpSubTypeAbaFeedback},
      {DEZ_ABA_FEEDBACK_ALBR, platform::kDezRtcpTypePayloadFeedback,
       platform::kDezRtcpFormatApplicationFeedback, platform::kDezRtcpSubTypeAlbr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const size_t before = platform::DezRtcpSessionPendingCount(rtcp);
    // The arguments all differ, so a value put into the wrong field would show.
    DezClientMediaSessionSendBandwidthFeedback(&a_, 1000, 2000, 300000, 4, 500000, -6, 7000,
                                               c.mode);
    ASSERT_EQ(before + 1, platform::DezRtcpSessionPendingCount(rtcp));
    const platform::DezRtcpPacket* sent = platform::DezVectorAt(&rtcp->pending, before);
    EXPECT_EQ(c.type, sent->type);
    EXPECT_EQ(c.format, sent->format);
    if (c.type == platform::kDezRtcpTypePayloadFeedback) EXPECT_EQ(c.sub_type, sent->sub_type);
    // The remote rate of 500000 goes into a different field for each message: "bandwidth" in the
    // old feedback and in ALBR, "aba_rate" in ABAFB. The delay difference of -6 has to keep its
    // sign.
    if (c.mode == DEZ_ABA_FEEDBACK_OLD) {
      EXPECT_EQ(1000u, sent->ts);
      EXPECT_EQ(2000u, sent->delay);
      EXPECT_EQ(300000u, sent->rate);
      EXPECT_EQ(500000u, sent->bandwidth);
    } else if (c.mode == DEZ_ABA_FEEDBACK_ABAFB) {
      EXPECT_EQ(500000u, sent->aba_rate);
      EXPECT_EQ(-6, sent->avg_delay_diff);
      EXPECT_EQ(7000u, sent->avg_arrival_diff);
    } else {
      EXPECT_EQ(500000u, sent->bandwidth);
    }
  }
  // Any other mode sends nothing; the other connection never gets any.
  DezClientMediaSessionSendBandwidthFeedback(&a_, 1, 2, 3, 4, 5, 6, 7, 3);
  // One message for each of the three modes above and none for the unknown one.
  EXPECT_EQ(3u, platform::DezRtcpSessionPendingCount(rtcp));
  EXPECT_EQ(0u, platform::DezRtcpSessionPendingCount(other));
}

TEST_F(DezClientSenderNackTest, RtcpFeedbackDispatch) {
  DezTestLog log;
  std::vector<uint16_t> asked;
  for (int i = 0; i < 3; ++i) {
    SendOne();
    Pace(&a_);
  }
  DezMediaConnection* mc = DezClientMediaSessionGetMediaConnection(&a_, 0);
  // Builds one generic NACK and hands it to the RTCP callback. "pid" is a lost number and each set
  // bit of "blp" names one of the sixteen after it.
  auto nack = [&](uint32_t ssrc, uint16_t pid, uint16_t blp) {
    platform::DezRtcpPacket fb{};
    fb.type = platform::kDezRtcpTypeRtpFeedback;
    fb.format = platform::kDezRtcpFormatGenericNack;
    fb.media_ssrc = ssrc;
    fb.pid = pid;
    fb.blp = blp;
    platform::DezRtcpReceived part{fb.type, fb.format, nullptr, nullptr, nullptr, &fb};
    DezClientMediaSessionOnRtcpReceived(&mc->rtp_session, &part);
  };
  struct Case {
    uint16_t pid, blp;
    uint32_t nacks;
  } cases[] = {{65535, 1, 2}, {10, 0, 1}, {10, 0xFFFF, 17}};
  // 65535 with bit 0 set asks for 65535 and its successor, which wraps to 0: two. 10 without bits
  // is one, and 10 with all bits is 10 to 26, seventeen.
  uint32_t total = sender_->stats.nacks;
  for (const Case& c : cases) {
    nack(1111, c.pid, c.blp);
    total += c.nacks;
    EXPECT_EQ(total, sender_->stats.nacks) << c.pid << "/" << c.blp;
  }
  EXPECT_TRUE(log.Has("Received NACK for packet 65535 for source 1111"));
  EXPECT_TRUE(log.Has("Received NACK for packet 0 for source 1111"));
  // NACKs refer to the primary stream. One for the secondary id is logged and dropped, and like
  // the one for an unknown source it leaves the sender's count alone.
  nack(1112, 1, 0);
  EXPECT_TRUE(log.Has("2 DezClientSender: Received RTP FB NACK for secondary source 1112"));
  nack(5, 1, 0);
  EXPECT_TRUE(log.Has("Received RTP FB NACK for unknown source 5"));
  EXPECT_EQ(total, sender_->stats.nacks);

  // FIR entries: an unknown SSRC first, then the sender.
  for (uint32_t ssrc : {9u, 1111u}) {
    platform::DezRtcpPacket fb{};
    fb.type = platform::kDezRtcpTypePayloadFeedback;
    fb.format = platform::kDezRtcpFormatFir;
    fb.media_ssrc = ssrc;
    fb.fir_sequence = 4;
    platform::DezRtcpReceived part{fb.type, fb.format, nullptr, nullptr, nullptr, &fb};
    DezClientMediaSessionOnRtcpReceived(&mc->rtp_session, &part);
  }
  EXPECT_TRUE(log.Has("Received PSFB FIR for unknown source 9"));
  EXPECT_EQ(1u, sender_->stats.firs);

  // ALBR sets the local rate, no reallocation; a goodbye changes nothing.
  const uint32_t runs = DezClientMediaSessionGetReallocationCount(&a_);
  platform::DezRtcpPacket albr{};
  albr.type = platform::kDezRtcpTypePayloadFeedback;
  albr.format = platform::kDezRtcpFormatApplicationFeedback;
  albr.sub_type = platform::kDezRtcpSubTypeAlbr;
  albr.bandwidth = 777000;
  platform::DezRtcpReceived part{albr.type, albr.format, nullptr, nullptr, nullptr, &albr};
  DezClientMediaSessionOnRtcpReceived(&mc->rtp_session, &part);
  EXPECT_EQ(777000u, DezAbaGetLocalRate(DezClientMediaSessionGetAba(&a_)));
  EXPECT_EQ(runs, DezClientMediaSessionGetReallocationCount(&a_));
  platform::DezRtcpBye bye{};
  bye.ssrc_count = 1;
  bye.ssrcs[0] = 1111;
  platform::DezRtcpReceived gone{platform::kDezRtcpTypeBye, 0, nullptr, nullptr, &bye, nullptr};
  DezClientMediaSessionOnRtcpReceived(&mc->rtp_session, &gone);
  // A goodbye that names our own source must not remove it: only the embedder unregisters local
  // sources.
  DezClientSender* still = DezClientMediaSessionFindSender(&a_, 1111);
  EXPECT_EQ(sender_, still);
  if (still != nullptr) DezClientSenderRelease(still);
}

// The send path.

TEST_F(DezClientSenderNackTest, SendPathQueuesAndAccounts) {
  DezTestLog log;
  DezRateShaper* shaper = DezClientMediaSessionGetShaper(&a_);
  const uint16_t seq = SendOne();
  Pace(&a_);
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  // The offered rate is read once the original is gone, so the retransmission below can be shown
  // not to raise it; its bits were offered once already.
  const uint32_t offered = DezRateShaperGetRateAt(shaper, 0, 8, now);
  // A retransmission: class 2, not offered, counted as retransmitted.
  DezClientSenderProcessNack(sender_, seq);
  EXPECT_EQ(1u, DezRateShaperGetQueueCount(shaper, 0, kDezShaperHigh));
  EXPECT_EQ(offered, DezRateShaperGetRateAt(shaper, 0, 8, now));
  Pace(&a_);
  EXPECT_GT(DezRateShaperGetRateAt(shaper, 0, 1, now), 0u);
  EXPECT_GT(DezRateShaperGetRateAt(shaper, 0, 2, now), 0u);
  EXPECT_NE(platform::kDezTimeInfinite, Entry(seq)->last_retransmission);
  // A dropped intra packet lowers the queued count.
  SendOne();
  // The sender counts its intra packets in the shaper, and FIR handling trusts that count. A
  // dropped packet must lower it just like a sent one, or later FIRs would be ignored for good.
  EXPECT_EQ(1u, sender_->queued_intra);
  DezRateShaperRemoveSource(shaper, 0, 1111, kDezShaperNoProtectedTs, 0);
  Pace(&a_);
  EXPECT_EQ(0u, sender_->queued_intra);
  // An SSRC without sender is not taken.
  platform::DezRtpPacket header;
  platform::DezRtpPacketConstruct(&header, CmsAlloc());
  header.ssrc = 31337;
  platform::DezDataBuffer payload;
  platform::DezDataBufferConstruct(&payload, 10, CmsAlloc());
  // 0 means the packet was not taken at all, unlike the refusal by a stopped section further down,
  // which reports the full size.
  EXPECT_EQ(0u, DezClientMediaSessionSend(&a_, 0, &header, nullptr, &payload, now, false, 1, 0, 1));
  // A disabled connection discards the packet and reports it handled.
  header.ssrc = 1111;
  DezMediaConnection* mc = DezClientMediaSessionGetMediaConnection(&a_, 0);
  DezQueuedSend* q = DezQueuedSendConstruct(mc, 0, &header, nullptr, &payload, 1111, now, -1,
                                            false, 1, CmsAlloc());
  DezMediaConnectionDisable(mc);
  // True tells the shaper that the packet is done with and need not be kept. The callback takes
  // the queued record over, so the test does not destruct it.
  EXPECT_TRUE(DezClientMediaSessionSendShaped(&a_, q, kDezShaperNorm, 0));
  EXPECT_TRUE(log.Has("Connection not enabled: not sending RTP packet"));
  // Refused by a stopped section: destroyed, nothing queued, yet handed over
  // at its full size (the sender counts it as sent).
  DezRateShaperStop(shaper, 0);
  const uint32_t packets = sender_->stats.packets;
  const uint32_t intra_before = sender_->queued_intra;
  // The number the sender would use next, cast so that it wraps after 65535.
  const uint16_t next = static_cast<uint16_t>(sender_->primary.sequence + 1);
  header.sequence = next;
  // The bare header has 12 bytes, so this is 12 + 10 + 28 = 50.
  const uint32_t size = static_cast<uint32_t>(platform::DezRtpPacketGetHeaderLength(&header)) + 10 + 28;
  EXPECT_EQ(size, DezClientSenderSend(sender_, &header, nullptr, &payload, now, true, true, false, 1,
                                      0, next, false));
  EXPECT_EQ(size, DezClientMediaSessionSend(&a_, 0, &header, nullptr, &payload, now, true, 1, 0, next));
  EXPECT_EQ(0u, DezRateShaperGetQueueCount(shaper, 0, kDezShaperNorm));
  EXPECT_EQ(intra_before, sender_->queued_intra);
  // Only the call through the sender adds to its count and cache; the direct call to the session
  // reports the same size but leaves the sender's statistics alone.
  EXPECT_EQ(packets + 1, sender_->stats.packets);
  EXPECT_NE(nullptr, Entry(next));  // cached: a NACK may still resend it
  // Unregistered while queued: the send callback finds no sender.
  q = DezQueuedSendConstruct(mc, 0, &header, nullptr, &payload, 1111, now, -1, false, 1,
                             CmsAlloc());
  // From here on sender_ must not be used, as the session has given the sender up. The queued
  // record carries the SSRC and not a sender, so the callback looks it up and finds none.
  DezClientMediaSessionUnregisterLocalSource(&a_, 1111);
  EXPECT_FALSE(DezClientMediaSessionSendShaped(&a_, q, kDezShaperNorm, 0));
  EXPECT_TRUE(log.Has("Failed to find client sender when sending queued RTP packet (ssrc: 1111)"));
  platform::DezDataBufferRelease(&payload);
  platform::DezRtpPacketDestruct(&header);
}

TEST_F(DezClientSenderNackTest, PacketsStillQueuedAtDestructionTouchNoSender) {
  // Not paced, so all three intra packets are still in the normal queue when the session is
  // destructed.
  for (int i = 0; i < 3; ++i) SendOne();
  EXPECT_EQ(3u, DezRateShaperGetQueueCount(DezClientMediaSessionGetShaper(&a_), 0, kDezShaperNorm));
  // The session goes with its senders first; the shaper's drops come after.
  DezClientMediaSessionDestruct(&a_);
  // The null state also tells TearDown to leave this session alone.
  EXPECT_EQ(nullptr, a_.state);
}

// Everything at once on real threads.

TEST_F(DezClientMediaSessionTest, ThreadsMeetCleanly) {
  // A failed ASSERT inside the helper only returns from the helper; this wrapper makes it end the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(SendingSource());
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    while (!stop) {
      // The result does not matter: the aim is a steady stream through the send path while the
      // maps of sources change underneath it.
      DezClientMediaSessionSendFrame(&a_, 1111, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::thread churn([&] {
    for (uint32_t id = 5000; !stop; ++id) {
      // Ids count up from 5000 and secondary ids from 105000. With at least 5 ms a round, ten
      // seconds use some 2000 of them, so the two ranges never meet and neither reaches 1111 or
      // 1112.
      Local(&a_, id, id + 100000);
      Remote(&b_, id);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      DezClientMediaSessionUnregisterLocalSource(&a_, id);
      DezClientMediaSessionUnregisterRemoteSource(&b_, id);
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(10));
  stop = true;
  // Both threads are joined before anything is checked, since they capture locals of this test.
  feeder.join();
  churn.join();
  DezClientReceiveStats stats;
  ASSERT_TRUE(DezClientMediaSessionGetRemoteSourceStats(&b_, 1111, &stats));
  EXPECT_GT(stats.packets, 0u);
}

// The session goes while its shaper's timer thread still sends what a
// narrow send bandwidth holds back: its connections stop under that thread.
TEST_F(DezClientMediaSessionTest, DestroyedWhileItsShaperSends) {
  ASSERT_NO_FATAL_FAILURE(SendingSource());
  // Narrow enough to hold packets back. Each has at least 100 + 12 + 28 = 140 bytes, 1120 bits, so
  // the 2000 packets sent below need two seconds or more at 1000000 bits a second.
  DezClientMediaSessionSetMaxSendBandwidth(&a_, 1000000);
  for (int i = 0; i < 2000; ++i) DezClientMediaSessionSendFrame(&a_, 1111, nullptr);
  DezClientReceiveStats stats;
  // Waits for the first arrival, which shows that the shaper's thread is sending, so the
  // destruction below falls into the middle of its work.
  ASSERT_TRUE(WaitFor([&] {
    return DezClientMediaSessionGetRemoteSourceStats(&b_, 1111, &stats) && stats.packets > 0;
  }));
  DezClientMediaSessionDestruct(&a_);
  EXPECT_EQ(nullptr, a_.state);
  ASSERT_TRUE(DezClientMediaSessionGetRemoteSourceStats(&b_, 1111, &stats));
  EXPECT_LT(stats.packets, 2000u);  // the shaper still held some at the end
}

}  // namespace
}  // namespace dez
