// Quantised face codes: the 4-bit relator on codes of 512 values (64
// words) beside a plain loop that unpacks both codes' levels and multiplies
// them with the weights, measured in the same run ("speed_ratio" is the
// plain loop's time over ours; goal at least 4), at group fractions 0, 0.5
// and 1; and the same relator with an early-termination ladder on codes of
// different faces ("words_read" per comparison, "speed_ratio" against the
// comparison without the ladder). And the face-image codec on a 200 x 240
// crop beside a memcpy of the same bytes ("x_memcpy" is our time over the
// memcpy's; goals: encoding within 200 times, decoding within 150 times).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpv.h"
#include "tarsel_legacy/modules/quantcode/vqc_relator.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr int32 kQuantBenchWords = 64;
constexpr int32 kQuantBenchCodes = 256;

vqc_Relator QuantBenchRelator(float fractionA, const std::vector<float>& weightsA) {
  ebs_ObjectSet setL;
  ebs_FloatArr weightsL;
  for (float w : weightsA) weightsL.append(w);
  setL.set(0, weightsL);
  setL.set(1, ebs_IntObj(4));
  vqc_Relator relatorL;
  relatorL.dataE.assign(setL);
  relatorL.unbiasExpE = 1.0f;
  relatorL.groupFractionE = fractionA;
  relatorL.simFactorE = 1.0f;
  relatorL.init();
  return relatorL;
}

std::vector<uint32> QuantBenchCodes(uint32_t seedA) {
  std::vector<uint32> codesL(static_cast<size_t>(kQuantBenchWords) * kQuantBenchCodes);
  for (uint32& w : codesL) {
    seedA = seedA * 1664525u + 1013904223u;
    w = seedA;
  }
  return codesL;
}

// The plain form: both codes unpacked to centred levels, then one weight
// per value.
double QuantBenchPlain(const float* weightsA, const uint32* aA, const uint32* bA) {
  float xL[8 * kQuantBenchWords];
  float yL[8 * kQuantBenchWords];
  for (int32 k = 0; k < kQuantBenchWords; ++k) {
    for (int32 i = 0; i < 8; ++i) {
      xL[8 * k + i] = static_cast<float>((aA[k] >> (4 * i)) & 15u) - 7.5f;
      yL[8 * k + i] = static_cast<float>((bA[k] >> (4 * i)) & 15u) - 7.5f;
    }
  }
  double sL = 0.0;
  for (int32 j = 0; j < 8 * kQuantBenchWords; ++j) sL += static_cast<double>(weightsA[j]) * xL[j] * yL[j];
  return sL;
}

// state.range(0): the group fraction in percent.
void BM_QuantRelator(benchmark::State& state) {
  qsd_init();
  std::vector<float> weightsL(8 * kQuantBenchWords);
  uint32_t seedL = 11;
  for (float& w : weightsL) w = 0.5f + BenchValue(seedL) / 2006.0f;
  const vqc_Relator relatorL = QuantBenchRelator(static_cast<float>(state.range(0)) / 100.0f, weightsL);
  const std::vector<uint32> codesL = QuantBenchCodes(5);
  const uint32* probeL = codesL.data();
  double ours = 0, baseline = 0, sink = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 c = 0; c < kQuantBenchCodes; ++c) {
        sink += relatorL.rawSim(probeL, codesL.data() + static_cast<size_t>(c) * kQuantBenchWords);
      }
      benchmark::DoNotOptimize(sink);
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 c = 0; c < kQuantBenchCodes; ++c) {
        sink += QuantBenchPlain(weightsL.data(), probeL, codesL.data() + static_cast<size_t>(c) * kQuantBenchWords);
      }
      benchmark::DoNotOptimize(sink);
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(kQuantBenchCodes) * kQuantBenchWords * 4);
  state.counters["ns_per_compare"] = ours / static_cast<double>(state.iterations()) / kQuantBenchCodes * 1e9;
}
BENCHMARK(BM_QuantRelator)->Arg(0)->Arg(50)->Arg(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Random codes of different faces against a ladder of three stages whose
// thresholds sit at 0 (a partial sum of unrelated codes falls below it about
// half the time at each stage).
void BM_QuantRelatorEarlyStop(benchmark::State& state) {
  qsd_init();
  const std::vector<float> weightsL(8 * kQuantBenchWords, 1.0f);
  vqc_Relator plainL = QuantBenchRelator(0.5f, weightsL);
  vqc_Relator ladderL = plainL;
  for (int32 t = 0; t < 3; ++t) ladderL.trmThrArrE.append(0.0f);
  ladderL = vqc_Relator(ladderL);
  const std::vector<uint32> codesL = QuantBenchCodes(77);
  const std::vector<uint32> probeL = QuantBenchCodes(3);
  double ours = 0, baseline = 0, sink = 0;
  int64_t readL = 0, comparedL = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 c = 0; c < kQuantBenchCodes; ++c) {
        int32 wordsL = 0;
        sink += ladderL.rawSim(probeL.data(), codesL.data() + static_cast<size_t>(c) * kQuantBenchWords, &wordsL);
        readL += wordsL;
      }
      benchmark::DoNotOptimize(sink);
    });
    comparedL += kQuantBenchCodes;
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 c = 0; c < kQuantBenchCodes; ++c) {
        sink += plainL.rawSim(probeL.data(), codesL.data() + static_cast<size_t>(c) * kQuantBenchWords);
      }
      benchmark::DoNotOptimize(sink);
    });
  }
  Report(state, ours, baseline, static_cast<size_t>(kQuantBenchCodes) * kQuantBenchWords * 4);
  state.counters["words_read"] = comparedL > 0 ? static_cast<double>(readL) / static_cast<double>(comparedL) : 0;
}
BENCHMARK(BM_QuantRelatorEarlyStop)->UseManualTime()->Unit(benchmark::kMicrosecond);

// state.range(0): 0 encode, 1 decode.
void BM_FaceImageCodec(benchmark::State& state) {
  qsd_init();
  eim_ByteImage imageL;
  imageL.size(200, 240);
  for (int32 y = 0; y < 240; ++y) {
    for (int32 x = 0; x < 200; ++x) {
      const double vL = 90 + 0.2 * x + 40 * std::sin(x * 0.11) * std::cos(y * 0.07) +
                        ((x - 100) * (x - 100) / 4900.0 + (y - 120) * (y - 120) / 8100.0 < 1 ? 60 : 0);
      imageL.dataE[y * 200 + x] = static_cast<uint8>(vL);
    }
  }
  const vpt_Jpv jpvL;
  ebs_ByteArr codedL;
  jpvL.encode(imageL, codedL);
  eim_ByteImage decodedL;
  std::vector<uint8> copyL(static_cast<size_t>(imageL.sizeE));
  constexpr int32 repeats = 10;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        if (state.range(0) == 0) {
          jpvL.encode(imageL, codedL);
          benchmark::DoNotOptimize(codedL.dataE);
        } else {
          jpvL.decode(codedL, decodedL);
          benchmark::DoNotOptimize(decodedL.dataE);
        }
      }
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        std::memcpy(copyL.data(), imageL.dataE, copyL.size());
        benchmark::DoNotOptimize(copyL.data());
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, copyL.size() * repeats);
  state.counters["x_memcpy"] = baseline > 0 ? ours / baseline : 0;
  state.counters["coded_bytes"] = codedL.sizeE;
}
BENCHMARK(BM_FaceImageCodec)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
