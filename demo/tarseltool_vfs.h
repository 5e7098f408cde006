// The feature-space commands of tarseltool, for the python3 check
// (tarseltool_vfs.py):
//
//   tarseltool vfs map MODEL X1,X2,...        the output of a stored vector
//                                             map (any pipeline tree), its
//                                             elements comma-separated
//   tarseltool vfs score MODEL X1,X2,...      "score = <s>" of a stored
//                                             scalar map
//   tarseltool vfs norm NORMER S1,S2,...      the scores through a stored
//                                             similarity normer
//   tarseltool vfs project PROJECTOR IMAGE GRAPH
//                                             "size = <n> mean = <m> norm =
//                                             <r>" of a stored image
//                                             projector's vector for a grey
//                                             image and a stored graph
#ifndef DEMO_TARSELTOOL_VFS_H_
#define DEMO_TARSELTOOL_VFS_H_

// argv[0] is "vfs". 0 after the output, 2 for unknown arguments; library,
// file and number errors are thrown.
int tarselRunVfs(int argc, char** argv);

#endif  // DEMO_TARSELTOOL_VFS_H_
