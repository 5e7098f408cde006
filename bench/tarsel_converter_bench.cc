// The face library's normalising converters, each beside a baseline
// measured in the same run:
// - the normalising module list of the library's tests (copy, crop-resize
//   to 128×128, histogram equalisation, background suppression, the
//   transform onto a reference graph, the pose and a Gabor visual cue) on a
//   640×480 frame with its landmark graph, as a share of the 33.3 ms frame
//   period ("frame_share", goal at most 0.05);
// - epi_PoseEst on 13 landmarks and 12 triangles against a plain loop of
//   the same closed-form steps ("speed_ratio", goal at least 0.8).
// The module files are found under VESK_SOURCE_DIR (default: the current
// folder).
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/tarsel_bench_util.h"
#include "benchmark/benchmark.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/processing/epi_modulelist.h"
#include "tarsel_legacy/modules/processing/epi_poseest.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// The fixed subfolder is appended in either case, so the variable must name the folder that holds
// tarsel_legacy; a trailing slash is not needed.
std::string ConverterBenchFile(const char* nameA) {
  const char* sourceL = std::getenv("VESK_SOURCE_DIR");
  return std::string(sourceL != nullptr ? sourceL : ".") +
         "/tarsel_legacy/modules/processing/testdata/" + nameA;
}

// The reference face's nodes scaled by |scaleA| about (cx, cy), rotated by
// the pose and projected.
egp_SpatialGraph ConverterBenchGraph(const egp_SpatialGraph& refA, float scaleA, float cxA,
                                     float cyA, const ets_Float3DVec& poseA) {
  // The projection is orthographic: each node is rotated and scaled, its z is dropped, and the
  // centre is added to x and y. Nodes keep the ids and the order of the reference graph;
  // BM_PoseEstimation relies on that order when it pairs landmarks with reference nodes by index.
  const ets_Float3DMat rotL = vde_poseMat(poseA, vde_EULER_ROLL_PAN_TILT);
  egp_SpatialGraph graphL;
  for (int32 i = 0; i < refA.size(); ++i) {
    const ets_Float3DVec pL = rotL * refA.position(i) * scaleA;
    vde_appendNode(graphL, refA.spatialNode(i).idE, ets_Float3DVec(pL.xE + cxA, pL.yE + cyA, 0));
  }
  return graphL;
}

void BM_NormaliseList(benchmark::State& state) {
  qsd_init();
  epi_ModuleList listL;
  listL.ebs_Object::load(ConverterBenchFile("normalise.txt").c_str());
  epi_PoseEst poseL;
  poseL.ebs_Object::load(ConverterBenchFile("pose13.txt").c_str());
  // This refers to the graph held by poseL, so poseL must outlive it. The cast is unchecked and
  // needs refGraphE to hold an egp_SpatialGraph.
  const auto& refL = static_cast<const egp_SpatialGraph&>(*poseL.refGraphE.object());
  const egp_SpatialGraph graphL =
      ConverterBenchGraph(refL, 50.0f, 320.0f, 240.0f, ets_Float3DVec(5, -10, 8));
  eim_ByteImage frameL;
  frameL.size(640, 480);
  uint32_t seedL = 9;
  // The fixed seed gives the same noise frame in every run; the top byte of the 32-bit state
  // covers the grey values 0 to 255.
  for (int32 i = 0; i < 640 * 480; ++i) {
    seedL = seedL * 1664525u + 1013904223u;
    frameL.dataE[i] = static_cast<uint8>(seedL >> 24);
  }
  double oursL = 0;
  for (auto _ : state) {
    // A new record per pass keeps results of the previous pass out of the next one. Filling it
    // stays outside TimeOf, so that just the module list is timed.
    epi_CommonDCR dcrL;
    dcrL.set(epi_MAIN_BYTE_IMAGE, frameL);
    dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphL);
    dcrL.imageID(1);
    dcrL.imageInfo(epi_MAIN_IMAGE_INFO).boundingBoxE = graphL.boundingBox();
    dcrL.approved(true);
    const double tookL = TimeOf([&] { epi_runModule(listL, dcrL); });
    oursL += tookL;
    state.SetIterationTime(tookL);
  }
  const double perFrameL =
      state.iterations() > 0 ? oursL / static_cast<double>(state.iterations()) : 0;
  // The mean is in seconds; 1 ms per frame, for example, gives 0.001 / (1 / 30) = 0.03.
  state.counters["frame_share"] = perFrameL / (1.0 / 30.0);
}
BENCHMARK(BM_NormaliseList)->UseManualTime();

