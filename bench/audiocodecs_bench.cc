// Encode + decode cost of the simple audio codecs at their native rates, one
// second of a voiced test signal per iteration in 20 ms packets (10 ms blocks
// for comfort noise). "pct_realtime" is the coding time as percent of the
// audio's real time (goal: below 2); "x_memcpy" sets it against a memcpy
// of the same PCM, measured in the same run.
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/audiocodec_bench_util.h"
#include "benchmark/benchmark.h"
#include "morva/audio_codecs/celt/celtinterface.h"
#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_codecs/g711/g711.h"
#include "morva/audio_codecs/g711/pcm16b.h"
#include "morva/audio_codecs/g722/g722.h"
#include "morva/audio_codecs/speex/speexinterface.h"

namespace {

using audiocodec_bench::RunSecond;
using audiocodec_bench::Voice;

// Runs one second of a synthetic voice through each codec and measures the time against the
// audio's length. The codec benchmarks open their states, then give RunSecond a callback that
// encodes one packet and, except for comfort noise, decodes it at once; RunSecond calls it along
// the clip and works out the figures. Codec states live across packets and iterations, so set-up
// is not timed, and they are freed after RunSecond returns because the callback refers to them.
// The first benchmark is a bare copy of 32000 bytes, an absolute figure to read the others by.
void BM_MemcpyPcm16k(benchmark::State& state) {
  const std::vector<int16_t> audio = Voice(16000, 1);
  std::vector<int16_t> copy(audio.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), audio.data(), audio.size() * sizeof(int16_t));
    benchmark::DoNotOptimize(copy.data());
    // Forces the copy to really happen in each iteration; the source never changes, so the
    // compiler might otherwise remove it.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * audio.size() * sizeof(int16_t));
}
BENCHMARK(BM_MemcpyPcm16k);

void BM_G711(benchmark::State& state) {
  const bool alaw = state.range(0) != 0;
  const std::vector<int16_t> audio = Voice(8000, 1);
  // G.711 makes one byte per sample: the 160 codes of a 20 ms packet at 8 kHz fill the 80 words
  // exactly, and the length of 160 given to the decoder counts bytes.
  int16_t words[80], out[160], type;
  RunSecond(state, audio, 160, [&](const int16_t* frame) {
    if (alaw) {
      MorvaG711_EncodeALaw(nullptr, frame, 160, words);
      MorvaG711_DecodeALaw(nullptr, words, 160, out, &type);
    } else {
      MorvaG711_EncodeMuLaw(nullptr, frame, 160, words);
      MorvaG711_DecodeMuLaw(nullptr, words, 160, out, &type);
    }
    benchmark::DoNotOptimize(out);
  });
}
// 0 runs mu-law, 1 runs A-law.
BENCHMARK(BM_G711)->Arg(0)->Arg(1);

void BM_L16(benchmark::State& state) {
  const std::vector<int16_t> audio = Voice(16000, 1);
  uint8_t bytes[640];
  int16_t out[320], type;
  RunSecond(state, audio, 320, [&](const int16_t* frame) {
    MorvaPcm16b_Encode(frame, 320, bytes);
    // The encoder's length counts samples, the decoder's counts bytes: 320 samples of 2 bytes are
    // 640.
    MorvaPcm16b_Decode(nullptr, bytes, 640, out, &type);
    benchmark::DoNotOptimize(out);
  });
}
BENCHMARK(BM_L16);

void BM_G722(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const std::vector<int16_t> audio = Voice(16000, 1);
  // Passing null makes the call create a state; encoder and decoder each need their own, with the
  // same rate and packing, or the codes would be read wrongly.
  G722State* enc = MorvaG722_ResetState(nullptr, rate, kG722Packed);
  G722State* dec = MorvaG722_ResetState(nullptr, rate, kG722Packed);
  uint8_t bytes[160];
  int16_t out[320], type;
  RunSecond(state, audio, 320, [&](const int16_t* frame) {
    // The packet size follows the bit rate, so the decoder gets the returned count: 20 ms is 160
    // bytes at 64000 bit/s, which fills the buffer, and 120 bytes at 48000 bit/s.
    const int16_t n = MorvaG722_Encode(enc, frame, 320, bytes);
    MorvaG722_Decode(dec, bytes, n, out, &type);
    benchmark::DoNotOptimize(out);
  });
  FreeMemoryReturnZero(enc);
  FreeMemoryReturnZero(dec);
}
BENCHMARK(BM_G722)->Arg(64000)->Arg(48000);

