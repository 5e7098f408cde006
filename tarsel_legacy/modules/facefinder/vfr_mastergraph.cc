/*
 * Supplies a fixed 3D face graph as parsed text, measures the distance between its two eye nodes,
 * and scores how alike two graphs of equal size are in the image plane. Both distance functions
 * run through one helper that looks up ids 0 and 1 and then either keeps or drops z. The
 * similarity works by node index instead and never looks at ids, so its callers must supply graphs
 * whose nodes stand in the same order. Nothing is cached or shared: each request for the master
 * graph parses the text again and returns a graph of its own.
 */
#include "tarsel_legacy/modules/facefinder/vfr_mastergraph.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// The master graph in the spatial graph's text form: positions in a
// face-centred frame, the eyes at (-1, -0.97) and (1, -0.97).
constexpr const char* masterGraphText = R"(# Calibrated 3D master graph of the face: a left-right symmetric average
# face, eyes at x = -1 and x = +1 (nodes 0 and 1), y pointing down and
# z away from the camera (node 9, the nose tip, nearest).
egp_SpatialGraph 1.01
raw tag = "" spatial tag = ""
principal mat = ets_Float3DMat ( ( 1, 0, 0 ), ( 0, 1, 0 ), ( 0, 0, 1 ) )
nodes: 
  id =    0 bf = 0X80000000 pos = ( -1.00067, -0.970429, -0.198377 )
  id =    1 bf = 0X80000000 pos = ( 0.999333, -0.970429, -0.198377 )
  id =    2 bf = 0X80000000 pos = ( -1.90067, -1.3, 0.55 )
  id =    3 bf = 0X80000000 pos = ( 1.89933, -1.3, 0.55 )
  id =    4 bf = 0X80000000 pos = ( -0.000666778, 0.38, -1 )
  id =    5 bf = 0X80000000 pos = ( -0.330668, 0.3, -0.88 )
  id =    6 bf = 0X80000000 pos = ( 0.329332, 0.3, -0.88 )
  id =    9 bf = 0X80000000 pos = ( -0.000666778, 0.180059, -1.26071 )
  id =   10 bf = 0X80000000 pos = ( -0.000666778, -0.95, -0.55 )
  id =   11 bf = 0X80000000 pos = ( -0.000666778, 0.93, -0.78 )
  id =   12 bf = 0X80000000 pos = ( -0.000666778, 1.85, -0.7 )
  id =   13 bf = 0X80000000 pos = ( -0.000666778, -2, -0.48 )
  id =   43 bf = 0X80000000 pos = ( -0.000666778, -0.4, -0.86 )
  id =   44 bf = 0X80000000 pos = ( -0.600668, 0.2, -0.62 )
  id =   45 bf = 0X80000000 pos = ( 0.599332, 0.2, -0.62 )
  id =  200 bf = 0X80000000 pos = ( -0.450668, -1.45, -0.42 )
  id =  201 bf = 0X80000000 pos = ( -1.45067, -1.52, -0.18 )
  id =  202 bf = 0X80000000 pos = ( 0.449332, -1.45, -0.42 )
  id =  203 bf = 0X80000000 pos = ( 1.44933, -1.52, -0.18 )
  id =  210 bf = 0X80000000 pos = ( -0.000666778, -1.45, -0.56 )
  id =  220 bf = 0X80000000 pos = ( -0.550669, -0.96, -0.2 )
  id =  221 bf = 0X80000000 pos = ( -1.45067, -0.96, -0.05 )
  id =  222 bf = 0X80000000 pos = ( -1.00067, -1.12, -0.26 )
  id =  223 bf = 0X80000000 pos = ( -1.00067, -0.84, -0.22 )
  id =  224 bf = 0X80000000 pos = ( 0.549332, -0.96, -0.2 )
  id =  225 bf = 0X80000000 pos = ( 1.44933, -0.96, -0.05 )
  id =  226 bf = 0X80000000 pos = ( 0.999332, -1.12, -0.26 )
  id =  227 bf = 0X80000000 pos = ( 0.999332, -0.84, -0.22 )
  id =  230 bf = 0X80000000 pos = ( -2.30067, -0.8, 1.6 )
  id =  231 bf = 0X80000000 pos = ( 2.29933, -0.8, 1.6 )
  id =  234 bf = 0X80000000 pos = ( -2.20067, 0.35, 1.45 )
  id =  235 bf = 0X80000000 pos = ( 2.19933, 0.35, 1.45 )
  id =  240 bf = 0X80000000 pos = ( -1.60067, -0.2, 0.1 )
  id =  241 bf = 0X80000000 pos = ( -1.50067, 0.6, 0 )
  id =  242 bf = 0X80000000 pos = ( -1.30067, 1.3, -0.12 )
  id =  243 bf = 0X80000000 pos = ( -0.950668, 0, -0.55 )
  id =  244 bf = 0X80000000 pos = ( 1.59933, -0.2, 0.1 )
  id =  245 bf = 0X80000000 pos = ( 1.49933, 0.6, 0 )
  id =  246 bf = 0X80000000 pos = ( 1.29933, 1.3, -0.12 )
  id =  247 bf = 0X80000000 pos = ( 0.949331, 0, -0.55 )
  id =  300 bf = 0X80000000 pos = ( -0.800669, 0.93, -0.55 )
  id =  301 bf = 0X80000000 pos = ( 0.799332, 0.93, -0.55 )
  id =  302 bf = 0X80000000 pos = ( -0.000666778, 0.72, -0.92 )
  id =  303 bf = 0X80000000 pos = ( -0.000666778, 1.15, -0.82 )
  id =  304 bf = 0X80000000 pos = ( -0.400668, 0.78, -0.85 )
  id =  305 bf = 0X80000000 pos = ( 0.399332, 0.78, -0.85 )
  id =  306 bf = 0X80000000 pos = ( -0.400668, 1.08, -0.78 )
  id =  307 bf = 0X80000000 pos = ( 0.399332, 1.08, -0.78 )
  id =  312 bf = 0X80000000 pos = ( -1.60067, 1.6, 0.2 )
  id =  313 bf = 0X80000000 pos = ( -0.900668, 2.05, -0.25 )
  id =  314 bf = 0X80000000 pos = ( -0.000666778, 2.25, -0.55 )
  id =  315 bf = 0X80000000 pos = ( 0.899332, 2.05, -0.25 )
  id =  316 bf = 0X80000000 pos = ( 1.59933, 1.6, 0.2 )
  id = 8001 bf = 0X80000000 pos = ( -1.60067, -0.5, -0.182 )
  id = 8002 bf = 0X80000000 pos = ( -0.800669, -0.5, -0.758 )
  id = 8003 bf = 0X80000000 pos = ( -0.000666778, -0.5, -0.95 )
  id = 8004 bf = 0X80000000 pos = ( 0.799332, -0.5, -0.758 )
  id = 8005 bf = 0X80000000 pos = ( 1.59933, -0.5, -0.182 )
  id = 8011 bf = 0X80000000 pos = ( -1.60067, 0.5, -0.182 )
  id = 8012 bf = 0X80000000 pos = ( -0.800669, 0.5, -0.758 )
  id = 8013 bf = 0X80000000 pos = ( -0.000666778, 0.5, -0.95 )
  id = 8014 bf = 0X80000000 pos = ( 0.799332, 0.5, -0.758 )
  id = 8015 bf = 0X80000000 pos = ( 1.59933, 0.5, -0.182 )
  id = 8021 bf = 0X80000000 pos = ( -1.60067, 1.5, 0.068 )
  id = 8022 bf = 0X80000000 pos = ( -0.800669, 1.5, -0.508 )
  id = 8023 bf = 0X80000000 pos = ( -0.000666778, 1.5, -0.7 )
  id = 8024 bf = 0X80000000 pos = ( 0.799332, 1.5, -0.508 )
  id = 8025 bf = 0X80000000 pos = ( 1.59933, 1.5, 0.068 )
