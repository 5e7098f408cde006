// The state that facetoolkit's --state option writes after a module's run,
// for the numpy check (facetoolkit_recognition_oracles.py). Numbers are
// printed with nine significant digits, enough to give back each float.
//
// A quality filter: PREFIX.txt with "histogram 256 C0 ... C255", "grey MIN
// MAX", "grey level bits G", "grey range bits R", "node mean M", "node
// variance V", "saturated count S", "band ratio B", "quality Q",
// "saturated 0|1", "node ok N K0 ...", the filter's fields ("work width W",
// "bands LOW MIDDLE HIGH", "scale factor F", "saturation RANGE INTENSITY
// AREA", "feature nodes N F0 ...") and its stored reference graph as
// "stored ID X Y" lines, the scaled one as "reference ID X Y" lines;
// PREFIX_mask.pgm (the band mask, classes 0 to 2) and PREFIX_work.pgm (the
// normalised face).
//
// A liveness check: PREFIX.txt with "frame count N" (after the run),
// "buf size N", "fermi factor F", "feature N V0 ...", each row of the two
// ring buffers as "row1 I N V0 ..." and "row2 I N V0 ...", and, once the
// buffers are full (frame count at least the buffer size), the spreads of
// both buffers as "spreads S1 S2".
//
// Other modules write nothing.
#ifndef DEMO_FACE_FACETOOLKIT_FACETOOLKIT_STATE_H_
#define DEMO_FACE_FACETOOLKIT_FACETOOLKIT_STATE_H_

#include <string>

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

// |imageA| as a binary PGM; file errors are thrown.
void faceToolkitWritePgm(const eim_ByteImage& imageA, const std::string& pathA);

// The state of |moduleA| into files named from |prefixA|; returns whether
// the module has a state it writes. File errors are thrown.
bool faceToolkitWriteState(const epi_Module& moduleA, const std::string& prefixA);

#endif  // DEMO_FACE_FACETOOLKIT_FACETOOLKIT_STATE_H_
