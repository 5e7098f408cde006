// The cluster maps of tarseltool: radial-basis-function maps between two
// stored 2D clusters and the estimated affine map between two stored 3D
// clusters, printed for the numpy checks (tarseltool_rbf.py,
// tarseltool_alt3d.py).
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_CLUSTERS_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_CLUSTERS_H_

// argv[0] is the command: "rbf TYPE ALT SRC DST POINTS" builds the map of
// kernel TYPE and affine kind ALT (names) from the stored ege_Cluster2D
// SRC onto DST, prints "points <n>", one "x y" line per point of the
// stored cluster POINTS, then the map's stored text form; "alt3d TYPE SRC
// DST" prints the kind's name and the ets_Float3DAlt that carries the
// stored ege_Cluster3D SRC onto DST. 0 after the output, 2 for unknown
// arguments; library errors are thrown.
int tarselRunClusterMaps(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_CLUSTERS_H_
