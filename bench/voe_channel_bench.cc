// A voice channel pair of one engine per 10 ms over an external transport:
// the send path of channel 0 (with the audio coding module and the RTP/RTCP
// module), the receive path of channel 1 fed by the transport, and one
// playout round through the output mixer at 16 kHz, for PCMU and 16 kHz
// L16, as a fraction of the 10 ms of audio ("realtime_fraction"; goal
// <= 0.005), beside a memcpy of the round's audio and packet bytes measured
// in the same run ("x_memcpy").
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/test_signals.h"

namespace {

void BM_ChannelPairRound(benchmark::State& state) {
  const bool l16 = state.range(0) != 0;
  const int rate = l16 ? 16000 : 8000;
  morva::voe_test::EngineHarness harness(false);
  const int sender_id = harness.CreateChannel();
  const int receiver_id = harness.CreateChannel();
  morva::voe::Channel* sender = harness.channel(sender_id);
  morva::voe::Channel* receiver = harness.channel(receiver_id);
  morva::voe_test::LoopTransport forward(receiver), back(sender);
  forward.set_keep(false);
  back.set_keep(false);
  morva::CodecInst codec;
  morva::AudioCodingModule::CodecByName(l16 ? "L16" : "PCMU", codec, rate, 1);
  codec.pacsize = rate / 50;
  if (sender->SetSendCodec(codec) != 0 || sender->RegisterExternalTransport(forward) != 0 ||
      receiver->RegisterExternalTransport(back) != 0 || receiver->StartReceiving() != 0 ||
      receiver->StartPlayout() != 0 || sender->StartSend() != 0) {
    state.SkipWithError("cannot set the channels up");
    return;
  }
  std::vector<morva::AudioFrame> frames;
  for (int i = 0; i < 100; ++i) {
    frames.push_back(morva::voe_test::ToneFrame(rate, 440.0, 8000.0, int64_t{i} * (rate / 100)));
  }
  const size_t audio_bytes = sizeof(int16_t) * static_cast<size_t>(rate / 100 + 160);
  const size_t round_bytes = audio_bytes + static_cast<size_t>(codec.pacsize) * (l16 ? 2 : 1) / 2;
  std::vector<uint8_t> source(round_bytes, 1), copy(round_bytes);
  using Clock = std::chrono::steady_clock;
  double round_seconds = 0, memcpy_seconds = 0;
  size_t index = 0;
  morva::AudioFrame out;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    harness.SendFrame(sender_id, frames[index++ % frames.size()]);
    benchmark::DoNotOptimize(harness.PlayoutFrame(16000, 1, out));
    const auto t1 = Clock::now();
    std::memcpy(copy.data(), source.data(), round_bytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    round_seconds += std::chrono::duration<double>(t1 - t0).count();
    memcpy_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double rounds = static_cast<double>(state.iterations());
  state.SetLabel(l16 ? "L16 16 kHz" : "PCMU");
  state.counters["realtime_fraction"] = round_seconds / rounds / 0.01;
  state.counters["x_memcpy"] = memcpy_seconds > 0 ? round_seconds / memcpy_seconds : 0;
  state.counters["packets"] = forward.rtp_count();
  sender->StopSend();
  receiver->StopPlayout();
  receiver->StopReceiving();
  sender->DeRegisterExternalTransport();
  receiver->DeRegisterExternalTransport();
}
BENCHMARK(BM_ChannelPairRound)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
