// The bunch-graph commands of tarseltool, for the numpy check
// (tarseltool_bunch.py).
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_BUNCH_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_BUNCH_H_

// argv[0] is "gabor".
//   gabor mkbunch OUT NODES IMAGE DX DY [IMAGE DX DY ...]
//       a bunch graph (text form) with the node positions of the file NODES
//       ("x y" a line) whose node i holds one jet per image, taken at node
//       i moved by that image's (DX, DY) from the homogeneous transform of
//       the bank (5, 8, π/2, 1/√2, 2π, 10)
//   gabor bunch IMAGE BUNCHGRAPH [RADIUS [DUMP]]
//       the image transformed by the graph's own transform (precision 1),
//       every node searched over the whole pixels within RADIUS (default 4)
//       of its position by the bunch-graph image relator: "node i x y jet j
//       sim s cell cx cy" with the best position (the best searched
//       position cx cy moved by the estimated displacement there), the index
//       of the best jet in the node's bunch and the similarity, then "mean
//       m" of the graph at the best searched positions; DUMP receives the
//       bank, the bunch jets and the image jets of every searched position
// 0 after the output, 2 for unknown arguments; library and file errors are
// thrown.
int tarselRunBunch(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_BUNCH_H_
