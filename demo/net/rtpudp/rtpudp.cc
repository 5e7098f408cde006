// Two RTP/RTCP module pairs, one audio and one video, each pair on its
// engine's process thread and joined by two engine UDP transports on
// 127.0.0.1 with a wrapper that drops 5 % of the packets. After the run (10 s, or --seconds N) it prints the round-trip
// times, the report blocks, the REMB estimate, the NACK-driven resends, the
// TMMBR request and TMMBN bounding set, and a simulcast default module's
// split of 600 kbit/s over three children. With --tos DSCP every transport
// marks its packets; at the end the video receiver asks for each kind of
// feedback once and the audio side sends APP, XR VoIP metrics and BYE, so a
// capture of the loopback interface holds every RTCP packet type.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "morva/rtp_rtcp/modulertprtcpimpl.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/rtp_rtcp/tmmbrset.h"
#include "morva/system/processthread.h"
#include "morva/udp_transport/udptestports.h"
#include "morva/udp_transport/udptransportimpl.h"

namespace {

// Drops one packet in twenty on the way out, the same ones every run, until
// the path is made clean for the feedback at the end.
class LossyTransport : public morva::Transport {
 public:
  LossyTransport(morva::UdpTransportImpl* udp, uint32_t seed)
      : udp_(udp), rng_(seed) {}
  int SendPacket(int channel, const void* data, int length) override {
    if (Drop()) return length;
    return udp_->SendPacket(channel, data, length);
  }
  int SendRTCPPacket(int channel, const void* data, int length) override {
    if (Drop()) return length;
    return udp_->SendRTCPPacket(channel, data, length);
  }
  int dropped = 0;
  std::atomic<bool> clean{false};

