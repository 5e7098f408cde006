// The file interface's conversions of 60 s of 16 kHz audio, file to file:
// ConvertPCMToWAV and ConvertWAVToPCM as a fraction of the 60 s converted
// ("realtime_fraction"; goal <= 0.002), beside a plain read of the input and
// write of the same bytes measured in the same iteration ("x_plain"; goal
// <= 10).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/media_file/mediafiletestsupport.h"
#include "morva/voice_engine/voe_file.h"
#include "morva/voice_engine/voice_engine.h"

namespace {

constexpr int kFileBenchSeconds = 60;
constexpr int kFileBenchRate = 16000;

double FileBenchSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads |in| and writes its bytes to |out| in 64 KiB pieces; false on failure.
bool FileBenchPlainCopy(const std::string& in, const std::string& out) {
  FILE* src = std::fopen(in.c_str(), "rb");
  FILE* dst = std::fopen(out.c_str(), "wb");
  bool ok = src != nullptr && dst != nullptr;
  std::vector<char> buffer(65536);
  while (ok) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), src);
    if (n == 0) break;
    ok = std::fwrite(buffer.data(), 1, n, dst) == n;
  }
  if (src != nullptr) std::fclose(src);
  if (dst != nullptr) std::fclose(dst);
  return ok;
}

// |to_wav|: ConvertPCMToWAV, else ConvertWAVToPCM.
void FileBenchConvert(benchmark::State& state, bool to_wav) {
  morva::mediafile_test::TestDir dir;
  std::vector<int16_t> samples(static_cast<size_t>(kFileBenchSeconds * kFileBenchRate));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(i) / kFileBenchRate));
  }
  const std::string pcm = dir.Path("in.pcm");
  const std::string wav = dir.Path("in.wav");
  morva::mediafile_test::WriteFileBytes(pcm, morva::mediafile_test::SamplesAsBytes(samples));
  morva::VoiceEngine* engine = morva::VoiceEngine::Create();
  morva::VoEFile* file = morva::VoEFile::GetInterface(engine);
  if (file->ConvertPCMToWAV(pcm.c_str(), wav.c_str()) != 0) {
    state.SkipWithError("cannot make the WAV input");
  }
  const std::string& in = to_wav ? pcm : wav;
  const std::string out = dir.Path(to_wav ? "out.wav" : "out.pcm");
  double spent = 0;
  double plain = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const int result = to_wav ? file->ConvertPCMToWAV(in.c_str(), out.c_str())
                              : file->ConvertWAVToPCM(in.c_str(), out.c_str());
    spent += FileBenchSince(start);
    start = std::chrono::steady_clock::now();
    const bool copied = FileBenchPlainCopy(in, dir.Path("copy"));
    plain += FileBenchSince(start);
    if (result != 0 || !copied) {
      state.SkipWithError("conversion failed");
      break;
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0) {
    state.counters["realtime_fraction"] = spent / (iterations * kFileBenchSeconds);
    state.counters["x_plain"] = plain > 0 ? spent / plain : 0;
  }
  file->Release();
  morva::VoiceEngine::Delete(engine);
}

void BM_ConvertPCMToWAV(benchmark::State& state) { FileBenchConvert(state, true); }
void BM_ConvertWAVToPCM(benchmark::State& state) { FileBenchConvert(state, false); }

BENCHMARK(BM_ConvertPCMToWAV)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertWAVToPCM)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