void BM_ComfortNoiseEncoder(benchmark::State& state) {
  const std::vector<int16_t> audio = Voice(16000, 1);
  CngEncoderState* cng = nullptr;
  MorvaCng_CreateEncoder(&cng);
  MorvaCng_InitEncoder(cng, 16000, 100, 12);
  uint8_t sid[kCngMaxSidBytes];
  int16_t length;
  // Blocks of 160 samples are 10 ms at 16 kHz, so one iteration makes 100 calls. Just the encoder
  // is timed; nothing is decoded.
  RunSecond(state, audio, 160, [&](const int16_t* block) {
    MorvaCng_Encode(cng, block, 160, sid, &length, 0);
  });
  FreeMemory(cng);
}
BENCHMARK(BM_ComfortNoiseEncoder);

void BM_Speex(benchmark::State& state) {
  const int fs = static_cast<int>(state.range(0));
  const std::vector<int16_t> audio = Voice(fs, 1);
  SpeexEncoderState* enc = nullptr;
  SpeexDecoderState* dec = nullptr;
  MorvaSpeex_CreateEncoder(&enc, fs);
  MorvaSpeex_EncoderInit(enc, 0, 3, 0);
  MorvaSpeex_CreateDecoder(&dec, fs, 1);
  std::vector<uint8_t> bytes(kSpeexMaxBitstreamBytes);
  // Far more room than one packet needs: 1920 samples, against 160 at 8 kHz or 320 at 16 kHz.
  std::vector<int16_t> out(3 * 640);
  int16_t type;
  // fs / 50 is 20 ms at either rate, which gives 50 packets per iteration.
  RunSecond(state, audio, fs / 50, [&](const int16_t* frame) {
    MorvaSpeex_Encode(enc, frame, fs == 8000 ? 11000 : 22000);
    // Encoding and fetching the packet are two steps: Encode takes the samples, GetBitstream
    // writes the bytes and returns how many the decoder has to read.
    const int16_t n = MorvaSpeex_GetBitstream(enc, bytes.data());
    MorvaSpeex_Decode(dec, bytes.data(), n, out.data(), &type);
  });
  MorvaSpeex_FreeEncoder(enc);
  MorvaSpeex_FreeDecoder(dec);
}
BENCHMARK(BM_Speex)->Arg(8000)->Arg(16000);

void BM_Celt(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  // For stereo the clip is interleaved and both channels hold the same samples, as Voice derives
  // the time from i / channels.
  const std::vector<int16_t> audio = Voice(kCeltSamplingFrequency, channels);
  CeltEncoderState* enc = nullptr;
  CeltDecoderState* dec = nullptr;
  MorvaCelt_CreateEncoder(&enc, static_cast<int16_t>(channels));
  MorvaCelt_EncoderInit(enc, 64000, static_cast<int16_t>(channels));
  MorvaCelt_CreateDecoder(&dec, static_cast<int16_t>(channels));
  MorvaCelt_DecoderInit(dec);
  // Stereo decoding uses a second, slave part of the decoder, which has to be set up before the
  // first DecodeSlave call.
  if (channels == 2) MorvaCelt_DecoderInitSlave(dec);
  uint8_t bytes[kCeltMaxBytesPerFrame];
  // Room for one channel of a frame, as each decode call yields a single channel.
  int16_t out[kCeltFrameSize], type;
  RunSecond(state, audio, kCeltFrameSize * channels, [&](const int16_t* frame) {
    const int16_t n = MorvaCelt_Encode(enc, frame, bytes);
    MorvaCelt_Decode(dec, bytes, n, out, &type);
    // The second channel comes from the same bytes and overwrites the first in |out|. That is fine
    // here because the samples are not used, but a caller wanting both would need two buffers. A
    // stereo packet therefore costs one encode and two decodes.
    if (channels == 2) MorvaCelt_DecodeSlave(dec, bytes, n, out, &type);
  });
  MorvaCelt_FreeEncoder(enc);
  MorvaCelt_FreeDecoder(dec);
}
BENCHMARK(BM_Celt)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
