// The relators and clusterers of the recognition library, each beside a
// baseline measured in the same run ("speed_ratio" is the baseline's time
// over ours):
// - packed similarities of a compact cue (40 values, 8 bits) with 68 others
//   through a relator's packed form, beside a plain loop that sums the same
//   words (goal: at least 0.8);
// - the sow-grow clusterer over 2,000 float cues in 20 groups, beside the
//   plain all-pairs similarity loop it needs (goal: at most 1.5 times its
//   time, a speed ratio of at least 0.67).
#include <cstdint>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterer.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

constexpr int32 kRelatorBenchCues = 68;
constexpr int32 kRelatorBenchValues = 40;

// A null |centreA| gives a cue of noise alone; otherwise |centreA| must hold at least
// kRelatorBenchValues values, and the cue scatters around it. |seedA| advances with each value
// drawn, so successive calls give different cues.
evc_FloatCue RelatorBenchCue(uint32_t& seedA, const std::vector<float>* centreA) {
  evc_FloatCue cueL;
  cueL.vecE.size(kRelatorBenchValues);
  for (int32 i = 0; i < kRelatorBenchValues; ++i) {
    // BenchValue lies in [0, 2006): centred to about [-1, 1).
    const float noiseL = BenchValue(seedA) / 1003.0f - 1.0f;
    // The noise shifts each value of the centre by at most about 0.15, and normalising comes after
    // it because the shift changes the vector's length.
    cueL.vecE.dataE[i] = centreA != nullptr ? (*centreA)[static_cast<size_t>(i)] + 0.15f * noiseL : noiseL;
  }
  cueL.vecE.normalize();
  cueL.fermiCenterE = 0.5f;
  cueL.fermiFactorE = 10.0f;
  return cueL;
}

// Entry 0 of |wordsL| is the probe and entries 1 to 68 are compared with it, hence the one extra
// element.
void BM_PackedCompactSim(benchmark::State& state) {
  qsd_init();
  uint32_t seedL = 211;
  std::vector<std::vector<uint32>> wordsL(kRelatorBenchCues + 1);
  size_t totalL = 0;
  for (std::vector<uint32>& wL : wordsL) {
    evc_CompactCue compactL;
    compactL.create(RelatorBenchCue(seedL, nullptr), 8);
    // The buffer takes its length from exportArrSize() first, since exportArr writes into memory
    // the caller provides.
    wL.resize(static_cast<size_t>(compactL.exportArrSize()));
    compactL.exportArr(wL.data(), static_cast<int32>(wL.size()));
    totalL += wL.size();
  }
  const evc_Relator relatorL;
  // One timed sample covers 200 x 68 = 13,600 comparisons; the baseline repeats as often, so the
  // ratio does not depend on this number.
  constexpr int32 repeats = 200;
  double ours = 0, baseline = 0;
  for (auto _ : state) {
    const double took = TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        float sumL = 0;
        for (int32 c = 1; c <= kRelatorBenchCues; ++c) {
          sumL += relatorL.sim(wordsL[0].data(), static_cast<int32>(wordsL[0].size()),
                               wordsL[static_cast<size_t>(c)].data(),
                               static_cast<int32>(wordsL[static_cast<size_t>(c)].size()));
        }
        benchmark::DoNotOptimize(sumL);
      }
    });
    ours += took;
    // With manual time the benchmark reports only this value, so the baseline can run in the same
    // loop without being counted.
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      for (int32 r = 0; r < repeats; ++r) {
        uint32 sumL = 0;
        for (int32 c = 1; c <= kRelatorBenchCues; ++c) {
          // The probe's words are summed again for each partner, as each sim call is also handed
          // both cues. The unsigned sum may wrap harmlessly.
          for (uint32 w : wordsL[0]) sumL += w;
          for (uint32 w : wordsL[static_cast<size_t>(c)]) sumL += w;
        }
        benchmark::DoNotOptimize(sumL);
        // Makes the compiler assume the words may have changed, so it cannot sum them once and
        // reuse the result for all repeats.
        benchmark::ClobberMemory();
      }
    });
  }
  Report(state, ours, baseline, totalL * 4 * repeats);
}
BENCHMARK(BM_PackedCompactSim)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr int32 kRelatorBenchClusterCues = 2000;
constexpr int32 kRelatorBenchGroups = 20;

void BM_SowGrow2000(benchmark::State& state) {
  qsd_init();
  uint32_t seedL = 307;
  std::vector<std::vector<float>> centresL(kRelatorBenchGroups);
  for (std::vector<float>& centreL : centresL) {
    const evc_FloatCue cueL = RelatorBenchCue(seedL, nullptr);
    centreL.assign(cueL.vecE.dataE, cueL.vecE.dataE + kRelatorBenchValues);
  }
  ebs_ObjectArr cuesL;
  std::vector<evc_FloatCue> plainL;
  for (int32 i = 0; i < kRelatorBenchClusterCues; ++i) {
    // Groups are dealt out in turn: cues 1, 21 and 41 share centre 1, and each of the 20 centres
    // gets 100 cues.
    plainL.push_back(RelatorBenchCue(seedL, &centresL[static_cast<size_t>(i % kRelatorBenchGroups)]));
    cuesL.append().assign(plainL.back());
  }
  const evc_Relator relatorL;
  const vfr_SowGrowClusterer clustererL;
  double ours = 0, baseline = 0;
  int32 clustersL = 0;
  for (auto _ : state) {
    // The ids are set back to -1 before each run, outside the timed part, so no run starts from
    // the ids of the one before.
    ebs_IntArr idsL;
    idsL.size(kRelatorBenchClusterCues);
    idsL.fill(-1);
    const double took = TimeOf([&] {
      clustersL = clustererL.createClusters(cuesL, relatorL, idsL, -1.0f, 0);
      benchmark::DoNotOptimize(idsL.dataE);
    });
    ours += took;
    state.SetIterationTime(took);
    baseline += TimeOf([&] {
      float sumL = 0;
      // Visits each unordered pair once and no cue with itself: 2000 x 1999 / 2 = 1,999,000
      // similarities.
      for (int32 i = 0; i < kRelatorBenchClusterCues; ++i) {
        for (int32 j = i + 1; j < kRelatorBenchClusterCues; ++j) {
          sumL += relatorL.sim(plainL[static_cast<size_t>(i)], plainL[static_cast<size_t>(j)]);
        }
      }
      benchmark::DoNotOptimize(sumL);
      benchmark::ClobberMemory();
    });
  }
  Report(state, ours, baseline,
         static_cast<size_t>(kRelatorBenchClusterCues) * kRelatorBenchValues * sizeof(float));
  state.counters["clusters"] = clustersL;
}
// The iteration count is fixed because the library would otherwise choose it from the manual time
// alone, which leaves out the costly all-pairs baseline.
BENCHMARK(BM_SowGrow2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
