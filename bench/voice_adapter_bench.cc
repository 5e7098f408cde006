// The voice engine adapter's cost.
//
// BM_VoiceCall/<codec>: a call between two voice media channels of one
// adapter over the process's virtual sound devices, as demo/voice/voicecall runs
// it, for two seconds of real time; "core_fraction" is the process's CPU
// seconds per second of audio (goal: 0.05 or less of one core).
//
// BM_AdapterSendPacket and BM_AdapterReceivePacket: one 172-byte RTP packet
// through the media channel's send path (into a network interface that
// drops it) and receive path (into an engine whose network interface does
// nothing), each
// beside a memcpy of the same bytes in the same run; "x_memcpy" is the
// ratio (goal: 4 or less).
#include <time.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "benchmark/benchmark.h"
#include "vesk/base/buffer.h"
#include "vesk/base/logging.h"
#include "vesk/session/phone/morvavoiceengine.h"
#include "vesk/session/phone/morvavoicemediachannel.h"
#include "morva/voice_engine/voe_network.h"
#include "vesk/session/phone/voewrapper.h"

namespace {

// Counts the CPU time of all threads of the process, so work done on the engine's own threads is
// included and time spent asleep is not.
double VoiceBenchCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Drops every packet; counts them.
class VoiceBenchNetwork : public phone::MediaChannel::NetworkInterface {
 public:
  bool SendPacket(vesk_base::Buffer* packet) override {
    benchmark::DoNotOptimize(packet->data());
    ++packets;
    return true;
  }
  // RTCP is accepted and dropped, so the sender sees success but the other side gets no reports.
  bool SendRtcp(vesk_base::Buffer*) override { return true; }
  int SetOption(phone::MediaChannel::SocketType, vesk_base::Socket::Option, int) override {
    return 0;
  }
  long packets = 0;
};

// Hands A's packets to B on the calling thread.
class VoiceBenchLink : public phone::MediaChannel::NetworkInterface {
 public:
  bool SendPacket(vesk_base::Buffer* packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies the bytes, so the queue does not depend on the caller's buffer after the return. The
    // lock lets a thread send while another one is in Deliver.
    queue_.emplace_back(packet->data(), packet->data() + packet->length());
    return true;
  }
  bool SendRtcp(vesk_base::Buffer*) override { return true; }
  int SetOption(phone::MediaChannel::SocketType, vesk_base::Socket::Option, int) override {
    return 0;
  }
  // Swaps the queue out under the lock and delivers without it. A sending thread is then not held
  // up by the receive path, and a send made during delivery cannot deadlock on the mutex. Packets
  // arrive in the order they were queued.
  void Deliver(phone::MorvaVoiceMediaChannel* to) {
    std::vector<std::vector<char>> packets;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      packets.swap(queue_);
    }
    for (const std::vector<char>& p : packets) {
      vesk_base::Buffer packet(p.data(), p.size());
      to->OnPacketReceived(&packet);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<char>> queue_;
};

std::vector<char> VoiceBenchRtp() {
  // The 12-byte RTP header goes over the start of the buffer, which leaves 172 - 12 = 160 bytes of
  // constant payload.
  std::vector<char> packet(172, 0x55);
  const unsigned char header[12] = {0x80, 0, 0, 1, 0, 0, 0, 160, 0, 0, 0x04, 0x57};
  std::memcpy(packet.data(), header, sizeof(header));
  return packet;
}

void BM_VoiceCall(benchmark::State& state) {
  // Log output would otherwise add to the CPU time being measured.
  vesk_base::LogMessage::LogToDebug(vesk_base::kLogSeverityNone);
  const bool g722 = state.range(0) == 1;
  state.SetLabel(g722 ? "G722" : "PCMU");
  double cpu = 0, audio = 0;
  for (auto _ : state) {
    phone::MorvaVoiceEngine engine;
    engine.SetLogging(4, "");
    if (!engine.Init()) {
      state.SkipWithError("the voice engine did not start");
      return;
    }
    engine.SetAudioOptions(2);
    VoiceBenchLink link;
    VoiceBenchNetwork back;
    std::unique_ptr<phone::MorvaVoiceMediaChannel> a(
        static_cast<phone::MorvaVoiceMediaChannel*>(engine.CreateChannel()));
    std::unique_ptr<phone::MorvaVoiceMediaChannel> b(
        static_cast<phone::MorvaVoiceMediaChannel*>(engine.CreateChannel()));
    // The call runs one way: what A sends is queued in the link for B, and what B sends is
    // dropped.
    a->SetInterface(&link);
    b->SetInterface(&back);
    std::vector<phone::AudioCodec> codecs = {phone::AudioCodec(0, "PCMU", 8000, 0, 1, 0)};
    // In the G722 run that codec goes ahead of PCMU, and both channels get the same list.
    if (g722) codecs.insert(codecs.begin(), phone::AudioCodec(9, "G722", 16000, 0, 1, 0));
    a->AddSendStream(phone::StreamParams::CreateLegacy(1111));
    a->SetSendCodecs(codecs);
    b->SetRecvCodecs(codecs);
    b->SetPlayout(true);
    a->SetSend(phone::SEND_MICROPHONE);
    // Taken after the engine and both channels are set up, so the start-up cost stays out of the
    // result.
    const double cpu_start = VoiceBenchCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      // The loop mostly sleeps, so the polling itself costs little CPU. A packet waits about 5 ms
      // at most before B gets it, unless the thread wakes late.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      link.Deliver(b.get());
    }
    cpu += VoiceBenchCpuSeconds() - cpu_start;
    // Uses the time that really passed, as the last sleep and delivery can run beyond two seconds.
    // CPU and wall time then span the same stretch: 0.1 s of CPU over 2 s gives 0.05.
    audio += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Tear-down runs from the source back: sending stops, both channels go while the engine is
    // still initialised, and the engine is terminated last. The link and the other network
    // interface are declared before the channels and so outlive them.
    a->SetSend(phone::SEND_NOTHING);
    a.reset();
    b.reset();
    engine.Terminate();
  }
  state.counters["core_fraction"] = audio > 0 ? cpu / audio : 0;
}
// Real time is reported because the thread sleeps through most of the call, and its own CPU time
// would say little about the two seconds.
BENCHMARK(BM_VoiceCall)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The engine's network interface taking every packet and doing nothing.
class VoiceBenchNullNetwork : public morva::VoENetwork {
 public:
  // Frees nothing: the object is a member of VoiceBenchIdleChannel and ends with it.
  int Release() override { return 0; }
  // Reports success without keeping the transport, so nothing is ever sent through it from here.
  int SetExternalTransport(int, morva::Transport&) override { return 0; }
  int DeRegisterExternalTransport(int) override { return 0; }
  int ReceivedRTPPacket(int, const void* data, unsigned int) override {
    benchmark::DoNotOptimize(data);
    return 0;
  }
  int ReceivedRTCPPacket(int, const void*, unsigned int) override { return 0; }
  // From here on the calls do no work either, but answer -1, or false for IPv6IsEnabled, and leave
  // their output arguments untouched.
  int GetSourceInfo(int, int&, int&, char*) override { return -1; }
  int GetLocalIP(char*, bool) override { return -1; }
  int EnableIPv6(int) override { return -1; }
  bool IPv6IsEnabled(int) override { return false; }
  int SetSourceFilter(int, int, int, const char*) override { return -1; }
  int GetSourceFilter(int, int&, int&, char*) override { return -1; }
  int SetSendTOS(int, int, int, bool) override { return -1; }
  int GetSendTOS(int, int&, int&, bool&) override { return -1; }
  int SetSendGQOS(int, bool, int, int) override { return -1; }
  int GetSendGQOS(int, bool&, int&, int&) override { return -1; }
  int SetPacketTimeoutNotification(int, bool, int) override { return -1; }
  int GetPacketTimeoutNotification(int, bool&, int&) override { return -1; }
  int RegisterDeadOrAliveObserver(int, morva::ConnectionObserver&) override { return -1; }
  int DeRegisterDeadOrAliveObserver(int) override { return -1; }
  int SetPeriodicDeadOrAliveStatus(int, bool, int) override { return -1; }
  int GetPeriodicDeadOrAliveStatus(int, bool&, int&) override { return -1; }
  int SendUDPPacket(int, const void*, unsigned int, int&, bool) override { return -1; }
};

// A channel over a running engine whose network interface does nothing:
// what is measured is the adapter's own path.
struct VoiceBenchIdleChannel {
  // Builds a full set of engine interfaces and swaps only the network one. The real interface is
  // released before its pointer is overwritten, as the reference could not be given back
  // afterwards. The caller keeps ownership of |null|, which must outlive the wrapper.
  static std::unique_ptr<phone::VoEWrapper> WithNullNetwork(VoiceBenchNullNetwork* null) {
    phone::VoEWrapper::Interfaces interfaces = phone::VoEWrapper::NewEngine();
    interfaces.network->Release();
    interfaces.network = null;
    return std::make_unique<phone::VoEWrapper>(interfaces);
  }
  VoiceBenchIdleChannel()
      : engine(WithNullNetwork(&null_network), std::make_unique<phone::VoEWrapper>()) {
    vesk_base::LogMessage::LogToDebug(vesk_base::kLogSeverityNone);
    engine.SetLogging(4, "");
    // If Init fails the channel stays empty, and the benchmarks test for that before using it.
    if (engine.Init()) {
      channel.reset(static_cast<phone::MorvaVoiceMediaChannel*>(engine.CreateChannel()));
    }
  }
  ~VoiceBenchIdleChannel() {
    // Members are destroyed only after this body has run, so without the reset the channel would
    // still exist when the engine is terminated.
    channel.reset();
    engine.Terminate();
  }
  // Declared before the engine because the order matters: the engine's wrapper holds a pointer to
  // it, so it has to be constructed first and destroyed last.
  VoiceBenchNullNetwork null_network;
  phone::MorvaVoiceEngine engine;
  std::unique_ptr<phone::MorvaVoiceMediaChannel> channel;
};

// Times batches of |path| against batches of memcpy on a packet of the same size, alternating in
// each iteration so that both meet similar machine conditions.
template <class Path>
void VoiceBenchAgainstMemcpy(benchmark::State& state, Path path) {
  const std::vector<char> packet = VoiceBenchRtp();
  std::vector<char> copy(packet.size());
  // One packet takes too little time to be timed alone; over 1000 calls the two clock readings
  // hardly count.
  constexpr int kBatch = 1000;
  double spent = 0, floor = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) path(packet);
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::memcpy(copy.data(), packet.data(), packet.size());
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    }
    auto t2 = std::chrono::steady_clock::now();
    spent += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1).count();
  }
  // Nanoseconds per packet: 0.4 ms spent over 2 iterations is 2000 packets at 200 ns each.
  state.counters["packet_ns"] = 1e9 * spent / (static_cast<double>(state.iterations()) * kBatch);
  state.counters["x_memcpy"] = floor > 0 ? spent / floor : 0;
}

