// The landmark-graph commands of tarseltool, printed for the numpy checks
// (tarseltool_graph.py).
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_GRAPH_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_GRAPH_H_

// argv[0] is "graph". "graph align REF FOUND [TYPE]" reads two stored
// egp_SpatialGraphs and prints "alt2d <kind>" with "mat a11 a12 a21 a22"
// and "vec x y" of egp_float2DAlt (kind TYPE, ets_LINEAR by default),
// "alt3d <kind>" with "mat <9 elements>" and "vec x y z" of
// egp_float3DAlt, "sim <value>" of egp_spatialSim, "hull <n>" and one
// "x y" line per corner of REF's convex hull, then "warped" and the text
// form of REF warped by warpSimilarXY along the motion of REF onto FOUND
// (every node a control point). "graph transform A B" prints "mat" and
// "completed" with the nine elements of egp_transformMat of the two
// graphs' positions, without and with the completion. "graph depth GRAPH
// IMAGE FACTOR N" sets the stored graph's depths from the grey image (an
// image file or a stored image) by egp_SpatialGraph::import with FACTOR
// and N as the least number of pixels to average, and prints "<id> <z>"
// per node. 0 after the output,
// 2 for unknown arguments; library errors are thrown.
int tarselRunGraph(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_GRAPH_H_
