// Cost of the file player and recorders in real time, and of one AVI
// recorder thread step beside the plain write it stands on:
//  - Get10msAudioFromFile of a 16 kHz WAV delivered at 32 kHz, and of a
//    PCMU WAV delivered at 16 kHz, as percent of the 10 ms delivered
//    ("pct_realtime");
//  - RecordAudioToFile of 10 ms at 8 kHz into a PCMU WAV, likewise;
//  - one step of the AVI recorder's thread writing a 640x480 I420 picture
//    and the 66 ms of 16 kHz L16 audio that go with it at 15 fps, beside an
//    fwrite of the picture's bytes ("x_floor" is the ratio).
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"
#include "morva/audio_coding/audio_coding_module.h"
#include "morva/media_file/avirecordertestsupport.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/system/ticktime.h"
#include "platform/clock.h"

namespace {

using morva::mediafile_test::TestDir;

// Ten seconds of a tone, 16-bit mono at |rate|.
std::vector<int16_t> FilePlayerBenchTone(int rate) {
  std::vector<int16_t> samples(10 * rate);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(8000 * std::sin(0.05 * static_cast<double>(i)));
  return samples;
}

morva::AudioFrame FilePlayerBenchFrame(int rate) {
  std::vector<int16_t> samples = FilePlayerBenchTone(rate);
  morva::AudioFrame frame;
  frame.UpdateFrame(-1, 0, samples.data(), rate / 100, rate,
                    morva::AudioFrame::kNormalSpeech, morva::AudioFrame::kVadActive, 1);
  return frame;
}

// Plays |path| in a loop, 10 ms at |wanted| Hz an iteration.
void FilePlayerBenchPlay(benchmark::State& state, const std::string& path, int wanted) {
  std::unique_ptr<morva::FilePlayer> player(
      morva::FilePlayer::CreateFilePlayer(1, morva::kFileFormatWav));
  if (player->StartPlayingFile(path.c_str(), true, 0, 1.0f, 0) != 0) {
    state.SkipWithError("cannot play");
    return;
  }
  int16_t out[1920];
  int samples = 0;
  realtime_bench::Stopwatch watch;
  for (auto _ : state) {
    if (player->Get10msAudioFromFile(out, samples, wanted) != 0 ||
        samples != wanted / 100) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  realtime_bench::SetPercentOfRealTime(state, watch.Seconds(), 0.01);
}

void BM_Get10msWav16kAt32k(benchmark::State& state) {
  TestDir dir;
  const std::string path = dir.Path("tone16k.wav");
  morva::mediafile_test::WriteFileBytes(
      path, morva::mediafile_test::WavFile(
                1, 1, 16000, 16,
                morva::mediafile_test::SamplesAsBytes(FilePlayerBenchTone(16000))));
  FilePlayerBenchPlay(state, path, 32000);
}
BENCHMARK(BM_Get10msWav16kAt32k);

void BM_Get10msPcmuWavAt16k(benchmark::State& state) {
  TestDir dir;
  const std::string path = dir.Path("tone.pcmu.wav");
  {
    // Recorded by the recorder itself.
    std::unique_ptr<morva::FileRecorder> recorder(
        morva::FileRecorder::CreateFileRecorder(2, morva::kFileFormatWav));
    morva::CodecInst pcmu;
    morva::AudioCodingModule::CodecByName("PCMU", pcmu, 8000, 1);
    recorder->StartRecordingAudioFile(path.c_str(), pcmu, 0);
    const std::vector<int16_t> tone = FilePlayerBenchTone(8000);
    morva::AudioFrame frame;
    for (size_t i = 0; i + 80 <= tone.size(); i += 80) {
      frame.UpdateFrame(-1, 0, tone.data() + i, 80, 8000, morva::AudioFrame::kNormalSpeech,
                        morva::AudioFrame::kVadActive, 1);
      recorder->RecordAudioToFile(frame);
    }
    recorder->StopRecording();
  }
  FilePlayerBenchPlay(state, path, 16000);
}
BENCHMARK(BM_Get10msPcmuWavAt16k);

void BM_RecordAudioToPcmuWav(benchmark::State& state) {
  TestDir dir;
  const std::string path = dir.Path("rec.pcmu.wav");
  std::unique_ptr<morva::FileRecorder> recorder(
      morva::FileRecorder::CreateFileRecorder(2, morva::kFileFormatWav));
  morva::CodecInst pcmu;
  morva::AudioCodingModule::CodecByName("PCMU", pcmu, 8000, 1);
  if (recorder->StartRecordingAudioFile(path.c_str(), pcmu, 0) != 0) {
    state.SkipWithError("cannot record");
    return;
  }
  const morva::AudioFrame frame = FilePlayerBenchFrame(8000);
  realtime_bench::Stopwatch watch;
  for (auto _ : state) {
    if (recorder->RecordAudioToFile(frame) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  realtime_bench::SetPercentOfRealTime(state, watch.Seconds(), 0.01);
  recorder->StopRecording();
}
BENCHMARK(BM_RecordAudioToPcmuWav);

void BM_AviRecorderStep640x480(benchmark::State& state) {
  TestDir dir;
  platform::SetFakeClockMs(100000);
  morva::mediafile_test::SteppedAviRecorder recorder;
  morva::CodecInst l16;
  morva::AudioCodingModule::CodecByName("L16", l16, 16000, 1);
  if (recorder.StartRecordingVideoFile(
          dir.Path("bench.avi").c_str(), l16,
          morva::mediafile_test::AviTestCodec("I420", 640, 480, 15)) != 0) {
    state.SkipWithError("cannot record");
    return;
  }
  morva::VideoFrame picture;
  morva::mediafile_test::FillI420Pattern(&picture, 640, 480, 1);
  const morva::AudioFrame audio = FilePlayerBenchFrame(16000);
  FILE* plain = std::fopen(dir.Path("plain.raw").c_str(), "wb");
  double spent = 0;
  double floor = 0;
  int64_t playout = morva::TickTime::Now();
  for (auto _ : state) {
    state.PauseTiming();
    picture.SetRenderTime(morva::TickTime::Now());
    recorder.RecordVideoToFile(picture);
    for (int i = 0; i < 7 && playout < morva::TickTime::Now() + 66; ++i) {
      recorder.RecordAudioToFile(audio, &playout);
      playout += 10;
    }
    platform::AdvanceFakeClockMs(66);
    state.ResumeTiming();
    realtime_bench::Stopwatch step;
    if (!recorder.ProcessStep()) {
      state.SkipWithError("write failed");
      break;
    }
    spent += step.Seconds();
    realtime_bench::Stopwatch write;
    std::fwrite(picture.Buffer(), 1, picture.Length(), plain);
    std::fflush(plain);
    floor += write.Seconds();
  }
  std::fclose(plain);
  state.counters["frames"] = static_cast<double>(recorder.WrittenVideoFrames());
  state.counters["floor_us"] = 1e6 * floor / static_cast<double>(state.iterations());
  state.counters["x_floor"] = floor > 0 ? spent / floor : 0;
  recorder.StopRecording();
  platform::ClearFakeClock();
}
BENCHMARK(BM_AviRecorderStep640x480)->Iterations(300)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