end_of_nodes
)";

// The positions of the first nodes with ids 0 and 1; false when either is
// missing.
bool masterGraphEyes(const egp_SpatialGraph& graphA, ets_Float3DVec& p0A, ets_Float3DVec& p1A) {
  // The two flags keep later duplicates from overwriting the first hit and end the loop as soon as
  // both eyes are known.
  bool seen0L = false, seen1L = false;
  for (int32 i = 0; i < graphA.size() && !(seen0L && seen1L); ++i) {
    const egp_SpatialNode& nodeL = graphA.spatialNode(i);
    if (nodeL.idE == 0 && !seen0L) {
      p0A = nodeL.positionE;
      seen0L = true;
    } else if (nodeL.idE == 1 && !seen1L) {
      p1A = nodeL.positionE;
      seen1L = true;
    }
  }
  // On false, one of the two outputs may already have been written, so callers must not use either
  // of them.
  return seen0L && seen1L;
}

// Their distance in 3D, or in (x, y) without |withZA|; -1 when either is
// missing.
float masterGraphEyeDistance(const egp_SpatialGraph& graphA, bool withZA) {
  ets_Float3DVec p0L, p1L;
  // A real distance cannot be negative, so -1 stays distinct from 0, which two eyes in the same
  // place would give.
  if (!masterGraphEyes(graphA, p0L, p1L)) return -1.0f;
  // Widening the first operand to double makes the whole subtraction run in double; the result is
  // narrowed to float only once, at the end.
  const double dx = static_cast<double>(p0L.xE) - p1L.xE, dy = static_cast<double>(p0L.yE) - p1L.yE;
  // Without z the same formula gives the planar distance: for eyes at (0, 0, 0) and (3, 4, 12) the
  // result is 13 with z and 5 without.
  const double dz = withZA ? static_cast<double>(p0L.zE) - p1L.zE : 0.0;
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

}  // namespace