// The pose module's steps, written out: per triangle the 2×2 solve, the
// completion to a scaled rotation, both depth candidates and the RMS error
// over all nodes; the best candidate wins.
struct PoseLoopModel {
  // triangles, frontal, a and b run in parallel, one entry per triangle. The triangles hold
  // indices into ref, and a and b are the x and y of the two edges from the first corner after the
  // frontal matrix has turned them.
  std::vector<ets_Float3DVec> ref;
  std::vector<ets_Int3DVec> triangles;
  std::vector<ets_Float3DMat> frontal;
  std::vector<ets_Float2DVec> a, b;
};

// Expects ptsA in the order of mA.ref. If no candidate gets an error below FLT_MAX, the result is
// the matrix as default-constructed.
ets_Float3DMat PoseLoop(const PoseLoopModel& mA, const std::vector<ets_Float2DVec>& ptsA) {
  ets_Float3DMat bestMatL;
  float bestL = FLT_MAX;
  const size_t nL = mA.ref.size();
  for (size_t t = 0; t < mA.triangles.size(); ++t) {
    const ets_Int3DVec& triL = mA.triangles[t];
    const ets_Float2DVec& qL = ptsA[static_cast<size_t>(triL.xE)];
    const double ux = ptsA[static_cast<size_t>(triL.yE)].xE - qL.xE;
    const double uy = ptsA[static_cast<size_t>(triL.yE)].yE - qL.yE;
    const double vx = ptsA[static_cast<size_t>(triL.zE)].xE - qL.xE;
    const double vy = ptsA[static_cast<size_t>(triL.zE)].yE - qL.yE;
    const ets_Float2DVec& aL = mA.a[t];
    const ets_Float2DVec& bL = mA.b[t];
    // The 2×2 matrix m maps a to the image edge u and b to v, so it is [u v] times the inverse of
    // [a b]. The determinant is zero for a triangle whose edges are parallel.
    const double det = static_cast<double>(aL.xE) * bL.yE - static_cast<double>(bL.xE) * aL.yE;
    const double i11 = bL.yE / det, i12 = -bL.xE / det, i21 = -aL.yE / det, i22 = aL.xE / det;
    const double m11 = ux * i11 + vx * i21, m12 = ux * i12 + vx * i22;
    const double m21 = uy * i11 + vy * i21, m22 = uy * i12 + vy * i22;
    // g and h extend the two columns of m to three dimensions so that they become perpendicular (g
    // * h = -f) and equally long (g² - h² = bb); eliminating h gives a quadratic in g². For m =
    // (1, 0; 0, 0.5), f = 0 and bb = -0.75, so g = 0, h = 0.866 and s = 1, and the second column
    // (0, 0.5, 0.866) has length 1 as well.
    const double f = m11 * m12 + m21 * m22;
    const double bb = m12 * m12 + m22 * m22 - m11 * m11 - m21 * m21;
    const double rad = (bb + std::sqrt(bb * bb + 4 * f * f)) / 2;
    const double g = rad > 0 ? std::sqrt(rad) : 0;
    // With g near zero the quotient is unusable, so h comes from the length condition alone.
    const double h = std::fabs(g) >= 1e-20 ? -f / g : (bb <= 0 ? std::sqrt(-bb) : 0);
    const double s = std::sqrt(m11 * m11 + m21 * m21 + g * g);
    // The negated comparison also skips a NaN scale, which a plain s < 1e-20 would let through.
    if (!(s >= 1e-20)) continue;
    // Flipping the signs of g and h satisfies both conditions too, so one view of a triangle
    // leaves two poses. The third column is the cross product of the first two divided by s, hence
    // its x and y change sign and its z does not.
    for (int32 mirror = 0; mirror < 2; ++mirror) {
      const float k = mirror == 0 ? 1.0f : -1.0f;
      const ets_Float3DMat rL(static_cast<float>(m11), static_cast<float>(m12),
                              k * static_cast<float>((m21 * h - g * m22) / s),
                              static_cast<float>(m21), static_cast<float>(m22),
                              k * static_cast<float>((g * m12 - m11 * h) / s),
                              k * static_cast<float>(g), k * static_cast<float>(h),
                              static_cast<float>((m11 * m22 - m21 * m12) / s));
      const ets_Float3DMat candL = rL * mA.frontal[t];
      double sum = 0;
      // Nodes are taken relative to the triangle's first corner and moved to that corner's
      // landmark, so no separate translation has to be solved.
      const ets_Float3DVec& originL = mA.ref[static_cast<size_t>(triL.xE)];
      for (size_t n = 0; n < nL; ++n) {
        const ets_Float3DVec pL = candL * (mA.ref[n] - originL);
        const double dx = static_cast<double>(pL.xE) + qL.xE - ptsA[n].xE;
        const double dy = static_cast<double>(pL.yE) + qL.yE - ptsA[n].yE;
        sum += dx * dx + dy * dy;
      }
      const float err = static_cast<float>(std::sqrt(sum / static_cast<double>(nL)));
      // On a tie the earlier candidate stays, and a NaN error does not win.
      if (err < bestL) {
        bestL = err;
        bestMatL = candL;
      }
    }
  }
  return bestMatL;
}

