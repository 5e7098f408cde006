/*
 * Holds the stream references of the process and connects them to the standard descriptors. The
 * accessors create a reference on demand, still unattached; esm_initStandardStreams() then gives
 * each its stream and registers the flush at exit.
 */
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"

#include <cstdlib>

#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outfstream.h"

namespace {

bool standardAttached = false;

void standardFlushAtExit() {
  // An exception that left a handler registered with atexit would end the process through
  // std::terminate.
  try {
    esm_stdOut().sync();
    esm_stdErr().sync();
  } catch (const ert_Error&) {
    // Nowhere left to report it.
  }
}

template <class Stream, class Ref>
void standardAttach(Ref& refA, Stream* streamA) {
  // The count goes from 1 to 0 and attach() brings it back to 1. Changing the member directly
  // deletes nothing in between.
  --streamA->refCountE;  // the reference becomes its only owner
  refA.attach(*streamA);
  streamA->flagsE = 0;
  refA.flagsE = 0;
}

}  // namespace

// The references are made on first use and never destroyed (see the
// header).
esm_OutStreamRef& esm_stdOut() {
  static esm_OutStreamRef* refL = new esm_OutStreamRef();
  return *refL;
}

esm_OutStreamRef& esm_stdErr() {
  static esm_OutStreamRef* refL = new esm_OutStreamRef();
  return *refL;
}

esm_OutStreamRef& esm_stdOut2() {
  static esm_OutStreamRef* refL = new esm_OutStreamRef();
  return *refL;
}

esm_InStreamRef& esm_stdIn() {
  static esm_InStreamRef* refL = new esm_InStreamRef();
  return *refL;
}

void esm_initStandardStreams() {
  if (standardAttached) return;
  standardAttached = true;
  standardAttach(esm_stdOut(), new esm_OutFStream(1, esm_IO_ASCII));
  standardAttach(esm_stdErr(), new esm_OutFStream(2, esm_IO_ASCII));
  standardAttach(esm_stdIn(), new esm_InFStream(0, esm_IO_ASCII));
  // Must follow the attachment of esm_stdOut(), whose stream of this moment is shared. The
  // assignment does not copy the flags, so they are cleared separately.
  esm_stdOut2() = esm_stdOut();
  esm_stdOut2().flagsE = 0;
  std::atexit(standardFlushAtExit);
}