 private:
  bool Drop() {
    if (clean) return false;
    std::lock_guard<std::mutex> lock(m_);
    const bool drop = rng_() % 100 < 5;
    dropped += drop;
    return drop;
  }
  morva::UdpTransportImpl* udp_;
  std::mutex m_;
  std::minstd_rand rng_;
};

// What arrives on a transport goes into its module; RTP payloads are
// counted and gaps remembered for NACKs.
class Endpoint : public morva::UdpTransportData,
                 public morva::RtpData,
                 public morva::RtcpBandwidthObserver,
                 public morva::RtcpReceiveBitrateObserver {
 public:
  void IncomingRTPPacket(const int8_t* p, int32_t n, const char*,
                         uint16_t) override {
    module->IncomingPacket(reinterpret_cast<const uint8_t*>(p),
                           static_cast<uint16_t>(n));
  }
  void IncomingRTCPPacket(const int8_t* p, int32_t n, const char*,
                          uint16_t) override {
    module->IncomingPacket(reinterpret_cast<const uint8_t*>(p),
                           static_cast<uint16_t>(n));
  }
  int32_t OnReceivedPayloadData(const uint8_t*, uint16_t,
                                const morva::RtpHeaderInfo& h) override {
    std::lock_guard<std::mutex> lock(m);
    ++payloads;
    const uint16_t seq = h.sequenceNumber;
    if (missing.erase(seq) == 1) {
      ++recovered;
    } else if (started && static_cast<int16_t>(seq - highest) > 0) {
      for (uint16_t s = static_cast<uint16_t>(highest + 1); s != seq; ++s)
        missing.insert(s);
    }
    if (!started || static_cast<int16_t>(seq - highest) > 0) highest = seq;
    started = true;
    return 0;
  }
  void OnReceivedBitrateEstimate(uint32_t bitrate) override {
    std::lock_guard<std::mutex> lock(m);
    rembReceived = bitrate;
  }
  void OnReceivedReportBlock(uint32_t, uint8_t, uint32_t, uint32_t,
                             uint32_t) override {}
  void OnReceiveBitrateChanged(uint32_t remoteSsrc, uint32_t bitrate) override {
    // The engine's side: announce the new estimate as REMB.
    std::lock_guard<std::mutex> lock(m);
    estimate = bitrate;
    module->SetREMBData(bitrate, 1, &remoteSsrc);
  }
  std::vector<uint16_t> NackList() {
    std::lock_guard<std::mutex> lock(m);
    return std::vector<uint16_t>(missing.begin(), missing.end());
  }

  morva::RtpRtcp* module = nullptr;
  std::mutex m;
  int payloads = 0;
  int recovered = 0;
  bool started = false;
  uint16_t highest = 0;
  std::set<uint16_t> missing;
  uint32_t rembReceived = 0;
  uint32_t estimate = 0;
};

struct Side {
  morva::UdpTransportImpl* udp = nullptr;
  std::unique_ptr<LossyTransport> lossy;
  Endpoint endpoint;
  std::unique_ptr<morva::RtpRtcp> module;
};

bool MakeSide(Side& side, int id, bool audio, uint16_t port, uint16_t peer) {
  uint8_t threads = 2;
  side.udp = morva::UdpTransport::Create(id, threads);
  side.lossy = std::make_unique<LossyTransport>(side.udp, 1000u + id);
  morva::RtpRtcp::Configuration c;
  c.id = id;
  c.audio = audio;
  c.outgoingTransport = side.lossy.get();
  c.incomingData = &side.endpoint;
  c.bandwidthCallback = &side.endpoint;
  c.remoteBitrateObserver = &side.endpoint;
  side.module.reset(morva::RtpRtcp::CreateRtpRtcp(c));
  side.endpoint.module = side.module.get();
  if (side.udp->InitializeReceiveSockets(&side.endpoint, port, "127.0.0.1") !=
          0 ||
      side.udp->SetSendDestination("127.0.0.1", peer) != 0 ||
      side.udp->StartReceiving(8) != 0) {
    std::fprintf(stderr, "transport %d: error %d\n", id,
                 static_cast<int>(side.udp->LastError()));
    return false;
  }
  char cname[32];
  std::snprintf(cname, sizeof(cname), "%s%d@vesk", audio ? "audio" : "video",
                id);
  side.module->SetCNAME(cname);
  side.module->SetRTCPStatus(morva::kRtcpCompound);
  if (audio) {
    morva::CodecInst codec;
    std::snprintf(codec.plname, sizeof(codec.plname), "PCMU");
    codec.pltype = 0;
    codec.plfreq = 8000;
    codec.pacsize = 160;
    codec.channels = 1;
    codec.rate = 64000;
    side.module->RegisterSendPayload(codec);
    side.module->RegisterReceivePayload(codec);
  } else {
    morva::VideoCodec codec;
    codec.codecType = morva::kVideoCodecVP8;
    std::snprintf(codec.plName, sizeof(codec.plName), "VP8");
    codec.plType = 100;
    codec.maxBitrate = 1000;
    side.module->RegisterSendPayload(codec);
    side.module->RegisterReceivePayload(codec);
  }
  return true;
}

void PrintSide(const char* name, Side& self, Side& peer) {
  uint16_t rtt = 0, avg = 0, mn = 0, mx = 0;
  if (self.module->RTT(peer.module->SSRC(), &rtt, &avg, &mn, &mx) == 0) {
    std::printf("%s: RTT last %u ms, average %u, minimum %u, maximum %u\n",
                name, rtt, avg, mn, mx);
  } else {
    std::printf("%s: no RTT yet\n", name);
  }
  std::vector<morva::RtcpReportBlockInfo> blocks;
  self.module->RemoteRTCPStat(&blocks);
  for (const morva::RtcpReportBlockInfo& b : blocks) {
    std::printf(
        "%s: report block from 0x%08x: fraction lost %u/256, cumulative "
        "lost %u, highest %u, jitter %u\n",
        name, b.remoteSsrc, b.block.fractionLost, b.block.cumulativeLost,
        b.block.extendedHighestSequenceNumber, b.block.jitter);
  }
  std::printf("%s: %d payloads received, %d dropped on the way out\n", name,
              self.endpoint.payloads, self.lossy->dropped);
}

void Simulcast() {
  morva::RtpRtcp::Configuration c;
  c.id = 90;
  std::unique_ptr<morva::RtpRtcp> parent(morva::RtpRtcp::CreateRtpRtcp(c));
  std::vector<std::unique_ptr<morva::RtpRtcp>> children;
  for (int i = 0; i < 3; ++i) {
    c.id = 91 + i;
    c.defaultModule = parent.get();
    children.emplace_back(morva::RtpRtcp::CreateRtpRtcp(c));
  }
  morva::VideoCodec codec;
  codec.codecType = morva::kVideoCodecVP8;
  std::snprintf(codec.plName, sizeof(codec.plName), "VP8");
  codec.plType = 100;
  codec.maxBitrate = 1400;
  codec.numberOfSimulcastStreams = 3;
  codec.simulcastStream[0].maxBitrate = 100;
  codec.simulcastStream[1].maxBitrate = 300;
  codec.simulcastStream[2].maxBitrate = 1000;
  parent->RegisterSendPayload(codec);
  parent->SetTargetSendBitrate(600000);
  std::printf("simulcast: 600 kbit/s split as");
  // What each child's RTP sender was given.
  for (auto& child : children) {
    std::printf(" %u", static_cast<morva::ModuleRtpRtcpImpl*>(child.get())
                           ->rtp_sender()
                           .TargetSendBitrateKbit());
  }
  std::printf(" kbit/s\n");
  children.clear();  // before their default module
}

constexpr char kUsage[] =
    "usage: rtpudp [--seconds N] [--tos DSCP]   audio and video module pairs over UDP on 127.0.0.1\n"
    "  --seconds N   length of the run (default 10)\n"
    "  --tos DSCP    every transport marks its packets with DSCP\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  int seconds = 10;
  int tos = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--tos") == 0 && i + 1 < argc) {
      tos = std::atoi(argv[++i]);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  const uint16_t audioPort = morva::FreeLoopbackPortPair();
  const uint16_t videoPort = morva::FreeLoopbackPortPair();
  if (audioPort == 0 || videoPort == 0 || audioPort == videoPort) {
    std::fprintf(stderr, "no free ports\n");
    return 1;
  }
  // Each side receives on its pair and sends to the other's pair, 4 apart.
  Side a1, a2, v1, v2;
  const uint16_t a2Port = morva::FreeLoopbackPortPair();
  const uint16_t v2Port = morva::FreeLoopbackPortPair();
  if (!MakeSide(a1, 1, true, audioPort, a2Port) ||
      !MakeSide(a2, 2, true, a2Port, audioPort) ||
      !MakeSide(v1, 3, false, videoPort, v2Port) ||
      !MakeSide(v2, 4, false, v2Port, videoPort)) {
    return 1;
  }
  std::printf("ports: audio %u <-> %u, video %u <-> %u\n", audioPort, a2Port,
              videoPort, v2Port);
  if (tos >= 0) {
    for (Side* s : {&a1, &a2, &v1, &v2}) {
      if (s->udp->SetTOSValue(tos) != 0) {
        std::fprintf(stderr, "TOS %d refused: error %d\n", tos,
                     static_cast<int>(s->udp->LastError()));
        return 1;
      }
    }
    std::printf("tos: DSCP %d on every socket\n", tos);
  }
  v1.module->SetStorePacketsStatus(true, 600);
  v2.module->SetNACKStatus(morva::kNackRtcp);
  v2.module->SetREMBStatus(true);
  v2.module->SetTMMBRStatus(true);
  for (Side* s : {&a1, &a2, &v1, &v2}) {
    s->module->SetSendingStatus(true);
    s->module->SetSendingMediaStatus(true);
  }
  // One process thread per engine, as the voice and video engines run.
  std::unique_ptr<morva::ProcessThread> voiceProcess(
      morva::ProcessThread::CreateProcessThread());
  std::unique_ptr<morva::ProcessThread> videoProcess(
      morva::ProcessThread::CreateProcessThread());
  for (Side* s : {&a1, &a2}) voiceProcess->RegisterModule(s->module.get());
  for (Side* s : {&v1, &v2}) videoProcess->RegisterModule(s->module.get());
  voiceProcess->Start();
  videoProcess->Start();

  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> audio(160, 0xFF), video(2000);
  std::minstd_rand rng(7);
  uint32_t audioTs = 0, videoTs = 0;
  // The sender's rates at the moment of the run when NACK resends were
  // highest: read at the end, the short window of the rate can have passed
  // the last resend on a loaded machine.
  uint32_t sentTotal = 0, sentNack = 0;
  for (int tick = 0;; ++tick) {
    if (std::chrono::steady_clock::now() - start >
        std::chrono::seconds(seconds)) {
      break;
    }
    a1.module->SendOutgoingData(morva::kAudioFrameSpeech, 0, audioTs,
                                audio.data(), 160);
    a2.module->SendOutgoingData(morva::kAudioFrameSpeech, 0, audioTs,
                                audio.data(), 160);
    audioTs += 160;
    if (tick % 2 == 0) {  // 25 frames a second, a key frame every 3 s
      for (uint8_t& b : video) b = static_cast<uint8_t>(rng());
      morva::RtpModuleVideoHeader header;
      header.hasVp8 = true;
      header.vp8.pictureId = static_cast<int16_t>((tick / 2) & 0x7FFF);
      header.vp8.beginningOfPartition = true;
      const bool key = tick % 150 == 0;
      video[0] = key ? 0x00 : 0x01;
      for (Side* s : {&v1, &v2}) {
        s->module->SendOutgoingData(
            key ? morva::kVideoFrameKey : morva::kVideoFrameDelta, 100,
            videoTs, video.data(), static_cast<uint32_t>(video.size()), nullptr,
            &header);
      }
      videoTs += 3600;
    }
    if (tick % 5 == 0) {
      const std::vector<uint16_t> nacks = v2.endpoint.NackList();
      if (!nacks.empty()) {
        v2.module->SendNACK(nacks.data(), static_cast<uint16_t>(nacks.size()));
      }
      uint32_t total = 0, videoRate = 0, fec = 0, nack = 0;
      v1.module->SentBitrates(&total, &videoRate, &fec, &nack);
      if (nack >= sentNack) {
        sentTotal = total;
        sentNack = nack;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The state of the run, before the goodbye below gives the audio side a
  // new SSRC and ends its peer's record of it.
  PrintSide("audio 1", a1, a2);
  PrintSide("audio 2", a2, a1);
  PrintSide("video sender", v1, v2);
  PrintSide("video receiver", v2, v1);
  // One of each feedback message, then the audio side's goodbye, over a
  // clean path: each is sent once and the capture must show it.
  for (Side* s : {&a1, &a2, &v1, &v2}) s->lossy->clean = true;
  v2.module->SetKeyFrameRequestMethod(morva::kKeyFrameReqPliRtcp);
  int feedback = v2.module->RequestKeyFrame();
  v2.module->SetKeyFrameRequestMethod(morva::kKeyFrameReqFirRtcp);
  feedback |= v2.module->RequestKeyFrame();
  feedback |= v2.module->SendRTCPSliceLossIndication(5);
  feedback |= v2.module->SendRTCPPictureSelection(300);
  morva::RtcpVoipMetrics metrics;
  metrics.lossRate = 13;
  metrics.roundTripDelay = 2;
  metrics.MOSLQ = 40;
  a2.module->SetRTCPVoIPMetrics(&metrics);
  const uint8_t app[4] = {'l', 'o', 'o', 'p'};
  a2.module->SetRTCPApplicationSpecificData(1, 0x56455348, app, 4);  // "VESH"
  feedback |= a2.module->SendRTCP(morva::kRtcpReport);
  feedback |= a2.module->SetSendingStatus(false);
  std::printf("feedback: PLI, FIR, SLI, RPSI, XR, APP and BYE %s\n",
              feedback == 0 ? "sent" : "not all sent");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  voiceProcess->Stop();
  videoProcess->Stop();
  for (Side* s : {&a1, &a2, &v1, &v2}) s->udp->StopReceiving();
  // Let what is on its way arrive before the counts are read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  {
    std::lock_guard<std::mutex> lock(v2.endpoint.m);
    std::printf("video receiver: %d lost packets came back after NACKs, %zu "
                "still missing\n",
                v2.endpoint.recovered, v2.endpoint.missing.size());
    std::printf("video receiver: receive-side estimate %u bit/s\n",
                v2.endpoint.estimate);
  }
  {
    std::lock_guard<std::mutex> lock(v1.endpoint.m);
    std::printf("video sender: REMB received %u bit/s\n",
                v1.endpoint.rembReceived);
  }
  std::printf("video sender: sent %u bit/s, of it NACK resends %u bit/s\n",
              sentTotal, sentNack);
  uint32_t estimate = 0;
  if (v2.module->ReceiveBandwidthEstimate(&estimate) == 0) {
    std::printf("video receiver: TMMBR request %u kbit/s\n", estimate / 1000);
  }
  morva::TmmbrSet bounding;
  bool owner = false;
  const int32_t n = v2.module->BoundingSet(owner, &bounding);
  for (int32_t i = 0; i < n; ++i) {
    std::printf(
        "video receiver: TMMBN bounding set entry %u kbit/s, overhead %u, "
        "owner 0x%08x%s\n",
        bounding.Tmmbr(static_cast<uint32_t>(i)),
        bounding.PacketOH(static_cast<uint32_t>(i)),
        bounding.Ssrc(static_cast<uint32_t>(i)), owner ? " (us)" : "");
  }
  if (n <= 0) std::printf("video receiver: no TMMBN bounding set yet\n");
  Simulcast();

  for (Side* s : {&a1, &a2}) voiceProcess->DeRegisterModule(s->module.get());
  for (Side* s : {&v1, &v2}) videoProcess->DeRegisterModule(s->module.get());
  for (Side* s : {&a1, &a2, &v1, &v2}) {
    s->udp->InitializeReceiveSockets(nullptr, 0);
    s->module.reset();
    morva::UdpTransport::Destroy(s->udp);
  }
  return 0;
}
