// The template coder commands of tarseltool, for the python3 checks
// (tarseltool_coder.py).
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_CODER_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_CODER_H_

// argv[0] is "coder". "coder rle|huffman encode|decode IN OUT" codes the
// bytes of file IN into file OUT; "coder graph encode GRAPH OUT" writes the
// coded form of a stored egp_SpatialGraph, "coder graph decode IN" prints
// the graph that the coded bytes of IN hold in its text form. 0 after the
// output, 2 for unknown arguments; library and file errors are thrown.
int tarselRunCoder(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_CODER_H_
