// RTP send path and parity cost beside their floors measured in the same
// run; "x_floor" is the ratio.
//  - one 1200-byte audio frame through the RTP sender (header, storage,
//    transport) and the header parser, beside a memcpy of the packet;
//  - parity over 48 packets of 1200 bytes at the highest rate, beside an
//    XOR of the protected bytes into as many parity buffers;
//  - the receive-side delay detector per packet, beside a minimum over its
//    60 stored deltas.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "morva/rtp_rtcp/delayoverusedetector.h"
#include "morva/rtp_rtcp/forwarderrorcorrection.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpsender.h"
#include "morva/rtp_rtcp/rtptestclock.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/rtp_rtcp/transport.h"

namespace {

// Parses what it is handed, as a receiver would.
class RtpBenchParsingTransport : public morva::Transport {
 public:
  int SendPacket(int, const void* data, int length) override {
    morva::RtpHeaderInfo header;
    ok &= morva::RtpHeaderParser(static_cast<const uint8_t*>(data),
                                 static_cast<size_t>(length))
              .Parse(header, nullptr);
    benchmark::DoNotOptimize(header);
    return length;
  }
  int SendRTCPPacket(int, const void*, int length) override { return length; }
  bool ok = true;
};

template <typename F>
double RtpBenchSecondsPerRound(int rounds, F&& f) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

void BM_SenderToParser(benchmark::State& state) {
  morva::RtpTestClock clock;
  RtpBenchParsingTransport transport;
  morva::RTPSender sender(1, true, &clock);
  sender.RegisterSendTransport(&transport);
  sender.RegisterPayload("L16", 96, 8000, 1, 0);
  sender.SetStorePacketsStatus(true, 400);
  std::vector<uint8_t> frame(1200, 0x5A);
  uint8_t packet[1212];
  uint8_t copy[1212];
  std::memset(packet, 1, sizeof(packet));
  const double floor = RtpBenchSecondsPerRound(200000, [&] {
    std::memcpy(copy, packet, sizeof(packet));
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  });
  uint32_t ts = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ts += 160;
    if (sender.SendOutgoingData(morva::kAudioFrameSpeech, 96, ts, frame.data(),
                                1200, nullptr, nullptr) != 0) {
      state.SkipWithError("send failed");
    }
  }
  std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  if (!transport.ok) state.SkipWithError("parse failed");
  const double perPacket =
      spent.count() / static_cast<double>(state.iterations());
  state.counters["floor_ns"] = floor * 1e9;
  state.counters["x_floor"] = perPacket / floor;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SenderToParser);

void BM_FecOver48Packets(benchmark::State& state) {
  using Fec = morva::ForwardErrorCorrection;
  std::vector<Fec::Packet> media(48);
  Fec::PacketList list;
  for (size_t i = 0; i < media.size(); ++i) {
    media[i].length = 1200;
    for (int b = 0; b < 1200; ++b)
      media[i].data[b] = static_cast<uint8_t>(b * 7 + i);
    media[i].data[0] = 0x80;
    morva::WriteBigEndian16(media[i].data + 2, static_cast<uint16_t>(i));
    list.push_back(&media[i]);
  }
  Fec fec(1);
  Fec::PacketList out;
  if (fec.GenerateFEC(list, 255, 0, false, out) != 0)
    state.SkipWithError("fec");
  // The floor: every protected byte XORed once into its parity buffer, the
  // same number of times as the masks ask for.
  size_t protectedPackets = 0;
  for (const Fec::Packet* f : out) {
    for (int i = 0; i < 48; ++i) {
      if (f->data[12 + i / 8] & (0x80 >> (i % 8))) ++protectedPackets;
    }
  }
  std::vector<uint8_t> parity(1200);
  const double floor = RtpBenchSecondsPerRound(2000, [&] {
    for (size_t p = 0; p < protectedPackets; ++p) {
      const uint8_t* in = media[p % 48].data + 12;
      for (size_t b = 0; b < 1188; ++b) parity[b] ^= in[b];
    }
    benchmark::DoNotOptimize(parity.data());
    benchmark::ClobberMemory();
  });
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    out.clear();
    if (fec.GenerateFEC(list, 255, 0, false, out) != 0)
      state.SkipWithError("fec");
    benchmark::DoNotOptimize(out.front()->data);
  }
  std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  const double perGroup =
      spent.count() / static_cast<double>(state.iterations());
  state.counters["parity_packets"] = static_cast<double>(out.size());
  state.counters["floor_us"] = floor * 1e6;
  state.counters["x_floor"] = perGroup / floor;
  state.SetBytesProcessed(state.iterations() * 48 * 1200);
}
BENCHMARK(BM_FecOver48Packets);

// The delay detector per received packet (three packets a frame), beside a
// plain loop taking the minimum over 60 stored deltas, the one part of its
// work that is not constant.
void BM_DelayDetectorPerPacket(benchmark::State& state) {
  std::vector<double> deltas(60);
  for (size_t i = 0; i < deltas.size(); ++i) deltas[i] = 33.0 + (i % 7);
  const double floor = RtpBenchSecondsPerRound(200000, [&] {
    double m = 1e9;
    for (double d : deltas) m = d < m ? d : m;
    benchmark::DoNotOptimize(m);
  });
  morva::DelayOveruseDetector detector;
  morva::RtpHeaderInfo header;
  uint32_t packet = 0;
  int64_t now = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    header.timestamp = 3000u * (packet / 3);
    now += (packet % 3 == 0) ? 31 + static_cast<int64_t>(packet % 5) : 0;
    benchmark::DoNotOptimize(detector.Update(header, 1200, now));
    ++packet;
  }
  std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  const double perPacket =
      spent.count() / static_cast<double>(state.iterations());
  state.counters["floor_ns"] = floor * 1e9;
  state.counters["x_floor"] = perPacket / floor;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DelayDetectorPerPacket);

}  // namespace

BENCHMARK_MAIN();