void BM_PoseEstimation(benchmark::State& state) {
  qsd_init();
  epi_PoseEst poseL;
  poseL.ebs_Object::load(ConverterBenchFile("pose13.txt").c_str());
  const auto& refL = static_cast<const egp_SpatialGraph&>(*poseL.refGraphE.object());
  const egp_SpatialGraph graphL =
      ConverterBenchGraph(refL, 60.0f, 160.0f, 120.0f, ets_Float3DVec(10, -20, 30));
  PoseLoopModel modelL;
  std::vector<ets_Float2DVec> ptsL;
  for (int32 i = 0; i < refL.size(); ++i) {
    modelL.ref.push_back(refL.position(i));
    ptsL.emplace_back(graphL.position(i).xE, graphL.position(i).yE);
  }
  // What depends on the reference alone is computed here once, outside the timed loop.
  for (int32 t = 0; t < poseL.triangleArrE.sizeE; ++t) {
    const ets_Int3DVec& triL = poseL.triangleArrE[t];
    modelL.triangles.push_back(triL);
    const ets_Float3DVec e1L = refL.position(triL.yE) - refL.position(triL.xE);
    const ets_Float3DVec e2L = refL.position(triL.zE) - refL.position(triL.xE);
    ets_Float3DMat fL;
    epi_PosEstCnv::computeFrontalMatrix(fL, e1L, e2L);
    modelL.frontal.push_back(fL);
    const ets_Float3DVec fe1L = fL * e1L, fe2L = fL * e2L;
    modelL.a.emplace_back(fe1L.xE, fe1L.yE);
    modelL.b.emplace_back(fe2L.xE, fe2L.yE);
  }
  // One record serves all passes, unlike in BM_NormaliseList, and it carries the landmark graph
  // without an image.
  epi_CommonDCR dcrL;
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  dcrL.approved(true);
  double oursL = 0, loopL = 0;
  for (auto _ : state) {
    const double tookL = TimeOf([&] {
      poseL.in(dcrL);
      benchmark::DoNotOptimize(dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).principalMatE);
    });
    oursL += tookL;
    state.SetIterationTime(tookL);
    loopL += TimeOf([&] {
      ets_Float3DMat matL = PoseLoop(modelL, ptsL);
      benchmark::DoNotOptimize(matL);
    });
  }
  // With zero bytes the throughput figures come out as 0; speed_ratio is the figure to read.
  Report(state, oursL, loopL, 0);
}
BENCHMARK(BM_PoseEstimation)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
