// One received RTP packet through a kit media session's receive path
// (DezClientMediaSessionOnRtpReceived: the media payload, the vendor
// elements' parse, the ABA estimation, the source's NACK tracker, the
// receiver and a decoder plug-in that only takes the packet over) beside a
// bare loopback datagram of the same size sent and read back with recvfrom,
// measured in the same run: "x_baseline" is our time per packet over the
// bare one's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "dez/session/dezclientmediasession.h"
#include "dez/session/deznacktracker.h"
#include "dez/session/dezrtpextensionheader.h"
#include "platform/dez/deztimer.h"
#include "platform/dez/dezudptransport.h"

namespace {

// Times two paths and divides one by the other. BM_BareRecvfrom is registered first and leaves its
// time per packet in g_bare_ns_per_packet; BM_SessionReceive builds a client session around one
// codec, one remote source and a stub decoder, then hands it packets by direct call. The stub's
// functions reach the session through the table from BenchFactory. Codec name, payload type,
// source id and extension ids have to agree between the set-up and the packets.
constexpr size_t kPayload = 1000;
// Stays 0 when the bare benchmark was not run, for example under a filter, and x_baseline is then
// left out.
double g_bare_ns_per_packet = 0;

void BM_BareRecvfrom(benchmark::State& state) {
  const int rx = socket(AF_INET, SOCK_DGRAM, 0);
  const int tx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(rx, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The bind asked for port 0, so the kernel picked a free one; reading it back gives sendto its
  // destination.
  getsockname(rx, reinterpret_cast<sockaddr*>(&address), &size);
  std::vector<uint8_t> out(12 + 12 + kPayload, 0x80), in(65536);
  int64_t packets = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Each datagram is read back before the next is sent, so one pass costs one send and one
    // receive and the socket's queue does not build up.
    sendto(tx, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    benchmark::DoNotOptimize(recvfrom(rx, in.data(), in.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &from_size));
    ++packets;
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  close(rx);
  close(tx);
  g_bare_ns_per_packet = ns / static_cast<double>(packets);
  state.counters["ns_per_packet"] = g_bare_ns_per_packet;
}
BENCHMARK(BM_BareRecvfrom)->UseRealTime();

// common comes first, so a DezDecoderPlugIn pointer and a BenchDecoder pointer hold the same
// address; the cast in BenchDestroy depends on it.
struct BenchDecoder {
  dez::DezDecoderPlugIn common;
};
// Declared ahead because BenchConstruct passes the table on and the table in turn holds
// BenchConstruct.
const platform::DezDecoderPlugInFactory* BenchFactory();
void* BenchConstruct(const void*, const void* codec, void* owner, void*,
                     const platform::DezAllocator*) {
  auto* d = new BenchDecoder;
  dez::DezDecoderPlugInConstruct(&d->common, static_cast<const dez::DezMediaCodec*>(codec),
                                 BenchFactory(), static_cast<dez::DezPlugInOwner*>(owner));
  return d;
}
// Undoes BenchConstruct in reverse: the common part is destructed while its memory still exists,
// then the object from new is deleted.
void BenchDestroy(dez::DezDecoderPlugIn* p) {
  dez::DezDecoderPlugInDestruct(p);
  delete reinterpret_cast<BenchDecoder*>(p);
}
// Ends the packet's path: the decoder owns what it is handed, so it destructs both, or they would
// pile up with each iteration.
void BenchDecode(dez::DezDecoderPlugIn*, platform::DezRtpPacket* packet,
                 dez::DezMediaPayload* payload) {
  platform::DezRtpPacketDestruct(packet);
  dez::DezMediaPayloadDestruct(payload);
}
uint32_t BenchWindow(dez::DezDecoderPlugIn*) { return 1024; }
const platform::DezDecoderPlugInFactory* BenchFactory() {
  static const platform::DezDecoderPlugInFactory ops = [] {
    platform::DezDecoderPlugInFactory o{};
    o.construct = BenchConstruct;
    // An entry sits at its id minus one. The cast drops the function's type, so each signature
    // here must match the one the entry is called with; entries not set stay null.
    o.entries[dez::DEZ_DECODER_DESTROY - 1] =
        reinterpret_cast<platform::DezPlugInEntry>(BenchDestroy);
    o.entries[dez::DEZ_DECODER_DECODE - 1] = reinterpret_cast<platform::DezPlugInEntry>(BenchDecode);
    o.entries[dez::DEZ_DECODER_NACK_WINDOW - 1] =
        reinterpret_cast<platform::DezPlugInEntry>(BenchWindow);
    return o;
  }();
  return &ops;
}

void BM_SessionReceive(benchmark::State& state) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  platform::DezTimerManager manager;
  platform::DezTimerManagerConstruct(&manager, "DezVideoEngine", 1, 0, a);
  platform::DezTransport* transport = platform::DezUdpTransportCreate();
  platform::DezTransportManagerRegisterTransport("UDP", transport);
  dez::DezClientMediaSession session{};
  dez::DezClientMediaSessionConstruct(&session, "b", "B", false, nullptr, &manager, a, nullptr);
  dez::DezClientMediaSessionRegisterDecoderPlugIn(&session, "REC", BenchFactory(), nullptr);
  dez::DezConnection local;
  dez::DezConnectionConstruct(&local, 0, dez::DEZ_MEDIA_VIDEO, dez::kDezProfileFeedback, a);
  for (int32_t id = 0; id < 2; ++id) {
    platform::DezVector<platform::DezTransportAddress> addresses;
    platform::DezVectorConstruct(&addresses, a);
    const platform::DezTransportAddress any = platform::DezUdpTransportAddress(transport, 0);
    platform::DezVectorPushBack(&addresses, &any);
    dez::DezConnectionComponent component;
    dez::DezConnectionComponentConstruct(&component, id, &addresses, a);
    platform::DezVectorDestruct(&addresses);
    dez::DezConnectionAddComponent(&local, &component);
    dez::DezConnectionComponentDestruct(&component);
  }
  dez::DezMediaCodecVector codecs;
  dez::DezMediaCodecVectorConstruct(&codecs, a);
  dez::DezMediaCodec codec;
  // The name matches the plug-in registered above, and 96, from RTP's dynamic range, matches the
  // packets' payload_type.
  dez::DezMediaCodecConstruct(&codec, 96, "REC", a);
  codec.clock_rate = 90000;
  dez::DezMediaCodecVectorPushBack(&codecs, &codec);
  dez::DezMediaCodecDestruct(&codec);
  dez::DezConnectionSetCodecs(&local, &codecs);
  dez::DezMediaCodecVectorDestruct(&codecs);
  // Must come before the media connection is created, as the element ids are later read from that
  // connection's local description.
  dez::DezConnectionAddVendorExtensions(&local, a);
  dez::DezMediaConnection* mc = dez::DezClientMediaSessionCreateMediaConnection(&session, &local);
  dez::DezConnectionDestruct(&local);
  dez::DezMediaSource source;
  dez::DezMediaSourceConstruct(&source, dez::DEZ_MEDIA_VIDEO, 0x5000, a);
  dez::DezClientMediaSessionRegisterRemoteSource(&session, &source, nullptr);
  dez::DezMediaSourceDestruct(&source);
  if (mc == nullptr) {
    state.SkipWithError("no media connection");
    return;
  }
  // The element ids the local description announces.
  int tfrc = 0, seq_id = 0;
  for (size_t i = 0; i < platform::DezVectorSize(&mc->local.extensions); ++i) {
    const dez::DezExtension* e = platform::DezVectorAt(&mc->local.extensions, i);
    if (platform::DezStringEquals(&e->uri, dez::DezRtpExtensionHeaderGetTfrcUri())) tfrc = e->id;
    if (platform::DezStringEquals(&e->uri, dez::DezRtpExtensionHeaderGetSessionSeqUri())) {
      seq_id = e->id;
    }
  }
  const platform::DezRtcpNackOps* nack = dez::DezNackTrackerGetRtcpOps();
  // A tracker of the benchmark's own, with the same 1024 window that BenchWindow returns; its
  // update is part of the timed loop.
  void* tracker = nack->construct(1024, a);
  platform::DezRtpPacket packet;
  platform::DezRtpPacketConstruct(&packet, a);
  packet.ssrc = 0x5000;
  packet.payload_type = 96;
  platform::DezDataBuffer payload;
  platform::DezDataBufferConstruct(&payload, kPayload, a);
  std::memset(payload.data, 7, kPayload);
  uint16_t seq = 0;
  uint32_t session_seq = 0;
  int64_t packets = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    platform::DezDataBuffer area;
    platform::DezDataBufferConstructEmpty(&area, 32, a);
    // The send time is in microseconds cut to 32 bits, which wrap after about 71.6 minutes.
    const dez::DezTfrcValues values = {1000,
                                       static_cast<uint32_t>(platform::DezTimeGetCurrentMonotonicTime() / 1000)};
    dez::DezRtpExtensionHeaderAddTfrc(&values, &area, tfrc);
    dez::DezRtpExtensionHeaderAddSessionSeq(session_seq++, &area, seq_id);
    // Padding comes after the last element because an RTP extension's length is counted in whole
    // 32-bit words.
    dez::DezRtpExtensionHeaderPad(&area);
    platform::DezRtpPacketSetExtensionHeader(&packet, &area, platform::kDezRtpOneByteProfile);
    platform::DezDataBufferRelease(&area);
    packet.sequence = seq++;
    // 3000 ticks at the 90000 clock are 1/30 s, so each packet gets its own timestamp, like
    // one-packet frames at 30 a second.
    packet.timestamp += 3000;
    const platform::DezRtpReceiveInfo info{platform::DezTimeGetCurrentMonotonicTime(),
                                           platform::kDezTimeInfinite};
    nack->packet_received(tracker, packet.sequence);
    dez::DezClientMediaSessionOnRtpReceived(&mc->rtp_session, &packet, &payload, &info);
    ++packets;
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["ns_per_packet"] = ns / static_cast<double>(packets);
  if (g_bare_ns_per_packet > 0) {
    state.counters["x_baseline"] = ns / static_cast<double>(packets) / g_bare_ns_per_packet;
  }
  platform::DezDataBufferRelease(&payload);
  platform::DezRtpPacketDestruct(&packet);
  nack->destroy(tracker);
  // The session goes first, while the timer manager and transport it was set up with still exist.
  // The name is unregistered before the transport object is deleted, so it no longer leads to it.
  dez::DezClientMediaSessionDestruct(&session);
  platform::DezTransportManagerUnregisterTransport("UDP");
  transport->ops->delete_object(transport);
  platform::DezTimerManagerDestruct(&manager);
}
BENCHMARK(BM_SessionReceive)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
