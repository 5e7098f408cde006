// The send path of a voice channel per 10 ms (PCMU over an external
// transport) with a 16 kHz WAV file mixed into the microphone, beside the
// same path of a second channel of the engine without the file, both timed
// in the same iteration: each as a fraction of the 10 ms of audio
// ("realtime_fraction" with the file, "baseline_fraction" without), what the
// file adds ("extra_fraction"; goal <= 0.0005) and the ratio of the two
// ("x_without_file").
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/voice_engine/channel.h"
#include "morva/voice_engine/testing/engine_harness.h"
#include "morva/voice_engine/testing/loop_transport.h"
#include "morva/voice_engine/testing/test_signals.h"

namespace {

namespace mft = morva::mediafile_test;

bool FileSendBenchChannel(morva::voe::Channel* channel, morva::voe_test::LoopTransport& transport) {
  morva::CodecInst codec;
  morva::AudioCodingModule::CodecByName("PCMU", codec, 8000, 1);
  codec.pacsize = 160;
  return channel->SetSendCodec(codec) == 0 && channel->RegisterExternalTransport(transport) == 0 &&
         channel->StartSend() == 0;
}

void BM_SendPathWithFileMixedIn(benchmark::State& state) {
  mft::TestDir dir;
  std::vector<int16_t> music(16000 * 5);
  for (size_t i = 0; i < music.size(); ++i) {
    music[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 330.0 * double(i) / 16000));
  }
  const std::string wav = dir.Path("music.wav");
  mft::WriteFileBytes(wav, mft::WavFile(1, 1, 16000, 16, mft::SamplesAsBytes(music)));

  morva::voe_test::EngineHarness harness(false);
  const int plain_id = harness.CreateChannel();
  const int file_id = harness.CreateChannel();
  morva::voe::Channel* plain = harness.channel(plain_id);
  morva::voe::Channel* with_file = harness.channel(file_id);
  morva::voe_test::LoopTransport plain_out, file_out;
  plain_out.set_keep(false);
  file_out.set_keep(false);
  if (!FileSendBenchChannel(plain, plain_out) || !FileSendBenchChannel(with_file, file_out) ||
      with_file->StartPlayingFileAsMicrophone(wav.c_str(), true, morva::kFileFormatWav, 0, 1.0f, 0,
                                              nullptr) != 0) {
    state.SkipWithError("cannot set the channels up");
    return;
  }
  with_file->SetMixWithMicrophone(true);
  std::vector<morva::AudioFrame> frames;
  for (int i = 0; i < 100; ++i) {
    frames.push_back(morva::voe_test::ToneFrame(16000, 440.0, 8000.0, int64_t{i} * 160));
  }
  using Clock = std::chrono::steady_clock;
  double file_seconds = 0, plain_seconds = 0;
  size_t index = 0;
  for (auto _ : state) {
    const morva::AudioFrame& frame = frames[index++ % frames.size()];
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(harness.SendFrame(plain_id, frame));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(harness.SendFrame(file_id, frame));
    const auto t2 = Clock::now();
    plain_seconds += std::chrono::duration<double>(t1 - t0).count();
    file_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["realtime_fraction"] = file_seconds / blocks / 0.01;
  state.counters["baseline_fraction"] = plain_seconds / blocks / 0.01;
  state.counters["extra_fraction"] = (file_seconds - plain_seconds) / blocks / 0.01;
  state.counters["x_without_file"] = plain_seconds > 0 ? file_seconds / plain_seconds : 0;
  state.counters["playing"] = with_file->IsPlayingFileAsMicrophone();
  with_file->StopPlayingFileAsMicrophone();
  plain->StopSend();
  with_file->StopSend();
  plain->DeRegisterExternalTransport();
  with_file->DeRegisterExternalTransport();
}
BENCHMARK(BM_SendPathWithFileMixedIn);

}  // namespace

BENCHMARK_MAIN();