void BM_AdapterSendPacket(benchmark::State& state) {
  VoiceBenchIdleChannel idle;
  if (!idle.channel) {
    state.SkipWithError("no channel");
    return;
  }
  VoiceBenchNetwork network;
  idle.channel->SetInterface(&network);
  phone::MorvaVoiceMediaChannel* channel = idle.channel.get();
  // Calls the channel's SendPacket directly with its own engine channel number, so no encoding is
  // timed, only the way from there to the network interface above.
  VoiceBenchAgainstMemcpy(state, [channel](const std::vector<char>& packet) {
    channel->SendPacket(channel->voe_channel(), packet.data(), static_cast<int>(packet.size()));
  });
}
BENCHMARK(BM_AdapterSendPacket);

void BM_AdapterReceivePacket(benchmark::State& state) {
  VoiceBenchIdleChannel idle;
  if (!idle.channel) {
    state.SkipWithError("no channel");
    return;
  }
  phone::MorvaVoiceMediaChannel* channel = idle.channel.get();
  // The media layer's buffer is made once: its allocation is not the
  // adapter's.
  const std::vector<char> rtp = VoiceBenchRtp();
  vesk_base::Buffer buffer(rtp.data(), rtp.size());
  // Ignores the packet it is handed and passes the one prepared buffer each time. That buffer was
  // filled from the same VoiceBenchRtp bytes, so the memcpy beside it still moves an equal amount.
  VoiceBenchAgainstMemcpy(state, [channel, &buffer](const std::vector<char>&) {
    channel->OnPacketReceived(&buffer);
  });
}
BENCHMARK(BM_AdapterReceivePacket);

}  // namespace

BENCHMARK_MAIN();
