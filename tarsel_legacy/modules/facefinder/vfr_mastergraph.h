// Helpers on landmark graphs: the plain similarity of two graphs of the
// same size, the built-in calibrated 3D master graph of the face, and the
// distance of the nodes with ids 0 and 1 (the eyes of the master graph, at
// x = -1 and x = +1).
#ifndef TARSEL_FACEFINDER_VFR_MASTERGRAPH_H_
#define TARSEL_FACEFINDER_VFR_MASTERGRAPH_H_

#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

// f / (f + rms |p - q|) with f the smaller of the two graphs' rms (x, y)
// spreads about their centres, node i against node i (ids are not
// compared); 0 for empty graphs or when the denominator is 0. Graphs of
// different sizes throw "graphs differ in size".
float vtr_plainSim(const egp_SpatialGraph& g1A, const egp_SpatialGraph& g2A);
// A new graph read from the built-in text: 68 nodes of a left-right
// symmetric average face, eyes (ids 0 and 1) 2 apart.
egp_SpatialGraph vpt_calibratedMasterGraph();
// The distance between the first node with id 0 and the first with id 1,
// in 3D or in (x, y); -1 when either is missing.
float graphNodeDistance01(const egp_SpatialGraph& graphA);
float graphNodeDistance01XY(const egp_SpatialGraph& graphA);

#endif  // TARSEL_FACEFINDER_VFR_MASTERGRAPH_H_
