// One kit video send and receive path in process: two kit media sessions
// over loopback UDP, the sender's target set by the session's bandwidth
// reallocation (fixed 1 Mbit/s), packets paced by the rate shaper, the
// receiver's dispatch and a decoder. The codec is a pass-through plug-in
// (a frame's bytes at the target rate, 1000-byte packets; the decoder only
// counts), so the figure is the session's own cost: process CPU time per
// second of media, as a ratio to the real time of the media ("cpu_ratio").
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/dezplugin.h"
#include "platform/dez/deztimer.h"
#include "platform/dez/dezudptransport.h"

namespace {

// Sends synthetic video from session a to session b in real time and measures the CPU time the
// whole process spends on it. BM_KitCall registers the encoder and decoder tables with both
// sessions, describes a local connection for each and gives each session the other's as its
// remote. A frame handed to a reaches KcbEncoderSendFrame, which cuts it into packets; packets
// that arrive at b end in KcbDecoderDecode, which raises the shared g_kcb_received. The sessions
// hold on to the transport and timer manager, so they are built after these and destructed before
// them.
constexpr int kFps = 30;
constexpr uint32_t kRate = 1000000;
constexpr uint32_t kPacket = 1000;
constexpr uint32_t kSource = 1111;

const platform::DezAllocator* KcbAlloc() { return platform::DezGetDefaultAllocator(); }

// Raised by the decoder callback and read by the benchmark's own thread, hence atomic. BM_KitCall
// zeroes it once warm-up is over.
std::atomic<int64_t> g_kcb_received{0};

struct KcbEncoder {
  // Must stay the first member: KcbOf casts a pointer to this part back to the whole KcbEncoder,
  // which holds only while both have the same address.
  dez::DezEncoderPlugIn common;
  // Atomic because the session may set a new rate through KcbEncoderBitRate while a frame is being
  // sent. It starts at kRate, so frames sent before the first such call already have the nominal
  // size.
  std::atomic<uint32_t> bit_rate{kRate};
};
KcbEncoder* KcbOf(dez::DezEncoderPlugIn* p) { return reinterpret_cast<KcbEncoder*>(p); }

// Declared ahead because the two refer to each other: the table holds KcbEncoderConstruct, and
// KcbEncoderConstruct passes the table to the common part.
const platform::DezEncoderPlugInOps* KcbEncoderOps();
void* KcbEncoderConstruct(const void*, const void* codec, void* owner, void*,
                          const platform::DezAllocator*) {
  auto* e = new KcbEncoder;
  if (dez::DezEncoderPlugInConstruct(&e->common, static_cast<const dez::DezMediaCodec*>(codec),
                                     KcbEncoderOps(),
                                     static_cast<dez::DezPlugInOwner*>(owner)) == nullptr) {
    // The common part was not constructed here, so the memory is freed without
    // DezEncoderPlugInDestruct.
    delete e;
    return nullptr;
  }
  // The address returned is also that of common, so the other entries can take it as a
  // DezEncoderPlugIn.
  return e;
}
void KcbEncoderDestroy(dez::DezEncoderPlugIn* p) {
  dez::DezEncoderPlugInDestruct(p);
  // Allocated as a KcbEncoder, so it has to be deleted as one and not through the pointer to its
  // first member. The common part is destructed first, while its memory still exists.
  delete KcbOf(p);
}
// The frame's first bytes, as many as the target allows per frame.
bool KcbEncoderSendFrame(dez::DezEncoderPlugIn* p, const dez::DezVideoFrame* frame) {
  const platform::DezImage420* image = dez::DezVideoFrameGetBuffer(frame);
  if (image == nullptr) return false;
  // Integer division drops the fraction: at 1000000 bit/s this is 125000 bytes a second and 4166
  // bytes a frame.
  const uint32_t bytes = KcbOf(p)->bit_rate / 8 / kFps;
  // Rounded up so that the remainder gets a packet of its own: 4166 bytes give (4166 + 999) / 1000
  // = 5 packets, or 150 packets a second at 30 frames.
  const uint32_t count = (bytes + kPacket - 1) / kPacket;
  for (uint32_t i = 0; i < count; ++i) {
    // Full packets except the last, which takes what is left: with 4166 bytes, four of 1000 and
    // one of 4166 - 4000 = 166.
    const uint32_t length = i + 1 < count ? kPacket : bytes - i * kPacket;
    platform::DezDataBuffer payload;
    if (platform::DezDataBufferConstruct(&payload, length, KcbAlloc()) == nullptr) return false;
    std::memcpy(payload.data, image->y + i * kPacket, length);
    dez::DezEncodedFrameInfo info{};
    // Only the first packet moves the 90 kHz clock, by 90000 / 30 = 3000 ticks. The others add 0
    // and so share the frame's timestamp, as RTP expects of packets of one frame.
    info.timestamp_increment = i == 0 ? 90000 / kFps : 0;
    // Set on the frame's last packet only, the usual RTP sign for video that the frame is
    // complete.
    info.marker = i + 1 == count;
    info.send_time = platform::DezTimeGetCurrentMonotonicTime();
    info.intra = 1;
    info.intra_start = i == 0;
    info.packet_class = 1;
    dez::DezEncoderPlugInSendEncodedFrame(p, &payload, &info, false);
    // The buffer is built anew for each packet, so this function gives up its own hold on it
    // before the next turn.
    platform::DezDataBufferRelease(&payload);
  }
  return true;
}
// The session's way to steer the sender: the new rate takes effect with the next frame, as
// KcbEncoderSendFrame reads it once at its start.
void KcbEncoderBitRate(dez::DezEncoderPlugIn* p, uint32_t b) { KcbOf(p)->bit_rate = b; }
// This and KcbEncoderMax report the same bounds as KcbEncoderLimits, so a change to one has to be
// made in both places. kRate lies well inside them.
uint32_t KcbEncoderMin(dez::DezEncoderPlugIn*) { return 50000; }
uint32_t KcbEncoderMax(dez::DezEncoderPlugIn*) { return 100000000; }
void KcbEncoderLimits(dez::DezEncoderPlugIn*, uint32_t* lo, uint32_t* hi) {
  *lo = 50000;
  *hi = 100000000;
}
void KcbEncoderNothing(dez::DezEncoderPlugIn*) {}
void KcbEncoderDims(dez::DezEncoderPlugIn*, int, int) {}
void KcbEncoderRate(dez::DezEncoderPlugIn*, uint32_t) {}

// Callers name F explicitly, so the function is first converted to the exact type of its slot and
// a wrong signature fails to compile. The cast to the common entry type would otherwise hide it.
template <typename F>
platform::DezPlugInEntry KcbEntry(F f) {
  return reinterpret_cast<platform::DezPlugInEntry>(f);
}

const platform::DezEncoderPlugInOps* KcbEncoderOps() {
  // Built once, on the first call, and kept for the rest of the program, so both sessions can hold
  // the same pointer.
  static const platform::DezEncoderPlugInOps ops = [] {
    platform::DezEncoderPlugInOps o{};
    o.construct = KcbEncoderConstruct;
    // Entry numbers start at 1 while the array starts at 0, hence the minus one. The constructor
    // has a field of its own outside this numbering.
    auto set = [&o](int entry, platform::DezPlugInEntry f) { o.entries[entry - 1] = f; };
    set(dez::DEZ_ENCODER_DESTROY, KcbEntry<dez::DezEncoderDestroyFn>(KcbEncoderDestroy));
    set(dez::DEZ_ENCODER_SEND_FRAME, KcbEntry<dez::DezEncoderSendFrameFn>(KcbEncoderSendFrame));
    set(dez::DEZ_ENCODER_SET_DIMENSIONS, KcbEntry<dez::DezEncoderSetDimensionsFn>(KcbEncoderDims));
    set(dez::DEZ_ENCODER_SET_FRAME_RATE, KcbEntry<dez::DezEncoderSetRateFn>(KcbEncoderRate));
    set(dez::DEZ_ENCODER_SET_BIT_RATE, KcbEntry<dez::DezEncoderSetRateFn>(KcbEncoderBitRate));
    set(dez::DEZ_ENCODER_MIN_BIT_RATE, KcbEntry<dez::DezEncoderFigureFn>(KcbEncoderMin));
    set(dez::DEZ_ENCODER_MAX_BIT_RATE, KcbEntry<dez::DezEncoderFigureFn>(KcbEncoderMax));
    set(dez::DEZ_ENCODER_BIT_RATE_LIMITS, KcbEntry<dez::DezEncoderLimitsFn>(KcbEncoderLimits));
    set(dez::DEZ_ENCODER_INTRA_REQUEST, KcbEntry<dez::DezEncoderNoticeFn>(KcbEncoderNothing));
    set(dez::DEZ_ENCODER_PAUSE, KcbEntry<dez::DezEncoderNoticeFn>(KcbEncoderNothing));
    set(dez::DEZ_ENCODER_RESUME, KcbEntry<dez::DezEncoderNoticeFn>(KcbEncoderNothing));
    return o;
  }();
  return &ops;
}

const platform::DezDecoderPlugInFactory* KcbDecoderFactory();
void* KcbDecoderConstruct(const void*, const void* codec, void* owner, void*,
                          const platform::DezAllocator*) {
  auto* d = new dez::DezDecoderPlugIn;
  dez::DezDecoderPlugInConstruct(d, static_cast<const dez::DezMediaCodec*>(codec),
                                 KcbDecoderFactory(), static_cast<dez::DezPlugInOwner*>(owner));
  return d;
}
void KcbDecoderDestroy(dez::DezDecoderPlugIn* p) {
  dez::DezDecoderPlugInDestruct(p);
  delete p;
}
void KcbDecoderDecode(dez::DezDecoderPlugIn*, platform::DezRtpPacket* packet,
                      dez::DezMediaPayload* m) {
  // Relaxed order is enough for a plain count: no other data is published through it.
  g_kcb_received.fetch_add(1, std::memory_order_relaxed);
  // The callback is left to dispose of the packet and its payload, so both are destructed here
  // even though nothing reads them.
  platform::DezRtpPacketDestruct(packet);
  dez::DezMediaPayloadDestruct(m);
}

const platform::DezDecoderPlugInFactory* KcbDecoderFactory() {
  // Same scheme as the encoder's table: built once, entries stored at their number minus one, and
  // passed by KcbDecoderConstruct to the common part.
  static const platform::DezDecoderPlugInFactory ops = [] {
    platform::DezDecoderPlugInFactory o{};
    o.construct = KcbDecoderConstruct;
    o.entries[dez::DEZ_DECODER_DESTROY - 1] = KcbEntry<dez::DezDecoderDestroyFn>(KcbDecoderDestroy);
    o.entries[dez::DEZ_DECODER_DECODE - 1] = KcbEntry<dez::DezDecoderDecodeFn>(KcbDecoderDecode);
    return o;
  }();
  return &ops;
}

// Fills c with a video connection of two components, ids 0 and 1, and one codec. The first failing
// step turns ok false and the later ones are skipped, but the local vectors are still destructed.
// The caller destructs c.
bool KcbDescribe(dez::DezConnection* c, platform::DezTransport* transport) {
  if (dez::DezConnectionConstruct(c, 0, dez::DEZ_MEDIA_VIDEO, dez::kDezProfileFeedback,
                                  KcbAlloc()) == nullptr) {
    return false;
  }
  bool ok = true;
  for (int32_t id = 0; id < 2 && ok; ++id) {
    platform::DezVector<platform::DezTransportAddress> addresses;
    platform::DezVectorConstruct(&addresses, KcbAlloc());
    const platform::DezTransportAddress any = platform::DezUdpTransportAddress(transport, 0);
    dez::DezConnectionComponent component;
    ok = platform::DezVectorPushBack(&addresses, &any) &&
         dez::DezConnectionComponentConstruct(&component, id, &addresses, KcbAlloc()) != nullptr;
    // Done before ok is looked at, so the vector is released whether or not the component could be
    // built.
    platform::DezVectorDestruct(&addresses);
    if (!ok) break;
    ok = dez::DezConnectionAddComponent(c, &component);
    dez::DezConnectionComponentDestruct(&component);
  }
  dez::DezMediaCodecVector codecs;
  dez::DezMediaCodecVectorConstruct(&codecs, KcbAlloc());
  dez::DezMediaCodec codec;
  // Number 98, the name "PASS" and the 90000 clock are repeated in BM_KitCall when it selects the
  // codec, and the plug-ins are registered under the same name. These places have to agree.
  ok = ok && dez::DezMediaCodecConstruct(&codec, 98, "PASS", KcbAlloc()) != nullptr;
  if (ok) {
    codec.clock_rate = 90000;
    ok = dez::DezMediaCodecVectorPushBack(&codecs, &codec);
    dez::DezMediaCodecDestruct(&codec);
  }
  ok = ok && dez::DezConnectionSetCodecs(c, &codecs);
  dez::DezMediaCodecVectorDestruct(&codecs);
  return ok && dez::DezConnectionAddVendorExtensions(c, KcbAlloc());
}

// Each iteration is one second of media at 30 frames per second.
void BM_KitCall(benchmark::State& state) {
  dez::DezClientInitialize();
  platform::DezTimerManager manager;
  platform::DezTimerManagerConstruct(&manager, "DezVideoEngine", 1, 0, KcbAlloc());
  platform::DezTransport* transport = platform::DezUdpTransportCreate();
  platform::DezTransportManagerRegisterTransport("UDP", transport);
  dez::DezClientMediaSession a{}, b{};
  dez::DezClientMediaSessionConstruct(&a, "a@kit", "A", false, nullptr, &manager, KcbAlloc(),
                                      nullptr);
  dez::DezClientMediaSessionConstruct(&b, "b@kit", "B", false, nullptr, &manager, KcbAlloc(),
                                      nullptr);
  // Both sessions start zeroed, so a null state marks one whose construction failed. The same test
  // decides at the end which of them to destruct.
  bool ok = a.state != nullptr && b.state != nullptr;
  for (dez::DezClientMediaSession* s : {&a, &b}) {
    if (!ok) break;
    // Both plug-ins are registered before the connection that offers "PASS" is created.
    dez::DezClientMediaSessionRegisterDecoderPlugIn(s, "PASS", KcbDecoderFactory(), nullptr);
    dez::DezClientMediaSessionRegisterEncoderPlugIn(s, "PASS", KcbEncoderOps(), nullptr);
    dez::DezConnection local;
    ok = KcbDescribe(&local, transport) &&
         dez::DezClientMediaSessionCreateMediaConnection(s, &local) != nullptr;
    dez::DezConnectionDestruct(&local);
  }
  if (ok) {
    dez::DezMediaConnection* ma = dez::DezClientMediaSessionGetMediaConnection(&a, 0);
    dez::DezMediaConnection* mb = dez::DezClientMediaSessionGetMediaConnection(&b, 0);
    // Each session gets the other's local description as its remote one, which is why this waits
    // until both media connections exist.
    for (auto pair : {std::make_pair(&a, mb), std::make_pair(&b, ma)}) {
      dez::DezConnectionVector v;
      dez::DezConnectionVectorConstruct(&v, 1, &pair.second->local, KcbAlloc());
      dez::DezClientMediaSessionSetConnections(pair.first, &v, true);
      dez::DezConnectionVectorDestruct(&v);
    }
    dez::DezMediaSource source;
    dez::DezMediaSourceConstruct(&source, dez::DEZ_MEDIA_VIDEO, kSource, KcbAlloc());
    dez::DezMediaSourceSetMediaName(&source, "video");
    int status = -1;
    // The same source id is local to a and remote to b, so media flows one way, from a to b.
    ok = dez::DezClientMediaSessionRegisterLocalSource(&a, &source, nullptr, &status) != nullptr &&
         dez::DezClientMediaSessionRegisterRemoteSource(&b, &source, nullptr) != nullptr;
    dez::DezMediaSourceDestruct(&source);
    dez::DezMediaCodec codec;
    dez::DezMediaCodecConstruct(&codec, 98, "PASS", KcbAlloc());
    codec.clock_rate = 90000;
    ok = ok && dez::DezClientMediaSessionSelectCodec(&a, kSource, &codec);
    dez::DezMediaCodecDestruct(&codec);
    if (dez::DezAba* aba = dez::DezClientMediaSessionGetAba(&a)) {
      // The session is already connected by now, so the field is changed under its owner's lock.
      std::lock_guard<std::mutex> hold(aba->lock);
      aba->send_side = 0;
    }
    dez::DezClientMediaSessionSetMaxSendBandwidth(&a, static_cast<int32_t>(kRate));
    dez::DezClientMediaSessionEnableLocalSource(&a, kSource, 640, 480, kFps);
  }
  platform::DezImage420* image = platform::DezImage420Construct(640, 480);
  if (!ok || image == nullptr) {
    state.SkipWithError("cannot build the call");
  } else {
    // Until the transport is ready.
    for (int i = 0; i < 200; ++i) {
      dez::DezVideoFrame frame;
      dez::DezVideoFrameConstructYuv420(&frame, image, 1, 1, 0, 0, KcbAlloc());
      const int code = dez::DezClientMediaSessionSendFrame(&a, kSource, &frame);
      dez::DezVideoFrameDestruct(&frame);
      if (code != 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Drops the packets counted during the wait, so packets_per_s covers the timed part.
    g_kcb_received = 0;
    int64_t n = 0;
    double cpu_s = 0, real_s = 0;
    for (auto _ : state) {
      // std::clock covers all threads of the process, so the sessions' own threads are included,
      // while time asleep costs nothing.
      const std::clock_t cpu0 = std::clock();
      const auto start = std::chrono::steady_clock::now();
      for (int f = 0; f < kFps; ++f, ++n) {
        dez::DezVideoFrame frame;
        // n runs on across iterations, so time stamps keep rising from one second of media to the
        // next. Working from n and not adding a rounded step avoids drift: frame 1 is at 33333333
        // ns, frame 30 at exactly 1000000000.
        const int64_t t = n * 1000000000 / kFps;
        dez::DezVideoFrameConstructYuv420(&frame, image, 1, 1, t, t, KcbAlloc());
        dez::DezClientMediaSessionSendFrame(&a, kSource, &frame);
        dez::DezVideoFrameDestruct(&frame);
        // Deadlines count from the start of the second, so time spent sending does not add up:
        // frame 0 waits until 33333 us and frame 29 until 1000000 us.
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (f + 1) / kFps));
      }
      cpu_s += static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
      real_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // For example, 0.15 s of CPU over 5 s of sending gives 0.03, that is 3 % of one core.
    state.counters["cpu_ratio"] = real_s > 0 ? cpu_s / real_s : 0;
    state.counters["packets_per_s"] = real_s > 0 ? static_cast<double>(g_kcb_received) / real_s : 0;
    int32_t send[6];
    // Read while session a still exists; the counters use entries 1 and 4 of the six.
    dez::DezClientMediaSessionGetSendStats(&a, 0, 1, 1, send);
    state.counters["target_bps"] = send[1];
    state.counters["sent_bps"] = send[4];
  }
  if (image != nullptr) platform::DezImage420Destruct(image);
  if (a.state != nullptr) dez::DezClientMediaSessionDestruct(&a);
  if (b.state != nullptr) dez::DezClientMediaSessionDestruct(&b);
  // Only after both sessions are gone: the transport is first taken off the register, then
  // deleted, and the timer manager the sessions were given goes last.
  platform::DezTransportManagerUnregisterTransport("UDP");
  transport->ops->delete_object(transport);
  platform::DezTimerManagerDestruct(&manager);
}
// The loop sleeps most of its time, so it is timed by the wall clock, and the fixed count holds
// the run to about five seconds of media.
BENCHMARK(BM_KitCall)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
