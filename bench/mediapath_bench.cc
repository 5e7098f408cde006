// RTP through the whole media path on loopback: voice channel (SRTP) ->
// channel proxy -> DTLS wrapper -> P2P channel -> UDP port, and back on the
// other side, at 200 and 1200 bytes. Beside it, in the same run, the floor:
// a plain UDP echo on loopback and a bare libsrtp protect + unprotect of the
// same size. "x_floor" is our round trip over (UDP round trip + two
// protect/unprotect pairs).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <srtp2/srtp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/loopbacksession_testutil.h"
#include "vesk/p2p/base/testportallocator_testutil.h"
#include "vesk/session/phone/fakevoicemediachannel_testutil.h"
#include "vesk/session/phone/voicechannel.h"

namespace {

const char kBenchKey1[] = "inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR";
const char kBenchKey2[] = "inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj";
constexpr int kBenchRounds = 200;

p2p::SessionDescription* BenchDescription(int n) {
  auto* desc = new p2p::SessionDescription();
  auto* audio = new phone::AudioContentDescription();
  audio->AddCodec(phone::AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
  audio->AddLegacyStream(100 + n);
  audio->AddCrypto(phone::CryptoParams(1, phone::kCsAesCm128HmacSha1_80,
                                       n == 0 ? kBenchKey1 : kBenchKey2, ""));
  audio->set_rtcp_mux(true);
  desc->AddContent("audio", phone::kNsJingleRtp, audio);
  p2p::AddDemoTransportInfo(desc, "audio", n + 1);
  return desc;
}

// Two voice channels of one thread connected over loopback ICE.
class MediaPathPair {
 public:
  MediaPathPair()
      : thread_(vesk_base::Thread::Current()),
        allocator_(false),
        s1_(thread_, thread_, &allocator_, "one", true, phone::kNsJingleRtp),
        s2_(thread_, thread_, &allocator_, "two", false, phone::kNsJingleRtp) {
    s1_.set_verbose(false);
    s2_.set_verbose(false);
    s1_.set_peer(&s2_);
    s2_.set_peer(&s1_);
    p2p::SessionDescription* offer = BenchDescription(0);
    p2p::SessionDescription* answer = BenchDescription(1);
    s1_.set_local_description(offer);
    s1_.set_remote_description(answer->Copy());
    s2_.set_local_description(answer);
    s2_.set_remote_description(offer->Copy());
    m1_ = new phone::FakeVoiceMediaChannel();
    m2_ = new phone::FakeVoiceMediaChannel();
    c1_ = std::make_unique<phone::VoiceChannel>(thread_, nullptr, m1_, &s1_,
                                                "audio", false);
    c2_ = std::make_unique<phone::VoiceChannel>(thread_, nullptr, m2_, &s2_,
                                                "audio", false);
    ok_ = c1_->Init() && c2_->Init();
    s1_.ConnectAllChannelsEarly();
    s2_.ConnectAllChannelsEarly();
    s1_.SetState(p2p::BaseSession::STATE_SENTINITIATE);
    s2_.SetState(p2p::BaseSession::STATE_RECEIVEDINITIATE);
    s2_.SetState(p2p::BaseSession::STATE_SENTACCEPT);
    s1_.SetState(p2p::BaseSession::STATE_RECEIVEDACCEPT);
    s1_.CompleteAllNegotiations();
    s2_.CompleteAllNegotiations();
    c1_->Enable(true);
    c2_->Enable(true);
    ok_ = ok_ && p2p::WaitFor(
                     thread_,
                     [&] {
                       return c1_->writable() && c2_->writable() &&
                              m1_->send == phone::SEND_MICROPHONE &&
                              m2_->send == phone::SEND_MICROPHONE;
                     },
                     10000);
  }
  ~MediaPathPair() {
    c1_.reset();
    c2_.reset();
  }
  bool ok() const { return ok_; }

  // One packet there and back.
  bool RoundTrip(size_t size) {
    if (!Send(m1_, size)) return false;
    if (!Await(m2_)) return false;
    if (!Send(m2_, size)) return false;
    return Await(m1_);
  }

 private:
  bool Send(phone::FakeVoiceMediaChannel* m, size_t size) {
    vesk_base::Buffer packet;
    packet.SetCapacity(size + 32);
    packet.SetLength(size);
    std::memset(packet.data(), 0x5A, size);
    packet.data()[0] = static_cast<char>(0x80);
    packet.data()[1] = 0;
    // Sequence number, and the other side's known SSRC.
    packet.data()[2] = static_cast<char>(seq_ >> 8);
    packet.data()[3] = static_cast<char>(seq_ & 0xFF);
    ++seq_;
    const uint32_t ssrc = m == m1_ ? 100 : 101;
    packet.data()[8] = 0;
    packet.data()[9] = 0;
    packet.data()[10] = 0;
    packet.data()[11] = static_cast<char>(ssrc);
    return m->SendRtp(&packet);
  }
  bool Await(phone::FakeVoiceMediaChannel* m) {
    // Spins on the thread's sockets and messages: no timed waits.
    uint32_t start = vesk_base::Time();
    while (m->rtp_packets.empty() &&
           vesk_base::TimeDiff(vesk_base::Time(), start) < 2000) {
      thread_->ProcessMessages(0);
    }
    const bool got = !m->rtp_packets.empty();
    m->rtp_packets.clear();
    return got;
  }

  vesk_base::Thread* thread_;
  p2p::LoopbackPortAllocator allocator_;
  p2p::LoopbackSession s1_;
  p2p::LoopbackSession s2_;
  phone::FakeVoiceMediaChannel* m1_;
  phone::FakeVoiceMediaChannel* m2_;
  std::unique_ptr<phone::VoiceChannel> c1_;
  std::unique_ptr<phone::VoiceChannel> c2_;
  bool ok_ = false;
  uint16_t seq_ = 1;
};

// Seconds per round trip of a plain UDP echo on loopback, one thread.
double PlainUdpRoundTrip(size_t size, int rounds) {
  int a = socket(AF_INET, SOCK_DGRAM, 0);
  int b = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in aa = addr, ba = addr;
  socklen_t len = sizeof(aa);
  bind(a, reinterpret_cast<sockaddr*>(&aa), sizeof(aa));
  bind(b, reinterpret_cast<sockaddr*>(&ba), sizeof(ba));
  getsockname(a, reinterpret_cast<sockaddr*>(&aa), &len);
  len = sizeof(ba);
  getsockname(b, reinterpret_cast<sockaddr*>(&ba), &len);
  std::vector<char> buf(size, 'u');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    sendto(a, buf.data(), size, 0, reinterpret_cast<sockaddr*>(&ba),
           sizeof(ba));
    recv(b, buf.data(), size, 0);
    sendto(b, buf.data(), size, 0, reinterpret_cast<sockaddr*>(&aa),
           sizeof(aa));
    recv(a, buf.data(), size, 0);
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  close(a);
  close(b);
  return d.count() / rounds;
}

// Seconds per protect + unprotect of one packet with libsrtp itself.
double BareSrtpPair(size_t size, int rounds) {
  srtp_init();
  uint8_t key[30];
  for (int i = 0; i < 30; ++i) key[i] = static_cast<uint8_t>(i * 3);
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof(policy));
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
  srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
  policy.key = key;
  policy.window_size = 1024;
  policy.ssrc.type = ssrc_any_outbound;
  srtp_t send = nullptr, recv_session = nullptr;
  srtp_create(&send, &policy);
  policy.ssrc.type = ssrc_any_inbound;
  srtp_create(&recv_session, &policy);
  std::vector<uint8_t> p(size + 32, 0);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    std::memset(p.data(), 0x5A, size);
    p[0] = 0x80;
    p[1] = 0;
    p[2] = static_cast<uint8_t>(i >> 8);
    p[3] = static_cast<uint8_t>(i);
    int len = static_cast<int>(size);
    srtp_protect(send, p.data(), &len);
    srtp_unprotect(recv_session, p.data(), &len);
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  srtp_dealloc(send);
  srtp_dealloc(recv_session);
  return d.count() / rounds;
}

void BM_MediaPathRoundTrip(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  MediaPathPair pair;
  if (!pair.ok()) {
    state.SkipWithError("the channels did not connect");
    return;
  }
  int64_t trips = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBenchRounds; ++i) {
      if (!pair.RoundTrip(size)) {
        state.SkipWithError("a packet was lost");
        return;
      }
    }
    trips += kBenchRounds;
  }
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  const double ours = d.count() / static_cast<double>(trips);
  const double udp = PlainUdpRoundTrip(size, 2000);
  const double srtp = BareSrtpPair(size, 2000);
  state.counters["packets_per_s"] =
      benchmark::Counter(static_cast<double>(2 * trips),
                         benchmark::Counter::kIsRate);
  state.counters["us_per_packet"] = ours / 2 * 1e6;
  state.counters["floor_us_per_packet"] = (udp + 2 * srtp) / 2 * 1e6;
  state.counters["x_floor"] = ours / (udp + 2 * srtp);
}
BENCHMARK(BM_MediaPathRoundTrip)->Arg(200)->Arg(1200)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
