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
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_VFS_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_VFS_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"

// The stored object of |fileA|, which must be of class |classA| or derived
// ("'%s' holds no %s" otherwise).
ebs_ObjectPtr vfsToolLoad(const char* fileA, const ebs_ClassId& classA);
// "1,2.5,-3" as floats; an empty text is the empty vector.
ets_FloatVec vfsToolNumbers(const char* textA);
// The elements comma-separated ("%.9g") and a line end.
void vfsToolPrint(const ebs_FloatArr& arrA);

// argv[0] is "vfs". 0 after the output, 2 for unknown arguments; library,
// file and number errors are thrown.
int tarselRunVfs(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_VFS_H_