float vtr_plainSim(const egp_SpatialGraph& g1A, const egp_SpatialGraph& g2A) {
  // The loop below indexes both graphs with the size of the first, so unequal sizes have to be
  // refused before any node is touched.
  if (g1A.size() != g2A.size()) {
    throw ert_Error(
        "float vtr_plainSim( const egp_SpatialGraph& g1A, const egp_SpatialGraph& g2A ):\ngraphs "
        "differ in size");
  }
  const int32 nL = g1A.size();
  // Leaves before the divisions by the node count further down.
  if (nL == 0) return 0.0f;
  // Each graph's spread is taken about its own centre, so it measures size alone; the offset
  // between the graphs enters only through the node moves.
  const ets_Float3DVec c1L = g1A.center();
  const ets_Float3DVec c2L = g2A.center();
  double spread1L = 0, spread2L = 0, moveL = 0;
  for (int32 i = 0; i < nL; ++i) {
    const ets_Float3DVec& pL = g1A.position(i);
    const ets_Float3DVec& qL = g2A.position(i);
    const double ax = static_cast<double>(pL.xE) - c1L.xE, ay = static_cast<double>(pL.yE) - c1L.yE;
    const double bx = static_cast<double>(qL.xE) - c2L.xE, by = static_cast<double>(qL.yE) - c2L.yE;
    const double dx = static_cast<double>(pL.xE) - qL.xE, dy = static_cast<double>(pL.yE) - qL.yE;
    // Only x and y are summed in all three totals, so graphs that differ just in depth count as
    // equal.
    spread1L += ax * ax + ay * ay;
    spread2L += bx * bx + by * by;
    moveL += dx * dx + dy * dy;
  }
  // Taking the smaller spread makes the score independent of the argument order. It also gives 0
  // when just one graph has collapsed to a point, however large the other is.
  const double fL = std::min(std::sqrt(spread1L / nL), std::sqrt(spread2L / nL));
  const double eL = fL + std::sqrt(moveL / nL);
  // The sum is 0 only when the smaller spread and the moves are all 0, for example for two graphs
  // with all nodes in the same point; the test avoids 0 / 0 there.
  return eL > 0 ? static_cast<float>(fL / eL) : 0.0f;
}

// The caller gets its own graph and may move or scale it freely. Since the text is parsed on each
// call, code that needs the graph often should keep the result.
egp_SpatialGraph vpt_calibratedMasterGraph() {
  egp_SpatialGraph graphL;
  graphL.readFromString(ebs_String(masterGraphText));
  return graphL;
}

float graphNodeDistance01(const egp_SpatialGraph& graphA) {
  return masterGraphEyeDistance(graphA, true);
}

float graphNodeDistance01XY(const egp_SpatialGraph& graphA) {
  return masterGraphEyeDistance(graphA, false);
}
