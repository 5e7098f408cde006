// Encode + decode cost of the narrowband block codec: one second of a voiced
// test signal at 8 kHz per iteration, in 20 or 30 ms blocks, the decoder's
// enhancer on. "pct_realtime" is the coding time as percent of the audio's
// real time (goal: below 2); "x_memcpy" sets it against a memcpy of the
// same PCM, measured in the same run.
#include <vector>

#include "bench/audiocodec_bench_util.h"
#include "benchmark/benchmark.h"
#include "morva/audio_codecs/ilbc/ilbc.h"

namespace {

void BM_IlbcEncodeDecode(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int block = mode * 8;
  const std::vector<int16_t> audio = audiocodec_bench::Voice(8000, 1);
  IlbcEncoderState* enc = nullptr;
  IlbcDecoderState* dec = nullptr;
  MorvaIlbcfix_EncoderCreate(&enc);
  MorvaIlbcfix_DecoderCreate(&dec);
  MorvaIlbcfix_EncoderInit(enc, static_cast<int16_t>(mode));
  MorvaIlbcfix_DecoderInit(dec, static_cast<int16_t>(mode));
  int16_t words[kIlbcMaxFrameWords];
  int16_t out[kIlbcMaxBlockLength];
  int16_t type;
  audiocodec_bench::RunSecond(state, audio, block, [&](const int16_t* frame) {
    const int16_t bytes = MorvaIlbcfix_Encode(enc, frame, static_cast<int16_t>(block), words);
    MorvaIlbcfix_Decode(dec, words, bytes, out, &type);
    benchmark::DoNotOptimize(out);
  });
  FreeMemory(enc);
  FreeMemory(dec);
}
BENCHMARK(BM_IlbcEncodeDecode)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
