// The process-wide stream references: they exist before the library is
// initialised, and the start-up attaches the standard output, standard error
// and standard input to them.
#ifndef TARSEL_COMMON_ESM_STANDARDSTREAMS_H_
#define TARSEL_COMMON_ESM_STANDARDSTREAMS_H_

#include "tarsel_legacy/Kernel/common/src/esm_instreamref.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstreamref.h"

esm_OutStreamRef& esm_stdOut();
esm_OutStreamRef& esm_stdErr();
// Shares the stream of esm_stdOut() once attached.
esm_OutStreamRef& esm_stdOut2();
esm_InStreamRef& esm_stdIn();

// Attaches text file streams on descriptors 1, 2 and 0 to the references
// (each reference their only owner) and sets the flag words of streams and
// references to 0. Runs once per process. The references are never
// destroyed, so descriptors 0 to 2 stay open for the runtime's own output;
// standard output and standard error are flushed at exit.
void esm_initStandardStreams();

#endif  // TARSEL_COMMON_ESM_STANDARDSTREAMS_H_
