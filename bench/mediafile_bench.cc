// Cost of the media file module beside the plain work it stands on, each
// measured in the same run; "x_floor" is the ratio:
//  - a 60 s 16 kHz 16-bit WAV recording, 10 ms a call through
//    IncomingAudioData (start, 6000 blocks, the final header), beside
//    fwrite of the same 320-byte blocks into a file;
//  - 300 I420 640x480 frames into an AVI file through IncomingAVIVideoData
//    (headers, chunks, index), beside fwrite of the same frames;
//  - 10 ms of a 48 kHz stereo WAV file read as mono through
//    PlayoutAudioData, beside a memcpy of the 1920-byte block.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/media_file/mediafile.h"
#include "morva/media_file/mediafiletestsupport.h"

namespace {

using morva::mediafile_test::TestDir;

template <typename F>
double MediaBenchSeconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// Writes |blocks| blocks of |block| to |path| with stdio, closed at the end.
void MediaBenchFwrite(const std::string& path, const std::vector<uint8_t>& block,
                      int blocks) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  for (int i = 0; i < blocks; ++i) std::fwrite(block.data(), 1, block.size(), file);
  std::fclose(file);
}

// Runs |work| and |baseline| once an iteration, in turns first, so that the
// writing back of the other's pages weighs on both alike.
template <typename W, typename B>
void MediaBenchAlternate(benchmark::State& state, W&& work, B&& baseline,
                         double* spent, double* floor) {
  bool workFirst = true;
  for (auto _ : state) {
    if (workFirst) {
      *spent += MediaBenchSeconds(work);
      *floor += MediaBenchSeconds(baseline);
    } else {
      *floor += MediaBenchSeconds(baseline);
      *spent += MediaBenchSeconds(work);
    }
    workFirst = !workFirst;
  }
}

void BM_WavRecording60s(benchmark::State& state) {
  TestDir dir;
  const std::string path = dir.Path("bench.wav");
  const std::string plain = dir.Path("plain.raw");
  constexpr int kBlocks = 6000;
  const std::vector<uint8_t> block(320, 0x5A);
  morva::CodecInst codec;
  std::strcpy(codec.plname, "L16");
  codec.plfreq = 16000;
  codec.pacsize = 160;
  std::unique_ptr<morva::MediaFile> module(morva::MediaFile::CreateMediaFile(1));
  double spent = 0;
  double floor = 0;
  const auto record = [&] {
    module->StartRecordingAudioFile(path.c_str(), morva::kFileFormatWav, &codec);
    for (int i = 0; i < kBlocks; ++i) {
      if (module->IncomingAudioData(block.data(), block.size()) != 0) {
        state.SkipWithError("write failed");
        break;
      }
    }
    module->StopRecording();
  };
  MediaBenchAlternate(state, record, [&] { MediaBenchFwrite(plain, block, kBlocks); },
                      &spent, &floor);
  state.counters["floor_ms"] = 1e3 * floor / static_cast<double>(state.iterations());
  state.counters["x_floor"] = spent / floor;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * 320);
}
BENCHMARK(BM_WavRecording60s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Avi300I420Frames(benchmark::State& state) {
  TestDir dir;
  const std::string path = dir.Path("bench.avi");
  const std::string plain = dir.Path("plain.raw");
  constexpr int kFrames = 300;
  const std::vector<uint8_t> frame(640 * 480 * 3 / 2, 0x80);
  morva::CodecInst codec;
  std::strcpy(codec.plname, "L16");
  codec.plfreq = 16000;
  morva::VideoCodec video;
  std::strcpy(video.plName, "I420");
  video.width = 640;
  video.height = 480;
  video.maxFramerate = 30;
  std::unique_ptr<morva::MediaFile> module(morva::MediaFile::CreateMediaFile(1));
  double spent = 0;
  double floor = 0;
  const auto record = [&] {
    module->StartRecordingVideoFile(path.c_str(), morva::kFileFormatAvi, &codec, video,
                                    true);
    for (int i = 0; i < kFrames; ++i) {
      if (module->IncomingAVIVideoData(frame.data(), frame.size()) != 0) {
        state.SkipWithError("write failed");
        break;
      }
    }
    module->StopRecording();
  };
  MediaBenchAlternate(state, record, [&] { MediaBenchFwrite(plain, frame, kFrames); },
                      &spent, &floor);
  state.counters["floor_ms"] = 1e3 * floor / static_cast<double>(state.iterations());
  state.counters["x_floor"] = spent / floor;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames *
                          static_cast<int64_t>(frame.size()));
}
BENCHMARK(BM_Avi300I420Frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_WavStereoReadAsMono(benchmark::State& state) {
  TestDir dir;
  const std::string path = dir.Path("stereo.wav");
  // Ten seconds of 48 kHz stereo, played in a loop.
  morva::mediafile_test::WriteFileBytes(
      path, morva::mediafile_test::WavFile(1, 2, 48000, 16,
                                           morva::mediafile_test::NumberedBlocks(1000, 960)));
  std::unique_ptr<morva::MediaFile> module(morva::MediaFile::CreateMediaFile(1));
  if (module->StartPlayingAudioFile(path.c_str(), 0, true, morva::kFileFormatWav) != 0) {
    state.SkipWithError("cannot play");
    return;
  }
  std::vector<uint8_t> from(1920, 1);
  std::vector<uint8_t> to(1920);
  constexpr int kRounds = 200000;
  const double floor = MediaBenchSeconds([&] {
                         for (int i = 0; i < kRounds; ++i) {
                           std::memcpy(to.data(), from.data(), from.size());
                           benchmark::DoNotOptimize(to.data());
                           benchmark::ClobberMemory();
                         }
                       }) /
                       kRounds;
  uint8_t mono[960];
  const double spent = MediaBenchSeconds([&] {
    for (auto _ : state) {
      size_t length = sizeof(mono);
      module->PlayoutAudioData(mono, length);
      benchmark::DoNotOptimize(mono);
      if (length != sizeof(mono)) state.SkipWithError("read failed");
    }
  });
  state.counters["floor_ns"] = floor * 1e9;
  state.counters["x_floor"] = spent / static_cast<double>(state.iterations()) / floor;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1920);
}
BENCHMARK(BM_WavStereoReadAsMono);

}  // namespace

BENCHMARK_MAIN();
